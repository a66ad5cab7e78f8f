// What the screen tells and keeps for the planner, through the driver on
// the real host: the status line after saves, the place kept over a
// reload, the search keys, and "Enter move para baixo" remembered for the
// operator across sessions.

#include <chrono>
#include <regex>
#include <thread>

#include "SessionFixture.h"

namespace acceptance {
namespace {

// Scripts a session as a list of commands, runs it in a host, then asserts on the recorded run:
// the form's state, the events and the calls the server received. Commands are numbered from 1 by
// their place in the list, so the opening is 1 and Form(run, 5) reads the state answered by the
// fifth; a command added in the middle shifts the ids after it. The helpers pick the status line,
// the product codes and one popup item out of such a state. Responders replace the server's answer
// to a method and are set before the session starts. One test drives a live session itself.
class FeedbackTest : public SessionFixture {
 protected:
  static json Menu(const std::string& item) { return Cmd("popup", {{"control", "dbgPadrao"}, {"item", item}}); }
  // Returns a reference into the form, so the form must outlive the result.
  static const json& Status(const json& form) { return form["controls"]["stbMensagem"]; }
  // The column is looked up by name because a display row is a bare array in the order of
  // "fields". Without the column a marker text comes back, which makes the comparison fail
  // readably.
  static std::string Codigo(const json& ds, int row) {
    const json& fields = ds["fields"];
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == "CDARVPROD") return ds["display"][row][i];
    return "<no CDARVPROD>";
  }
  // Joins the codes in display order with one space, so one comparison checks a whole sort order.
  // No rows give an empty text.
  static std::string Codigos(const json& ds) {
    std::string out;
    for (std::size_t r = 0; r < ds["display"].size(); ++r)
      out += (out.empty() ? "" : " ") + Codigo(ds, static_cast<int>(r));
    return out;
  }
  // Gives a null json when the popup has no such item; comparisons with it, or with its "checked",
  // then fail.
  static json EnterMovesDown(const json& form) {
    for (const json& item : form["controls"]["dbgPadrao"]["popup"])
      if (item["caption"] == "Enter move para baixo") return item;
    return nullptr;
  }
};

constexpr const char* kJan = "VRORCAMENTOJAN";
constexpr const char* kFev = "VRORCAMENTOFEV";
// The time of a save cannot be foretold, so the shape hh:mm is matched. regex_match needs the
// whole text to fit, with nothing before or after it.
const std::regex kSavedAt("Valores gravados às [0-2][0-9]:[0-5][0-9]");

TEST_F(FeedbackTest, EachSaveIsToldOnTheStatusLineAtTheFootOfTheForm) {
  int n = 0;
  // The count runs over the whole session: leaving row 0 is save 1, the paste makes 2 to 4, Gravar
  // 5, and the sixth, at command 14, is refused. One save more or less before that moves the
  // refusal.
  Responder("SetProdDesp", [&n](const std::vector<Variant>&) {
    return ++n == 6 ? Reply::Refused(1, "Valor fora do limite.") : Reply::Accepted();
  });
  // Celula with an empty value only places the cursor. The save comes from Linha, which leaves the
  // edited row.
  const auto run = Sessao({Abrir(), Estado(), Celula(0, kJan, "5"), Linha(1), Estado(),     // 2..5
                           Cmd("clipboard", {{"text", "1\n2\n3\n"}}), Celula(0, kFev, ""),  // 6, 7
                           Tecla("dbgPadrao", "Ctrl+V"), Estado(),                          // 8, 9
                           Clicar("sbtGravar"), Botao("Yes"), Estado(),                     // 10..12
                           Celula(0, kJan, "6"), Linha(1), Estado(),                        // 13..15
                           Celula(1, kJan, "7"), Linha(2), Estado(), Fechar()});            // 16..19
  const json& antes = Status(Form(run, 2));
  EXPECT_EQ(antes["kind"], "TStatusLine");
  EXPECT_EQ(antes["visible"], false);
  EXPECT_EQ(antes["text"], "");

  const json& automatica = Status(Form(run, 5));
  EXPECT_TRUE(std::regex_match(automatica["text"].get<std::string>(), kSavedAt)) << automatica.dump();
  EXPECT_EQ(automatica["visible"], true);
  EXPECT_EQ(Status(Form(run, 9))["text"], "3 linhas gravadas") << "a paste of three rows is one message";
  EXPECT_TRUE(std::regex_match(Status(Form(run, 12))["text"].get<std::string>(), kSavedAt)) << "after Gravar";
  // A refused save stays told until one succeeds (it sends both rows).
  EXPECT_NE(Eventos(run, 14).find("message(error,\"Valor fora do limite.\")"), std::string::npos) << run.Dump();
  const std::string falha = Status(Form(run, 15))["text"];
  // The time stands in brackets and the server's own text follows it; brackets and full stop are
  // escaped so that they match literally.
  EXPECT_TRUE(std::regex_match(falha, std::regex("Valores não gravados \\([0-2][0-9]:[0-5][0-9]\\): "
                                                 "Valor fora do limite\\.")))
      << falha;
  // Row 0 still held its refused 6 when row 1 got its 7, so leaving row 1 saves two rows and the
  // text gives their number. A save of one row, as at command 5, gives the time instead.
  EXPECT_EQ(Status(Form(run, 18))["text"], "2 linhas gravadas");

  // At the foot of the form, below everything else and inside the window.
  const json& f = Form(run, 5);
  const json& c = f["controls"];
  EXPECT_EQ(automatica["left"], 0);
  EXPECT_EQ(automatica["width"], f["clientWidth"]);
  EXPECT_EQ(automatica["top"].get<int>() + automatica["height"].get<int>(), f["clientHeight"].get<int>());
  for (const char* other : {"panMenu", "pgcPadrao"})
    EXPECT_LE(c[other]["top"].get<int>() + c[other]["height"].get<int>(), automatica["top"].get<int>()) << other;
}

// The host is driven live here, not through Sessao, because the number of state requests depends
// on how long the text stays.
TEST_F(FeedbackTest, ABriefTextGoesAwayByItselfAndTheLineHides) {
  std::vector<std::string> args = {"--ui", "driver", "--package", BRV_PACKAGE_PATH};
  drivertest::HostSession host(args, std::chrono::seconds(60), Ambiente());
  json abrir = Abrir();
  abrir["id"] = 1;
  host.Send(abrir);
  // The opening is sent without asking for its reply; the modal event of frmProdDesp tells that
  // the form is up and commands can follow.
  host.Until([](const json& l) { return l.value("event", "") == "modal" && l.value("form", "") == "frmProdDesp"; });
  int id = 1;
  // Ids are given by hand: the opening took 1, so the first command asked gets 2.
  auto ask = [&](json c) {
    c["id"] = ++id;
    return host.Ask(c);
  };
  // Asks for a fresh state and copies the line out of it, as the reply ends with the call. Without
  // the form it gives null, whose "visible" equals neither true nor false: the polling ends, but
  // the check after it fails.
  auto status = [&] {
    const json reply = ask(Estado());
    for (const json& f : reply["state"]["forms"])
      if (f["name"] == "frmProdDesp") return f["controls"]["stbMensagem"];
    return json(nullptr);
  };
  ask(Celula(0, kJan, "5"));
  ask(Linha(1));
  json s = status();
  // Ends the test if the line was not seen visible; otherwise the wait below could pass without
  // anything having gone away.
  ASSERT_EQ(s["visible"], true) << s.dump();
  // Poll until it is gone; a few seconds, well inside the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A steady clock keeps the limit free of changes to the system time. If the limit passes first,
  // the loop ends with the line still visible and the next check fails.
  while (s["visible"] == true && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    s = status();
  }
  EXPECT_EQ(s["visible"], false) << s.dump();
  EXPECT_EQ(s["text"], "");
  ask(Fechar());
  EXPECT_EQ(host.ExitCode(), 0);
}

TEST_F(FeedbackTest, AReloadKeepsTheSortAndTheCurrentProductWhileItIsThere) {
  int n = 0;
  Responder("GetProdDesp", [this, &n](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    auto produtos = dados.produtos;
    // Call 1 is the opening, 2 the first reload, 3 the second. The product is taken from a copy,
    // so dados itself keeps it.
    if (++n == 3) produtos.erase(produtos.begin() + 2);  // the second reload lacks 1.01.003
    return Reply::Value(
        tests::support::Envelope(0, "",
                                 Variant{Variant(PacoteProdutos(produtos)), Variant(PacoteTotais(dados.totais)),
                                         Variant(PacoteDadosFilial(dados.status))}));
  });
  // "Nome" descending is the fourth choice of "Ordenar por".
  const auto run = Sessao({Abrir(), Clicar("sbtOrdenar"), Cmd("pick", {{"row", 3}}), Linha(1), Estado(),  // 2..5
                           Clicar("sbtAtualizaGrade"), Botao("Yes"), Estado(),                            // 6..8
                           Clicar("sbtAtualizaGrade"), Botao("Yes"), Estado(), Fechar()});                // 9..12
  const json& ordenado = Form(run, 5)["datasets"]["cdsProdDesp"];
  EXPECT_EQ(Codigos(ordenado), "1.01.001 1.01.003 1.01.002");
  // recNo counts from 0, so it serves directly as the row of the display.
  EXPECT_EQ(Codigo(ordenado, ordenado["recNo"]), "1.01.003");
  const json& recarregado = Form(run, 8)["datasets"]["cdsProdDesp"];
  EXPECT_EQ(Codigos(recarregado), "1.01.001 1.01.003 1.01.002") << "the sort again";
  EXPECT_EQ(Codigo(recarregado, recarregado["recNo"]), "1.01.003") << "the same product";
  const json& semEle = Form(run, 11)["datasets"]["cdsProdDesp"];
  EXPECT_EQ(Codigos(semEle), "1.01.001 1.01.002");
  // The place was row 1 before this reload. Keeping the number would have landed on 1.01.002,
  // another product.
  EXPECT_EQ(semEle["recNo"], 0) << "gone: the first row";
  EXPECT_EQ(n, 3);
}

TEST_F(FeedbackTest, CtrlFOpensProcurarF3FindsAgainAndEscapeClosesIt) {
  const auto run = Sessao({Abrir(), Tecla("dbgPadrao", "Ctrl+F"), Digitar("edtProcurar", "a"),  // 2, 3
                           Clicar("btnProximo"), Estado(), Tecla("edtProcurar", "Escape"),      // 4..6
                           Estado(), Tecla("dbgPadrao", "F3"), Estado(), Fechar()});            // 7..10
  EXPECT_EQ(run.Reply(2)["completed"], true) << run.Dump();
  ASSERT_GE(run.EventIndex("modal", {{"form", "frmProcurar"}, {"shown", true}}), 0) << run.Dump();
  // Rows holding "a": 0 (Resma de papel A4), 1 (Caneta azul), 2 (Grampeador).
  EXPECT_EQ(Form(run, 5)["grids"]["dbgPadrao"]["row"], 1);
  EXPECT_GE(run.EventIndex("modal", {{"form", "frmProcurar"}, {"shown", false}}), 0) << "Escape closed it";
  for (const json& f : run.Reply(7)["state"]["forms"]) EXPECT_NE(f["name"], "frmProcurar");
  // The search starts after the current row: from row 0, which matches too, it went to 1, and from
  // 1 it goes to 2. The text is still known although the dialog was closed.
  EXPECT_EQ(Form(run, 9)["grids"]["dbgPadrao"]["row"], 2) << "F3: the next row with \"a\", no dialog";
}

TEST_F(FeedbackTest, WithoutProcurarEnabledCtrlFAndF3DoNothing) {
  // A closed item (the loaded status "E") disables mnuProcurar.
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set before the session starts, so that the opening already loads it.
    dados.status = "E";
  }
  const auto run =
      Sessao({Abrir(), Estado(), Tecla("dbgPadrao", "Ctrl+F"), Tecla("dbgPadrao", "F3"), Estado(), Fechar()});
  EXPECT_EQ(Form(run, 2)["controls"]["mnuProcurar"]["enabled"], false);
  EXPECT_EQ(run.EventIndex("modal", {{"form", "frmProcurar"}}), -1) << run.Dump();
  EXPECT_EQ(Form(run, 5)["grids"]["dbgPadrao"]["row"], 0);
}

