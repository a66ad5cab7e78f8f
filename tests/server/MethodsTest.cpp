// The nine methods of rdmCalcOrcaOper through the whole protocol (in-process
// sessions), on SQLite and, when BRV_TEST_PG_URL is set, on PostgreSQL.
//
// Data of smallSpec(): branches 0001..0006, the demo operator 0042 has
// 0001..0003; expense types 001..003 with 10 products each (001: products
// 000001, 000004, ...). 2026 version 1 is open ("D") except branch 0006; its
// items 0002/003 and 0003/002 have no rows yet. 2025 version 1 is closed
// ("E"); in 2025 version 2 the even branches are approved ("A").

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <unordered_map>

#include "ServerTestSupport.h"
#include "platform/data/JsonText.h"
#include "server/SaveIds.h"
#include "server/Schema.h"
#include "server/SessionState.h"

namespace servertest {
namespace {

using namespace std::string_literals;

using server::schema::kMonths;

// Looks a name up among the packet's field descriptors and returns its position. Rows are plain
// arrays in the same order, so the result also indexes a row's cells. An unknown name is recorded
// as a non-fatal failure and 0 comes back, so the caller goes on with the first column and may
// report further mismatches after the real one.
int fieldOf(const json& packet, const std::string& name) {
  const auto& fields = packet["packet"]["fields"];
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]["name"] == name) return static_cast<int>(i);
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// A product list with some month cells set: {row, field, value}.
json withValues(json list, const std::vector<std::tuple<std::size_t, std::string, double>>& set) {
  // The list is taken by value, so the caller's packet stays as it was loaded and can still serve
  // as the old side of a change set. The row number is not checked against the packet, so callers
  // pass rows they know exist.
  for (const auto& [row, field, value] : set) list["packet"]["rows"][row][fieldOf(list, field)] = value;
  return list;
}

// The rows of `more` appended to the change set `delta`.
json joined(json delta, const json& more) {
  // Rows are copied without their field descriptors, so both change sets must have the same column
  // layout. In these tests they come from packets of one method, which gives them that. The
  // appended rows keep their order after the existing ones.
  for (const auto& r : more["packet"]["rows"]) delta["packet"]["rows"].push_back(r);
  return delta;
}

// The packet with room for longer text in every string field, so that a
// code with one more character gets past the packet's own size check.
json widened(json packet) {
  // The declared size of a string field is raised by 4, while the cells stay untouched. A
  // four-character branch code with a NUL appended is then short enough for its column, and the
  // request reaches the check of control characters.
  for (auto& f : packet["packet"]["fields"])
    if (f["type"] == "string") f["size"] = f["size"].get<int>() + 4;
  return packet;
}

// Fixture run once per engine and test. GoogleTest builds a new object for each test, so the
// database, the harness and the logged-in client are fresh and a test may delete or disable
// whatever it likes. The helpers wrap the calls in the argument shapes the server takes, and the
// optional `who` sends a call through a second connection.
class MethodsTest : public ::testing::TestWithParam<Backend> {
 protected:
  // The skip has to come before the database is created. It returns from SetUp and GoogleTest then
  // leaves the test body out, so the three pointers below stay null without being used.
  void SetUp() override {
    if (!backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    db->seed();
    harness = std::make_unique<Harness>(db->factory());
    c = harness->client();
  }

  // [status, message, payload] of a GetProdDesp call.
  json load(const std::string& year, const std::string& version, const std::string& branch,
            const std::string& expense, const std::string& op = "GET", Client* who = nullptr) {
    // Without `who` the call goes through the fixture's own client. A refusal is also a normal
    // value here, with a status other than 0, so the caller has to look at element 0 before using
    // the payload.
    return (who ? who : c.get())->value("GetProdDesp", prodDespArgs(year, version, branch, expense, op));
  }
  // Returns the first of the load's three packets, the product rows. It is itself a load through
  // `c`, so in the tests about remembered rows it also renews what the server holds for that
  // connection.
  json products(const std::string& branch, const std::string& expense = "001", const std::string& year = "2026",
                const std::string& version = "1") {
    json v = load(year, version, branch, expense);
    EXPECT_EQ(v[0], 0) << v.dump();
    return v[2][0];
  }
  // Products as "code JAN FEV" lines, the branch left out.
  std::string monthsOf(const std::string& branch, const std::string& expense = "001") {
    // Leaving the branch out lets the lists of two branches be compared directly after a replica.
    // December is shown as well as January and February, while the nine months between them are
    // not part of the comparison. An item without rows gives an empty string.
    return render(products(branch, expense), {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTOFEV", "VRORCAMENTODEZ"});
  }
  // Sends a change set in mode "N", the automatic save. The blank first argument stands where the
  // totals packet goes in a full save, and the change set travels inside a "ref" wrapper.
  json save(const json& delta, Client* who = nullptr) {
    return (who ? who : c.get())->value("SetProdDesp", json::array({" ", {{"ref", delta}}, "N"}));
  }
  // Returns the whole reply instead of its value, because the tests need both outcomes: a text
  // such as REP_OK under "result", or a code and message under "error". The list may be one code,
  // several separated by commas, or "T".
  json replica(const std::string& origin, const std::string& list, const std::string& action,
               const std::string& year = "2026", const std::string& version = "1",
               const std::string& expense = "001") {
    return c->request(
        "setReplica",
        json::array({origin, {{"ref", list}}, {{"ref", action}}, year, version, {{"ref", expense}}, kOperator}));
  }
  // Mode "S" sends the complete product list, where `save` sends a change set in mode "N". The
  // totals argument is left blank, so tests that use this helper compare the stored totals with
  // the rows separately.
  json gravar(const json& list, Client* who = nullptr) {
    return (who ? who : c.get())->value("SetProdDesp", json::array({" ", {{"ref", list}}, "S"}));
  }
  // Every product row of a year as "version branch expense product JAN DEZ" lines.
  std::string storedRows(const std::string& year = "2026") {
    // Reads the table directly, past the server and its sessions, so taking a snapshot does not
    // change what a connection is remembered to have loaded. The sort over the four key columns
    // makes two snapshots comparable as text. January and December stand for the months, so a test
    // that writes another month needs its own check.
    std::string out;
    for (const auto& r :
         db->sql("SELECT CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, VRORCAMENTOJAN, VRORCAMENTODEZ "
                 "FROM PRODITEMORCAOP WHERE NRANOORCAOP = ? ORDER BY 1, 2, 3, 4",
                 {year})
             .rows)
      out += r[0].toString() + " " + r[1].toString() + " " + r[2].toString() + " " + r[3].toString() + " " +
             r[4].toString() + " " + r[5].toString() + "\n";
    return out;
  }
  // The qualified name is needed: this member hides the function of the same name, and an
  // unqualified call would look for it among the members. An empty result means that no difference
  // was found. Items are named as "year/version/branch/expense", for example "2026/1/0001/001".
  std::string totalsDrift(const std::set<std::string>& items = {}) { return servertest::totalsDrift(*db, items); }
  // Adds just the version, without items. Its use in these tests is to make an existing version no
  // longer the latest: after adding version 2 of 2024, a change to version 1 is refused even
  // though its item is open.
  void addVersion(const std::string& year, int version) {
    db->sql("INSERT INTO VERSAOORCA (CDANOVERORCA, CDVERSAOORCA, NRMESINIVERORC) VALUES (?, ?, '01')",
            {year, version});
  }

  // Members are destroyed in reverse order of declaration: the client first, then the harness,
  // then the database the harness got its factory from. Keep this order when adding members that
  // use one of them.
  std::unique_ptr<TestDatabase> db;
  std::unique_ptr<Harness> harness;
  std::unique_ptr<Client> c;
};

// --- look-ups --------------------------------------------------------------

TEST_P(MethodsTest, LookupsOfBranchesAndVersions) {
  struct Case {
    const char* method;
    json params;
    std::vector<std::string> fields;
    std::string expected;
  };
  // A code may be short or have blanks around it: "2" finds 0002 and " 0003 " finds 0003. Finding
  // nothing is status 0 with no rows, whether the branch does not exist (0099) or is outside the
  // operator's rights (0004). For versions, 0 with "T" lists the whole year, and a number picks
  // one. Version 2 of 2025 starts in month 07, hence its dates from July 1 to December 31.
  const std::vector<Case> cases = {
      // Only the branches the operator may use: 0004..0006 are outside its rights.
      {"getPesqFilial", {"T", "T"}, {"CDFILIAL"}, "0001|0002|0003"},
      {"getPesqFilial", {"0004", "T"}, {"CDFILIAL"}, ""},
      {"getPesqFilial", {"2", "T"}, {"CDFILIAL", "NMFILIAL"}, "0002 Filial Campinas"},
      {"getPesqFilial", {" 0003 ", "T"}, {"CDFILIAL"}, "0003"},
      {"getPesqFilial", {"0099", "T"}, {"CDFILIAL"}, ""},
      {"GetVersao", {"2025", 0, "T"}, {"CDANOVERORCA", "CDVERSAOORCA", "NRMESINIVERORC"}, "2025 1 01|2025 2 07"},
      {"GetVersao",
       {"2025", 2, ""},
       {"CDVERSAOORCA", "DATAINI", "DATAFIN"},
       "2 2025-07-01T00:00:00 2025-12-31T00:00:00"},
      {"GetVersao", {"2025", 3, ""}, {"CDVERSAOORCA"}, ""},
      {"GetVersao", {"", 0, "T"}, {"CDVERSAOORCA"}, ""},
      {"GetMaiorVersao", {"2025"}, {"CDVERSAOORCA", "NRMESINIVERORC"}, "2 07"},
      {"GetMaiorVersao", {"2027"}, {"CDVERSAOORCA"}, ""},
  };
  // The status check is fatal because the next line reads the payload, which a refused call would
  // not have in the expected form.
  for (const auto& k : cases) {
    json v = c->value(k.method, k.params);
    ASSERT_EQ(v[0], 0) << k.method << k.params.dump() << v.dump();
    EXPECT_EQ(render(v[2], k.fields), k.expected) << k.method << k.params.dump();
  }
  // The latest version is a float field, its start month a string.
  json latest = c->value("GetMaiorVersao", {"2026"})[2];
  // The type is checked apart from the value because the JSON library compares numbers by value:
  // an integer 1 would equal 1.0 and the second check alone would pass.
  EXPECT_TRUE(cell(latest, 0, "CDVERSAOORCA").is_number_float());
  EXPECT_EQ(cell(latest, 0, "CDVERSAOORCA"), 1.0);
}

TEST_P(MethodsTest, BranchListsFollowTheOperatorsRights) {
  // Two kinds of outcome are kept apart here. A branch without a right simply does not appear in
  // the list, while naming another operator is error -32003 for the whole call. GetListaFilial
  // also leaves out the branch in its last argument, the origin, so 0002 is missing between 0001
  // and 0003. The branch argument is accepted both inside "ref" and plain.
  EXPECT_EQ(render(c->value("GetFilialOrigem", {kOperator, "T"})[2], {"CDFILIAL"}), "0001|0002|0003");
  EXPECT_EQ(render(c->value("getVdFilialOigem", {kOperator, {{"ref", "2"}}})[2], {"CDFILIAL", "NMFILIAL"}),
            "0002 Filial Campinas");
  EXPECT_EQ(render(c->value("getVdFilialOigem", {kOperator, "0005"})[2], {"CDFILIAL"}), "") << "no right on 0005";
  EXPECT_EQ(render(c->value("GetListaFilial", {kOperator, "T", "T", "0002"})[2], {"IDMARCADO", "CDFILIAL"}),
            "N 0001|N 0003");
  // The operator argument must be the logged-in operator.
  EXPECT_EQ(c->error("GetFilialOrigem", {"0100", "T"})["code"], -32003);
  EXPECT_EQ(c->error("getVdFilialOigem", {"0100", "0005"})["code"], -32003);
  EXPECT_EQ(c->error("GetListaFilial", {"0100", "T", "T", "0001"})["code"], -32003);
  EXPECT_EQ(c->error("setReplica", {"0001", "T", "REPLICAR", "2026", "1", "001", "0100"})["code"], -32003);
}

// --- GetProdDesp -----------------------------------------------------------

TEST_P(MethodsTest, GetReturnsRowsTotalsAndBranchData) {
  // The payload is an array of three packets in fixed order: product rows, a single row of totals,
  // and the data of the branch and its item. The other tests rely on these positions when they
  // index v[2].
  json v = load("2026", "1", "0001", "001");
  ASSERT_EQ(v[0], 0);
  ASSERT_EQ(v[2].size(), 3u);
  const json& p = v[2][0];
  auto r = rows(p);
  ASSERT_EQ(r.size(), 10u);
  // Sorted by tree code; keys as the client's dataset expects them.
  EXPECT_EQ(render(p, {"CDARVPROD", "CDPRODUTO"}, ',').substr(0, 35), "1.01.001 000001,1.01.004 000004,1.0");
  // The key cells have different types: the version is a float, while the year and the item's
  // sequence number are strings. Comparing with "2026" and "1" as text therefore also fixes the
  // type.
  EXPECT_EQ(cell(p, 0, "CDVERSORCAOP"), 1.0);
  EXPECT_EQ(cell(p, 0, "NRANOORCAOP"), "2026");
  EXPECT_EQ(cell(p, 0, "NRSEQITEMORCA"), "1");
  EXPECT_EQ(cell(p, 0, "VRORCAMENTOJAN"), 550.0);  // demo formula for product 1, branch 1
  // Totals: one row, each month the sum of the rows.
  const json& t = v[2][1];
  ASSERT_EQ(rows(t).size(), 1u);
  // Three months stand for the twelve. The comparison allows for rounding in the last digits,
  // since the server may have added the same values in another order than this loop.
  for (const char* m : {"JAN", "JUL", "DEZ"}) {
    double sum = 0;
    for (std::size_t i = 0; i < r.size(); ++i) sum += cell(p, i, std::string("VRORCAMENTO") + m).get<double>();
    EXPECT_DOUBLE_EQ(cell(t, 0, std::string("VRTOTAL") + m).get<double>(), sum) << m;
  }
  EXPECT_EQ(render(v[2][2], {"CDFILIAL", "NMFILIAL", "NRANOORCAOP", "CDVERSORCAOP", "IDITEMORCAMENTO", "CDDESPPREV"}),
            "0001 Matriz São Paulo 2026 1 D 001");
}

// The text of a reply line's "value": from its '[' to the matching ']'.
std::string valueText(const std::string& line) {
  // The search string is nine characters long and its last one is the bracket, so adding 8 lands
  // on the '[' itself. The text is cut out by hand because parsing and dumping it again could
  // change spacing or number forms, and the test compares bytes.
  const std::size_t at = line.find("\"value\":[");
  if (at == std::string::npos) return "";
  const std::size_t begin = at + 8;
  int depth = 0;
  bool inString = false;
  // Brackets inside strings must not count. With a name such as "a]b" the bracket is passed over,
  // because inString is set until the closing quote. A backslash skips the character after it, so
  // an escaped quote does not end the string.
  for (std::size_t i = begin; i < line.size(); ++i) {
    const char ch = line[i];
    if (inString) {
      if (ch == '\\') ++i;
      else if (ch == '"') inString = false;
    } else if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      // One counter serves both kinds of brackets. The first '[' raises it to 1, and the bracket
      // that brings it back to 0 closes the value. The decrement stands after the && so that it
      // runs for closing brackets and for no other character.
      ++depth;
    } else if ((ch == ']' || ch == '}') && --depth == 0) {
      return line.substr(begin, i + 1 - begin);
    }
  }
  // Reached when the text ends before the brackets balance. The result is empty, as for a line
  // without a value, and the caller's ASSERT_FALSE reports both with the line itself.
  return "";
}

// A load's reply is written as its rows are read; its text is byte for
// byte what the packet writer makes of the same value.
TEST_P(MethodsTest, LoadRepliesAreThePacketWritersText) {
  // The loads cover different shapes of reply: ordinary rows, an item whose rows have to be made
  // first, no branch, an expense code that is not among the demo ones, and a load that brings the
  // product list up to date.
  const struct {
    const char *branch, *expense, *op;
  } loads[] = {{"0001", "001", "GET"},
               {"0002", "003", "GET_CREATE"},
               {"", "001", "GET_CREATE"},
               {"0001", "999", "GET"},
               {"0001", "001", "ATUALIZA"}};
  for (const auto& l : loads) {
    // sendRequest is used because it gives the reply line as it was sent. The other helpers hand
    // back parsed JSON, in which differences of spacing or number format are already gone.
    const std::string line =
        c->sendRequest("GetProdDesp", prodDespArgs("2026", "1", l.branch, l.expense, l.op)).future.get().first;
    const std::string text = valueText(line);
    ASSERT_FALSE(text.empty()) << line;
    std::string again;
    platform::data::json_text::appendVariant(again, platform::data::variantFromText(text));
    EXPECT_EQ(again, text) << l.branch << "/" << l.expense << " " << l.op;
  }
}

TEST_P(MethodsTest, EmptyBranchGivesNoRowsAndZeroTotals) {
  // No branch chosen is a normal state and not a refusal, even with the operation that would
  // create rows. The totals packet still has its one row, filled with zeros, whereas the product
  // and branch packets have no rows but keep their field descriptors.
  json v = load("2026", "1", "", "001", "GET_CREATE");
  ASSERT_EQ(v[0], 0);
  EXPECT_TRUE(rows(v[2][0]).empty());
  EXPECT_EQ(render(v[2][1], {"VRTOTALJAN", "VRTOTALDEZ"}), "0 0");
  EXPECT_TRUE(rows(v[2][2]).empty());
  EXPECT_EQ(v[2][2]["packet"]["fields"].size(), 6u) << "an empty packet still has its fields";
}

TEST_P(MethodsTest, GetCreateFillsAnItemWithoutRowsOnce) {
  // The order of the steps matters: plain GET goes first, on an item that still has no rows, to
  // show that reading leaves it empty. After the GET_CREATE below, this could no longer be seen.
  EXPECT_TRUE(rows(products("0002", "003")).empty()) << "GET creates nothing";
  json v = load("2026", "1", "0002", "003", "GET_CREATE");
  json p = v[2][0];
  ASSERT_EQ(rows(p).size(), 10u);
  EXPECT_EQ(render(p, {"NRPRODITEMORCAOP", "VRORCAMENTOJAN", "VRORCAMENTODEZ"}, ',').substr(0, 17),
            "1 0 0,2 0 0,3 0 0");
  // The 70 marks the rows made by the first GET_CREATE. If the second one rebuilt the list,
  // January would be back at 0, and if it added rows again there would be more than 10.
  ASSERT_EQ(save(updateDelta(p, 0, {{"VRORCAMENTOJAN", 70}}))[0], 0);
  load("2026", "1", "0002", "003", "GET_CREATE");
  EXPECT_EQ(cell(products("0002", "003"), 0, "VRORCAMENTOJAN"), 70.0) << "the second GET_CREATE keeps the rows";
  EXPECT_EQ(rows(products("0002", "003")).size(), 10u);

  // A closed item is shown as it is, without rows being made.
  db->sql("DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2025' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001'");
  // The rows of this closed item were just deleted in the database, so GET_CREATE has a reason to
  // make new ones. The answer is still status 0 with the item's state "E", and not the refusal
  // that ATUALIZA and REDEFINE get on a closed item.
  v = load("2025", "1", "0001", "001", "GET_CREATE");
  EXPECT_EQ(v[0], 0);
  EXPECT_TRUE(rows(v[2][0]).empty());
  EXPECT_EQ(cell(v[2][2], 0, "IDITEMORCAMENTO"), "E");
}

TEST_P(MethodsTest, AtualizaAddsNewlyLinkedProductsAndKeepsValues) {
  const std::string before = monthsOf("0001");
  // Both inserts are needed: the first makes the product known, the second links it to expense
  // 001, from which the list is built. The tree code 9.99.999 sorts after the demo products, so
  // the new row is the eleventh, at index 10, and the old text is an exact prefix of the new one.
  db->sql("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) VALUES ('000031', '9.99.999', 'Produto novo')");
  db->sql("INSERT INTO PRODDESPPREV (CDDESPPREV, CDPRODUTO) VALUES ('001', '000031')");
  json v = load("2026", "1", "0001", "001", "ATUALIZA");
  ASSERT_EQ(v[0], 0) << v.dump();
  EXPECT_EQ(monthsOf("0001"), before + "|000031 0 0 0") << "old rows keep their values, the new one is zero";
  EXPECT_EQ(cell(products("0001"), 10, "NRPRODITEMORCAOP"), 11.0);
}

TEST_P(MethodsTest, RedefineRebuildsTheListWithZeros) {
  // Unlike ATUALIZA, this operation throws the entered values away: the first product had 550 in
  // January before the call. The products themselves remain, so there are again 10 rows, with zero
  // totals.
  json v = load("2026", "1", "0001", "001", "REDEFINE");
  ASSERT_EQ(v[0], 0);
  EXPECT_EQ(rows(v[2][0]).size(), 10u);
  EXPECT_EQ(render(v[2][1], {"VRTOTALJAN", "VRTOTALJUN", "VRTOTALDEZ"}), "0 0 0");
  EXPECT_EQ(monthsOf("0001").substr(0, 27), "000001 0 0 0|000004 0 0 0|0");
}

TEST_P(MethodsTest, LoadRefusals) {
  // Version 1 of 2024 gets an open item and is then followed by version 2. With the item open and
  // the branch allowed, being an old version is the one thing left to refuse.
  addVersion("2024", 1);
  db->sql(
      "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, IDITEMORCAMENTO) "
      "VALUES ('2024', 1, '0001', '001', 1, 'D')");
  addVersion("2024", 2);
  struct Case {
    std::vector<std::string> args;  // year, version, branch, expense, op
    int status;
    std::string message;
  };
  // Status 3 marks a missing right and 1 the other refusals. A branch that exists without a right
  // (0005) and one that does not exist (0099) have different answers. Version 1 of 2025 is both
  // closed and old, and the message speaks of the closed item, so that check wins. Approved items
  // ("A") are refused in the same words as closed ones ("E").
  const std::vector<Case> cases = {
      {{"2026", "1", "0001", "001", "APAGAR"}, 1, "Operação desconhecida: \"APAGAR\"."},
      {{"26", "1", "0001", "001", "GET"}, 1, "Ano inválido: \"26\". Informe o ano com quatro dígitos."},
      {{"2026", "um", "0001", "001", "GET"}, 1, "Versão inválida: \"um\". Informe um número inteiro."},
      {{"2026", "1", "0005", "001", "GET"}, 3, "Acesso negado: o operador 0042 não tem direito sobre a filial 0005."},
      {{"2026", "1", "0099", "001", "GET"}, 1, "Filial 0099 não cadastrada."},
      {{"2025", "1", "0001", "001", "ATUALIZA"}, 1, "Item de orçamento encerrado: alteração não permitida."},
      {{"2025", "2", "0002", "001", "REDEFINE"}, 1, "Item de orçamento encerrado: alteração não permitida."},
      {{"2024", "1", "0001", "001", "REDEFINE"}, 1, "Versão 1 não é a versão mais recente de 2024."},
      {{"2026", "1", "0001", "009", "ATUALIZA"},
       1,
       "Item de orçamento não encontrado: ano 2026, versão 1, filial 0001, despesa 009."},
  };
  for (const auto& k : cases) {
    json v = load(k.args[0], k.args[1], k.args[2], k.args[3], k.args[4]);
    EXPECT_EQ(v[0], k.status) << v.dump();
    EXPECT_EQ(v[1], k.message);
    EXPECT_TRUE(v[2].is_null());
  }
  EXPECT_EQ(rows(products("0001", "001", "2025", "1")).size(), 10u) << "the refused loads changed nothing";
}

// --- SetProdDesp "N" -------------------------------------------------------

TEST_P(MethodsTest, AutomaticSaveStoresOneChangedRow) {
  // The row, one neighbouring month and the January total are noted first. Afterwards January must
  // be 100, February unchanged, and the total lower by exactly this row's difference: old total -
  // 550 + 100.
  json p = products("0001");
  const double febBefore = cell(p, 0, "VRORCAMENTOFEV").get<double>();
  const double janTotal = cell(load("2026", "1", "0001", "001")[2][1], 0, "VRTOTALJAN").get<double>();
  json v = save(updateDelta(p, 0, {{"VRORCAMENTOJAN", 100}}));
  EXPECT_EQ(v, json::array({0, "", nullptr}));
  json after = load("2026", "1", "0001", "001");
  EXPECT_EQ(cell(after[2][0], 0, "VRORCAMENTOJAN"), 100.0);
  EXPECT_EQ(cell(after[2][0], 0, "VRORCAMENTOFEV"), febBefore);
  EXPECT_DOUBLE_EQ(cell(after[2][1], 0, "VRTOTALJAN").get<double>(), janTotal - 550 + 100);
  // Values with decimals travel exactly; 0 and the upper bound are accepted.
  EXPECT_EQ(save(updateDelta(after[2][0], 0, {{"VRORCAMENTOJAN", 0.1}, {"VRORCAMENTOFEV", 999999999}}))[0], 0);
  // The new load supplies 0.1 as the old value of the next change set. The server compares old
  // values with the stored ones, so a value rounded on its way in or out would come back as a
  // conflict, status 2, instead of 0.
  json last = products("0001");
  EXPECT_EQ(cell(last, 0, "VRORCAMENTOJAN"), 0.1);
  EXPECT_EQ(save(updateDelta(last, 0, {{"VRORCAMENTOJAN", 0}}))[0], 0) << "old value 0.1 matched exactly";
}

TEST_P(MethodsTest, SecondWriterOfTheSameRowGetsAConflictAndTheFirstValueStays) {
  // Both clients must load before either saves. Each then holds 550 as the old January value; the
  // first save turns it into 100, and the second change set, which still says 550, no longer fits
  // the stored row.
  auto other = harness->client();
  json mine = products("0001");
  json theirs = load("2026", "1", "0001", "001", "GET", other.get())[2][0];
  EXPECT_EQ(save(updateDelta(mine, 0, {{"VRORCAMENTOJAN", 100}}))[0], 0);
  json v = save(updateDelta(theirs, 0, {{"VRORCAMENTOJAN", 200}}), other.get());
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], "Produto 000001 foi alterado por outro usuário. Recarregue os dados.");
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 100.0);
}

