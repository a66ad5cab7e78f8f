// Editing monthly values in the embedded screen through the driver: the
// totals row after each post, the automatic save and its change set, the
// range of the month fields, refused inserts and deletions.

#include "SessionFixture.h"

namespace acceptance {
namespace {

using EditingTest = SessionFixture;

// Types month values into the product grid and follows them through the post, the totals row and
// the automatic save. Celula leaves its text in the cell; leaving the row, inserting or confirming
// posts it, which checks the range, adds the difference to the total and sends the pending changes
// to SetProdDesp with "N". An accepted save empties the change set of the products, a refused one
// keeps it for the next save. A deletion saves too and, if accepted, reloads the list. Ids in the
// expectations are positions in the Sessao list, counted from 1.
constexpr const char* kSalva = "progress(1,\"Atualizando dados no servidor...\") call(SetProdDesp) progress(hide)";
// In these tests it follows kSalva after an accepted deletion; a posted edit saves without
// reloading.
constexpr const char* kRecarga =
    "progress(1,\"\") call(GetProdDesp) progress(hide) progress(6,\"\") call(GetMaiorVersao) progress(hide)";

// Display texts of the totals in calendar order (the dataset declares them
// JAN, JUL, FEV, AGO, ...).
std::vector<std::string> Totais(const drivertest::HostRun& run, int stateId) {
  // Each month is looked up by field name, so that index 0 is January and index 11 December
  // whatever the dataset order. A month missing from the dataset adds no entry and would shift the
  // ones after it.
  const json& ds = Form(run, stateId)["datasets"]["cdsTotalMes"];
  std::vector<std::string> out;
  for (const char* m : kMeses)
    for (std::size_t i = 0; i < ds["fields"].size(); ++i)
      if (ds["fields"][i] == std::string("VRTOTAL") + m) out.push_back(ds["display"][0][i]);
  return out;
}

TEST_F(EditingTest, APostRaisesTheTotalByTheChangeAndSavesOnlyTheChangeSet) {
  dados.produtos[1].meses[0] = Variant();  // a null month counts as 0
  const auto run = Sessao({Abrir(), Estado(), Celula(0, "VRORCAMENTOJAN", "100"), Linha(1), Estado(),  // 3..5
                           Celula(0, "VRORCAMENTOJAN", "150"), Linha(1), Estado(),                     // 6..8
                           Celula(1, "VRORCAMENTOJAN", "10"), Celula(1, "VRORCAMENTODEZ", "0,5"), Linha(2), Estado(),
                           Fechar()});  // 9..12
  // Typing alone is silent; the save belongs to the Linha that leaves the row.
  EXPECT_EQ(Eventos(run, 3), "");
  EXPECT_EQ(Eventos(run, 4), kSalva);
  std::vector<std::string> t = Totais(run, 5);
  // 1234.56 + 100 = 1334.56. The totals of February and December below are still the loaded ones.
  EXPECT_EQ(t[0], "1.334,56");
  EXPECT_EQ(t[1], "2.000,00");
  EXPECT_EQ(t[11], "1.234.567,50");
  EXPECT_EQ(Totais(run, 8)[0], "1.384,56");  // 100 -> 150: +50
  t = Totais(run, 12);
  // The null January counts as 0, so typing 10 adds 10: 1384.56 + 10 = 1394.56. December gains the
  // 0.5 typed with a decimal comma: 1234567.50 + 0.5 = 1234568.00.
  EXPECT_EQ(t[0], "1.394,56");
  EXPECT_EQ(t[11], "1.234.568,00");
  const json& prod = Form(run, 12)["datasets"]["cdsProdDesp"];
  // Accepted saves empty the change set, so the next one starts from the last saved value, as
  // 100->150 below shows.
  EXPECT_EQ(prod["changeCount"], 0);
  EXPECT_EQ(prod["display"][0][9], "150,00");
  EXPECT_EQ(Form(run, 12)["datasets"]["cdsTotalMes"]["changeCount"], 1);  // sent by "Gravar " only
  // Three posts make three calls. The two cells typed in row 1 travel in one update because the
  // row is posted once.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 100->150)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000002,VRORCAMENTOJAN null->10,VRORCAMENTODEZ 0->0.5)],\"N\")");
}

TEST_F(EditingTest, TheMonthFieldsTakeZeroToNineHundredNinetyNineMillionAndRefuseTheRest) {
  // A row holding a refused value cannot be left, so sbtCancelar clears it before the next value
  // is tried.
  const auto run = Sessao({Abrir(), Estado(), Celula(0, "VRORCAMENTOJAN", "-1"), Linha(1), Clicar("sbtCancelar"),
                           Estado(),                                                                    // 3..6
                           Celula(0, "VRORCAMENTOFEV", "1000000000"), Linha(1), Clicar("sbtCancelar"),  // 7..9
                           Estado(),                                                                    // 10
                           Celula(0, "VRORCAMENTOMAR", "999999999"), Celula(0, "VRORCAMENTOABR", "0"), Linha(1),
                           Estado(), Fechar()});  // 11..14
  // The value is assigned when the cell is left: the field refuses it there.
  EXPECT_EQ(Eventos(run, 4), "message(error,\"O valor -1 não está no intervalo de 0 a 999999999.\")");
  // The refused value also stopped the move to row 1.
  EXPECT_EQ(run.Reply(4)["completed"], false);
  EXPECT_EQ(Eventos(run, 8), "message(error,\"O valor 1000000000 não está no intervalo de 0 a 999999999.\")");
  for (int id : {6, 10}) {
    const json& ds = Form(run, id)["datasets"]["cdsProdDesp"];
    EXPECT_EQ(ds["state"], "browse") << id;
    // Columns 9 and 10 are January and February; after the cancel both hold the loaded 0 again.
    EXPECT_EQ(ds["rows"][0][9], 0.0) << id;
    EXPECT_EQ(ds["rows"][0][10], 0.0) << id;
  }
  // The upper limit itself is accepted. Column 11 is March.
  EXPECT_EQ(Form(run, 14)["datasets"]["cdsProdDesp"]["display"][0][11], "999.999.999,00");
  // April was typed as 0, the lower limit and the value it already had, so it is not in the change
  // set. The refused values are not there either.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOMAR 0->999999999)],\"N\")");
}

TEST_F(EditingTest, CodeNameAndTotalsCannotBeTypedInto) {
  // Linha(1) would post and save a row in edit, so the method list at the end shows that none of
  // the three cells started an edit.
  const auto run =
      Sessao({Abrir(), Estado(), Celula(0, "CDARVPROD", "9"), Celula(0, "NMPRODUTO", "x"),
              Cmd("cell", {{"grid", "dbgProdDespTot"}, {"row", 0}, {"field", "VRTOTALJAN"}, {"text", "1"}}), Linha(1),
              Estado(), Fechar()});
  const json& d = Form(run, 7)["datasets"];
  // Column 0 is CDARVPROD and column 8 is NMPRODUTO.
  EXPECT_EQ(d["cdsProdDesp"]["rows"][0][0], "1.01.001");
  EXPECT_EQ(d["cdsProdDesp"]["rows"][0][8], "Resma de papel A4");
  EXPECT_EQ(d["cdsProdDesp"]["changeCount"], 0);
  EXPECT_EQ(d["cdsTotalMes"]["rows"][0][0], 1234.56);
  EXPECT_EQ(d["cdsTotalMes"]["changeCount"], 0);
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao");
}

TEST_F(EditingTest, InsertsAreRefusedSilentlyAndAnEditedRowIsPostedFirst) {
  // Three ways to ask for a new row are tried: the Insert key, Down on the last row and the insert
  // button.
  const auto run = Sessao({Abrir(), Estado(), Tecla("dbgPadrao", "Insert"), Estado(),                 // 3, 4
                           Linha(2), Tecla("dbgPadrao", "Down"), Estado(),                            // 5..7
                           Celula(2, "VRORCAMENTOJAN", "7"), Tecla("dbgPadrao", "Insert"), Estado(),  // 8..10
                           Clicar("sbtIncluir"), Fechar()});                                          // 11, 12
  EXPECT_EQ(Eventos(run, 3), "");
  EXPECT_EQ(Eventos(run, 6), "");
  for (int id : {4, 7, 10}) {
    const json& ds = Form(run, id)["datasets"]["cdsProdDesp"];
    EXPECT_EQ(ds["rows"].size(), 3u) << id;
    EXPECT_EQ(ds["state"], "browse") << id;
  }
  // recNo counts from 0, so 2 is the last of the three rows and Down has stayed on it.
  EXPECT_EQ(Form(run, 7)["datasets"]["cdsProdDesp"]["recNo"], 2);
  // The Insert key posts the edited row before the insert is refused, hence a save under its id.
  EXPECT_EQ(Eventos(run, 9), kSalva);
  // 1234.56 + 7 = 1241.56.
  EXPECT_EQ(Totais(run, 10)[0], "1.241,56");
  EXPECT_EQ(run.Reply(11)["ok"], false);  // the insert command is disabled
}

TEST_F(EditingTest, ADeletionIsSavedThenTheScreenReloadsFromTheServer) {
  // Linha(1) makes product 000002 the current row, which is the one named in the deletion below.
  const auto run = Sessao({Abrir(), Estado(), Linha(1), Clicar("sbtExcluir"), Botao("No"),  // 3..5
                           Clicar("sbtExcluir"), Botao("Yes"), Estado(), Fechar()});        // 6..9
  // A dialog's event comes before the reply of the answer; what its
  // command does afterwards, before the reply of that command.
  EXPECT_EQ(Eventos(run, 5), "dialog(confirmation,\"Confirma exclusão?\",Yes No)");
  EXPECT_EQ(Eventos(run, 4), "");
  EXPECT_EQ(Eventos(run, 6), std::string(kSalva) + " " + kRecarga);
  // The answer No adds nothing to this list. After the accepted deletion the list is asked for
  // with GET, where the opening used GET_CREATE, and the latest version is queried again.
  EXPECT_EQ(Chamadas(),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") GetMaiorVersao(\"2009\") "
            "SetProdDesp(\" \",&delta[delete(CDPRODUTO=000002)],\"N\") "
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"GET\") GetMaiorVersao(\"2009\")");
  EXPECT_EQ(Form(run, 8)["datasets"]["cdsProdDesp"]["rows"].size(), 3u);  // the server's list again
}

TEST_F(EditingTest, ARejectedSaveKeepsTheChangeAndTheNextSaveCarriesBoth) {
  // Refuses the first save and accepts the later ones.
  int n = 0;
  Responder("SetProdDesp", [&n](const std::vector<Variant>&) {
    return ++n == 1 ? Reply::Refused(2, "Registro alterado por outro usuário.") : Reply::Accepted();
  });
  const auto run = Sessao({Abrir(), Estado(), Celula(0, "VRORCAMENTOJAN", "100"), Linha(1), Estado(),  // 3..5
                           Celula(1, "VRORCAMENTOFEV", "20"), Linha(2), Estado(), Fechar()});          // 6..9
  EXPECT_EQ(Eventos(run, 4), std::string(kSalva) + " message(error,\"Registro alterado por outro usuário.\")");
  const json& d = Form(run, 5)["datasets"];
  EXPECT_EQ(d["cdsProdDesp"]["display"][0][9], "100,00");
  // The refused change stays pending and on screen, and the January total keeps the 100 it gained.
  EXPECT_EQ(d["cdsProdDesp"]["changeCount"], 1);
  EXPECT_EQ(Totais(run, 5)[0], "1.334,56");
  EXPECT_EQ(Form(run, 8)["datasets"]["cdsProdDesp"]["changeCount"], 0);
  // The second change set repeats the first update with its old value 0, since nothing had been
  // saved in between, and adds the update of product 000002.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100) "
            "update(CDPRODUTO=000002,VRORCAMENTOFEV 0->20)],\"N\")");
}

TEST_F(EditingTest, ARejectedDeletionSaveIsReportedTheRowStaysOutAndNothingReloads) {
  Responder("SetProdDesp", [](const std::vector<Variant>&) { return Reply::Refused(1, "Item encerrado."); });
  const auto run = Sessao({Abrir(), Estado(), Clicar("sbtExcluir"), Botao("Yes"), Estado(), Fechar()});
  // kRecarga does not follow, because a reload would bring the row back and lose the pending
  // deletion.
  EXPECT_EQ(Eventos(run, 3), std::string(kSalva) + " message(error,\"Item encerrado.\")");
  const json& ds = Form(run, 5)["datasets"]["cdsProdDesp"];
  // Two of the three rows are left, and the deletion counts as one pending change.
  EXPECT_EQ(ds["rows"].size(), 2u);
  EXPECT_EQ(ds["changeCount"], 1);
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao SetProdDesp");
}

TEST_F(EditingTest, ConfirmarPostsTheValueStillBeingTypedAndSavesIt) {
  // The month value is still in the cell when the house command posts the
  // row: the post takes it, with its totals update and automatic save.
  const auto run = Sessao({Abrir(), Celula(0, "VRORCAMENTOJAN", "150"), Clicar("sbtConfirmar"),  // 1..3
                           Estado(), Celula(1, "VRORCAMENTOFEV", "-5"), Clicar("sbtConfirmar"),  // 4..6
                           Estado(), Fechar()});                                                 // 7, 8
  EXPECT_EQ(Eventos(run, 3), kSalva);
  const json& d = Form(run, 4)["datasets"];
  EXPECT_EQ(d["cdsProdDesp"]["state"], "browse");
  EXPECT_EQ(d["cdsProdDesp"]["display"][0][9], "150,00");
  // 1234.56 + 150 = 1384.56.
  EXPECT_EQ(Totais(run, 4)[0], "1.384,56");
  // A value the field refuses stops the post with the range error.
  EXPECT_EQ(Eventos(run, 6), "message(error,\"O valor -5 não está no intervalo de 0 a 999999999.\")");
  // The row stays in edit after the refusal; no cancel follows in this session.
  EXPECT_EQ(Form(run, 7)["datasets"]["cdsProdDesp"]["state"], "edit");
  // A single save for the session: neither the refused post nor closing the screen with the row in
  // edit sends the -5.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->150)],\"N\")");
}

TEST_F(EditingTest, AClosedItemOpensWithoutEditableMonthCells) {
  // With E or A the grid opens without editing, so the typed 5 does not reach the row.
  for (const char* status : {"E", "A"}) {
    const auto run =
        Sessao({Abrir({.status = status}), Estado(), Celula(0, "VRORCAMENTOJAN", "5"), Estado(), Fechar()});
    EXPECT_EQ(Form(run, 2)["grids"]["dbgPadrao"]["editing"], false) << status;
    EXPECT_EQ(Form(run, 4)["datasets"]["cdsProdDesp"]["rows"][0][9], 0.0) << status;
  }
  // The status is compared by exact letter: lower-case, empty and unknown values leave the grid
  // editable.
  for (const char* status : {"e", "a", "", "X"}) {
    const auto run = Sessao({Abrir({.status = status}), Estado(), Fechar()});
    EXPECT_EQ(Form(run, 2)["grids"]["dbgPadrao"]["editing"], true) << status;
  }
}

}  // namespace
}  // namespace acceptance
