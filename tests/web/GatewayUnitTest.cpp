// The gateway's pure rules: which browser messages pass, the snapshot
// patches, which host texts a page may show, the login back-off and the
// listening rule.

#include <gtest/gtest.h>

#include "web/BrowserState.h"
#include "web/CommandFilter.h"
#include "web/JsonDiff.h"
#include "web/PageText.h"
#include "web/VerifiedPasswords.h"
#include "web/WebOptions.h"

namespace {

using nlohmann::json;
using web::FilterResult;

// One browser message with the verdict expected of it. Malformed stands for a message whose shape
// is wrong, Refused for one that parses but asks for something a browser may not ask, so a new
// case has to pick between the two.
struct FilterCase {
  const char* message;
  FilterResult::Kind kind;
};

TEST(CommandFilter, PassesOnlyWhatAPersonDoes) {
  // The verdict hangs on the fields as well as on the command: "file" with "save" passes but
  // "file" with "path" is refused, and "click" is refused here because of its extra "entry". Types
  // count too, since row 2 passes where row "2" is malformed. A "rows" window needs a named
  // dataset, a start of at least 0, an end not before the start and a bounded width: [400,480]
  // passes, while [5,2], [-1,10] and [0,5000] do not.
  const FilterCase cases[] = {
      {R"({"cmd":"key","control":"speAno","key":"Ctrl+V","id":3})", FilterResult::Pass},
      {R"({"cmd":"key","key":"5","id":4})", FilterResult::Pass},  // to the control that has the focus
      {R"({"cmd":"cell","grid":"dbgPadrao","row":2,"field":"VRORCAMENTOJAN","text":"1,00"})", FilterResult::Pass},
      {R"({"cmd":"cells","grid":"g","row":0,"field":"A","toRow":3,"toField":"B"})", FilterResult::Pass},
      {R"({"cmd":"sort","grid":"dbgPadrao","field":"NMPRODUTO"})", FilterResult::Pass},
      {R"({"cmd":"pick","rows":[0,2]})", FilterResult::Pass},
      {R"({"cmd":"answer","button":"Yes"})", FilterResult::Pass},
      {R"({"cmd":"clipboard"})", FilterResult::Pass},
      {R"({"cmd":"file","save":true})", FilterResult::Pass},
      {R"({"cmd":"state"})", FilterResult::Pass},
      {R"({"cmd":"state","rows":{"cdsProdDesp":[400,480]}})", FilterResult::Pass},
      {R"({"cmd":"state","since":3})", FilterResult::Refused},  // the gateway keeps the stamps
      // What only the gateway may do, or what the driver has beyond a person.
      {R"({"cmd":"call","entry":"criaReplicaOrca","args":[]})", FilterResult::Refused},
      {R"({"cmd":"set","var":"stNMFILIAL","value":"x"})", FilterResult::Refused},
      {R"({"cmd":"get","var":"boIdCriado"})", FilterResult::Refused},
      {R"({"cmd":"file","path":"/etc/passwd"})", FilterResult::Refused},
      {R"({"cmd":"click","control":"sbtGravar","entry":"x"})", FilterResult::Refused},
      // Not a message at all.
      {"not json", FilterResult::Malformed},
      {"[1,2]", FilterResult::Malformed},
      {R"({"control":"x"})", FilterResult::Malformed},
      {R"({"cmd":"cell","grid":"g","row":"2","field":"F","text":"1"})", FilterResult::Malformed},
      {R"({"cmd":"key","control":"x"})", FilterResult::Malformed},
      {R"({"cmd":"pick"})", FilterResult::Malformed},
      {R"({"cmd":"sort","grid":"dbgPadrao"})", FilterResult::Malformed},
      {R"({"cmd":"state","id":"x"})", FilterResult::Malformed},
      {R"({"cmd":"state","rows":{"d":[5,2]}})", FilterResult::Malformed},
      {R"({"cmd":"state","rows":{"d":[0,5000]}})", FilterResult::Malformed},
      {R"({"cmd":"state","rows":{"*":[0,10]}})", FilterResult::Malformed},
      {R"({"cmd":"state","rows":{"d":[-1,10]}})", FilterResult::Malformed},
      {R"({"cmd":"state","rows":[0,10]})", FilterResult::Malformed},
  };
  // The message is printed on failure because the table has no case names; EXPECT lets the
  // remaining cases run after a mismatch.
  for (const FilterCase& c : cases) EXPECT_EQ(web::FilterMessage(c.message).kind, c.kind) << c.message;
}

TEST(CommandFilter, RebuildsTheCommandFromItsOwnFields) {
  auto r = web::FilterMessage(R"({"cmd":"cell","id":7,"grid":"g","row":1,"field":"F","text":"2,50"})");
  // ASSERT rather than EXPECT: the command and id below are worth comparing only once the message
  // has passed.
  ASSERT_EQ(r.kind, FilterResult::Pass);
  // The id is taken out of the command and handed back apart in r.id, so the command must equal
  // the message without it. The comparison is of JSON values, so the order of the keys does not
  // matter.
  EXPECT_EQ(r.command, json::parse(R"({"cmd":"cell","grid":"g","row":1,"field":"F","text":"2,50"})"));
  EXPECT_EQ(r.id, 7);
}

TEST(PageText, TheScreensOwnTextsPassAndPathsOrLibraryWordsDoNot) {
  // A text and whether a page may show it unchanged; shown is the opposite of what
  // HoldsInternalText returns.
  struct Case {
    const char* text;
    bool shown;
  };
  // The shown texts include slashes that are not paths, such as "Ano/Versão", "01/2026" and "10 /
  // 2", so a rule that looked for a bare slash would fail here. The hidden ones put a path at the
  // start, after a colon, a quote, a bracket, a tilde or an equals sign, or carry library words
  // with no path at all.
  const Case cases[] = {
      {"'1.23,4' não é um valor numérico válido", true},
      {"O valor -5 não está no intervalo de 0 a 999999999.", true},
      {"Deseja gravar as alterações?", true},
      {"Ano/Versão inválidos para a filial 0001", true},
      {"Período 01/2026 fechado", true},
      {"Total 10 / 2 por mês", true},
      {"Não conectado ao servidor de aplicação", true},
      {"", true},
      {"não foi possível ler o arquivo de senha: /tmp/brv-web-Ab12/83f8/password", false},
      {"/var/lib/brv/brv.sqlite está bloqueado", false},
      {"arquivo '/home/maria/export.csv' não encontrado", false},
      {"certificado (/etc/brv/ca.pem) inválido", false},
      {"senha em ~/.brv-password", false},
      {"BRV_TLS_CA=/etc/ssl/x.pem", false},
      {"[json.exception.parse_error.101] parse error", false},
      {"std::bad_alloc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::HoldsInternalText(c.text), !c.shown) << c.text;
    // A text is replaced whole, not cut: one path in a sentence hides the entire sentence. A text
    // that passes comes back unchanged, accents included.
    EXPECT_EQ(web::PageText(c.text), c.shown ? std::string(c.text) : std::string(web::kHiddenText)) << c.text;
  }
  // The replacement must not count as internal itself, so a text that goes through PageText a
  // second time stays the same.
  EXPECT_FALSE(web::HoldsInternalText(web::kHiddenText));

  // An event's caption, text and prompt; its other fields stay.
  json event = {{"event", "message"}, {"type", "error"}, {"text", "erro em /tmp/x/y"}, {"caption", "Aviso"}};
  // ScrubTexts changes the event in place. The caption "Aviso" survives beside the hidden text,
  // which shows that the texts are judged one by one.
  web::ScrubTexts(event);
  EXPECT_EQ(event, (json{{"event", "message"}, {"type", "error"}, {"text", web::kHiddenText}, {"caption", "Aviso"}}));
}

TEST(JsonDiff, PatchTurnsOneSnapshotIntoTheNext) {
  // Values and display texts are held in two parallel arrays, so a change to one cell of the grid
  // shows up twice in the counts below: 4 to 5 in rows and "4" to "5" in display make 2 ops.
  const json base = json::parse(R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
    "datasets":{"d":{"rows":[[1,2],[3,4]],"display":[["1","2"],["3","4"]]}}}]})");
  // Next snapshot and the exact number of ops. Arrays of equal length are compared element by
  // element, but a changed length replaces the array in one op. That is why the added row costs 2,
  // one for rows and one for display, and the second form costs 1 although the content of "f"
  // changes as well.
  const std::vector<std::pair<const char*, std::size_t>> cases = {
      // a change of one cell is one op
      {R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
          "datasets":{"d":{"rows":[[1,2],[3,5]],"display":[["1","2"],["3","5"]]}}}]})",
       2},
      // a removed control, a new one, a changed focus
      {R"({"forms":[{"name":"f","focus":"c","controls":{"a":{"text":"1"},"c":{"text":"y"}},
          "datasets":{"d":{"rows":[[1,2],[3,4]],"display":[["1","2"],["3","4"]]}}}]})",
       3},
      // rows added: the array is set whole
      {R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
          "datasets":{"d":{"rows":[[1,2],[3,4],[5,6]],"display":[["1","2"],["3","4"],["5","6"]]}}}]})",
       2},
      // a second form
      {R"({"forms":[{"name":"f"},{"name":"g"}]})", 1},
      {R"({"forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
          "datasets":{"d":{"rows":[[1,2],[3,4]],"display":[["1","2"],["3","4"]]}}}]})",
       0},
  };
  for (const auto& [text, ops] : cases) {
    const json next = json::parse(text);
    const json patch = web::Diff(base, next);
    // The count guards the size of the patch, the comparison after ApplyPatch its correctness.
    // Without the count, a Diff that replaced the whole snapshot would still pass.
    EXPECT_EQ(patch.size(), ops) << patch.dump();
    // A fresh copy for each case, because ApplyPatch alters its argument and the next case starts
    // from base again.
    json applied = base;
    web::ApplyPatch(applied, patch);
    EXPECT_EQ(applied, next) << patch.dump();
  }
}