TEST_P(MethodsTest, ChangeSetIsAppliedWholeOrNotAtAll) {
  json p = products("0001");
  // Someone else changes the second row meanwhile.
  auto other = harness->client();
  // This save touches March while the change set below touches January of the same row. It is a
  // conflict all the same, because the old values are compared for the whole row and not for the
  // changed month alone.
  ASSERT_EQ(save(updateDelta(p, 1, {{"VRORCAMENTOMAR", 5}}), other.get())[0], 0);
  json delta = updateDelta(p, 0, {{"VRORCAMENTOJAN", 111}});
  json second = updateDelta(p, 1, {{"VRORCAMENTOJAN", 222}});
  // The stale row is put after the valid one on purpose. Rows written one by one would already
  // have stored 111 when the conflict is found, and the last check would then not see 550.
  delta["packet"]["rows"].push_back(second["packet"]["rows"][0]);
  json v = save(delta);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], "Produto 000004 foi alterado por outro usuário. Recarregue os dados.");
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 550.0) << "the valid first row was not applied";
}

TEST_P(MethodsTest, DeletionThroughAChangeSet) {
  json p = products("0001");
  // The second attempt uses the same change set again. The row is gone by then, and the conflict
  // message says deleted instead of changed, which lets the user tell the two cases apart.
  EXPECT_EQ(save(deleteDelta(p, 0))[0], 0);
  EXPECT_EQ(rows(products("0001")).size(), 9u);
  json v = save(deleteDelta(p, 0));
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], "Produto 000001 foi excluído por outro usuário. Recarregue os dados.");
}

