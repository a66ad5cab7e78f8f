// Set-up, loads, the latest-version query, refresh, activation and close:
// the calls the screen sends, in which order, and the events around them.

#include "SessionFixture.h"

namespace acceptance {
namespace {

using tests::support::Envelope;
using LoadTest = SessionFixture;

// A complete load runs two queries, each inside its own progress window: the products first, then
// the latest version. An exact match therefore also checks that each window is hidden before the
// next one appears.
constexpr const char* kCarga =
    "progress(1,\"\") call(GetProdDesp) progress(hide) progress(6,\"\") call(GetMaiorVersao) progress(hide)";

// The ampersand in the recorded calls marks an argument sent by reference. In this mode it stands
// on all seven, and between first load and refresh only GET_CREATE turns into GET.
TEST_F(LoadTest, EmbeddedLoadsSendTheScreenParametersByReferenceAndOnlyTheOperationChanges) {
  const auto run = Sessao({Cmd("set", {{"var", "stNMFILIAL"}, {"value", "Matriz"}}),  // 1
                           Abrir({.tela = "BRV10000"}),                               // 2
                           Estado(),                                                  // 3
                           Clicar("sbtVerificar"),                                    // 4
                           Fechar()});                                                // 5
  // The opening command replies only once the screen has closed, so its events are read in front
  // of the reply that follows it, here the snapshot at number 3.
  EXPECT_EQ(Eventos(run, 3),
            std::string("cursor(hourglass) ") + kCarga + " cursor(default) modal(frmProdDesp,shown)");
  EXPECT_EQ(Eventos(run, 4), kCarga);
  EXPECT_EQ(Chamadas(),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetMaiorVersao(\"2009\") "
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"GET\") "
            "GetMaiorVersao(\"2009\")");
}

// Year, version and branch go by value here. The sequence "12" is sent with GET_CREATE and is
// empty in the refresh.
TEST_F(LoadTest, StandaloneLoadsSendTheBoxesByValueAndTheSequenceOnlyOnTheFirstLoad) {
  const auto run = Sessao({Abrir({.tela = ""}), Estado(), Clicar("sbtVerificar"), Fechar()});
  EXPECT_EQ(Eventos(run, 3), kCarga);
  EXPECT_EQ(Chamadas(),
            "GetProdDesp(\"2009\",\"3\",\"\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetMaiorVersao(\"2009\") "
            "GetProdDesp(\"2009\",\"3\",\"\",&\"\",&\"\",&\"001\",&\"GET\") "
            "GetMaiorVersao(\"2009\")");
}

// The reply writes to arguments 3, 4 and 6, counted from 0: the branch name, the sequence and the
// operation. Only the branch name may reach the screen.
TEST_F(LoadTest, AValueWrittenBackReplacesAScreenParameterAndOneWrittenIntoACopyIsDropped) {
  Responder("GetProdDesp", [this](const std::vector<Variant>&) {
    // The lock is held while the reply is built from dados.
    std::lock_guard<std::mutex> lock(mutex);
    return Reply::Value(Envelope(0, "",
                                 Variant{Variant(PacoteProdutos(dados.produtos)), Variant(PacoteTotais(dados.totais)),
                                         Variant(PacoteDadosFilial(dados.status))}))
        .WithRef(3, "Nome do servidor")
        .WithRef(4, "99")
        .WithRef(6, "OUTRA");
  });
  const auto run = Sessao({Abrir({.tela = ""}), Cmd("get", {{"var", "stNMFILIAL"}}),
                           Cmd("get", {{"var", "stNRSEQITEMORCA"}}), Clicar("sbtVerificar"), Fechar()});
  EXPECT_EQ(run.Reply(2)["value"], "Nome do servidor");
  EXPECT_EQ(run.Reply(3)["value"], "12");  // argument 5 is a copy in standalone mode
  // The second call proves what was kept: it carries the name written back by the server, but
  // neither "99" nor the operation "OUTRA".
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(\"2009\",\"3\",\"\",&\"\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetProdDesp(\"2009\",\"3\",\"\",&\"Nome do servidor\",&\"\",&\"001\",&\"GET\")");
}

// The payload parts are applied in order, so with only two of them products and totals are already
// replaced when reading the third fails. The branch data then still comes from the first load.
TEST_F(LoadTest, AShortPayloadFillsProductsAndTotalsKeepsTheBranchDataClosesTheWindowAndIsReported) {
  // Counts the calls so that the first load succeeds and only the refresh is short. The responder
  // holds it by reference, so it must live until the session ends.
  int n = 0;
  Responder("GetProdDesp", [this, &n](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    if (++n == 1)
      return Reply::Value(
          Envelope(0, "",
                   Variant{Variant(PacoteProdutos(dados.produtos)), Variant(PacoteTotais(dados.totais)),
                           Variant(PacoteDadosFilial(std::string("X")))}));
    return Reply::Value(Envelope(0, "",
                                 Variant{Variant(PacoteProdutos({{"000009", "1.09.009", "Novo"}})),
                                         Variant(PacoteTotais(std::array<double, 12>{7}))}));
  });
  const auto run = Sessao({Abrir(), Estado(), Clicar("sbtVerificar"), Estado(), Fechar()});
  // Reported after the window closed; neither the latest version nor the rule ran.
  EXPECT_EQ(Eventos(run, 3),
            "progress(1,\"\") call(GetProdDesp) progress(hide) "
            "message(error,\"índice 2 fora dos limites do array (0..1)\")");
  // Index 7 of a product row is CDPRODUTO, index 0 of the totals is January, and index 4 of the
  // branch data is IDITEMORCAMENTO, whose "X" was sent only by the first reply.
  const json& d = Form(run, 4)["datasets"];
  // The size is asserted first because the next line reads row 0.
  ASSERT_EQ(d["cdsProdDesp"]["rows"].size(), 1u);
  EXPECT_EQ(d["cdsProdDesp"]["rows"][0][7], "000009");
  EXPECT_EQ(d["cdsTotalMes"]["rows"][0][0], 7.0);
  ASSERT_EQ(d["cdsDadosFiliOrca"]["rows"].size(), 1u);
  EXPECT_EQ(d["cdsDadosFiliOrca"]["rows"][0][4], "X");
}

// A failure of this query produces no message, unlike one of GetProdDesp, and the opening
// continues to the end.
TEST_F(LoadTest, AFailingLatestVersionQueryIsDroppedAndTheRuleJudgesAnEmptyLatestVersion) {
  Responder("GetMaiorVersao", [](const std::vector<Variant>&) { return Reply::Error(-32603, "falha interna"); });
  const auto run = Sessao({Abrir(), Estado(), Fechar()});
  EXPECT_EQ(Eventos(run, 2),
            "cursor(hourglass) progress(1,\"\") call(GetProdDesp) progress(hide) progress(6,\"\") "
            "call(GetMaiorVersao) progress(hide) cursor(default) modal(frmProdDesp,shown)");
  const json& f = Form(run, 2);
  // The dataset stays closed, which is what makes the latest version count as empty.
  EXPECT_EQ(f["datasets"]["cdsMaiorVersao"]["active"], false);
  // Version "3" is not the (empty) latest version: only refresh stays on.
  for (const char* off : {"mnuAlterar", "mnuExcluir", "mnuProcurar", "sbtGravar", "btnRedefinir", "sbtAtualizaGrade"})
    EXPECT_EQ(f["controls"][off]["enabled"], false) << off;
  EXPECT_EQ(f["controls"]["mnuVerificar"]["enabled"], true);
}

// The refusal text is shown as the server sent it, before the cursor is restored, and the window
// still opens afterwards.
TEST_F(LoadTest, ARefusedFirstLoadIsReportedAndTheScreenStillOpensWithoutTheLaterSteps) {
  Responder("GetProdDesp",
            [](const std::vector<Variant>&) { return Reply::Refused(3, "Operador sem acesso à filial 0001."); });
  const auto run = Sessao({Abrir(), Estado(), Cmd("get", {{"var", "boIdCriado"}}), Fechar()});
  EXPECT_EQ(Eventos(run, 2),
            "cursor(hourglass) progress(1,\"\") call(GetProdDesp) progress(hide) "
            "message(error,\"Operador sem acesso à filial 0001.\") cursor(default) modal(frmProdDesp,shown)");
  // The refusal ends the load, so the latest version is never asked for.
  EXPECT_EQ(Metodos(), "GetProdDesp");
  // The created flag says that the screen exists, not that its data was loaded.
  EXPECT_EQ(run.Reply(3)["value"], true);
  const json& f = Form(run, 2);
  EXPECT_EQ(f["datasets"]["cdsProdDesp"]["active"], false);
  // The command rule of step 10 did not run: the own buttons keep their design state.
  for (const char* b : {"sbtGravar", "sbtAtualizaGrade", "btnRedefinir", "btnReplicar"})
    EXPECT_EQ(f["controls"][b]["enabled"], false) << b;
}

// A failed call, unlike a short payload, leaves the old rows in place, because there is nothing to
// apply.
TEST_F(LoadTest, AFailedRefreshStopsBeforeTheLatestVersionAndTheRule) {
  int n = 0;
  Responder("GetProdDesp", [this, &n](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    // The first call, made by the opening, must succeed so that there are rows to keep.
    if (++n > 1) return Reply::Error(-32603, "banco indisponível");
    return Reply::Value(Envelope(0, "",
                                 Variant{Variant(PacoteProdutos(dados.produtos)), Variant(PacoteTotais(dados.totais)),
                                         Variant(PacoteDadosFilial(dados.status))}));
  });
  const auto run = Sessao({Abrir(), Estado(), Clicar("sbtVerificar"), Estado(), Fechar()});
  EXPECT_EQ(Eventos(run, 3),
            "progress(1,\"\") call(GetProdDesp) progress(hide) message(error,\"banco indisponível\")");
  EXPECT_EQ(Form(run, 4)["datasets"]["cdsProdDesp"]["rows"].size(), 3u);
}

// Entering the branch box closes the product list, and this caller's activation puts the focus
// there, so the screen starts with the list closed even though the load succeeded.
TEST_F(LoadTest, KTX32000MovesTheFocusToTheBranchBoxAtEveryActivationWhichClosesTheList) {
  const auto run = Sessao({Abrir({.tela = "KTX32000"}),  // 1
                           Estado(),                     // 2
                           Foco("speAno"),               // 3
                           Clicar("btnRedefinir"),       // 4 (disabled: list closed)
                           Clicar("sbtAjuda"),           // 5
                           Estado(),                     // 6
                           Fechar()});
  const json& f = Form(run, 2);
  EXPECT_EQ(f["focus"], "medCdFilial");
  EXPECT_EQ(f["datasets"]["cdsProdDesp"]["active"], false);
  EXPECT_EQ(f["controls"]["btnRedefinir"]["enabled"], false);
  EXPECT_EQ(f["controls"]["btnReplicar"]["enabled"], true);
  // A click on a disabled button is answered with ok false, and the session goes on.
  EXPECT_EQ(run.Reply(4)["ok"], false);
  EXPECT_EQ(Eventos(run, 5), "");
}

TEST_F(LoadTest, ForAnyOtherCallerTheFocusStaysInTheGridAndTheListOpen) {
  // The lower-case "ktx32000" shows that this caller name, too, is matched exactly.
  for (const std::string tela : {"", "BRV10000", "ktx32000"}) {
    const auto run = Sessao({Abrir({.tela = tela}), Estado(), Fechar()});
    EXPECT_EQ(Form(run, 2)["focus"], "dbgPadrao") << tela;
    EXPECT_EQ(Form(run, 2)["datasets"]["cdsProdDesp"]["active"], true) << tela;
  }
}

// Two logins for two entries show that nothing of the first connection is reused, and each entry
// repeats both queries.
TEST_F(LoadTest, ClosingTheScreenClosesTheConnectionAndTheNextEntryConnectsAgain) {
  const auto run = Sessao({Abrir(), Fechar(), Abrir(), Fechar()});
  EXPECT_EQ(server.ConnectionCount(), 2);
  EXPECT_EQ(server.Logins().size(), 2u);
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao GetProdDesp GetMaiorVersao");
}

TEST_F(LoadTest, KTX32000TakesTheFocusBackToTheBranchBoxAfterAMessage) {
  // Emptying the version box makes the move to the grid fail its validation. That failure is what
  // raises the message in reply 4.
  const auto run =
      Sessao({Abrir({.tela = "KTX32000"}), Estado(), Colar("edtVersao", ""), Foco("dbgPadrao"), Estado(), Fechar()});
  EXPECT_EQ(Eventos(run, 4), "message(error,\"Versão deve ser informada\")");
  // The validation put the focus in the version box; the screen's
  // activation after the message moved it on to the branch box.
  EXPECT_EQ(Form(run, 5)["focus"], "medCdFilial");
  EXPECT_EQ(Form(run, 5)["datasets"]["cdsProdDesp"]["active"], false);
}

TEST_F(LoadTest, AFailedConnectionIsReportedTheScreenOpensAndThePasswordIsNeverShown) {
  // Set before the session so that the login made while opening is turned down.
  server.RequireLogin("0042", "outra-senha");
  const auto run = Sessao({Abrir(), Estado(), Cmd("get", {{"var", "boIdCriado"}}), Fechar()});
  const std::string ev = Eventos(run, 2);
  // rfind from position 0 tests for a prefix. The wording of the connection error is left open on
  // purpose of the check, while the cursor change and the message must come first.
  EXPECT_EQ(ev.rfind("cursor(hourglass) message(error,", 0), 0u) << ev;
  EXPECT_NE(ev.find("cursor(default) modal(frmProdDesp,shown)"), std::string::npos) << ev;
  // Without a connection no query is attempted.
  EXPECT_EQ(Metodos(), "");
  EXPECT_EQ(run.Reply(3)["value"], true);
  // Set-up ended at the connection: the boxes keep their design state.
  const json& c = Form(run, 2)["controls"];
  EXPECT_EQ(c["speAno"]["text"], "2009");
  EXPECT_EQ(c["edtVersao"]["enabled"], false);
  // The search covers the dump of the entire run, so the password may not turn up in a message or
  // in any other reply.
  EXPECT_EQ(run.Dump().find("senha-de-teste"), std::string::npos);
}

// Three moments must come in a fixed order: the window closes, the click that closed it replies,
// and last the opening command replies, though it was sent first.
TEST_F(LoadTest, TheCloseButtonClosesTheScreenAndClearsTheCreatedFlag) {
  const auto run = Sessao({Abrir(), Estado(), Clicar("sbtFechar"), Cmd("get", {{"var", "boIdCriado"}})});
  const int fechou = run.EventIndex("modal", {{"form", "frmProdDesp"}, {"shown", false}});
  EXPECT_LT(fechou, run.ReplyIndex(3));             // the click that closed it replies after the closing
  EXPECT_LT(run.ReplyIndex(3), run.ReplyIndex(1));  // the entry returned when the screen had closed
  // The flag is read after the closing, so the driver must still answer when the screen is gone.
  EXPECT_EQ(run.Reply(4)["value"], false);
}

}  // namespace
}  // namespace acceptance