TEST(BrowserState, EachAnswerOfTheHostBecomesAPatchOfTheBrowsersCopy) {
  // Each step: the host's answer, the same state as a whole answer, and
  // how many ops the patch should have.
  struct Step {
    const char* answer;
    // Null where the answer is itself whole and can serve for both.
    const char* whole;
    std::size_t ops;
  };
  // The steps build on one another and run on a single copy, so their order matters. In the second
  // step the entry [11,[12],["12"]] gives the record number, its values and its texts. With "from"
  // at 10, record 11 is the second row of the window, which turns [[10],[11]] into [[10],[12]].
  const Step steps[] = {
      {R"({"cursor":"default","forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"x"}},
          "grids":{},"datasets":{"d":{"recNo":0,"from":10,"rowCount":100,"rows":[[10],[11]],"display":[["10"],["11"]]}}}]})",
       nullptr, 2},  // from nothing: the state's field and the form
                     // a key: the focus, one control, one row (its values and its text), the current row
      {R"({"cursor":"default","forms":[{"partial":true,"name":"f","focus":"b","controls":{"b":{"text":"y"}},"grids":{},
          "datasets":{"d":{"recNo":11,"updated":[[11,[12],["12"]]]}}}]})",
       R"({"cursor":"default","forms":[{"name":"f","focus":"b","controls":{"a":{"text":"1"},"b":{"text":"y"}},
          "grids":{},"datasets":{"d":{"recNo":11,"from":10,"rowCount":100,"rows":[[10],[12]],"display":[["10"],["12"]]}}}]})",
       5},
      // the window moved by one row: one row (values and text) leaves, one comes, from and to move
      {R"({"cursor":"default","forms":[{"partial":true,"name":"f","focus":"b","controls":{},"grids":{},
          "datasets":{"d":{"from":11,"rowCount":100,"rows":[[12],[13]],"display":[["12"],["13"]]}}}]})",
       R"({"cursor":"default","forms":[{"name":"f","focus":"b","controls":{"a":{"text":"1"},"b":{"text":"y"}},
          "grids":{},"datasets":{"d":{"recNo":11,"from":11,"rowCount":100,"rows":[[12],[13]],"display":[["12"],["13"]]}}}]})",
       6},
      // a dialog over the screen: a form and a field of the state
      {R"({"cursor":"hourglass","dialog":{"kind":"input"},"forms":[{"partial":true,"name":"f","focus":"b","controls":{},
          "grids":{},"datasets":{}},{"name":"g","controls":{},"grids":{},"datasets":{}}]})",
       R"({"cursor":"hourglass","dialog":{"kind":"input"},"forms":[{"name":"f","focus":"b",
          "controls":{"a":{"text":"1"},"b":{"text":"y"}},"grids":{},"datasets":{"d":{"recNo":11,"from":11,"rowCount":100,
          "rows":[[12],[13]],"display":[["12"],["13"]]}}},{"name":"g","controls":{},"grids":{},"datasets":{}}]})",
       3},
      // closed again, the screen sent whole (a resync): only what differs
      {R"({"cursor":"default","forms":[{"name":"f","focus":"a","controls":{"a":{"text":"1"},"b":{"text":"y"}},
          "grids":{},"datasets":{"d":{"recNo":11,"from":11,"rowCount":100,"rows":[[12],[13]],"display":[["12"],["13"]]}}}]})",
       nullptr, 4},
  };
  // Lives through all the steps, unlike the fresh one made inside the loop.
  web::BrowserState copy;
  for (const Step& step : steps) {
    const json answer = json::parse(step.answer);
    // Taken before Apply, as the state the browser still holds; the patch is meant for this older
    // state, not for the one Apply leaves behind.
    json browser = copy.Current();
    const json patch = copy.Apply(answer);
    EXPECT_EQ(patch.size(), step.ops) << step.answer << "\n" << patch.dump();
    // Before the first answer the state is null, so there is no earlier copy to patch and that
    // step is checked by its op count and against the fresh state alone.
    if (!browser.is_null()) {
      web::ApplyPatch(browser, patch);
      EXPECT_EQ(browser, copy.Current()) << patch.dump();
    }
    // A state that starts from the whole answer must end up equal to the one merged from partial
    // answers, so nothing stale or lost in a merge goes unnoticed.
    web::BrowserState fresh;
    fresh.Apply(json::parse(step.whole ? step.whole : step.answer));
    EXPECT_EQ(copy.Current(), fresh.Current()) << step.answer;
  }
  // A reference, not a copy, so it is read here before Apply is called again below.
  const json& d = copy.Current()["forms"][0]["datasets"]["d"];
  // Rows are kept by record number, not by position: the window from 11 with [[12],[13]] becomes
  // keys "11" and "12". This is what lets a window that moves by one drop one key and add one,
  // leaving the shared row alone.
  EXPECT_EQ(d["rows"], json::parse(R"({"11":[12],"12":[13]})"));
  EXPECT_EQ(d["display"], json::parse(R"({"11":["12"],"12":["13"]})"));
  EXPECT_EQ(d["from"], 11);
  // One past the last record held: 11 plus 2 rows.
  EXPECT_EQ(d["to"], 13);
  EXPECT_EQ(d["rowCount"], 100);

  // What does not fit the copy changes nothing.
  const json before = copy.Current();
  // A partial form that the copy does not have, a partial form with an unknown dataset, and a form
  // not marked partial whose dataset brings nothing but recNo, which is accepted only as a change
  // to a known one.
  for (const char* bad : {R"({"forms":[{"partial":true,"name":"zz","controls":{}}]})",
                          R"({"forms":[{"partial":true,"name":"f","datasets":{"nope":{"recNo":1}}}]})",
                          R"({"forms":[{"name":"f","datasets":{"d":{"recNo":1}}}]})"}) {
    EXPECT_THROW(copy.Apply(json::parse(bad)), std::invalid_argument) << bad;
    // Checked after each throw, because a half-applied answer would leave the copy out of step
    // with the browser.
    EXPECT_EQ(copy.Current(), before) << bad;
  }
}