TEST_P(MethodsTest, SaveRefusals) {
  addVersion("2024", 1);
  db->sql(
      "INSERT INTO ITEMORCAMENTO (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, NRSEQITEMORCA, IDITEMORCAMENTO) "
      "VALUES ('2024', 1, '0001', '001', 1, 'D')");
  // The rows are made while version 1 is still the latest of 2024, since filling an item is a
  // change too. Version 2 is added after the list has been read, so the change set is valid apart
  // from its version.
  load("2024", "1", "0001", "001", "GET_CREATE");
  json old2024 = products("0001", "001", "2024", "1");
  addVersion("2024", 2);
  json p = products("0001");
  json closed = products("0002", "001", "2025", "2");  // approved "A"
  json foreign = updateDelta(p, 0, {{"VRORCAMENTOJAN", 1}});
  // A change set row carries the full key on both sides, so the branch at index 4 is replaced in
  // the old and the new values. Changing one side would be a different case, a change of the key.
  for (auto* side : {"old", "new"}) foreign["packet"]["rows"][0][side][4] = "0005";  // CDFILIAL
  json insert = updateDelta(p, 0, {{"VRORCAMENTOJAN", 1}});
  // An inserted row has new values and no "old" member, so the row is built anew from the new
  // values of the update instead of just getting another "op".
  insert["packet"]["rows"][0] = {{"op", "insert"}, {"new", insert["packet"]["rows"][0]["new"]}};
  json rename = updateDelta(p, 0, {});
  rename["packet"]["rows"][0]["new"][8] = "Outro nome";  // NMPRODUTO

  struct Case {
    const char* what;
    json delta;
    int status;
    std::string message;
  };
  // The limits are probed right outside the range: -1 and 1000000000, where another test has 0 and
  // 999999999 accepted. These refusals are ordinary replies with a status and a message naming the
  // product and the month, not protocol errors.
  const std::vector<Case> cases = {
      {"negative", updateDelta(p, 0, {{"VRORCAMENTOABR", -1}}), 1,
       "Valor fora do intervalo de 0 a 999.999.999: produto 000001, mês ABR."},
      {"too big", updateDelta(p, 0, {{"VRORCAMENTODEZ", 1000000000}}), 1,
       "Valor fora do intervalo de 0 a 999.999.999: produto 000001, mês DEZ."},
      {"insert", insert, 1, "Inclusão de produtos não permitida: os produtos vêm do cadastro da despesa."},
      {"closed item", updateDelta(closed, 0, {{"VRORCAMENTOJAN", 1}}), 1,
       "Item de orçamento encerrado: alteração não permitida."},
      {"old version", updateDelta(old2024, 0, {{"VRORCAMENTOJAN", 1}}), 1,
       "Versão 1 não é a versão mais recente de 2024."},
      {"no right", foreign, 3, "Acesso negado: o operador 0042 não tem direito sobre a filial 0005."},
      {"not a month", rename, 1, "Somente os valores mensais podem ser alterados (produto 000001)."},
  };
  for (const auto& k : cases) {
    json v = save(k.delta);
    EXPECT_EQ(v[0], k.status) << k.what << " " << v.dump();
    EXPECT_EQ(v[1], k.message) << k.what;
  }
  // One comparison after the loop covers all the refused saves: the item must read exactly as it
  // did in `p`, which was loaded before the first of them.
  EXPECT_EQ(monthsOf("0001"), render(p, {"CDPRODUTO", "VRORCAMENTOJAN", "VRORCAMENTOFEV", "VRORCAMENTODEZ"}));

  // An unknown mode is answered with status 1 and a message, while a packet of the wrong kind,
  // below, is error -32602. The change set is passed here without the "ref" wrapper, which the
  // server accepts as well.
  json v = c->value("SetProdDesp", {" ", updateDelta(p, 0, {}), "X"});
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], "Modo de gravação desconhecido: \"X\".");
  EXPECT_EQ(c->error("SetProdDesp", {" ", load("2026", "1", "0001", "001")[2][0], "N"})["code"], -32602)
      << "a plain packet is no change set";
}

// --- SetProdDesp "S" -------------------------------------------------------

