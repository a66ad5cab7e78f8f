// Editing monthly values in embedded mode: the totals row taking up each
// post, the automatic save of the change set, deletions saved and followed
// by a reload, and inserts refused from every path.

#include <gmock/gmock.h>

#include "ScreenFixture.h"
#include "platform/ui/UserInput.h"

namespace screentest {
namespace {

namespace ui = platform::ui;
using platform::data::DataSetState;
using testing::HasSubstr;
using ui::UserInput;

// Drives the open screen through simulated typing, keys and clicks, and checks three results of
// each action: the datasets, the calls that reached the scripted server and the log of the front
// end. Data in dados and scripted replies are set before Abrir, which opens the screen and runs
// the lambda on it; checks placed after Abrir see the screen closed. Tests clear the call list and
// the log first, so that what loading left there does not count. A post updates the totals row
// locally and sends the change set at once.
class EditingTest : public ScreenFixture {
 protected:
  // Types text into a month cell of a row and posts the row with Enter.
  static bool Lanca(TfrmProdDesp& f, int row, const std::string& mes, const std::string& text) {
    // Enter is sent even when the typing was refused, because the key stands on the left of &&.
    // The result is true only if both worked, so a save that the server rejects gives false as
    // well.
    bool typed = UserInput::GridCell(*f.dbgPadrao, row, "VRORCAMENTO" + mes, text);
    return UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Enter)) && typed;
  }
  // mes counts from 0: January is 0 and December 11.
  static double Total(const TfrmProdDesp& f, int mes) { return f.cdsTotalMesVRTOTAL[mes]->AsFloat(); }
  static std::string Totais(const TfrmProdDesp& f) {
    std::string out;
    for (auto* field : f.cdsTotalMesVRTOTAL) out += (out.empty() ? "" : " ") + field->DisplayText();
    return out;
  }
};

// Follows the January total through a chain of edits, each building on the one before: 1000, 1100,
// 1150, 1180, 1030. The steps cannot be reordered without changing the expected numbers.
TEST_F(EditingTest, EachPostAddsTheChangeOfTheRowToTheTotalsAndSavesTheChangeSet) {
  dados.produtos[2].meses[0] = Variant();  // a null month
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    fe.ClearLog();
    const std::string antes = Totais(f);
    EXPECT_EQ(antes,
              "1.000,00 2.000,00 3.000,00 4.000,00 5.000,00 6.000,00 7.000,00 8.000,00 9.000,00 "
              "10.000,00 11.000,00 12.000,00");

    // 0 -> 100 in January: the January total rises by 100, nothing else.
    EXPECT_TRUE(Lanca(f, 0, "JAN", "100"));
    // All twelve months are compared, so an amount added to the wrong month shows up too.
    EXPECT_EQ(Totais(f),
              "1.100,00 2.000,00 3.000,00 4.000,00 5.000,00 6.000,00 7.000,00 8.000,00 9.000,00 "
              "10.000,00 11.000,00 12.000,00");
    EXPECT_EQ(Chamadas(), "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100)],\"N\")");
    EXPECT_EQ(Log("progress("), "progress(1,\"Atualizando dados no servidor...\") | progress(hide)");
    EXPECT_EQ(f.cdsProdDesp->ChangeCount(), 0);  // merged once accepted
    EXPECT_GT(f.cdsTotalMes->ChangeCount(), 0);  // the totals wait for "Gravar "

    // Re-edit 100 -> 150: only the change, 50, is added.
    server.ClearCalls();
    // 1100 + (150 - 100) = 1150. Adding the new value whole would give 1250.
    EXPECT_TRUE(Lanca(f, 0, "JAN", "150"));
    EXPECT_EQ(Total(f, 0), 1150);
    EXPECT_EQ(Chamadas(), "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 100->150)],\"N\")");

    // A null month counts as 0.
    server.ClearCalls();
    // The old value goes to the server as null, not as 0, although the total treats it as 0: 1150
    // + 30 = 1180.
    EXPECT_TRUE(Lanca(f, 2, "JAN", "30"));
    EXPECT_EQ(Total(f, 0), 1180);
    EXPECT_EQ(Chamadas(), "SetProdDesp(\" \",&delta[update(CDPRODUTO=000003,VRORCAMENTOJAN null->30)],\"N\")");

    // Emptying a cell makes it null: its value leaves the total.
    EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", ""));
    EXPECT_TRUE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Backspace)));
    for (int i = 0; i < 3; ++i) UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Backspace));
    EXPECT_TRUE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Enter)));
    EXPECT_TRUE(f.cdsProdDespVRORCAMENTO[0]->IsNull());
    EXPECT_EQ(Total(f, 0), 1030);

    // Two months of one row in one post, with decimals.
    EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 1, "VRORCAMENTOMAR", "12,5"));
    // Moving to a second cell of the same row does not post the first, so one Enter carries both
    // changes: 3000 + 12.5 and 12000 + 1234.56. The comma is the decimal sign when typing.
    EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 1, "VRORCAMENTODEZ", "1234,56"));
    EXPECT_TRUE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Enter)));
    EXPECT_EQ(Total(f, 2), 3012.5);
    EXPECT_EQ(Total(f, 11), 13234.56);
    EXPECT_EQ(f.cdsProdDespVRORCAMENTO[11]->DisplayText(), "1.234,56");
    EXPECT_EQ(f.dbgProdDespTot->CellText(0, "VRTOTALDEZ"), "13.234,56");
    EXPECT_EQ(Log("message("), "");
  });
}

