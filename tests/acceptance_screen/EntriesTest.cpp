// The entries criaProdDesp and IniProc and the exported variables, through
// the driver's call, get and set.

#include "SessionFixture.h"

namespace acceptance {
namespace {

using EntriesTest = SessionFixture;

// Calls the screen through its two entries and reads and writes its exported variables, as a host
// program would. The small functions here build the driver commands, and Sessao runs them in order
// and numbers the replies from 1. An entry first takes its eight values into the variables, then
// builds and loads the screen, and boIdCriado is true while that screen exists. The load uses
// stNMFILIAL, which the entries leave alone, and can replace stIDITEMORCAMENTO with the status it
// finds. One session can open several screens, one after the other.
json Get(const std::string& var) { return Cmd("get", {{"var", var}}); }
// The value is received by copy and moved into the command, so a caller's own json is left intact.
json Set(const std::string& var, json value) { return Cmd("set", {{"var", var}, {"value", std::move(value)}}); }
// Wraps the elements once more, so that args holds one argument that is itself an array, as in
// [[2009, 3, ...]].
json IniProc(json elements) {
  return Cmd("call", {{"entry", "IniProc"}, {"args", json::array({std::move(elements)})}});
}

// Listed in the order in which the entries take their values, so position i matches esperados[i]
// and the elements given to IniProc. Loops and reply ids below count on eight names. stNMFILIAL is
// left out because the entries do not assign it.
const char* const kParametros[] = {"stNRANOORCAOP",   "stCDVERSORCAOP", "stCDFILIAL",        "stNMDESPPREV",
                                   "stNRSEQITEMORCA", "stCDDESPPREV",   "stIDITEMORCAMENTO", "stIDTELAORIG"};

TEST_F(EntriesTest, TheParametersStartEmptyAndTheEntryCopiesThemWithoutTouchingTheBranchName) {
  std::vector<json> cmds;
  for (const char* p : kParametros) cmds.push_back(Get(p));  // 1..8
  cmds.push_back(Get("stNMFILIAL"));                         // 9
  cmds.push_back(Get("boIdCriado"));                         // 10
  // Set before the opening, so that the replies after it show whether the entry or the close
  // overwrites the name.
  cmds.push_back(Set("stNMFILIAL", "Filial Centro"));        // 11
  cmds.push_back(Abrir({.status = "D"}));                    // 12
  for (const char* p : kParametros) cmds.push_back(Get(p));  // 13..20
  cmds.push_back(Get("stNMFILIAL"));                         // 21
  cmds.push_back(Get("boIdCriado"));                         // 22
  cmds.push_back(Fechar());                                  // 23
  cmds.push_back(Get("boIdCriado"));                         // 24
  cmds.push_back(Get("stNMFILIAL"));                         // 25
  const auto run = Sessao(cmds);
  // Ids 1 to 8 are the parameters and 9 is the branch name, read before an entry has run.
  for (int id = 1; id <= 9; ++id) EXPECT_EQ(run.Reply(id)["value"], "") << id << run.Dump();
  EXPECT_EQ(run.Reply(10)["value"], false);
  const char* const esperados[] = {"2009", "3", "0001", "Material de limpeza", "12", "001", "D", "BRV10000"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(run.Reply(13 + i)["value"], esperados[i]) << kParametros[i];
  EXPECT_EQ(run.Reply(21)["value"], "Filial Centro");
  EXPECT_EQ(run.Reply(22)["value"], true);
  // Closing the screen resets boIdCriado, while the branch name keeps its value.
  EXPECT_EQ(run.Reply(24)["value"], false);
  EXPECT_EQ(run.Reply(25)["value"], "Filial Centro");
  // The fourth argument is the branch name set at id 11; without that Set it is an empty string,
  // as in the next test.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Filial Centro\",&\"12\",&\"001\",&\"GET_CREATE\")");
}

TEST_F(EntriesTest, IniProcWithEightElementsBehavesLikeCriaProdDespAndNumbersArriveAsTheirDecimalText) {
  // The numbers 2009, 3 and 12 must arrive as text without a decimal part, and so must the
  // floating 2010.0, which is read back as "2010".
  const auto run = Sessao({
      IniProc({2009, 3, "0001", "Material de limpeza", 12, "001", "D", "BRV10000"}),  // 1
      Estado(),                                                                       // 2
      Get("stNRANOORCAOP"),                                                           // 3
      Get("stCDVERSORCAOP"),                                                          // 4
      Get("stNRSEQITEMORCA"),                                                         // 5
      Fechar(),                                                                       // 6
      // The array given as the argument list itself.
      Cmd("call", {{"entry", "IniProc"}, {"args", {2010.0, "4", "0012", "Outra", "7", "002", "", "BRV10000"}}}),  // 7
      Get("stNRANOORCAOP"),                                                                                       // 8
      Fechar(),                                                                                                   // 9
  });
  EXPECT_EQ(run.Reply(1)["ok"], true) << run.Dump();
  const json& f = Form(run, 2);
  EXPECT_EQ(f["controls"]["speAno"]["text"], "2009");
  EXPECT_EQ(f["controls"]["edtVersao"]["text"], "3");
  EXPECT_EQ(f["controls"]["medCdFilial"]["text"], "0001");
  EXPECT_EQ(f["controls"]["speAno"]["enabled"], false);  // embedded mode
  EXPECT_EQ(run.Reply(3)["value"], "2009");
  EXPECT_EQ(run.Reply(4)["value"], "3");
  EXPECT_EQ(run.Reply(5)["value"], "12");
  EXPECT_EQ(run.Reply(8)["value"], "2010");
  // Both forms of the argument list lead to the same kind of load. The fourth argument is empty
  // because the fourth element is the expense name, not the branch name.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(&\"2010\",&\"4\",&\"0012\",&\"\",&\"7\",&\"002\",&\"GET_CREATE\")");
}

TEST_F(EntriesTest, IniProcWithSevenElementsOrAnElementWithoutTextFailsBeforeAssigningAnything) {
  // One element short: the last, stIDTELAORIG, is missing.
  const json sete = {"2010", "4", "0012", "Outra", "7", "002", "E"};
  // The right count, but the fourth element is an array and has no text. Three valid elements come
  // before it, so copying while checking would already have changed three variables.
  const json comArray = {"2010", "4", "0012", json::array({"x"}), "7", "002", "E", "BRV10000"};
  for (const json& elementos : {sete, comArray}) {
    SCOPED_TRACE(elementos.dump());
    std::vector<json> cmds;
    // Fills the variables with a known value, so that even a partial assignment shows when they
    // are read back.
    for (const char* p : kParametros) cmds.push_back(Set(p, "antes"));  // 1..8
    cmds.push_back(IniProc(elementos));                                 // 9
    for (const char* p : kParametros) cmds.push_back(Get(p));           // 10..17
    cmds.push_back(Get("boIdCriado"));                                  // 18
    const auto run = Sessao(cmds);
    EXPECT_EQ(run.Reply(9)["ok"], false) << run.Dump();
    EXPECT_FALSE(run.Reply(9).value("error", "").empty());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(run.Reply(10 + i)["value"], "antes") << kParametros[i];
    // No screen was created, which is also why the session has no Fechar.
    EXPECT_EQ(run.Reply(18)["value"], false);
    EXPECT_EQ(TodosEventos(run), "");  // no cursor, no screen
    EXPECT_EQ(Metodos(), "");
    // Empties the call list for the next case, whose Metodos must be empty again.
    server.ClearCalls();
  }
}

TEST_F(EntriesTest, ASecondCallAfterCloseBuildsANewScreenWithTheSecondCallsValues) {
  // The two openings differ in year, version and expense name, so a value left over from the first
  // screen would show in the second.
  const auto run = Sessao({
      Abrir({.ano = "2009", .versao = "3", .nome = "Material de limpeza"}),  // 1
      Estado(),                                                              // 2
      Fechar(),                                                              // 3
      Abrir({.ano = "2011", .versao = "5", .nome = "Combustível"}),          // 4
      Estado(),                                                              // 5
      Fechar(),                                                              // 6
  });
  EXPECT_EQ(Form(run, 2)["controls"]["speAno"]["text"], "2009");
  const json& f = Form(run, 5);
  EXPECT_EQ(f["controls"]["speAno"]["text"], "2011");
  EXPECT_EQ(f["controls"]["edtVersao"]["text"], "5");
  EXPECT_EQ(f["controls"]["edtNmDespesa"]["text"], "Combustível");
  // The second screen ran its own set-up over a new connection.
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao GetProdDesp GetMaiorVersao");
  // One connection for each screen.
  EXPECT_EQ(server.ConnectionCount(), 2);
  ASSERT_EQ(server.Calls().size(), 4u);
  // Index 2 is the third call, the first one made by the second screen.
  EXPECT_EQ(server.Calls()[2].connection, 2);
  // The second opening repeats the whole sequence. The cursor is back to default before the form
  // is shown, so loading ends first.
  EXPECT_EQ(TodosEventos(run),
            "cursor(hourglass) progress(1,\"\") call(GetProdDesp) progress(hide) progress(6,\"\") "
            "call(GetMaiorVersao) progress(hide) cursor(default) modal(frmProdDesp,shown) "
            "modal(frmProdDesp,closed) "
            "cursor(hourglass) progress(1,\"\") call(GetProdDesp) progress(hide) progress(6,\"\") "
            "call(GetMaiorVersao) progress(hide) cursor(default) modal(frmProdDesp,shown) "
            "modal(frmProdDesp,closed)");
  ASSERT_EQ(server.Logins().size(), 2u);
  EXPECT_EQ(server.Logins()[0].server, "brv10000.rdmCalcOrcaOper");
  EXPECT_EQ(server.Logins()[0].operatorCode, "0042");
}

// The session has no Fechar: the input ends while the screen is open.
TEST_F(EntriesTest, TheStatusParameterTakesTheLoadedStatusAndEndOfInputClosesTheScreen) {
  dados.status = "A";
  const auto run = Sessao({Abrir({.status = "D"}), Get("stIDITEMORCAMENTO"), Get("boIdCriado")});
  // The opening passed D, but the loaded status A has replaced it.
  EXPECT_EQ(run.Reply(2)["value"], "A");
  EXPECT_EQ(run.Reply(3)["value"], true);
  EXPECT_EQ(run.Reply(1)["ok"], true) << run.Dump();
  // EventIndex gives a position of 0 or more when the event exists, here the closing of the form.
  EXPECT_GE(run.EventIndex("modal", {{"form", "frmProdDesp"}, {"shown", false}}), 0) << run.Dump();
}

}  // namespace
}  // namespace acceptance