TEST_P(MethodsTest, GravarStoresTheCompleteListAndTheItemTotals) {
  json v = load("2026", "1", "0001", "001");
  json all = v[2][0];
  auto& r = all["packet"]["rows"];
  // Cell 9 is January. The ten rows get 10, 20, ... 100, which add up to 550, the same figure that
  // is put into the first cell of the totals packet, so the list and the totals sent with it
  // agree.
  for (std::size_t i = 0; i < r.size(); ++i) r[i][9] = 10.0 * static_cast<double>(i + 1);  // JAN
  json totals = v[2][1];
  totals["packet"]["rows"][0][0] = 550.0;
  json reply = c->value("SetProdDesp", {{{"ref", totals}}, {{"ref", all}}, "S"});
  ASSERT_EQ(reply, json::array({0, "", nullptr}));
  json after = load("2026", "1", "0001", "001");
  EXPECT_EQ(render(after[2][0], {"VRORCAMENTOJAN"}, ','), "10,20,30,40,50,60,70,80,90,100");
  EXPECT_EQ(cell(after[2][1], 0, "VRTOTALJAN"), 550.0);
  // The stored column is read directly, because the load's reply alone does not show whether its
  // total comes from this column or from the rows.
  auto stored = db->sql(
      "SELECT VRTOTALJAN FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND CDFILIAL = '0001' "
      "AND CDDESPPREV = '001'");
  EXPECT_EQ(stored.rows[0][0].toFloat(), 550.0);

  // A closed item refuses; rows of two items in one list are refused.
  json closed = load("2025", "2", "0002", "001")[2][0];
  v = c->value("SetProdDesp", {" ", closed, "S"});
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], "Item de orçamento encerrado: alteração não permitida.");
  // Row 1 is moved to 0002, a branch the operator does have a right on. The refusal can therefore
  // come from the mixture of two items and not from the rights check.
  json mixed = all;
  mixed["packet"]["rows"][1][4] = "0002";
  v = c->value("SetProdDesp", {" ", mixed, "S"});
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], "Os produtos enviados pertencem a mais de um item de orçamento.");
}

// --- setReplica ------------------------------------------------------------

TEST_P(MethodsTest, ReplicateCopiesTheOriginToTheListedBranches) {
  const std::string origin = monthsOf("0001");
  const std::string untouched = monthsOf("0002");
  // A guard for the test itself: if both branches started with the same values, the comparison
  // after the replica would hold even if nothing had been copied.
  ASSERT_NE(monthsOf("0003"), origin);
  json r = replica("0001", "0003", "REPLICAR");
  ASSERT_EQ(r["result"]["value"], "REP_OK") << r.dump();
  EXPECT_EQ(monthsOf("0003"), origin);
  EXPECT_EQ(monthsOf("0002"), untouched);
  EXPECT_EQ(monthsOf("0001"), origin);
}

TEST_P(MethodsTest, ReplicateToAllCreatesMissingItemsAndLeavesOtherOperatorsBranches) {
  // Together with the demo data this gives two different destinations for expense 002: branch 0002
  // has no item at all, and 0003 has an item without rows. The replica to "T" must fill both.
  db->sql("DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDFILIAL = '0002' AND CDDESPPREV = '002'");
  db->sql("DELETE FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDFILIAL = '0002' AND CDDESPPREV = '002'");
  const std::string origin = monthsOf("0001", "002");
  // The rows of 0004 are read from the database because the operator's own load of that branch
  // would be refused.
  auto foreignRows = [&] {
    std::string out;
    for (const auto& r : db->sql("SELECT CDPRODUTO, VRORCAMENTOJAN FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' "
                                 "AND CDFILIAL = '0004' AND CDDESPPREV = '002' ORDER BY CDPRODUTO")
                             .rows)
      out += r[0].toString() + " " + r[1].toString() + "|";
    return out;
  };
  const std::string foreign = foreignRows();
  // Two empty texts would also be equal at the end, so there must be rows here for the comparison
  // to prove that they were left alone.
  ASSERT_FALSE(foreign.empty());
  json r = replica("0001", "T", "REPLICAR", "2026", "1", "002");
  ASSERT_EQ(r["result"]["value"], "REP_OK") << r.dump();
  EXPECT_EQ(monthsOf("0002", "002"), origin);
  EXPECT_EQ(monthsOf("0003", "002"), origin) << "an item without rows gets them";
  EXPECT_EQ(foreignRows(), foreign) << "0004 is outside the operator's rights";
  json branch = load("2026", "1", "0002", "002")[2][2];
  EXPECT_EQ(render(branch, {"CDFILIAL", "IDITEMORCAMENTO"}), "0002 D") << "the new item is open";
}

TEST_P(MethodsTest, ReplicaOutcomes) {
  // An origin without rows is an outcome with its own name and not an error. An origin that does
  // not exist gives the same answer, in contrast to an unknown destination, which is refused with
  // code -32010.
  EXPECT_EQ(replica("0002", "T", "REPLICAR", "2026", "1", "003")["result"]["value"], "ORIGEM_VAZIA");
  EXPECT_EQ(replica("0099", "T", "REPLICAR")["result"]["value"], "ORIGEM_VAZIA");
  const std::string origin = monthsOf("0001");
  // The origin in its own list is skipped: copying it onto itself would delete it.
  EXPECT_EQ(replica("1", "0001,0003", "REPLICAR")["result"]["value"], "REP_OK");
  EXPECT_EQ(monthsOf("0001"), origin);
  EXPECT_EQ(monthsOf("0003"), origin);
  EXPECT_EQ(replica("0001", "0003,0002", "DELETAR")["result"]["value"], "DEL_OK");
  EXPECT_EQ(monthsOf("0003"), "");
  EXPECT_EQ(monthsOf("0002"), "");
  EXPECT_EQ(monthsOf("0001"), origin);
}

TEST_P(MethodsTest, ReplicateToManyBranchesCopiesToEveryOne) {
  // More destinations than one copying statement takes, and not a multiple of it.
  std::vector<std::string> many;
  std::string list;
  // The loop makes the 123 branches 0500 to 0622. Each needs a row in both tables: without the
  // first it would be refused as not registered, without the second for lack of a right. They have
  // no budget items yet, so the replica has to create those too.
  for (int b = 500; b < 623; ++b) {
    const std::string code = "0" + std::to_string(b);
    db->sql("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)", {code, "Filial " + code});
    db->sql("INSERT INTO OPERADORFILIAL (CDOPERADOR, CDFILIAL) VALUES (?, ?)", {kOperator, code});
    many.push_back(code);
    list += (list.empty() ? "" : ",") + code;
  }
  const std::string origin = monthsOf("0001");
  const std::int64_t originRows =
      db->sql(
            "SELECT COUNT(*) FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDVERSORCAOP = 1 AND "
            "CDFILIAL = '0001' AND CDDESPPREV = '001'")
          .rows[0][0]
          .toInt();
  ASSERT_GT(originRows, 0);
  json r = replica("0001", list, "REPLICAR");
  ASSERT_EQ(r["result"]["value"], "REP_OK") << r.dump();
  std::set<std::string> items;
  for (const auto& b : many) {
    EXPECT_EQ(monthsOf(b), origin) << b;
    items.insert("2026/1/" + b + "/001");
  }
  EXPECT_EQ(totalsDrift(items), "");
  // The newest audit entry is the one with the highest number, so it is read first. at() throws if
  // the replica left no entry, which fails the test instead of reading past the end.
  const std::string detail =
      db->sql("SELECT DSDETALHE FROM AUDITORIA WHERE NMMETODO = 'setReplica' ORDER BY NRAUDITORIA DESC")
          .rows.at(0)
          .at(0)
          .toString();
  // The new branches had no rows to delete, hence 0. Each gets a full copy of the origin: with its
  // 10 rows the text must say 1230 copied. A group of destinations left out or copied twice would
  // change this number.
  EXPECT_NE(detail.find(" 0 linhas excluídas, " + std::to_string(originRows * 123) + " copiadas"), std::string::npos)
      << detail;
}

TEST_P(MethodsTest, ReplicaRefusalsChangeNothing) {
  const std::string before = monthsOf("0003");
  struct Case {
    std::string origin, list, action, year, version;
    int code;
    std::string message;
  };
  // Where a bad branch is in the list, the good one, 0003, stands before it, so a replica that
  // worked through the list step by step would show in the final check. In 2025 version 2 the even
  // branches are approved, which leaves 0002 to be named; in version 1 all are closed, and the
  // message lists 0002 and 0003 but not the origin.
  const std::vector<Case> cases = {
      {"0001", "0003,0099", "REPLICAR", "2026", "1", -32010, "Filial 0099 não cadastrada."},
      {"0001", "0003,0005", "REPLICAR", "2026", "1", -32003,
       "Acesso negado: o operador 0042 não tem direito sobre a filial 0005."},
      {"0001", "0003,0099", "DELETAR", "2026", "1", -32010, "Filial 0099 não cadastrada."},
      {"0001", "T", "COPIAR", "2026", "1", -32602, "Ação desconhecida: \"COPIAR\"."},
      {"0001", "", "REPLICAR", "2026", "1", -32010, "Lista de filiais de destino vazia."},
      {"0001", "T", "REPLICAR", "2025", "2", -32010,
       "Item de orçamento encerrado na filial 0002: réplica não permitida."},
      {"0001", "T", "DELETAR", "2025", "1", -32010,
       "Item de orçamento encerrado nas filiais 0002, 0003: exclusão não permitida."},
  };
  for (const auto& k : cases) {
    json r = replica(k.origin, k.list, k.action, k.year, k.version);
    ASSERT_TRUE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["error"]["code"], k.code) << k.list << " " << k.action;
    EXPECT_EQ(r["error"]["message"], k.message);
  }
  EXPECT_EQ(monthsOf("0003"), before);
  EXPECT_EQ(rows(products("0003", "001", "2025", "2")).size(), 10u);
}

// --- protocol-level errors of calls ---------------------------------------

TEST_P(MethodsTest, WrongArgumentsAreInvalidParams) {
  struct Case {
    const char* method;
    json params;
    int code;
  };
  // The cases go from a wrong number of arguments to wrong types and impossible values such as
  // February 30. The entry with code 0 is a valid call among them: it shows that the connection
  // still works after the errors and that the method itself is not what is refused.
  const std::vector<Case> cases = {
      {"GetMaiorVersao", json::array(), -32602},
      {"GetMaiorVersao", {"2026", "extra"}, -32602},
      {"GetProdDesp", {"2026", "1", "0001", "", "", "001"}, -32602},
      {"getPesqFilial", {json::array({"T"}), "T"}, -32602},
      {"GetVersao", {"2026", "um", "T"}, -32602},
      {"GetMaiorVersao", {{{"packet", "no"}}}, -32602},
      {"GetMaiorVersao", {{{"datetime", "2026-02-30T00:00:00"}}}, -32602},
      {"SetProdDesp", {" ", "not a packet", "N"}, -32602},
      {"GetMaiorVersao", {"2026"}, 0},
      {"NoSuchMethod", json::array(), -32601},
  };
  for (const auto& k : cases) {
    json r = c->request(k.method, k.params);
    if (k.code == 0) {
      EXPECT_TRUE(r.contains("result")) << r.dump();
    } else {
      ASSERT_TRUE(r.contains("error")) << k.method << k.params.dump() << r.dump();
      EXPECT_EQ(r["error"]["code"], k.code) << k.method << k.params.dump();
    }
  }
  // Braces around a single pair with a text first make a JSON object, so this sends named
  // parameters, unlike the arrays in the cases above.
  json r = c->request("GetMaiorVersao", {{"year", "2026"}});
  EXPECT_EQ(r["error"]["code"], -32602) << "named params are not positional";
}