// With no totals row there is nothing to add a change to, so the first post creates one from the
// edited row's full values. January was 50 and becomes 100: the total is 100, not the change of
// 50, and June brings in its 7 though nobody typed in it.
TEST_F(EditingTest, WithoutATotalsRowThePostStartsOneFromZero) {
  // Must come before Abrir, since the screen loads its totals on opening.
  dados.totais.reset();
  dados.produtos[0].meses[0] = 50.0;
  dados.produtos[0].meses[5] = 7.0;
  Abrir({}, [&](TfrmProdDesp& f) {
    ASSERT_TRUE(f.cdsTotalMes->IsEmpty());
    EXPECT_TRUE(Lanca(f, 0, "JAN", "100"));
    ASSERT_EQ(f.cdsTotalMes->RecordCount(), 1);
    EXPECT_EQ(Total(f, 0), 100);  // the row's value whole: the new total had counted nothing
    EXPECT_EQ(Total(f, 5), 7);
    EXPECT_EQ(Total(f, 1), 0);
    // The row exists now, so just the difference counts: 100 + (120 - 100) = 120. Taking the whole
    // row again would give 220 and double June to 14.
    EXPECT_TRUE(Lanca(f, 0, "JAN", "120"));
    EXPECT_EQ(Total(f, 0), 120);  // from then on, the change
    EXPECT_EQ(Total(f, 5), 7);
  });
}

TEST_F(EditingTest, ACancelledEditTouchesNeitherTheTotalsNorTheServer) {
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 1, "VRORCAMENTOFEV", "20"));
    EXPECT_TRUE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Escape)));
    EXPECT_TRUE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Escape)));
    EXPECT_EQ(f.cdsProdDesp->State(), DataSetState::Browse);
    EXPECT_EQ(Total(f, 1), 2000);
    EXPECT_EQ(f.cdsTotalMes->ChangeCount(), 0);
    // The next post counts from the stored value, not from the cancelled one.
    EXPECT_TRUE(Lanca(f, 1, "FEV", "5"));
    // 2000 + (5 - 0) = 2005. Had the cancelled 20 stayed behind as the old value, the total would
    // be 2000 + (5 - 20) = 1985.
    EXPECT_EQ(Total(f, 1), 2005);
    EXPECT_EQ(Metodos(), "SetProdDesp");
  });
}