TEST(VerifiedPasswords, OnlyTheAcceptedPasswordOfThatOperatorIsKnown) {
  // Room for two operators, so that the third one accepted below pushes one out.
  web::VerifiedPasswords verified(2);
  // Of only computes the digest; nothing is remembered until Accepted is called with it.
  const auto right = verified.Of("0042", "s3cret");
  EXPECT_FALSE(verified.Known("0042", right)) << "nothing accepted yet";
  verified.Accepted("0042", right);
  EXPECT_TRUE(verified.Known("0042", verified.Of("0042", "s3cret")));
  // The trailing blank counts: passwords are not trimmed.
  EXPECT_FALSE(verified.Known("0042", verified.Of("0042", "s3cret ")));
  EXPECT_FALSE(verified.Known("0007", verified.Of("0007", "s3cret"))) << "another operator";
  // No other split of the same bytes gives the digest.
  EXPECT_NE(verified.Of("00", "42s3cret"), verified.Of("0042", "s3cret"));
  // Another process (another key) gives another digest.
  web::VerifiedPasswords other;
  EXPECT_NE(other.Of("0042", "s3cret"), right);
  // Bounded: the operator accepted longest ago goes first.
  verified.Accepted("0007", verified.Of("0007", "a"));
  // Accepting a known operator again renews its place and takes no second slot. The order is then
  // 0007, 0042, so 0100 displaces 0007; without the renewal 0042 would have gone.
  verified.Accepted("0042", right);  // again: now the newest
  verified.Accepted("0100", verified.Of("0100", "b"));
  EXPECT_EQ(verified.Size(), 2u);
  EXPECT_TRUE(verified.Known("0042", right));
  EXPECT_FALSE(verified.Known("0007", verified.Of("0007", "a")));
  // A refusal forgets the operator at once, so even the digest that was accepted before no longer
  // counts.
  verified.Refused("0042");
  EXPECT_FALSE(verified.Known("0042", right));
}