// --- control characters in codes ------------------------------------------

// PostgreSQL cuts a text parameter at a NUL where SQLite keeps it: a
// destination "0001\0" differs from the origin "0001" in C++ and is the
// origin in the database.
TEST_P(MethodsTest, ControlCharacterInTheDestinationListNeverReachesTheOrigin) {
  // Two views are kept: the origin's list as the server shows it, and the rows of the whole year
  // from the database. The second would also reveal a replica that went to some other branch.
  const std::string origin = monthsOf("0001");
  const std::string all = storedRows();
  struct Case {
    std::string list, action;
  };
  // The suffix s keeps the NUL inside the string; a plain literal would end there and send an
  // ordinary code. The literal with \x7f is split in two because the hexadecimal escape would
  // otherwise take the digits after it as its own. In two cases a valid 0003 comes first, and it
  // must not be touched either.
  const std::vector<Case> cases = {{"0001\0"s, "REPLICAR"},
                                   {"0003,0001\0"s, "REPLICAR"},
                                   {"0001\0"s, "DELETAR"},
                                   {"0003,\x7f"
                                    "0001"s,
                                    "DELETAR"}};
  for (const auto& k : cases) {
    json r = replica("0001", k.list, k.action);
    ASSERT_TRUE(r.contains("error")) << k.action << " " << r.dump();
    EXPECT_EQ(r["error"]["code"], -32602) << k.action;
    EXPECT_EQ(r["error"]["message"], "Argumento 2 (lista de filiais) contém caracteres de controle.");
  }
  EXPECT_EQ(monthsOf("0001"), origin);
  EXPECT_EQ(storedRows(), all);
}

TEST_P(MethodsTest, ControlCharactersInCodeArgumentsAreInvalidParams) {
  const json delta = updateDelta(products("0001"), 0, {{"VRORCAMENTOJAN", 1}});
  struct Case {
    const char* method;
    json params;
    std::string argument;  // as the message names it
  };
  // Argument numbers count from 1 in the order of the request, so the expense of GetProdDesp is
  // number 6 and the operation number 7. A tab before a code is refused, although blanks around
  // codes are trimmed elsewhere. In each case one argument is wrong and the rest are valid, so the
  // message has to name that one.
  const std::vector<Case> cases = {
      {"GetProdDesp", prodDespArgs("2026\0"s, "1", "0001", "001", "GET"), "Argumento 1 (ano)"},
      {"GetProdDesp", prodDespArgs("2026", "1\x01"s, "0001", "001", "GET"), "Argumento 2 (versão)"},
      {"GetProdDesp", prodDespArgs("2026", "1", "0001\0"s, "001", "GET"), "Argumento 3 (filial)"},
      {"GetProdDesp", prodDespArgs("2026", "1", "\t0001", "001", "GET"), "Argumento 3 (filial)"},
      {"GetProdDesp", prodDespArgs("2026", "1", "0001", "001\x1f"s, "GET"), "Argumento 6 (despesa)"},
      {"GetProdDesp", prodDespArgs("2026", "1", "0001", "001", "GET\n"), "Argumento 7 (operação)"},
      {"SetProdDesp", {" ", delta, "N\0"s}, "Argumento 3 (modo)"},
      {"getPesqFilial", {"0002\0"s, "T"}, "Argumento 1 (filial)"},
      {"getPesqFilial", {"T", "T\x7f"}, "Argumento 2 (opção)"},
      {"GetVersao", {"2025\0"s, 1, ""}, "Argumento 1 (ano)"},
      {"GetVersao", {"2025", "1\0"s, ""}, "Argumento 2 (versão)"},
      {"GetVersao", {"2025", 1, "T\0"s}, "Argumento 3 (opção)"},
      {"GetMaiorVersao", {"2026\x7f"}, "Argumento 1 (ano)"},
      {"GetFilialOrigem", {"0042\0"s, "T"}, "Argumento 1 (operador)"},
      {"getVdFilialOigem", {kOperator, "0002\0"s}, "Argumento 2 (filial)"},
      {"GetListaFilial", {kOperator, "T", "T", "0002\0"s}, "Argumento 4 (filial de origem)"},
      {"setReplica", {"0001\0"s, "0003", "REPLICAR", "2026", "1", "001", kOperator}, "Argumento 1 (filial de origem)"},
      {"setReplica", {"0001", "0003", "DELETAR\0"s, "2026", "1", "001", kOperator}, "Argumento 3 (ação)"},
      {"setReplica", {"0001", "0003", "DELETAR", "2026\0"s, "1", "001", kOperator}, "Argumento 4 (ano)"},
      {"setReplica", {"0001", "0003", "DELETAR", "2026", "1\0"s, "001", kOperator}, "Argumento 5 (versão)"},
      {"setReplica", {"0001", "0003", "DELETAR", "2026", "1", "001\0"s, kOperator}, "Argumento 6 (despesa)"},
      {"setReplica", {"0001", "0003", "DELETAR", "2026", "1", "001", "0042\0"s}, "Argumento 7 (operador)"},
  };
  // Several of the calls would delete or replace rows if the bad character were dropped or cut
  // off, so the stored rows are compared before and after the loop.
  const std::string before = storedRows();
  for (const auto& k : cases) {
    json r = c->request(k.method, k.params);
    ASSERT_TRUE(r.contains("error")) << k.method << " " << k.argument << " " << r.dump();
    EXPECT_EQ(r["error"]["code"], -32602) << k.method << " " << k.argument;
    EXPECT_EQ(r["error"]["message"], k.argument + " contém caracteres de controle.") << k.method;
  }
  EXPECT_EQ(storedRows(), before);
}

TEST_P(MethodsTest, ControlCharactersInProductPacketKeysAreInvalidParams) {
  const json p = widened(products("0001"));
  // Two January values differ from the database on purpose. If one of these lists were saved in
  // spite of its key, the snapshot would change, while an unchanged list could be written without
  // leaving a trace.
  const json changed = withValues(p, {{0, "VRORCAMENTOJAN", 1}, {1, "VRORCAMENTOJAN", 2}});
  // A packet's key cell with a control character: the complete list (every
  // row), or the old or new values of a change set.
  auto listWith = [&](const std::string& field, const std::string& value) {
    // The key cell is replaced in every row. With one row alone the list would contain two
    // different item keys, and the refusal for mixed items could come first.
    json l = changed;
    for (auto& r : l["packet"]["rows"]) r[fieldOf(l, field)] = value;
    return l;
  };
  auto deltaWith = [&](const char* side, const std::string& field, const std::string& value) {
    json d = updateDelta(p, 0, {{"VRORCAMENTOJAN", 1}});
    d["packet"]["rows"][0][side][fieldOf(d, field)] = value;
    return d;
  };
  // The version is a float column in a load, so a text with a NUL does not fit it. The cells of
  // all rows are filled first, and then the column is declared again as a string of size 4.
  json versionAsText = listWith("CDVERSORCAOP", "1\0"s);
  versionAsText["packet"]["fields"][fieldOf(p, "CDVERSORCAOP")] = {{"name", "CDVERSORCAOP"},
                                                                   {"type", "string"},
                                                                   {"size", 4}};
  // A deletion carries just the old values, so its key is spoiled on that side. It goes through
  // its own path in the change set, apart from the updates made by deltaWith.
  json deleted = deleteDelta(p, 0);
  deleted["packet"]["rows"][0]["old"][fieldOf(p, "CDDESPPREV")] = "001\0"s;
  struct Case {
    const char* mode;
    json packet;
    std::string field;
  };
  // For updates both sides are tried, since either of them holds a complete key. The joined change
  // set has one row with the bad branch in its old values and another with it in the new ones.
  const std::vector<Case> cases = {
      {"S", listWith("CDFILIAL", "0001\0"s), "CDFILIAL"},
      {"S", listWith("NRANOORCAOP", "2026\0"s), "NRANOORCAOP"},
      {"S", listWith("CDDESPPREV", "001\x1f"s), "CDDESPPREV"},
      {"S", listWith("CDPRODUTO", "000001\0"s), "CDPRODUTO"},
      {"S", versionAsText, "CDVERSORCAOP"},
      {"N", joined(deltaWith("old", "CDFILIAL", "0001\0"s), deltaWith("new", "CDFILIAL", "0001\0"s)), "CDFILIAL"},
      {"N", deltaWith("old", "CDPRODUTO", "000001\0"s), "CDPRODUTO"},
      {"N", deltaWith("new", "CDPRODUTO", "000001\t"), "CDPRODUTO"},
      {"N", deltaWith("old", "NRANOORCAOP", "2026\0"s), "NRANOORCAOP"},
      {"N", deleted, "CDDESPPREV"},
  };
  const std::string before = storedRows();
  for (const auto& k : cases) {
    json r = c->request("SetProdDesp", {" ", k.packet, k.mode});
    ASSERT_TRUE(r.contains("error")) << k.mode << " " << k.field << " " << r.dump();
    EXPECT_EQ(r["error"]["code"], -32602) << k.mode << " " << k.field;
    EXPECT_EQ(r["error"]["message"], "Campo " + k.field + " do pacote de produtos contém caracteres de controle.");
  }
  EXPECT_EQ(storedRows(), before);
}

TEST_P(MethodsTest, PrintableCodesKeepTheirAnswers) {
  // A branch code longer than four characters names no branch.
  json v = load("2026", "1", "00001", "001");
  // The extra digit must not be cut to fit: 00001 shortened to four characters would be 0000, and
  // without its first zero it would be 0001, a real branch. The load therefore refuses it as
  // unknown.
  EXPECT_EQ(v, json::array({1, "Filial 00001 não cadastrada.", nullptr}));
  // The valid 0003 stands first in the list of a deletion. An unknown code anywhere in the list
  // refuses the whole call.
  json r = replica("0001", "0003,00001", "DELETAR");
  EXPECT_EQ(r["error"]["message"], "Filial 00001 não cadastrada.") << r.dump();
  EXPECT_EQ(render(c->value("getPesqFilial", {"00002", "T"})[2], {"CDFILIAL"}), "");
  // Blanks around codes are still trimmed.
  EXPECT_EQ(rows(load("2026", " 1 ", " 1 ", " 001 ")[2][0]).size(), 10u);
}

// --- setReplica and the latest version -------------------------------------

