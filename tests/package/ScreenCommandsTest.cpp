// The screen's own commands: "Gravar ", "Atualizar Grade", "Redefinir" and
// the help button, with their confirmations answered Yes and No.

#include "ScreenFixture.h"
#include "platform/ui/UserInput.h"

namespace screentest {
namespace {

namespace ui = platform::ui;
using ui::UserInput;

class ScreenCommandsTest : public ScreenFixture {
 protected:
  // The last confirmation asked: text, help context and buttons.
  std::string Pergunta() const {
    // back() on an empty list is undefined, so the case of no dialog gets its own text.
    if (fe.Dialogs().empty()) return "(none)";
    const auto& d = fe.Dialogs().back();
    std::string out = std::string(ui::MsgDlgTypeName(d.type)) + " [" + std::to_string(d.helpContext) + "]";
    for (ui::MsgDlgBtn b : d.buttons) out += std::string(" ") + ui::MsgDlgBtnName(b);
    return out + ": " + d.text;
  }
};

// The command is clicked twice, first answered No and then Yes, so the same pending state shows
// that No sends nothing and Yes saves and reloads.
TEST_F(ScreenCommandsTest, GravarSendsTheCompleteTotalsAndProductsThenReloads) {
  Abrir({}, [&](TfrmProdDesp& f) {
    // A post whose automatic save already went: the totals' log waits.
    UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "100");
    // Enter posts the row and triggers the automatic save, which empties the product list's change
    // log.
    UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Enter));
    ASSERT_EQ(f.cdsProdDesp->ChangeCount(), 0);

    server.ClearCalls();
    fe.AnswerNext(ui::mrNo);
    EXPECT_TRUE(UserInput::Click(*f.sbtGravar));
    EXPECT_EQ(Pergunta(), "confirmation [1] Yes No: Confirma a atualização dos valores mensais para esta despesa ?");
    EXPECT_EQ(Metodos(), "");

    fe.ClearLog();
    fe.AnswerNext(ui::mrYes);
    EXPECT_TRUE(UserInput::Click(*f.sbtGravar));
    EXPECT_EQ(Chamadas(),
              "SetProdDesp(&packet(1 rows),&packet(3 rows),\"S\") "
              "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"GET\") "
              "GetMaiorVersao(\"2009\")");
    const auto gravar = server.Calls("SetProdDesp").at(0);
    const auto& totais = gravar.args.at(0).asPacket();
    // Both arguments must be full packets, not deltas: the products have no changes left to send
    // by now, yet all three rows go.
    EXPECT_FALSE(totais.isDelta);
    // The cell is found by field name, so the check does not depend on column order. The total is
    // the former 1000 plus the 100 typed.
    EXPECT_EQ(totais.rows.at(0).at(static_cast<std::size_t>(totais.fieldIndex("VRTOTALJAN"))), Variant(1100.0));
    const auto& produtos = gravar.args.at(1).asPacket();
    EXPECT_FALSE(produtos.isDelta);
    EXPECT_EQ(produtos.rows.at(0).at(static_cast<std::size_t>(produtos.fieldIndex("VRORCAMENTOJAN"))),
              Variant(100.0));
    // Three windows open in turn, for the save, the product load and the latest version query, and
    // each is hidden before the next one shows.
    EXPECT_EQ(Log("progress("),
              "progress(1,\"Atualizando dados no servidor...\") | progress(hide) | progress(1,\"\") | "
              "progress(hide) | progress(6,\"\") | progress(hide)");
  });
}

TEST_F(ScreenCommandsTest, ARejectedGravarIsReportedAndNotReloaded) {
  Abrir({}, [&](TfrmProdDesp& f) {
    UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "100");
    UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Enter));
    // The automatic save clears the products' changes but not those of the totals, so this count
    // is what a rejected save must leave alone.
    const int totalsLog = f.cdsTotalMes->ChangeCount();
    ASSERT_GT(totalsLog, 0);
    // The refusal is set only after Enter, so the automatic save succeeds and the refusal meets
    // the "Gravar " call.
    server.Answer("SetProdDesp", Reply::Refused(1, "Versão não é a mais recente"));
    server.ClearCalls();
    fe.ClearLog();
    fe.AnswerNext(ui::mrYes);
    EXPECT_FALSE(UserInput::Click(*f.sbtGravar));
    EXPECT_EQ(Log("message("), "message(error,\"Versão não é a mais recente\")");
    // No GetProdDesp follows, so the user's figures are not replaced by a reload after the
    // refusal.
    EXPECT_EQ(Metodos(), "SetProdDesp");
    EXPECT_EQ(f.cdsTotalMes->ChangeCount(), totalsLog);  // not merged
    EXPECT_EQ(f.cdsTotalMesVRTOTAL[0]->AsFloat(), 1100);
    EXPECT_FALSE(fe.ProgressVisible());
  });
}