TEST_F(EditingTest, ARejectedSaveKeepsTheChangeForTheNextSave) {
  // Counts the saves so that the first is refused and later ones are accepted. It is captured by
  // reference and has to outlive the screen, hence its place outside the lambda.
  int calls = 0;
  Responder("SetProdDesp", [&](const std::vector<Variant>&) {
    return ++calls == 1 ? Reply::Refused(2, "Registro alterado por outro usuário") : Reply::Accepted();
  });
  Abrir({}, [&](TfrmProdDesp& f) {
    fe.ClearLog();
    EXPECT_FALSE(Lanca(f, 0, "JAN", "100"));
    EXPECT_EQ(Log("message("), "message(error,\"Registro alterado por outro usuário\")");
    EXPECT_FALSE(fe.ProgressVisible());
    // The refusal undoes nothing on the screen: the row is posted, the total has taken up its 100,
    // and the change stays pending.
    EXPECT_EQ(f.cdsProdDespVRORCAMENTO[0]->AsFloat(), 100);
    EXPECT_EQ(Total(f, 0), 1100);
    EXPECT_EQ(f.cdsProdDesp->ChangeCount(), 1);

    server.ClearCalls();
    EXPECT_TRUE(Lanca(f, 1, "FEV", "20"));
    // The second save carries both rows, the refused one first, each with its original old value.
    EXPECT_EQ(Chamadas(),
              "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100) "
              "update(CDPRODUTO=000002,VRORCAMENTOFEV 0->20)],\"N\")");
    EXPECT_EQ(f.cdsProdDesp->ChangeCount(), 0);
    // Still 1100: sending a change again must not add it to the totals again.
    EXPECT_EQ(Total(f, 0), 1100);
    EXPECT_EQ(Total(f, 1), 2020);
  });
}

TEST_F(EditingTest, MonthlyValuesOutsideZeroTo999999999AreRefusedByTheField) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // Both limits are tried with their nearest whole neighbour outside, which shows that 0 and
  // 999999999 themselves are allowed. Each case opens a screen of its own.
  for (const Case& c : {Case{"-1", false}, Case{"0", true}, Case{"999999999", true}, Case{"1000000000", false}}) {
    SCOPED_TRACE(c.text);
    Abrir({}, [&](TfrmProdDesp& f) {
      fe.ClearLog();
      server.ClearCalls();
      // A first post of 7 gives the field a value that none of the cases uses, so a refused text
      // can be seen to leave it alone. It also accounts for one SetProdDesp in every case.
      EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "7"));
      EXPECT_TRUE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Enter)));
      EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", c.text));
      EXPECT_EQ(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Enter)), c.accepted);
      if (c.accepted) {
        EXPECT_EQ(Log("message("), "");
        EXPECT_EQ(f.cdsProdDespVRORCAMENTO[0]->AsString(), c.text);
        EXPECT_EQ(Metodos(), "SetProdDesp SetProdDesp");
      } else {
        EXPECT_THAT(Log("message("), HasSubstr("intervalo de 0 a 999999999"));
        EXPECT_EQ(f.cdsProdDespVRORCAMENTO[0]->AsFloat(), 7);  // kept, row still in edit
        EXPECT_EQ(f.cdsProdDesp->State(), DataSetState::Edit);
        EXPECT_EQ(Metodos(), "SetProdDesp");
        // The row is still in edit after a refusal, and closing the screen would try to post it.
        f.cdsProdDesp->Cancel();
      }
    });
  }
}

TEST_F(EditingTest, TheCodeAndNameColumnsAndTheTotalsGridTakeNoTyping) {
  Abrir({}, [&](TfrmProdDesp& f) {
    for (const char* field : {"CDARVPROD", "NMPRODUTO"}) {
      // Whether GridCell accepts the call is not checked; what counts is that the dataset never
      // enters edit.
      UserInput::GridCell(*f.dbgPadrao, 0, field, "9");
      EXPECT_EQ(f.cdsProdDesp->State(), DataSetState::Browse) << field;
    }
    EXPECT_FALSE(f.dbgProdDespTot->Options().Has(ui::dgEditing));
    UserInput::GridCell(*f.dbgProdDespTot, 0, "VRTOTALJAN", "9");
    EXPECT_EQ(f.cdsTotalMes->State(), DataSetState::Browse);
    EXPECT_EQ(Total(f, 0), 1000);
  });
}