TEST_P(MethodsTest, ReplicaOfAnOldVersionIsRefused) {
  // The items of version 1 stay open and the branches allowed, so the new version is the reason
  // for the refusal. Both actions are tried, with a list and with "T", because each pair could
  // reach the check by a different route.
  addVersion("2026", 2);
  const std::string before = storedRows();
  struct Case {
    std::string list, action;
  };
  for (const auto& k :
       std::vector<Case>{{"0002,0003", "REPLICAR"}, {"T", "REPLICAR"}, {"0002", "DELETAR"}, {"T", "DELETAR"}}) {
    json r = replica("0001", k.list, k.action);
    ASSERT_TRUE(r.contains("error")) << k.list << " " << k.action << " " << r.dump();
    EXPECT_EQ(r["error"]["code"], -32010) << k.list << " " << k.action;
    EXPECT_EQ(r["error"]["message"], "Versão 1 não é a versão mais recente de 2026.");
  }
  EXPECT_EQ(storedRows(), before);
}

// --- stored totals ----------------------------------------------------------

TEST_P(MethodsTest, DemoDataTotalsAreTheSumsOfTheirRows) {
  EXPECT_EQ(servertest::totalsDrift(*db), "");
  // If the demo data had no values, totals of 0 would match as well. A positive sum shows that the
  // comparison above had something to compare.
  EXPECT_GT(db->sql("SELECT SUM(VRTOTALJAN) FROM ITEMORCAMENTO").rows[0][0].toFloat(), 0.0);
  // A set where some branches' items have no rows.
  TestDatabase partial(GetParam());
  // A second database beside the fixture's own, with rows for two branches. The items of the
  // remaining branches must then hold totals that fit an empty list.
  server::DemoSpec spec = smallSpec();
  spec.branchesWithRows = 2;
  partial.seed(spec);
  EXPECT_EQ(servertest::totalsDrift(partial), "");
}

TEST_P(MethodsTest, EveryWriteLeavesTheItemTotalsEqualToTheSumsOfItsRows) {
  ASSERT_EQ(totalsDrift(), "");
  // The rows and the item go together, so no total is left behind without its rows. This prepares
  // the later case in which the replica to "T" has to create the item of branch 0002.
  db->sql("DELETE FROM PRODITEMORCAOP WHERE NRANOORCAOP = '2026' AND CDFILIAL = '0002' AND CDDESPPREV = '002'");
  db->sql("DELETE FROM ITEMORCAMENTO WHERE NRANOORCAOP = '2026' AND CDFILIAL = '0002' AND CDDESPPREV = '002'");
  // `write` is a function so that its loads run when its turn comes and see what the cases before
  // it left. `touched` names the items the write is expected to change.
  struct Case {
    const char* what;
    std::function<void()> write;
    std::set<std::string> touched;
  };
  // The cases share one database and run in this order. The values 1.5 and 0.25 are exact in
  // binary, so they bring no rounding into the sums. An ASSERT inside a lambda leaves that lambda
  // and not the test, so the loop still checks the totals and goes on.
  const std::vector<Case> cases = {
      {"automatic update",
       [&] {
         ASSERT_EQ(save(updateDelta(products("0001"), 0, {{"VRORCAMENTOJAN", 100}}))[0], 0);
       },
       {"2026/1/0001/001"}},
      {"automatic deletion", [&] { ASSERT_EQ(save(deleteDelta(products("0001"), 1))[0], 0); }, {"2026/1/0001/001"}},
      {"change set of two items",
       [&] {
         json d = joined(updateDelta(products("0001", "003"), 0, {{"VRORCAMENTOMAR", 1.5}}),
                         updateDelta(products("0003", "003"), 2, {{"VRORCAMENTODEZ", 0.25}}));
         ASSERT_EQ(save(d)[0], 0);
       },
       {"2026/1/0001/003", "2026/1/0003/003"}},
      {"Gravar",
       [&] {
         ASSERT_EQ(gravar(withValues(products("0003"), {{0, "VRORCAMENTOJAN", 3}, {4, "VRORCAMENTOFEV", 4}}))[0], 0);
       },
       {"2026/1/0003/001"}},
      {"GET_CREATE", [&] { ASSERT_EQ(load("2026", "1", "0003", "002", "GET_CREATE")[0], 0); }, {"2026/1/0003/002"}},
      {"ATUALIZA", [&] { ASSERT_EQ(load("2026", "1", "0001", "002", "ATUALIZA")[0], 0); }, {"2026/1/0001/002"}},
      {"REDEFINE", [&] { ASSERT_EQ(load("2026", "1", "0002", "001", "REDEFINE")[0], 0); }, {"2026/1/0002/001"}},
      {"REPLICAR to a list",
       [&] { ASSERT_EQ(replica("0001", "0002,0003", "REPLICAR")["result"]["value"], "REP_OK"); },
       {"2026/1/0002/001", "2026/1/0003/001"}},
      {"REPLICAR to all, creating an item",
       [&] { ASSERT_EQ(replica("0001", "T", "REPLICAR", "2026", "1", "002")["result"]["value"], "REP_OK"); },
       {"2026/1/0002/002", "2026/1/0003/002"}},
      {"DELETAR",
       [&] { ASSERT_EQ(replica("0001", "0002,0003", "DELETAR")["result"]["value"], "DEL_OK"); },
       {"2026/1/0002/001", "2026/1/0003/001"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.write();
    EXPECT_EQ(totalsDrift(k.touched), "");
  }
}

// --- "Gravar" and the rows this connection saw -----------------------------

TEST_P(MethodsTest, GravarDoesNotPutBackAValueAnotherUserChanged) {
  // Each connection has its own memory of the rows it loaded. Both lists are read before the first
  // save, so from then on the memory of `b` is one step behind the database.
  auto b = harness->client();
  json listA = products("0001");
  json listB = load("2026", "1", "0001", "001", "GET", b.get())[2][0];
  ASSERT_EQ(save(updateDelta(listA, 1, {{"VRORCAMENTOJAN", 100}}))[0], 0);
  json v = save(updateDelta(listB, 1, {{"VRORCAMENTOJAN", 200}}), b.get());
  ASSERT_EQ(v[0], 2) << "the automatic save's own check";
  // B's screen keeps its value unmerged and saves the whole list, with a
  // change of its own on the row before.
  const std::string afterA = storedRows();
  // The list differs from the database in two rows: row 0 by B's own change and row 1 because A
  // stored 100 after B's load. The second is the conflict, and it stops the whole save, so the 7
  // in row 0 is not stored either.
  v = gravar(withValues(listB, {{0, "VRORCAMENTOJAN", 7}, {1, "VRORCAMENTOJAN", 200}}), b.get());
  EXPECT_EQ(v, json::array({2, "Produto 000004 foi alterado por outro usuário. Recarregue os dados.", nullptr}));
  EXPECT_EQ(storedRows(), afterA) << "nothing of B's list was written";
  EXPECT_EQ(cell(products("0001"), 1, "VRORCAMENTOJAN"), 100.0);
  EXPECT_EQ(totalsDrift({"2026/1/0001/001"}), "");

  // Once B has loaded A's value, B's Gravar may change it.
  listB = load("2026", "1", "0001", "001", "GET", b.get())[2][0];
  // The same 200 that was refused before is now accepted. What changed is the load in between,
  // which renewed the rows remembered for this connection.
  EXPECT_EQ(gravar(withValues(listB, {{1, "VRORCAMENTOJAN", 200}}), b.get())[0], 0);
  EXPECT_EQ(cell(products("0001"), 1, "VRORCAMENTOJAN"), 200.0);

  // Rows rebuilt by someone else's REDEFINE are no longer the rows B saw.
  listB = load("2026", "1", "0001", "001", "GET", b.get())[2][0];
  // REDEFINE sets all the values to 0. B changes row 3, but the message names the first product,
  // 000001, since that row too no longer has the values B loaded.
  ASSERT_EQ(load("2026", "1", "0001", "001", "REDEFINE")[0], 0);
  v = gravar(withValues(listB, {{3, "VRORCAMENTOJAN", 5}}), b.get());
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], "Produto 000001 foi alterado por outro usuário. Recarregue os dados.");
}

TEST_P(MethodsTest, GravarAcceptsRowsAsThisConnectionLastLoadedOrSavedThem) {
  auto b = harness->client();
  json p = load("2026", "1", "0001", "001", "GET", b.get())[2][0];
  // B's own automatic save of row 0, merged by its screen.
  ASSERT_EQ(save(updateDelta(p, 0, {{"VRORCAMENTOJAN", 200}}), b.get())[0], 0);
  // The client's copy must follow its own save: the 200 becomes the old value in the next change
  // set. Left at 550, that change set would be a conflict with the client's own write.
  p = withValues(p, {{0, "VRORCAMENTOJAN", 200}});
  // The next change set (rows 0 and 1) is refused for a value out of range
  // and stays unmerged; the user corrects row 1.
  json refused = joined(updateDelta(p, 0, {{"VRORCAMENTOJAN", 300}}), updateDelta(p, 1, {{"VRORCAMENTOJAN", -5}}));
  // Status 1, the value out of range, and not 2: row 0 fits what is stored. Since the set is
  // refused whole, the server still holds 200 and not 300, and its memory of the connection must
  // not move to 300 either.
  ASSERT_EQ(save(refused, b.get())[0], 1);
  // The next automatic save carries both rows again, over what the server
  // holds as B last saved (row 0) and loaded (row 1) them.
  json again = joined(updateDelta(p, 0, {{"VRORCAMENTOJAN", 300}}), updateDelta(p, 1, {{"VRORCAMENTOJAN", 5}}));
  // Accepted with the same old values as the refused set, 200 for row 0 and the loaded one for row
  // 1, because nothing of that set was written.
  ASSERT_EQ(save(again, b.get())[0], 0);
  // Gravar: rows 0 and 1 as B saved them, row 2 over its load.
  json all = withValues(p, {{0, "VRORCAMENTOJAN", 300}, {1, "VRORCAMENTOJAN", 5}, {2, "VRORCAMENTOFEV", 6}});
  EXPECT_EQ(gravar(all, b.get()), json::array({0, "", nullptr}));
  // Compares the complete packets, so a row that was written twice, lost or changed in another
  // month would show here.
  EXPECT_EQ(products("0001"), all);
  // The same list again, and a change set after it: all as B last saved.
  EXPECT_EQ(gravar(all, b.get())[0], 0);
  // Mixes the two ways of saving: after a full list, a change set alters row 2, and the full list
  // that follows contains that 8 and a new value in row 3. Both ways have to update the
  // connection's memory, or one would conflict with the other.
  ASSERT_EQ(save(updateDelta(all, 2, {{"VRORCAMENTOFEV", 8}}), b.get())[0], 0);
  EXPECT_EQ(gravar(withValues(all, {{2, "VRORCAMENTOFEV", 8}, {3, "VRORCAMENTOJAN", 9}}), b.get())[0], 0);
  EXPECT_EQ(cell(products("0001"), 3, "VRORCAMENTOJAN"), 9.0);
}

