// "Gravar ", "Atualizar Grade", "Redefinir" and help through the driver:
// confirmations, the calls and the progress windows, failures.

#include "SessionFixture.h"

namespace acceptance {
namespace {

using CommandsTest = SessionFixture;

// Drives the Gravar, Atualizar Grade, Redefinir and help buttons and checks the dialogs, progress
// windows, server calls and screen state that result. A test hands Sessao a list of commands
// numbered from 1 and reads the run back by those numbers, so an inserted command shifts the ids
// in the expectations after it. A click that opens a question is followed by Botao with the
// answer: the dialog event stands under the answer's id, the work done afterwards under the
// click's id. Responder replaces the reply of one server method, while Chamadas and Metodos print
// the calls the server recorded.
constexpr const char* kSalva = "progress(1,\"Atualizando dados no servidor...\") call(SetProdDesp) progress(hide)";
// The reload has two windows, the product load under the first and the latest-version query under
// the second. Atualizar Grade and Redefinir produce just the first half, so their tests spell it
// out instead of using this constant.
constexpr const char* kRecarga =
    "progress(1,\"\") call(GetProdDesp) progress(hide) progress(6,\"\") call(GetMaiorVersao) progress(hide)";
// Matched word for word, including the space before the question mark.
constexpr const char* kGrava =
    "dialog(confirmation,\"Confirma a atualização dos valores mensais para esta despesa ?\",Yes No)";

// SetProdDesp is expected twice, for different reasons. Leaving row 0 through Linha(1) posts the
// edit and saves it as a change set with "N"; answering Yes then sends the totals and the products
// whole with "S".
TEST_F(CommandsTest, GravarAnsweredNoDoesNothingAndYesSendsEverythingWithSThenReloads) {
  const auto run = Sessao({Abrir(), Estado(), Clicar("sbtGravar"), Botao("No"),      // 3, 4
                           Celula(0, "VRORCAMENTOJAN", "100"), Linha(1),             // 5, 6
                           Clicar("sbtGravar"), Botao("Yes"), Estado(), Fechar()});  // 7..10
  EXPECT_EQ(Eventos(run, 4), kGrava);
  // After the No, neither a call nor a progress window follows under the click that asked.
  EXPECT_EQ(Eventos(run, 3), "");
  EXPECT_EQ(Eventos(run, 8), kGrava);
  EXPECT_EQ(Eventos(run, 7), std::string(kSalva) + " " + kRecarga);
  EXPECT_EQ(run.Events("dialog").at(0)["caption"].is_string(), true);
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100)],\"N\") "
            "SetProdDesp(&packet(1 rows),&packet(3 rows),\"S\")");
  // The complete data travelled: the totals with the posted value, all rows.
  const auto calls = server.Calls("SetProdDesp");
  // ASSERT ends the test here if a call is missing, because calls[1] below would then read past
  // the end.
  ASSERT_EQ(calls.size(), 2u);
  const Packet& tot = calls[1].args[0].asPacket();
  EXPECT_FALSE(tot.isDelta);
  // January was loaded as 1234.56 and the posted cell went from 0 to 100, so 1334.56 shows that
  // the total was raised before it was sent.
  EXPECT_EQ(tot.rows.at(0).at(tot.fieldIndex("VRTOTALJAN")).toFloat(), 1334.56);
  const Packet& prod = calls[1].args[1].asPacket();
  EXPECT_FALSE(prod.isDelta);
  EXPECT_EQ(prod.rows.at(0).at(prod.fieldIndex("VRORCAMENTOJAN")).toFloat(), 100.0);
  // The opening load asks with GET_CREATE, the reload after the save with GET and the same key
  // values.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"GET\")");
  // The post had left a pending change in the totals; the reload replaces them, which brings the
  // count back to zero.
  EXPECT_EQ(Form(run, 9)["datasets"]["cdsTotalMes"]["changeCount"], 0);
}

