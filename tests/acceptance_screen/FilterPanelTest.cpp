// The filter panel of the standalone screen through the driver: key
// filters, validations and their messages in order, the focus after each
// failure, the server's forms written back, pick lists.

#include <cctype>

#include "SessionFixture.h"

namespace acceptance {
namespace {

using tests::support::Envelope;

// Edits the boxes for year, version and branch, moves the focus, and checks what each move set
// off. Entering the panel closes the product list. Leaving it for the grid checks the version,
// then the branch, stops at the first failure, and otherwise reloads through GetProdDesp and
// GetMaiorVersao. The branch box also has a check of its own, run when the focus leaves it. The
// opening makes the two reload calls as well, so the call lists of a whole run begin with them.
// State and events are read by the command's place in the list, counted from 1.
class FilterPanelTest : public SessionFixture {
 protected:
  // Sets the one option and leaves the others at their defaults.
  static json Avulso() { return Abrir({.tela = ""}); }
  // Returns a copy; get throws if the text is not a string.
  static std::string Texto(const drivertest::HostRun& run, int stateId, const char* control) {
    return Form(run, stateId)["controls"][control]["text"].get<std::string>();
  }
};

// The events of one full reload in their order. Tests compare the joined text as a whole, so a
// call added in between would fail them.
constexpr const char* kRecarga =
    "progress(1,\"\") call(GetProdDesp) progress(hide) progress(6,\"\") call(GetMaiorVersao) progress(hide)";

// Of ",e2E0+-1-0" the digits 2, 0, 1, 0 remain, and of "1a.-2 x3" the digits 1, 2, 3. Both boxes
// are emptied first, or the typed characters would join the text already there.
TEST_F(FilterPanelTest, TheYearBoxDropsCommaExponentAndSignsAndTheVersionBoxTakesOnlyDigits) {
  const auto run =
      Sessao({Avulso(), Estado(), Colar("speAno", ""), Digitar("speAno", ",e2E0+-1-0"), Estado(),  // 3..5
              Colar("edtVersao", ""), Digitar("edtVersao", "1a.-2 x3"),                            // 6, 7
              Tecla("edtVersao", "Enter"), Estado(),                                               // 8, 9
              Tecla("edtVersao", "Backspace"), Estado(), Fechar()});                               // 10..12
  EXPECT_EQ(Texto(run, 5, "speAno"), "2010");
  EXPECT_EQ(Texto(run, 9, "edtVersao"), "123");
  // The digit filter lets Backspace through, which deletes the 3; the Enter before it added
  // nothing.
  EXPECT_EQ(Texto(run, 11, "edtVersao"), "12");
}

TEST_F(FilterPanelTest, EnteringThePanelEmptiesTheListAndLeavingItUnchangedValidatesAndReloads) {
  const auto run = Sessao({Avulso(), Estado(), Foco("speAno"), Estado(),  // 3, 4
                           Foco("dbgPadrao"), Estado(),                   // 5, 6
                           Fechar()});
  EXPECT_EQ(Form(run, 4)["datasets"]["cdsProdDesp"]["active"], false);
  // An empty text means no event: closing the list asks nothing of the server.
  EXPECT_EQ(Eventos(run, 3), "");
  // Version box "3" checked, branch box empty: refused before any branch call.
  EXPECT_EQ(Eventos(run, 5), "call(GetVersao) message(error,\"Filial deve ser informada.\")");
  EXPECT_EQ(Form(run, 6)["focus"], "medCdFilial");
  EXPECT_EQ(Form(run, 6)["datasets"]["cdsProdDesp"]["active"], false);
  const json& c = Form(run, 6)["controls"];
  // Of the four controls checked here, btnRedefinir alone is off; the others stay usable with the
  // list closed.
  EXPECT_EQ(c["btnRedefinir"]["enabled"], false);
  EXPECT_EQ(c["btnReplicar"]["enabled"], true);
  EXPECT_EQ(c["sbtAtualizaGrade"]["enabled"], true);
  EXPECT_EQ(c["mnuVerificar"]["enabled"], true);
}

TEST_F(FilterPanelTest, LeavingWithBothBoxesEmptyShowsOnlyTheVersionMessage) {
  const auto run = Sessao({Avulso(), Estado(), Colar("edtVersao", " "), Foco("dbgPadrao"), Estado(), Fechar()});
  EXPECT_EQ(Eventos(run, 4), "message(error,\"Versão deve ser informada\")");
  EXPECT_EQ(Form(run, 5)["focus"], "edtVersao");
  // Both calls are the opening's. A blank version is refused without asking GetVersao, and the
  // empty branch box is not reached.
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao");
}

TEST_F(FilterPanelTest, AnUnknownVersionKeepsTheTypedTextAndStopsBeforeTheBranch) {
  const auto run = Sessao({Avulso(), Estado(), Colar("edtVersao", "07"), Foco("dbgPadrao"), Estado(), Fechar()});
  EXPECT_EQ(Eventos(run, 4), "call(GetVersao) message(error,\"Versão não cadastrada.\")");
  EXPECT_EQ(Form(run, 5)["focus"], "edtVersao");
  // "07" goes out as the number 7, yet the refusal leaves the box as typed. An accepted version is
  // rewritten in the server's form, as "003" becomes "3" in a later test.
  EXPECT_EQ(Texto(run, 5, "edtVersao"), "07");
  EXPECT_EQ(Chamadas("GetVersao"), "GetVersao(\"2009\",7,\"\")");
}

TEST_F(FilterPanelTest, BranchBoxExitNormalisesAcceptsEmptyAndRefusesAnUnknownBranch) {
  const auto run = Sessao({Avulso(), Estado(), Foco("medCdFilial"), Foco("speAno"), Estado(),  // 3..5 empty: nothing
                           Colar("medCdFilial", " 77"), Foco("speAno"), Estado(),              // 6..8 unknown
                           Colar("medCdFilial", "12"), Foco("speAno"), Estado(), Fechar()});   // 9..11
  EXPECT_EQ(Eventos(run, 4), "");
  EXPECT_EQ(Form(run, 5)["focus"], "speAno");
  EXPECT_EQ(Eventos(run, 7), "call(getPesqFilial) message(error,\"Filial não encontrada\")");
  EXPECT_EQ(Form(run, 8)["focus"], "medCdFilial");
  // The code is trimmed and padded with zeros to four places before the query, so " 77" is asked
  // as 0077. The padded form stays in the box though the branch is refused.
  EXPECT_EQ(Texto(run, 8, "medCdFilial"), "0077");
  // Going from box to box inside the panel runs the branch check alone, with no GetVersao and no
  // reload.
  EXPECT_EQ(Eventos(run, 10), "call(getPesqFilial)");
  EXPECT_EQ(Texto(run, 11, "medCdFilial"), "0012");
  EXPECT_EQ(Form(run, 11)["focus"], "speAno");
  EXPECT_EQ(Chamadas("getPesqFilial"), "getPesqFilial(\"0077\",\"T\") getPesqFilial(\"0012\",\"T\")");
}

TEST_F(FilterPanelTest, LeavingFromTheBranchBoxQueriesItTwiceThenReloadsWithTheServersForms) {
  Responder("getPesqFilial", [](const std::vector<Variant>& args) {
    // Any letter case of the code the server keeps as "00AB".
    std::string code = args.at(0).toString();
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and a plain char may be negative.
    for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (code != "00AB") return Reply::Value(Envelope(0, "", PacoteFiliais({})));
    return Reply::Value(Envelope(0, "", PacoteFiliais({{"00AB", "Filial AB"}})));
  });
  Responder("GetVersao", [](const std::vector<Variant>& args) {
    return Reply::Value(Envelope(0, "", PacoteVersoes(args.at(0).toString(), {"3"})));
  });
  const auto run = Sessao({Avulso(), Estado(), Colar("edtVersao", "003"), Colar("medCdFilial", "ab"),
                           Foco("dbgPadrao"), Estado(), Fechar()});
  // The first getPesqFilial comes from the branch box's own exit. GetVersao and the second
  // getPesqFilial come from leaving the panel, and the reload starts after both have passed.
  EXPECT_EQ(Eventos(run, 5), std::string("call(getPesqFilial) call(GetVersao) call(getPesqFilial) ") + kRecarga);
  EXPECT_EQ(Texto(run, 6, "edtVersao"), "3");
  EXPECT_EQ(Texto(run, 6, "medCdFilial"), "00AB");
  EXPECT_EQ(Form(run, 6)["focus"], "dbgPadrao");
  EXPECT_EQ(Form(run, 6)["datasets"]["cdsProdDesp"]["active"], true);
  // The first call is the opening's, the second the reload's, which carries the branch as the
  // server spells it.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(\"2009\",\"3\",\"\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(\"2009\",\"3\",\"00AB\",&\"\",&\"\",&\"001\",&\"GET\")");
  EXPECT_EQ(Chamadas("GetVersao"), "GetVersao(\"2009\",3,\"\")");
  // The second query already asks for 00AB, so the first answer was written to the box before the
  // panel's check read it.
  EXPECT_EQ(Chamadas("getPesqFilial"), "getPesqFilial(\"00ab\",\"T\") getPesqFilial(\"00AB\",\"T\")");
  // The rule judged the reloaded data: version 3 is the latest.
  EXPECT_EQ(Form(run, 6)["controls"]["btnRedefinir"]["enabled"], true);
}

TEST_F(FilterPanelTest, AVersionThatDoesNotFitA32BitIntegerEndsTheExitBeforeAnyCall) {
  // 2147483648 is one more than the largest signed 32-bit value, 2147483647. Colar gets "3x" into
  // the box although typed letters are dropped there. Pasting the version at command 4 also takes
  // the focus off the branch box, hence the one getPesqFilial.
  const auto run = Sessao({Avulso(), Estado(), Colar("medCdFilial", "0001"), Colar("edtVersao", "2147483648"),
                           Foco("dbgPadrao"), Estado(), Colar("edtVersao", "3x"), Foco("dbgPadrao"), Fechar()});
  const std::string ev = Eventos(run, 5);
  // rfind with position 0 tests how the text begins; the wording of the message is left open.
  EXPECT_EQ(ev.rfind("message(error,", 0), 0u) << ev;
  EXPECT_EQ(ev.find("call("), std::string::npos) << ev;
  EXPECT_EQ(Eventos(run, 8).rfind("message(error,", 0), 0u);
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao getPesqFilial");  // the branch box's own exit only
  EXPECT_EQ(Form(run, 6)["datasets"]["cdsProdDesp"]["active"], false);
}

TEST_F(FilterPanelTest, BranchPickListPutsThePickedCodeInTheBoxAndTheFocusThere) {
  const auto run = Sessao({Avulso(), Estado(), Clicar("btnPesqFilial"),                   // 3: list opens
                           Estado(),                                                      // 4: still in the grid
                           Cmd("pick", {{"row", 1}}), Estado(),                           // 5, 6
                           Clicar("btnPesqFilial"), Cmd("cancel"), Estado(), Fechar()});  // 7..9
  // The click is command 3, but while its list is open its events are read under the next id, 4.
  const std::string ev = Eventos(run, 4);
  EXPECT_EQ(ev, "call(getPesqFilial) picklist(\"Filial\")") << ev;
  EXPECT_EQ(Form(run, 4)["focus"], "dbgPadrao");
  const json pick = run.Events("picklist").at(0);
  EXPECT_EQ(pick["columns"], json({"Código", "Nome"}));
  EXPECT_EQ(pick.value("emptyText", ""), "Não há filial cadastrada.");
  EXPECT_EQ(pick["rows"].size(), 2u);
  // Rows count from 0, so row 1 is the second branch.
  EXPECT_EQ(Texto(run, 6, "medCdFilial"), "0012");
  EXPECT_EQ(Form(run, 6)["focus"], "medCdFilial");
  EXPECT_EQ(Form(run, 6)["datasets"]["cdsProdDesp"]["active"], false);  // the focus entered the panel
  // The second list was cancelled, so the code from the first pick stays.
  EXPECT_EQ(Texto(run, 9, "medCdFilial"), "0012");
  // Two openings, two calls: the rows are asked for again each time.
  EXPECT_EQ(Chamadas("getPesqFilial"), "getPesqFilial(\"T\",\"T\") getPesqFilial(\"T\",\"T\")");
}

TEST_F(FilterPanelTest, VersionPickListLeavesTheFocusWhereItWasAndSendsTheYearUnchecked) {
  const auto run =
      Sessao({Avulso(), Estado(), Foco("speAno"), Colar("speAno", ""), Clicar("btnPesqVersao"), Estado(),  // 5, 6
              Cmd("pick", {{"row", 0}}), Estado(), Fechar()});                                             // 7, 8
  EXPECT_EQ(Eventos(run, 6), "call(GetVersao) picklist(\"Versão\")");
  const json pick = run.Events("picklist").at(0);
  EXPECT_EQ(pick.value("emptyText", ""), "Não há versão cadastrada.");
  EXPECT_EQ(pick["columns"], json({"Ano", "Versão"}));
  EXPECT_EQ(Texto(run, 8, "edtVersao"), "1");
  // The pick fills edtVersao but the focus stays in the year box, unlike the branch list, which
  // takes it to its own box.
  EXPECT_EQ(Form(run, 8)["focus"], "speAno");
  // The emptied year goes out as it is, with 0 for the version and "T" last. The check on leaving
  // the panel sends the typed version and an empty text there.
  EXPECT_EQ(Chamadas("GetVersao"), "GetVersao(\"\",0,\"T\")");
}

TEST_F(FilterPanelTest, AFailedPickListCallMovesTheFocusToItsBoxAndIsReported) {
  Responder("getPesqFilial", [](const std::vector<Variant>&) { return Reply::Refused(3, "Acesso negado."); });
  Responder("GetVersao", [](const std::vector<Variant>&) { return Reply::Error(-32603, "falhou"); });
  // Foco("speAno") takes the focus off the branch box, whose exit asks nothing while it is empty.
  // So the events at 6 are those of the version list alone.
  const auto run = Sessao({Avulso(), Estado(), Clicar("btnPesqFilial"), Estado(),          // 3, 4
                           Foco("speAno"), Clicar("btnPesqVersao"), Estado(), Fechar()});  // 5..7
  // No list opened, so the events stand under the click's own id.
  EXPECT_EQ(Eventos(run, 3), "call(getPesqFilial) message(error,\"Acesso negado.\")");
  EXPECT_EQ(Form(run, 4)["focus"], "medCdFilial");
  EXPECT_EQ(Eventos(run, 6), "call(GetVersao) message(error,\"falhou\")");
  EXPECT_EQ(Form(run, 7)["focus"], "edtVersao");
}

TEST_F(FilterPanelTest, AnEmptyBranchListShowsItsEmptyTextAndChangesNothing) {
  dados.filiais.clear();
  const auto run = Sessao({Avulso(), Estado(), Clicar("btnPesqFilial"), Estado(), Fechar()});
  // With no rows, the list's empty text comes as an error message and no picklist event follows.
  // The focus stays in the grid, unlike after a failed call.
  EXPECT_EQ(Eventos(run, 3), "call(getPesqFilial) message(error,\"Não há filial cadastrada.\")");
  EXPECT_EQ(Form(run, 4)["focus"], "dbgPadrao");
  EXPECT_EQ(Texto(run, 4, "medCdFilial"), "");
}

}  // namespace
}  // namespace acceptance