TEST_P(MethodsTest, GravarAfterARefusedAutomaticSaveWithNobodyElseWriting) {
  auto b = harness->client();
  json p = load("2026", "1", "0001", "001", "GET", b.get())[2][0];
  ASSERT_EQ(save(updateDelta(p, 0, {{"VRORCAMENTOJAN", 200}}), b.get())[0], 0);
  p = withValues(p, {{0, "VRORCAMENTOJAN", 200}});
  // Refused whole: both rows stay unmerged in the screen.
  ASSERT_EQ(save(joined(updateDelta(p, 0, {{"VRORCAMENTOJAN", 300}}), updateDelta(p, 1, {{"VRORCAMENTOJAN", -5}})),
                 b.get())[0],
            1);
  // Row 0 over B's own last save, row 1 over its load.
  json all = withValues(p, {{0, "VRORCAMENTOJAN", 300}, {1, "VRORCAMENTOJAN", 5}});
  EXPECT_EQ(gravar(all, b.get()), json::array({0, "", nullptr}));
  EXPECT_EQ(products("0001"), all);
}

TEST_P(MethodsTest, GravarOfAnItemThisConnectionNeverLoadedIsSavedAsSent) {
  json p = products("0001");
  // `p` was read before this save, so the list sent below still has 550 for row 0. The fresh
  // connection has no memory of the item and sends no "save" member, so the list is taken as it
  // is: the 100 is replaced by 550, which the comparison with `all` confirms.
  ASSERT_EQ(save(updateDelta(p, 0, {{"VRORCAMENTOJAN", 100}}))[0], 0);
  // A scripted client, or a screen after a reconnect: nothing to compare with.
  auto fresh = harness->client();
  json all = withValues(p, {{1, "VRORCAMENTOJAN", 42}});
  EXPECT_EQ(gravar(all, fresh.get())[0], 0);
  EXPECT_EQ(products("0001"), all);
  EXPECT_EQ(totalsDrift({"2026/1/0001/001"}), "");
}

// --- saves sent again, and conflicts told by the sender ----------------------

// A SetProdDesp request line with the "save" member.
std::string saveLine(const json& params, const json& save) {
  // The "save" member stands beside "params" and not in it, so the positional arguments keep their
  // count. The fixed request id does no harm, as the tests wait for one reply before sending the
  // next line.
  return json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "SetProdDesp"}, {"params", params}, {"save", save}}.dump();
}

TEST_P(MethodsTest, ASaveSentAgainWithItsIdIsWrittenOnceAndAnsweredAsAtFirst) {
  json p = products("0001");
  const json delta = updateDelta(p, 0, {{"VRORCAMENTOJAN", 100}});
  // The line is built once and sent twice, so the repeat has the same id and the same content down
  // to the byte.
  const std::string line = saveLine(json::array({" ", {{"ref", delta}}, "N"}), {{"id", "c0ffee00-0001"}});
  json first = c->line(line);
  ASSERT_EQ(first["result"]["value"], json::array({0, "", nullptr})) << first.dump();
  // Counts the saves that were really carried out. The replies cannot show this, because a
  // repeated save is answered with the stored answer of the first one.
  auto audited = [&] {
    return db->sql("SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'SetProdDesp'").rows[0][0].toInt();
  };
  ASSERT_EQ(audited(), 1);

  // The reply was lost; the client sends the same save again on a new
  // connection (a restart, another server behind a proxy).
  auto again = harness->client();
  EXPECT_EQ(again->line(line)["result"]["value"], json::array({0, "", nullptr}));
  EXPECT_EQ(audited(), 1) << "not written twice";
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 100.0);
  // Without its id the same change set meets its own committed values.
  EXPECT_EQ(save(delta, again.get())[0], 2);
  EXPECT_EQ(totalsDrift({"2026/1/0001/001"}), "");

  // The same id with other content is no save sent again.
  const json other = updateDelta(products("0001"), 0, {{"VRORCAMENTOJAN", 7}});
  json misuse = again->line(saveLine(json::array({" ", {{"ref", other}}, "N"}), {{"id", "c0ffee00-0001"}}));
  // The content is compared as well as the id. Answering with the stored success would tell the
  // client that its 7 had been saved, although the row still holds 100.
  EXPECT_EQ(misuse["error"]["code"], -32602) << misuse.dump();
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 100.0);

  // A refused save keeps no id: sent again, it runs again.
  const json bad = updateDelta(products("0001"), 1, {{"VRORCAMENTOJAN", -5}});
  const std::string badLine = saveLine(json::array({" ", {{"ref", bad}}, "N"}), {{"id", "c0ffee00-0002"}});
  EXPECT_EQ(c->line(badLine)["result"]["value"][0], 1);
  // The same line gets status 1 both times. The count below stays at 1, the id of the first
  // successful save, so a refusal leaves no stored answer behind.
  EXPECT_EQ(c->line(badLine)["result"]["value"][0], 1);
  EXPECT_EQ(db->sql("SELECT COUNT(*) FROM GRAVACAO").rows[0][0].toInt(), 1);

  // Malformed members are invalid params, and write nothing.
  for (const json& wrong : {json("x"), json{{"id", "short"}}, json{{"id", "bad id with blanks"}}, json{{"id", 5}},
                            json{{"id", "c0ffee00-0003"}, {"loaded", "x"}}}) {
    // The forms tried are a text instead of an object, an id that is too short, one with blanks,
    // one that is a number, and a valid id with a "loaded" that is no packet. The change set
    // itself is valid, so the -32602 comes from the member.
    SCOPED_TRACE(wrong.dump());
    json r = c->line(saveLine(json::array({" ", {{"ref", other}}, "N"}), wrong));
    EXPECT_EQ(r["error"]["code"], -32602) << r.dump();
  }
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 100.0);
}

TEST_P(MethodsTest, SaveIdsOlderThanADayArePruned) {
  db->sql(
      "INSERT INTO GRAVACAO (CDOPERADOR, IDGRAVACAO, DTGRAVACAO, DSCONTEUDO, DSRESPOSTA) "
      "VALUES ('0042', 'old-save-id', '2020-01-01T00:00:00Z', '0', '[0,\"\",null]'), "
      "('0042', 'new-save-id', '2999-01-01T00:00:00Z', '0', '[0,\"\",null]')");
  auto conn = db->factory()();
  // The clock is passed in as an argument, and the two entries lie far in the past and far in the
  // future, so the result does not depend on the day the test runs. The factory is called for a
  // separate connection, without going through a server session.
  server::save_ids::prune(*conn, std::chrono::system_clock::now());
  const auto left = db->sql("SELECT IDGRAVACAO FROM GRAVACAO ORDER BY 1").rows;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0][0].toString(), "new-save-id");
}

// An operator disabled after its login saves nothing, whatever the form of
// the save (the check runs inside the save's own transaction), and its
// session ends.
TEST_P(MethodsTest, AnOperatorDisabledSinceItsLoginSavesNothing) {
  const json p = products("0001");
  const json delta = updateDelta(p, 0, {{"VRORCAMENTOJAN", 321}});
  // A change set without rows has nothing to write, so a check made only while writing rows would
  // miss it. It must still be refused for a disabled operator.
  const json noChanges = {{"packet", {{"fields", p["packet"]["fields"]}, {"delta", true}, {"rows", json::array()}}}};
  const std::string before = storedRows();
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"change set with an id", saveLine(json::array({" ", {{"ref", delta}}, "N"}), {{"id", "disabled-0001"}})},
      {"change set", json{{"jsonrpc", "2.0"},
                          {"id", 1},
                          {"method", "SetProdDesp"},
                          {"params", json::array({" ", {{"ref", delta}}, "N"})}}
                         .dump()},
      {"complete list", saveLine(json::array({" ", {{"ref", withValues(p, {{0, "VRORCAMENTOJAN", 321}})}}, "S"}),
                                 {{"id", "disabled-0002"}})},
      {"empty change set", saveLine(json::array({" ", {{"ref", noChanges}}, "N"}), {{"id", "disabled-0003"}})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto who = harness->client();
    // The client has to log in while the operator is active, and the switch comes after that. It
    // is turned back on at the end of the round, since otherwise the next client could not log in.
    db->sql("UPDATE OPERADOR SET IDATIVO = 0 WHERE CDOPERADOR = ?", {std::string(kOperator)});
    const json r = who->line(k.line);
    EXPECT_EQ(r["error"]["code"], -32002) << r.dump();
    db->sql("UPDATE OPERADOR SET IDATIVO = 1 WHERE CDOPERADOR = ?", {std::string(kOperator)});
  }
  EXPECT_EQ(storedRows(), before);
  // No audit entry and, below, no stored save id may remain. A stored id would make a later repeat
  // of the same save look as if it had succeeded.
  EXPECT_EQ(db->sql("SELECT COUNT(*) FROM AUDITORIA WHERE NMMETODO = 'SetProdDesp'").rows[0][0].toInt(), 0);
  EXPECT_EQ(db->sql("SELECT COUNT(*) FROM GRAVACAO").rows[0][0].toInt(), 0);
  EXPECT_EQ(totalsDrift({"2026/1/0001/001"}), "");
}

// "Gravar" from a connection that remembers nothing (a reconnect, another
// server): the sender's change set says what it loaded.
TEST_P(MethodsTest, GravarWithTheSendersChangeSetRefusesOverAnotherUsersSaveOnAnyConnection) {
  json mine = products("0001");
  auto other = harness->client();
  json theirs = load("2026", "1", "0001", "001", "GET", other.get())[2][0];
  // Another user changes row 1 after `mine` was loaded. The connection used from here on has not
  // loaded the item, so the server has no memory of its own to find this with.
  ASSERT_EQ(save(updateDelta(theirs, 1, {{"VRORCAMENTOFEV", 777}}), other.get())[0], 0);
  const std::string afterThem = storedRows();

  auto fresh = harness->client();
  const json noChanges = {
      {"packet", {{"fields", mine["packet"]["fields"]}, {"delta", true}, {"rows", json::array()}}}};
  int saves = 0;
  // Each call gets a new id, because a repeated one would be treated as the same save sent again.
  // "loaded" is a change set: its old values tell what the sender loaded for the rows it changed,
  // and for the remaining rows the list itself does.
  auto gravarSaying = [&](const json& list, const json& loaded) {
    const json save = {{"id", "gravar-" + std::to_string(++saves)}, {"loaded", loaded}};
    json r = fresh->line(saveLine(json::array({" ", {{"ref", list}}, "S"}), save));
    EXPECT_TRUE(r.contains("result")) << r.dump();
    return r["result"]["value"];
  };
  // The list as loaded, with no change of its own: row 1 would go back.
  EXPECT_EQ(gravarSaying(mine, noChanges),
            json::array({2, "Produto 000004 foi alterado por outro usuário. Recarregue os dados.", nullptr}));
  EXPECT_EQ(storedRows(), afterThem);
  // Its own unsaved change of row 0 over what it loaded is written.
  const json own = updateDelta(mine, 0, {{"VRORCAMENTOJAN", 55}});
  // Row 1 now has 777, as stored, and row 0 differs from the database just by the sender's own
  // change from 550 to 55. Nothing would be put back, so the list is written.
  json list = withValues(mine, {{0, "VRORCAMENTOJAN", 55}, {1, "VRORCAMENTOFEV", 777}});
  EXPECT_EQ(gravarSaying(list, own), json::array({0, "", nullptr}));
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 55.0);
  EXPECT_EQ(cell(products("0001"), 1, "VRORCAMENTOFEV"), 777.0);
  // A row it changed that someone else changed too since its load.
  const json mineAgain = products("0001");
  ASSERT_EQ(save(updateDelta(products("0001"), 2, {{"VRORCAMENTOMAR", 9}}), other.get())[0], 0);
  // The old March value of row 2 comes from the load before the other user stored 9. Here the
  // conflict lies in a row the sender did change, where in the first case it lay in one it had
  // not.
  const json stale = updateDelta(mineAgain, 2, {{"VRORCAMENTOMAR", 3}});
  EXPECT_EQ(gravarSaying(withValues(mineAgain, {{2, "VRORCAMENTOMAR", 3}}), stale)[0], 2);
  EXPECT_EQ(cell(products("0001"), 2, "VRORCAMENTOMAR"), 9.0);
  EXPECT_EQ(totalsDrift({"2026/1/0001/001"}), "");
}