TEST_F(CommandsTest, GravarRejectedIsReportedWithoutReloadAndTheTotalsKeepTheirChange) {
  // Counts the calls to SetProdDesp. The first is the automatic save when the row is left and has
  // to succeed, so that the refusal meets the one made by Gravar. The handler holds n by
  // reference, so n must outlive the session.
  int n = 0;
  Responder("SetProdDesp", [&n](const std::vector<Variant>&) {
    return ++n == 1 ? Reply::Accepted() : Reply::Refused(1, "Valor fora do limite.");
  });
  const auto run = Sessao({Abrir(), Estado(), Celula(0, "VRORCAMENTOJAN", "100"), Linha(1), Clicar("sbtGravar"),
                           Botao("Yes"), Estado(), Fechar()});  // 5..7
  // The progress window is hidden before the error appears, and kRecarga is absent: a reload would
  // replace the totals that were not saved.
  EXPECT_EQ(Eventos(run, 5), std::string(kSalva) + " message(error,\"Valor fora do limite.\")");
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao SetProdDesp SetProdDesp");
  const json& d = Form(run, 7)["datasets"];
  EXPECT_EQ(d["cdsTotalMes"]["changeCount"], 1);
  // Column 9 is VRORCAMENTOJAN. The automatic save had already accepted the 100, and the refusal
  // of Gravar does not take it off the screen.
  EXPECT_EQ(d["cdsProdDesp"]["display"][0][9], "100,00");
}

TEST_F(CommandsTest, AtualizarGradeAsksByWhetherTheGridIsEmptyAndLoadsWithATUALIZA) {
  // Three products are loaded here, so the question warns that they will be inserted again.
  const auto run = Sessao({Abrir(), Estado(), Clicar("sbtAtualizaGrade"), Botao("Yes"), Fechar()});
  EXPECT_EQ(Eventos(run, 4),
            "dialog(confirmation,\"Todos os produtos vinculados a esta despesa serão novamente inseridos. "
            "Confirma atualização?\",Yes No)");
  // Just the products are loaded; unlike the reload after Gravar, GetMaiorVersao is not asked
  // again.
  EXPECT_EQ(Eventos(run, 3), "progress(1,\"\") call(GetProdDesp) progress(hide)");
  // With no products the second session gets the other wording. ClearCalls drops the calls of the
  // first session, so the call list at the end covers the second one alone.
  dados.produtos.clear();
  server.ClearCalls();
  const auto vazio = Sessao({Abrir(), Estado(), Clicar("sbtAtualizaGrade"), Botao("No"), Clicar("sbtAtualizaGrade"),
                             Botao("Yes"), Fechar()});
  EXPECT_EQ(Eventos(vazio, 4),
            "dialog(confirmation,\"Deseja carregar todos os produtos vinculados a esta despesa?\",Yes No)");
  EXPECT_EQ(Eventos(vazio, 3), "");
  EXPECT_EQ(Eventos(vazio, 5), "progress(1,\"\") call(GetProdDesp) progress(hide)");
  // The last argument is the load mode. The click answered No leaves no call between the two.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"ATUALIZA\")");
}

TEST_F(CommandsTest, AtualizarGradeFromKTX32000ChecksTheBranchFirst) {
  // Empty branch box: the validation's message, no question, no load.
  const auto run = Sessao({Abrir({.tela = "KTX32000"}), Estado(), Clicar("sbtAtualizaGrade"), Estado(), Fechar()});
  EXPECT_EQ(Eventos(run, 3), "message(error,\"Filial deve ser informada.\")");
  EXPECT_EQ(Form(run, 4)["focus"], "medCdFilial");
  // Both calls belong to the opening: the failed check stopped the click before its load.
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao");
  server.ClearCalls();
  // A branch typed short is normalised and checked, then the question.
  const auto ok = Sessao({Abrir({.tela = "KTX32000"}), Estado(), Colar("medCdFilial", "12"),
                          Clicar("sbtAtualizaGrade"), Botao("Yes"), Estado(), Fechar()});
  // The branch is checked before the question is asked, so both events stand under the answer's
  // id. The wording is the one for an empty grid although dados still holds products, because
  // entering the branch box closes the list.
  EXPECT_EQ(Eventos(ok, 5),
            "call(getPesqFilial) dialog(confirmation,\"Deseja carregar todos os produtos vinculados a esta "
            "despesa?\",Yes No)");
  EXPECT_EQ(Eventos(ok, 4), "progress(1,\"\") call(GetProdDesp) progress(hide)");
  // The typed 12 is filled with zeros to four characters before the server is asked.
  EXPECT_EQ(Chamadas("getPesqFilial"), "getPesqFilial(\"0012\",\"T\")");
  // The second load carries the normalised branch, and its fifth argument has gone from 12 to an
  // empty string.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(\"2009\",\"3\",\"\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(\"2009\",\"3\",\"0012\",&\"\",&\"\",&\"001\",&\"ATUALIZA\")");
  // After the dialog the screen is active again: the focus goes back to the branch box.
  EXPECT_EQ(Form(ok, 6)["focus"], "medCdFilial");
}