TEST_F(FeedbackTest, EnterMovesDownIsOffUntilChosenAndRememberedForTheOperator) {
  const auto run = Sessao({Abrir(), Estado(), Celula(0, kJan, "7"), Tecla("dbgPadrao", "Enter"),     // 2..4
                           Estado(), Menu("Enter move para baixo"), Estado(),                        // 5..7
                           Celula(0, kFev, "8"), Tecla("dbgPadrao", "Enter"), Estado(), Fechar()});  // 8..11
  // The whole item is compared, so an added key would fail this as well as a changed value.
  EXPECT_EQ(EnterMovesDown(Form(run, 2)),
            (json{{"caption", "Enter move para baixo"}, {"enabled", true}, {"checked", false}}));
  const json& g5 = Form(run, 5)["grids"]["dbgPadrao"];
  EXPECT_EQ(g5["row"], 0) << "off: Enter posts and stays";
  EXPECT_EQ(EnterMovesDown(Form(run, 7))["checked"], true);
  const json& g10 = Form(run, 10)["grids"]["dbgPadrao"];
  EXPECT_EQ(g10["row"], 1);
  // The cursor goes down within the column it was in.
  EXPECT_EQ(g10["field"], kFev);
  // One save for each Enter. The second delta holds FEV alone because JAN was already saved by the
  // first.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->7)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOFEV 0->8)],\"N\")");

  // A new host for the same operator starts with it on; switched off, off.
  const auto again = Sessao({Abrir(), Estado(), Menu("Enter move para baixo"), Fechar()});
  EXPECT_EQ(EnterMovesDown(Form(again, 2))["checked"], true);
  // The item was chosen after the state at command 2 was taken, so switching it off shows in the
  // next session.
  const auto third = Sessao({Abrir(), Estado(), Fechar()});
  EXPECT_EQ(EnterMovesDown(Form(third, 2))["checked"], false);
}

}  // namespace
}  // namespace acceptance