TEST(SessionStateTest, HoldsTheLastItemsAndTheirRows) {
  using server::BudgetItemKey;
  using server::SessionState;
  auto key = [](int branch) { return BudgetItemKey{"2026", 1, std::to_string(1000 + branch), "001"}; };
  SessionState s;
  // The loop runs up to and including kMaxItems, so one item more than the limit is remembered and
  // the oldest, key(0), has to go.
  for (int i = 0; i <= static_cast<int>(SessionState::kMaxItems); ++i) s.rememberItem(key(i), {{"000001", 10u + i}});
  EXPECT_EQ(s.itemCount(), SessionState::kMaxItems);
  EXPECT_EQ(s.rows(key(0)), nullptr) << "the least recently used item went";
  // Reading the rows counts as use. Without this line key(1) would be the oldest item and would be
  // dropped in the next step; with it, key(2) is. The key(99) that follows must be a new item, so
  // this step needs kMaxItems to be below 99.
  ASSERT_NE(s.rows(key(1)), nullptr);  // now the most recently used
  s.rememberItem(key(99), {});
  EXPECT_NE(s.rows(key(1)), nullptr);
  EXPECT_EQ(s.rows(key(2)), nullptr);

  // Item 1 held one row, 000001. Adding 000002 and removing 000001 leaves a single entry, which
  // shows that both calls change the item in place.
  s.rememberRow(key(1), "000002", 5);
  s.forgetRow(key(1), "000001");
  EXPECT_EQ(*s.rows(key(1)), (SessionState::Rows{{"000002", 5}}));
  s.rememberRow(key(2), "000001", 5);
  EXPECT_EQ(s.rows(key(2)), nullptr) << "rows of an unknown item are not taken";

  SessionState::Rows big;
  // One row more than the limit. Item 1 was held with a row until now; the too large list does not
  // leave that older state in place, so the lookup afterwards finds nothing instead of outdated
  // rows.
  for (std::size_t i = 0; i <= SessionState::kMaxRows; ++i) big.set(std::to_string(i), 0);
  s.rememberItem(key(1), std::move(big));
  EXPECT_EQ(s.rows(key(1)), nullptr) << "an item over the row limit is not held";

  double a[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.0};
  double b[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -0.0};
  double c[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.0};
  // The smallest possible step above 1.0 must give another fingerprint. A zero and a negative
  // zero, on the other hand, are equal as numbers but differ in their bits, and the fingerprint
  // has to treat them as the same value.
  c[0] = std::nextafter(1.0, 2.0);
  EXPECT_EQ(SessionState::fingerprint(a), SessionState::fingerprint(b));
  EXPECT_NE(SessionState::fingerprint(a), SessionState::fingerprint(c));
}

TEST(SessionStateTest, RowFingerprintsFindWhatAMapWouldAfterSetsAndErases) {
  // Few distinct products, so that sets replace, erases hit, and the probe
  // chains that erases shift back are long.
  server::RowFingerprints rows;
  // The standard map is the model: each operation is done on both, and the results are compared at
  // once, so a failure names the step at which they parted.
  std::unordered_map<std::string, std::uint64_t> expected;
  // A fixed seed repeats the same sequence on each run with one standard library. The generator's
  // numbers are defined by the standard, but the distributions may turn them into other values
  // elsewhere, so a step number need not mean the same on another platform.
  std::mt19937 rng(7);
  // There are 3001 products for 200000 steps, and about one step in three is an erase. Both the
  // replacing of an existing row and the erasing of a missing one therefore come up often.
  std::uniform_int_distribution<int> product(0, 3000), op(0, 2);
  for (int i = 0; i < 200000; ++i) {
    const std::string p = std::to_string(product(rng));
    const std::uint64_t f = rng();
    if (op(rng) == 0) {
      ASSERT_EQ(rows.erase(p), expected.erase(p) == 1) << i;
    } else {
      // set returns true when the product was not there before. The model is asked before it is
      // changed on the next line; in the other order it would contain the product already.
      ASSERT_EQ(rows.set(p, f), !expected.contains(p)) << i;
      expected[p] = f;
    }
    ASSERT_EQ(rows.size(), expected.size());
  }
  // Goes through all the products that could have been drawn, not just those in the model, so a
  // row that should have been erased is found too.
  for (int k = 0; k <= 3000; ++k) {
    const std::string p = std::to_string(k);
    const auto* f = rows.find(p);
    const auto it = expected.find(p);
    ASSERT_EQ(f != nullptr, it != expected.end()) << p;
    if (f) {
      EXPECT_EQ(*f, it->second) << p;
    }
  }
  std::size_t seen = 0;
  // Adds 1 for each entry whose fingerprint agrees with the model, and at() throws for a product
  // the model does not have. A count equal to the model's size means that iteration reaches the
  // right number of matching entries.
  for (const auto& e : rows) seen += expected.at(e.product) == e.fingerprint;
  EXPECT_EQ(seen, expected.size());
}

// --- numbers in arguments and packets --------------------------------------

TEST_P(MethodsTest, NumbersThatAreNoValueAreInvalidParams) {
  // Versions outside the 64-bit range.
  for (double version : {1e300, -1e300, 9.3e18}) {
    // The smallest of the three, 9.3e18, lies just above the largest 64-bit integer, about
    // 9.22e18. Converting such a double to an integer is undefined in C++, so the range has to be
    // checked first. A whole number in range, such as 2.0 below, is accepted.
    json r = c->request("GetVersao", {"2025", version, ""});
    ASSERT_TRUE(r.contains("error")) << version << " " << r.dump();
    EXPECT_EQ(r["error"]["code"], -32602);
    EXPECT_EQ(r["error"]["message"], "Argumento 2 (versão) deve ser um número inteiro.");
  }
  EXPECT_EQ(render(c->value("GetVersao", {"2025", 2.0, ""})[2], {"CDVERSAOORCA"}), "2");

  // Month cells declared as text or dates must still be numbers.
  const json p = products("0001");
  const int jan = fieldOf(p, "VRORCAMENTOJAN");
  // Replaces the descriptor of one field, keeping its name, and leaves the cells as they are. The
  // caller then has to fill that column with values of the new type, or the packet would not agree
  // with its own fields.
  auto retyped = [&](json packet, const char* type, int index) {
    packet["packet"]["fields"][index] = {{"name", packet["packet"]["fields"][index]["name"]},
                                         {"type", type},
                                         {"size", 20}};
    return packet;
  };
  // An empty set of changes gives a row with equal old and new values, into which the texts are
  // put. Here the old side is no number and the new one is valid; the next packet is the reverse,
  // with "550" matching the stored value.
  json oldText = retyped(updateDelta(p, 0, {}), "string", jan);
  oldText["packet"]["rows"][0]["old"][jan] = "x";
  oldText["packet"]["rows"][0]["new"][jan] = "100";
  json newText = retyped(updateDelta(p, 0, {}), "string", jan);
  newText["packet"]["rows"][0]["old"][jan] = "550";
  newText["packet"]["rows"][0]["new"][jan] = "x";
  json deleteText = retyped(deleteDelta(p, 0), "string", jan);
  deleteText["packet"]["rows"][0]["old"][jan] = "x";
  json listText = retyped(p, "string", jan);
  // The column is a string now, so every row needs a text. Row 3 is then spoiled, and as the
  // products run 000001, 000004, 000007, 000010, the message must name 000010. In the list of
  // dates all rows are wrong, and the first one is named.
  for (auto& r : listText["packet"]["rows"]) r[jan] = "1";
  listText["packet"]["rows"][3][jan] = "x";
  json listDate = retyped(p, "datetime", jan);
  for (auto& r : listDate["packet"]["rows"]) r[jan] = "2026-01-01T00:00:00";
  struct Case {
    const char* what;
    json packet;
    const char* mode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"old text", oldText, "N", "Valor do mês JAN inválido no pacote (produto 000001)."},
      {"new text", newText, "N", "Valor do mês JAN inválido no pacote (produto 000001)."},
      {"deleted text", deleteText, "N", "Valor do mês JAN inválido no pacote (produto 000001)."},
      {"list text", listText, "S", "Valor do mês JAN inválido no pacote (produto 000010)."},
      {"list date", listDate, "S", "Valor do mês JAN inválido no pacote (produto 000001)."},
  };
  const std::string before = storedRows();
  for (const auto& k : cases) {
    json r = c->request("SetProdDesp", {" ", k.packet, k.mode});
    ASSERT_TRUE(r.contains("error")) << k.what << " " << r.dump();
    EXPECT_EQ(r["error"]["code"], -32602) << k.what;
    EXPECT_EQ(r["error"]["message"], k.message) << k.what;
  }
  EXPECT_EQ(storedRows(), before);
  // Text that is a number is read as one, as before.
  json numberText = retyped(updateDelta(p, 0, {}), "string", jan);
  // The text "550" is compared as a number with the stored 550.0. If it were compared as text or
  // not converted, this save would end in a conflict or an error instead of status 0.
  numberText["packet"]["rows"][0]["old"][jan] = "550";
  numberText["packet"]["rows"][0]["new"][jan] = "123.5";
  EXPECT_EQ(c->value("SetProdDesp", {" ", numberText, "N"})[0], 0);
  EXPECT_EQ(cell(products("0001"), 0, "VRORCAMENTOJAN"), 123.5);
}

// Runs the fixture's tests once per engine and puts the engine's name at the end of the test name.
// The PostgreSQL runs exist even without a database and are skipped in SetUp. The two
// SessionStateTest tests need no database and are not part of this.
INSTANTIATE_TEST_SUITE_P(Engines, MethodsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace servertest