TEST_F(CommandsTest, AtualizarGradeFromOtherCallersDoesNotLookAtTheBranchBox) {
  const auto run = Sessao({Abrir({.tela = ""}), Estado(), Clicar("sbtAtualizaGrade"), Botao("No"), Fechar()});
  EXPECT_EQ(Eventos(run, 4),
            "dialog(confirmation,\"Todos os produtos vinculados a esta despesa serão novamente inseridos. "
            "Confirma atualização?\",Yes No)");
  // A getPesqFilial in this list would mean that the branch had been checked.
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao");
}

TEST_F(CommandsTest, RedefinirAnsweredYesLoadsWithREDEFINEAndNoDoesNothing) {
  const auto run = Sessao(
      {Abrir(), Estado(), Clicar("btnRedefinir"), Botao("No"), Clicar("btnRedefinir"), Botao("Yes"), Fechar()});
  const char* pergunta =
      "dialog(confirmation,\"Deseja redefinir todos os produtos? Valores salvos serão excluidos.\",Yes No)";
  EXPECT_EQ(Eventos(run, 4), pergunta);
  EXPECT_EQ(Eventos(run, 3), "");
  EXPECT_EQ(Eventos(run, 6), pergunta);
  EXPECT_EQ(Eventos(run, 5), "progress(1,\"\") call(GetProdDesp) progress(hide)");
  // Two clicks give one REDEFINE load, since the first was answered No.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"\",&\"12\",&\"001\",&\"REDEFINE\")");
}