TEST_F(EditingTest, InsertsAreRefusedSilentlyFromEveryPath) {
  Abrir({}, [&](TfrmProdDesp& f) {
    fe.ClearLog();
    server.ClearCalls();
    // A refused insert must leave three traces out: no new record, no open edit, and no entry in
    // the front end's log, neither message nor dialog. The path names the failing case.
    auto unchanged = [&](const char* path) {
      EXPECT_EQ(f.cdsProdDesp->RecordCount(), 3) << path;
      EXPECT_EQ(f.cdsProdDesp->State(), DataSetState::Browse) << path;
      EXPECT_EQ(fe.log().size(), 0u) << path << ": " << fe.LogText();
    };
    EXPECT_TRUE(UserInput::GridRow(*f.dbgPadrao, 1));
    EXPECT_FALSE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Insert)));
    unchanged("Insert key");
    // Grid rows count from 0 and RecNo from 1, so row 1 is record 2: the refused insert also keeps
    // the cursor where it was.
    EXPECT_EQ(f.cdsProdDesp->RecNo(), 2);
    // Row 2 is the last of three; Down from there is another way a grid can start a new record.
    EXPECT_TRUE(UserInput::GridRow(*f.dbgPadrao, 2));
    EXPECT_FALSE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Down)));
    unchanged("Down on the last row");
    EXPECT_FALSE(ui::app().Dispatch([&] { f.sbtIncluirClick(*f.sbtIncluir); }));
    unchanged("the house insert command");
    // Goes straight to the dataset, past grid and button, so the refusal cannot rest on the
    // screen's controls alone.
    EXPECT_FALSE(ui::app().Dispatch([&] { f.cdsProdDesp->Insert(); }));
    unchanged("Insert on the dataset");
    EXPECT_EQ(Metodos(), "");
  });
}

TEST_F(EditingTest, AnInsertWhileARowIsEditedPostsItFirst) {
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "100"));
    // The key reports false because no row is inserted, yet the edit that was open has been posted
    // and saved by then.
    EXPECT_FALSE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Insert)));
    EXPECT_EQ(Chamadas(), "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100)],\"N\")");
    EXPECT_EQ(Total(f, 0), 1100);
    EXPECT_EQ(f.cdsProdDesp->RecordCount(), 3);
    EXPECT_EQ(f.cdsProdDesp->State(), DataSetState::Browse);
    EXPECT_EQ(Log("message("), "");
  });
}

TEST_F(EditingTest, ADeletionIsSavedThenTheScreenReloads) {
  Abrir({}, [&](TfrmProdDesp& f) {
    EXPECT_TRUE(UserInput::GridRow(*f.dbgPadrao, 1));
    server.ClearCalls();
    fe.ClearLog();
    // The answer is queued before the click, since the dialog is asked and answered while Click
    // runs.
    fe.AnswerNext(ui::mrNo);
    EXPECT_TRUE(UserInput::Click(*f.sbtExcluir));
    EXPECT_EQ(Log("dialog("), "dialog(confirmation,\"Confirma exclusão?\")");
    EXPECT_EQ(Metodos(), "");
    EXPECT_EQ(f.cdsProdDesp->RecordCount(), 3);

    {
      // dados is changed here with the screen and server already running, so the change is made
      // under the mutex. The inner block releases it before the click that sets off the reload.
      std::lock_guard<std::mutex> lock(mutex);
      dados.produtos.erase(dados.produtos.begin() + 1);
      dados.totais->at(0) = 900;
    }
    fe.AnswerNext(ui::mrYes);
    EXPECT_TRUE(UserInput::Click(*f.sbtExcluir));
    // The order matters: the delete is saved before the data is read again, otherwise the reload
    // would bring the row back.
    EXPECT_EQ(Chamadas(),
              "SetProdDesp(\" \",&delta[delete(CDPRODUTO=000002)],\"N\") "
              "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"GET\") "
              "GetMaiorVersao(\"2009\")");
    EXPECT_EQ(f.cdsProdDesp->RecordCount(), 2);
    // 900 was put into dados just above and differs from the 1000 loaded at opening, so the value
    // shows that the totals were read afresh.
    EXPECT_EQ(Total(f, 0), 900);  // the server's totals
  });
}