TEST_F(ScreenCommandsTest, AtualizarGradeAsksByWhetherTheGridIsEmpty) {
  struct Case {
    bool vazio;
    const char* texto;
  };
  for (const Case& c :
       {Case{true, "Deseja carregar todos os produtos vinculados a esta despesa?"},
        Case{false,
             "Todos os produtos vinculados a esta despesa serão novamente inseridos. Confirma atualização?"}}) {
    SCOPED_TRACE(c.texto);
    {
      // The server's answers read dados under the same mutex, so the test takes it before changing
      // the data.
      std::lock_guard<std::mutex> lock(mutex);
      // Starting from fresh data keeps the product list emptied for the first case from carrying
      // over into the second.
      dados = DadosServidor{};
      if (c.vazio) dados.produtos.clear();
    }
    Abrir({}, [&](TfrmProdDesp& f) {
      server.ClearCalls();
      fe.AnswerNext(ui::mrNo);
      EXPECT_TRUE(UserInput::Click(*f.sbtAtualizaGrade));
      EXPECT_EQ(Pergunta(), std::string("confirmation [1] Yes No: ") + c.texto);
      EXPECT_EQ(Metodos(), "");
      fe.AnswerNext(ui::mrYes);
      EXPECT_TRUE(UserInput::Click(*f.sbtAtualizaGrade));
      // The load differs from an ordinary one in its last argument, "ATUALIZA", and is not
      // followed by a latest version query.
      EXPECT_EQ(Chamadas(), "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"ATUALIZA\")");
    });
  }
}

TEST_F(ScreenCommandsTest, AtualizarGradeFromKTX32000ChecksTheBranchFirst) {
  Abrir({.tela = "KTX32000"}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    fe.ClearLog();
    // The branch box is empty for this caller, and the check comes before the question: an error
    // message appears, but no dialog and no call.
    EXPECT_FALSE(UserInput::Click(*f.sbtAtualizaGrade));
    EXPECT_EQ(Log("message("), "message(error,\"Filial deve ser informada.\")");
    EXPECT_EQ(Log("dialog("), "");
    EXPECT_EQ(Metodos(), "");

    // A branch typed short is normalised and checked, then the question.
    f.medCdFilial->SetText("12");
    fe.AnswerNext(ui::mrYes);
    EXPECT_TRUE(UserInput::Click(*f.sbtAtualizaGrade));
    EXPECT_EQ(f.medCdFilial->Text(), "0012");
    // "12" is padded to "0012" before the branch query, and the load then takes the padded code
    // from the box.
    EXPECT_EQ(Chamadas(),
              "getPesqFilial(\"0012\",\"T\") "
              "GetProdDesp(\"2009\",\"3\",\"0012\",&\"Matriz\",&\"\",&\"001\",&\"ATUALIZA\")");
  });
  // Any other caller: the branch box is not looked at.
  Abrir({.tela = "ORIGEM"}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    fe.AnswerNext(ui::mrYes);
    EXPECT_TRUE(UserInput::Click(*f.sbtAtualizaGrade));
    // No getPesqFilial is made, although the branch box is empty here as well.
    EXPECT_EQ(Metodos(), "GetProdDesp");
  });
}

// No must leave the server untouched, since the question warns that saved values are deleted; Yes
// sends one load with "REDEFINE" and no latest version query.
TEST_F(ScreenCommandsTest, RedefinirLoadsWithREDEFINEOnlyAfterYes) {
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    fe.AnswerNext(ui::mrNo);
    EXPECT_TRUE(UserInput::Click(*f.btnRedefinir));
    EXPECT_EQ(Pergunta(),
              "confirmation [1] Yes No: Deseja redefinir todos os produtos? Valores salvos serão excluidos.");
    EXPECT_EQ(fe.Dialogs().back().DefaultButton(), ui::mbNo) << "Enter must not wipe the item";
    EXPECT_EQ(Metodos(), "");
    fe.AnswerNext(ui::mrYes);
    EXPECT_TRUE(UserInput::Click(*f.btnRedefinir));
    EXPECT_EQ(Chamadas(), "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"REDEFINE\")");
  });
}

TEST_F(ScreenCommandsTest, TheHelpButtonDoesNothing) {
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    fe.ClearLog();
    EXPECT_TRUE(UserInput::Click(*f.sbtAjuda));
    // The whole front end log is compared, so any message, dialog, cursor change or progress
    // window would fail the test.
    EXPECT_EQ(fe.LogText(), "");
    EXPECT_EQ(Metodos(), "");
  });
}

TEST_F(ScreenCommandsTest, TheCatalogueHoldsItsEighteenLinesExactly) {
  Abrir({}, [&](TfrmProdDesp& f) {
    EXPECT_EQ(f.msgPadrao->Lines.size(), 18u);
    EXPECT_EQ(f.msgPadrao->Msg("Grava"), "Confirma a atualização dos valores mensais para esta despesa ?");
    EXPECT_EQ(f.msgPadrao->Msg("Excl"), "Confirma exclusão?");
    EXPECT_EQ(f.msgPadrao->Msg("Prod_O_Desp"), "Produto informado já vinculado a outra despesa.");
    // A key that is not found gives an empty string rather than an error.
    EXPECT_EQ(f.msgPadrao->Msg("Dados"), "");  // not in the catalogue
  });
}

}  // namespace
}  // namespace screentest