// Embedded, Ctrl+Z takes "Redefinir" back and saves the values again;
// standalone, where no value is typed, there is nothing to take back.
TEST_F(CommandsTest, RedefinirIsOneStepToUndoOnlyWhereValuesAreTyped) {
  struct Caso {
    const char* tela;
    const char* desfazer;  // the hint of "Desfazer" after Redefinir
    const char* salvo;     // the save that Ctrl+Z makes
  };
  // In the embedded case the undo goes from the redefined zeros to the earlier values, January 150
  // and December 7.5 of product 000002. The standalone case expects neither a hint nor a save.
  const Caso casos[] = {
      {"BRV10000", "Desfazer Redefinir",
       "SetProdDesp(\" \",&delta[update(CDPRODUTO=000002,VRORCAMENTOJAN 0->150,VRORCAMENTODEZ 0->7.5)],\"N\")"},
      {"", "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tela);
    server.ClearCalls();
    // Gives Redefinir something to discard: the opening load returns product 000002 with two
    // months filled, the REDEFINE load returns the list as dados has it.
    Responder("GetProdDesp", [this](const std::vector<Variant>& args) {
      std::lock_guard<std::mutex> lock(mutex);
      // The months are filled in a copy, so dados keeps its zeros for the REDEFINE reply.
      std::vector<tests::support::Produto> produtos = dados.produtos;
      // Argument 6, counted from 0, is the load mode.
      if (args.at(6).toString() != "REDEFINE") {
        produtos[1].meses[0] = 150.0;
        produtos[1].meses[11] = 7.5;
      }
      return Reply::Value(
          tests::support::Envelope(0, "",
                                   Variant{Variant(PacoteProdutos(produtos)), Variant(PacoteTotais(dados.totais)),
                                           Variant(PacoteDadosFilial(dados.status))}));
    });
    // Ctrl+Z is sent twice. The second finds nothing left to undo, which is why a single save is
    // expected.
    const auto run = Sessao({Abrir({.tela = c.tela}), Clicar("btnRedefinir"), Botao("Yes"), Estado(),  // 2..4
                             Tecla("dbgPadrao", "Ctrl+Z"), Tecla("dbgPadrao", "Ctrl+Z"), Fechar()});   // 5..7
    // The initial "?" tells a menu without "Desfazer" from an item without a hint: the first fails
    // both cases, the second gives the empty string that the standalone case expects.
    std::string hint = "?";
    for (const json& item : Form(run, 4)["controls"]["dbgPadrao"]["popup"])
      if (item["caption"] == "Desfazer") hint = item.value("hint", "");
    EXPECT_EQ(hint, c.desfazer);
    EXPECT_EQ(Chamadas("SetProdDesp"), c.salvo) << run.Dump();
  }
}

TEST_F(CommandsTest, AFailedLoadOfACommandClosesItsWindowAndIsReported) {
  int n = 0;
  Responder("GetProdDesp", [this, &n](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    // Call 1 is the opening load and succeeds; call 2, made by Redefinir, is refused.
    if (++n > 1) return Reply::Refused(1, "Item encerrado para alteração.");
    return Reply::Value(
        tests::support::Envelope(0, "",
                                 Variant{Variant(PacoteProdutos(dados.produtos)), Variant(PacoteTotais(dados.totais)),
                                         Variant(PacoteDadosFilial(dados.status))}));
  });
  const auto run = Sessao({Abrir(), Estado(), Clicar("btnRedefinir"), Botao("Yes"), Estado(), Fechar()});
  EXPECT_EQ(Eventos(run, 3),
            "progress(1,\"\") call(GetProdDesp) progress(hide) message(error,\"Item encerrado para alteração.\")");
  // A refused load leaves the rows of the opening load in the grid.
  EXPECT_EQ(Form(run, 5)["datasets"]["cdsProdDesp"]["rows"].size(), 3u);
}

TEST_F(CommandsTest, ForKTX32000TheFocusReturnsToTheBranchBoxWhenAConfirmationCloses) {
  // Pasting "1" and then moving the focus to the grid loads the list for branch 0001, so there is
  // an open list to lose when the focus goes back.
  const auto run = Sessao({Abrir({.tela = "KTX32000"}), Estado(), Colar("medCdFilial", "1"), Foco("dbgPadrao"),
                           Estado(), Clicar("btnRedefinir"), Botao("No"), Estado(), Fechar()});
  EXPECT_EQ(Form(run, 5)["focus"], "dbgPadrao");
  EXPECT_EQ(Form(run, 5)["datasets"]["cdsProdDesp"]["active"], true);
  // Active again after the question: the focus enters the panel, which
  // closes the list.
  EXPECT_EQ(Form(run, 8)["focus"], "medCdFilial");
  EXPECT_EQ(Form(run, 8)["datasets"]["cdsProdDesp"]["active"], false);
  // Neither the No nor the return to the branch box adds a load to these two.
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(\"2009\",\"3\",\"\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(\"2009\",\"3\",\"0001\",&\"\",&\"\",&\"001\",&\"GET\")");
}

TEST_F(CommandsTest, TheHelpButtonDoesNothing) {
  const auto run = Sessao({Abrir(), Estado(), Clicar("sbtAjuda"), Estado(), Fechar()});
  // The button is enabled and takes the click; a disabled one would answer with ok false.
  EXPECT_EQ(run.Reply(3)["ok"], true);
  EXPECT_EQ(Eventos(run, 3), "");
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao");
  EXPECT_EQ(Form(run, 4)["active"], true);
}

}  // namespace
}  // namespace acceptance