TEST(WebOptions, HostNamesWithoutPortsInLowerCase) {
  // A port is dropped only if it is made of digits, brackets come off an IPv6 address, and one
  // closing dot is removed. A header with a bad tail, such as "host:80x" or "[::1]x", is not
  // trimmed down to its good part but yields no name.
  const std::pair<const char*, const char*> cases[] = {
      {"localhost", "localhost"},
      {"LocalHost:7480", "localhost"},
      {"127.0.0.1:80", "127.0.0.1"},
      {"[::1]:7480", "::1"},
      {"[::1]", "::1"},
      {"Screen.Example.", "screen.example"},
      {"", ""},
      {"a b", ""},
      {"host:", ""},
      {"host:80x", ""},
      {"[::1", ""},
      {"[::1]x", ""},
      {"evil.example/x", ""},
      {"user@host", ""},
  };
  for (const auto& [header, name] : cases) EXPECT_EQ(web::HostNameOf(header), name) << header;
}

TEST(WebOptions, PublicNamesFromTheCommandLineOrTheEnvironment) {
  // Stands in for the environment lookup, so the result does not depend on the variables set where
  // the tests run.
  auto none = [](const char*) { return std::optional<std::string>(); };
  auto o = web::WebOptions::Parse({"--listen", "127.0.0.2:0"}, none);
  // With no public name given, the loopback names are used and the listening address is added
  // without its port.
  EXPECT_EQ(o.PublicNames(), (std::vector<std::string>{"localhost", "127.0.0.1", "127.0.0.2"}));
  auto env = [](const char* name) {
    return std::string(name) == "BRV_WEB_PUBLIC_NAME" ? std::optional<std::string>("A.example, b.example")
                                                      : std::nullopt;
  };
  // The variable holds a comma-separated list; blanks around the names go and letters are lowered.
  // Names given this way replace the loopback defaults instead of adding to them.
  EXPECT_EQ(web::WebOptions::Parse({}, env).PublicNames(), (std::vector<std::string>{"a.example", "b.example"}));
  // The option may be repeated, and its names take the place of those in the environment rather
  // than joining them. The port of "d.example:8443" is dropped.
  EXPECT_EQ(
      web::WebOptions::Parse({"--public-name", "c.example", "--public-name", "d.example:8443"}, env).PublicNames(),
      (std::vector<std::string>{"c.example", "d.example"}));
  EXPECT_THROW(web::WebOptions::Parse({"--public-name", "a b"}, none), std::invalid_argument);
}

TEST(WebOptions, BeyondLoopbackWantsTls) {
  auto none = [](const char*) { return std::optional<std::string>(); };
  EXPECT_THROW(web::WebOptions::Parse({"--listen", "0.0.0.0:8443"}, none), std::invalid_argument);
  EXPECT_NO_THROW(web::WebOptions::Parse({"--listen", "127.0.0.1:0"}, none));
  auto o = web::WebOptions::Parse({"--listen", "0.0.0.0:8443", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, none);
  EXPECT_TRUE(o.Tls());
  // A certificate without its key is an error even though no address beyond loopback was asked
  // for.
  EXPECT_THROW(web::WebOptions::Parse({"--tls-cert", "c.pem"}, none), std::invalid_argument);
}

}  // namespace