TEST_F(EditingTest, ADeletionFromTheGridKeyIsHandledTheSame) {
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    // Ok confirms the deletion just as Yes does in the test before. No row is picked first, so the
    // deletion falls on the first record.
    fe.AnswerNext(ui::mrOk);
    EXPECT_TRUE(UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Delete, {.ctrl = true})));
    EXPECT_EQ(Metodos(), "SetProdDesp GetProdDesp GetMaiorVersao");
    EXPECT_EQ(Chamadas("SetProdDesp"), "SetProdDesp(\" \",&delta[delete(CDPRODUTO=000001)],\"N\")");
  });
}

TEST_F(EditingTest, ARejectedDeletionIsReportedAndNotFollowedByAReload) {
  // Set before Abrir and answers with a refusal every time.
  server.Answer("SetProdDesp", Reply::Refused(1, "Item de orçamento encerrado"));
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    fe.ClearLog();
    fe.AnswerNext(ui::mrYes);
    EXPECT_FALSE(UserInput::Click(*f.sbtExcluir));
    EXPECT_EQ(Log("message("), "message(error,\"Item de orçamento encerrado\")");
    EXPECT_EQ(Metodos(), "SetProdDesp");
    // The row is gone from the screen though the server kept it: the deletion stays as a pending
    // change, and without a reload nothing restores it.
    EXPECT_EQ(f.cdsProdDesp->RecordCount(), 2);
    EXPECT_EQ(f.cdsProdDesp->ChangeCount(), 1);
    EXPECT_FALSE(fe.ProgressVisible());
  });
}

TEST_F(EditingTest, ClosingWhileAMonthIsTypedPostsAndSavesItFirst) {
  Abrir({}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "100"));
    EXPECT_TRUE(UserInput::CloseForm(f));
  });
  // Checked after Abrir has returned, so the list covers everything sent while the screen was
  // closing. The typed value was never confirmed with Enter; closing posts it.
  EXPECT_EQ(Chamadas(), "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->100)],\"N\")");
  EXPECT_FALSE(Cli_Brv10395::boIdCriado);
}

TEST_F(EditingTest, ARejectedSaveOnClosingKeepsTheScreenOpenWithTheValue) {
  // Every save is refused, so the close that ends the test happens without the server ever having
  // accepted the value.
  Responder("SetProdDesp", [](const std::vector<Variant>&) { return Reply::Refused(1, "Item encerrado"); });
  Abrir({}, [&](TfrmProdDesp& f) {
    fe.ClearLog();
    EXPECT_TRUE(UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "100"));
    // The result is not checked; whether the screen stayed open is read from the state below.
    UserInput::CloseForm(f);
    EXPECT_EQ(Log("message("), "message(error,\"Item encerrado\")");
    EXPECT_TRUE(Cli_Brv10395::boIdCriado);
    EXPECT_FALSE(f.ModalEnded());
    EXPECT_TRUE(f.cdsProdDesp->Active());
    // The post itself went through, so the value and its pending change survive the refused save,
    // as they do after a refusal while editing.
    EXPECT_EQ(f.cdsProdDespVRORCAMENTO[0]->AsFloat(), 100);
    EXPECT_EQ(f.cdsProdDesp->ChangeCount(), 1);
  });
  // The user saw the refusal; closing again closes.
  EXPECT_FALSE(Cli_Brv10395::boIdCriado);
}

}  // namespace
}  // namespace screentest
