// The entries, the screen's make-up, the set-up in both modes, the loads and
// their failures, activation and close.

#include <stdexcept>

#include "ScreenFixture.h"
#include "platform/data/Variant.h"
#include "platform/ui/UserInput.h"
#include "services/HouseUtils.h"

namespace screentest {
namespace {

using platform::data::DataSetState;
using platform::ui::UserInput;
namespace ui = platform::ui;

using SetupTest = ScreenFixture;

// Gives the field names in column order, so one comparison checks both which columns exist and how
// they are arranged.
std::vector<std::string> ColumnFields(const ui::DataGrid& g) {
  std::vector<std::string> out;
  for (const auto& c : g.Columns()) out.push_back(c.fieldName);
  return out;
}

TEST_F(SetupTest, EmbeddedLayoutAndTheSetUpCallsWithTheScreenParametersByReference) {
  // The expectations in the body count only if the screen was shown; without this flag a screen
  // that never opened would pass them unnoticed.
  bool ran = false;
  Abrir({.status = "D"}, [&](TfrmProdDesp& f) {
    ran = true;
    EXPECT_EQ(Cli_Brv10395::frmProdDesp, &f);
    EXPECT_TRUE(Cli_Brv10395::boIdCriado);
    EXPECT_EQ(f.Caption(), "Produtos por Tipo de Despesa");
    EXPECT_EQ(f.lblCodTela->Caption(), "BRV10395");
    EXPECT_EQ(f.Width(), 940);
    EXPECT_EQ(f.Height(), 514);
    EXPECT_TRUE(f.Resizable());
    // The list holds pointers to the common base because the three boxes are of different control
    // types.
    for (ui::Control* c : std::initializer_list<ui::Control*>{f.speAno, f.edtVersao, f.medCdFilial}) {
      EXPECT_FALSE(c->Enabled()) << c->Name();
      EXPECT_EQ(c->GetColor(), ui::clInactiveBorder) << c->Name();
    }
    EXPECT_EQ(f.speAno->Text(), "2009");
    EXPECT_EQ(f.edtVersao->Text(), "3");
    EXPECT_EQ(f.medCdFilial->Text(), "0001");
    EXPECT_EQ(f.edtNmDespesa->Text(), "Material de limpeza");
    EXPECT_FALSE(f.btnPesqFilial->Visible());
    EXPECT_FALSE(f.btnPesqVersao->Visible());
    EXPECT_TRUE(f.grbTotDesp->Visible());
    EXPECT_EQ(f.grbTotDesp->Caption(), "Total por Despesa  ");
    EXPECT_EQ(f.dbgPadrao->Columns().size(), 14u);
    EXPECT_TRUE(f.dbgPadrao->Options().Has(ui::dgEditing));
    EXPECT_EQ(f.pgcPadrao->Width(), 924);
    EXPECT_EQ(f.panDbgPadrao->Width(), 949);
    EXPECT_EQ(f.panDbgPadrao->Height(), 264);
    EXPECT_EQ(f.cdsProdDesp->RecordCount(), 3);
    EXPECT_EQ(f.cdsTotalMes->RecordCount(), 1);
    EXPECT_EQ(f.cdsDadosFiliOrca->RecordCount(), 1);
    EXPECT_EQ(f.cdsMaiorVersaoCDVERSAOORCA->AsString(), "3");
    // The tree code shows through the product picture; the picture exists.
    EXPECT_EQ(f.cdsProdDespCDARVPROD->EditMask(), services::DBPict(services::ptProduto));
    ASSERT_NE(Cli_Brv10395::DBPictProd, nullptr);
    EXPECT_EQ(Cli_Brv10395::DBPictProd->Mask(), services::DBPict(services::ptProduto));
    // The connection took host and port from WebURL / WebPort.
    EXPECT_EQ(f.netProdTpDesp->Host, services::WebURL());
    EXPECT_EQ(f.netProdTpDesp->Port, server.Port());
    EXPECT_EQ(f.netProdTpDesp->ServerName, "brv10000.rdmCalcOrcaOper");
  });
  ASSERT_TRUE(ran);
  // In embedded mode the seven arguments of the load go by reference, marked &, and the set-up
  // load ends in "GET_CREATE" where later ones send "GET". The latest version query follows with
  // the year by value.
  EXPECT_EQ(Chamadas(),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"GET_CREATE\") "
            "GetMaiorVersao(\"2009\")");
  // Cursor back to default before the screen shows; both progress windows
  // closed; the branch name kept.
  EXPECT_EQ(fe.LogText().substr(0, fe.LogText().find("modal(")),
            "cursor(hourglass)\nprogress(1,\"\")\nprogress(hide)\nprogress(6,\"\")\nprogress(hide)\n"
            "cursor(default)\n");
  EXPECT_EQ(Cli_Brv10395::stNMFILIAL, "Matriz");
  // Both set-up calls share one connection, so the server sees a single login.
  ASSERT_EQ(server.Logins().size(), 1u);
  EXPECT_EQ(server.Logins()[0].server, "brv10000.rdmCalcOrcaOper");
}

TEST_F(SetupTest, StandaloneModeForEveryOtherCaller) {
  // The caller's name is compared exactly: lower case or a trailing space is enough to make it
  // another caller and give standalone mode.
  for (const char* tela : {"", "KTX32000", "brv10000", "BRV10000 "}) {
    SCOPED_TRACE(std::string("caller '") + tela + "'");
    // The screen is opened once for each name, so the calls of the round before must not be
    // counted.
    server.ClearCalls();
    Abrir({.tela = tela}, [&](TfrmProdDesp& f) {
      EXPECT_EQ(f.Width(), 730);
      EXPECT_EQ(f.GetBorderStyle(), ui::bsSingle);
      EXPECT_FALSE(f.Resizable());
      for (ui::Control* c : std::initializer_list<ui::Control*>{f.speAno, f.edtVersao, f.medCdFilial}) {
        EXPECT_TRUE(c->Enabled()) << c->Name();
        EXPECT_EQ(c->GetColor(), ui::clInfoBk) << c->Name();
      }
      // The branch box starts empty in this mode, while year and version are still taken from the
      // entry.
      EXPECT_EQ(f.medCdFilial->Text(), "");
      EXPECT_EQ(f.speAno->Text(), "2009");
      EXPECT_EQ(f.edtVersao->Text(), "3");
      EXPECT_TRUE(f.btnPesqFilial->Visible());
      EXPECT_TRUE(f.btnPesqVersao->Visible());
      EXPECT_EQ(ColumnFields(*f.dbgPadrao), (std::vector<std::string>{"CDARVPROD", "NMPRODUTO"}));
      EXPECT_FALSE(f.grbTotDesp->Visible());
      // The hidden totals box is also reduced to a height of 1, and the grid's panel is 350 high
      // here against 264 in embedded mode.
      EXPECT_EQ(f.grbTotDesp->Height(), 1);
      EXPECT_EQ(f.pgcPadrao->Width(), 700);
      EXPECT_EQ(f.dbgPadrao->Width(), 700);
      EXPECT_EQ(f.scbFolhaDados->Width(), 700);
      EXPECT_EQ(f.panDbgPadrao->Width(), 695);
      EXPECT_EQ(f.panDbgPadrao->Height(), 350);
    });
    // The first load sends the boxes by value (an empty branch) and the
    // caller's sequence number; the next ones an empty sequence number.
    const std::string first = "GetProdDesp(\"2009\",\"3\",\"\",&\"Matriz\",&\"12\",&\"001\",&\"GET_CREATE\")";
    EXPECT_EQ(Chamadas(), first + " GetMaiorVersao(\"2009\")");
  }
}

// The embedded screen sends its parameters whatever the caller, by reference, with sequence number
// "12". The standalone screen sends what the boxes hold now, by value, with an empty sequence
// number.
TEST_F(SetupTest, LaterLoadsInEachModeSendTheirOwnArguments) {
  Abrir({.tela = "BRV10000"}, [&](TfrmProdDesp& f) {
    server.ClearCalls();
    EXPECT_TRUE(UserInput::Click(*f.sbtVerificar));
    EXPECT_EQ(Chamadas(),
              "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"GET\") "
              "GetMaiorVersao(\"2009\")");
  });
  Abrir({.tela = "ORIGEM"}, [&](TfrmProdDesp& f) {
    // The boxes are set directly, without the focus entering the panel, so no exit check adds its
    // calls to the expected list.
    f.speAno->SetText("2010");
    f.edtVersao->SetText("2");
    f.medCdFilial->SetText("0012");
    server.ClearCalls();
    f.sbtVerificarClick(*f.sbtVerificar);
    EXPECT_EQ(Chamadas(),
              "GetProdDesp(\"2010\",\"2\",\"0012\",&\"Matriz\",&\"\",&\"001\",&\"GET\") "
              "GetMaiorVersao(\"2010\")");
  });
}

TEST_F(SetupTest, AServerWriteBackReplacesAScreenParameterAndIsDroppedForACopy) {
  // The answer is built at the time of the call from dados, under the mutex that guards it, and
  // carries new values for two arguments.
  Responder("GetProdDesp", [this](const std::vector<Variant>&) {
    std::lock_guard<std::mutex> lock(mutex);
    Reply r = Reply::Value(
        tests::support::Envelope(0, "",
                                 Variant{Variant(PacoteProdutos(dados.produtos)), Variant(PacoteTotais(dados.totais)),
                                         Variant(PacoteDadosFilial(dados.status))}));
    // Positions count from 0, so 3 is the branch name and 4 the sequence number in the argument
    // list of GetProdDesp.
    r.WithRef(3, "Filial Matriz").WithRef(4, "99");
    return r;
  });
  Abrir({.tela = "ORIGEM"}, [](TfrmProdDesp&) {});
  // The branch name goes by reference in both modes, so the server's value reaches the screen
  // parameter even in standalone mode.
  EXPECT_EQ(Cli_Brv10395::stNMFILIAL, "Filial Matriz");
  EXPECT_EQ(Cli_Brv10395::stNRSEQITEMORCA, "12");  // standalone: argument 5 was a copy
  Abrir({.tela = "BRV10000"}, [](TfrmProdDesp&) {});
  // In embedded mode the sequence number is the parameter itself, so the same answer now replaces
  // "12" with "99".
  EXPECT_EQ(Cli_Brv10395::stNRSEQITEMORCA, "99");
}

TEST_F(SetupTest, GridEditingFollowsTheCallersStatusInEmbeddedMode) {
  struct Case {
    const char* status;
    bool editing;
  };
  // Only the capital letters E and A switch editing off; their lower case forms, an empty status
  // and "D" leave it on.
  for (const Case& c :
       {Case{"E", false}, Case{"A", false}, Case{"e", true}, Case{"a", true}, Case{"", true}, Case{"D", true}}) {
    SCOPED_TRACE(std::string("status '") + c.status + "'");
    Abrir({.status = c.status}, [&](TfrmProdDesp& f) {
      EXPECT_EQ(f.dbgPadrao->Options().Has(ui::dgEditing), c.editing);
      // Typing into a month cell changes it only when editing is on.
      UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "7");
      EXPECT_EQ(f.cdsProdDesp->State() == DataSetState::Edit, c.editing);
      // Where editing is on, the typed 7 leaves the row in edit state; cancelling drops it before
      // the screen closes.
      f.cdsProdDesp->Cancel();
    });
  }
}

TEST_F(SetupTest, AShortPayloadFillsWhatItHoldsAndReportsTheError) {
  Abrir({}, [&](TfrmProdDesp& f) {
    EXPECT_EQ(f.cdsDadosFiliOrcaNMFILIAL->AsString(), "Matriz");
    // The answer is replaced after the screen has opened, so a complete load is already in place.
    // The new payload has two elements, products and totals, where a full one has a third with the
    // branch data.
    Responder("GetProdDesp", [](const std::vector<Variant>&) {
      return Reply::Value(tests::support::Envelope(
          0, "",
          Variant{Variant(PacoteProdutos({{"000009", "2.01.001", "Novo", {}}})),
                  Variant(PacoteTotais(std::array<double, 12>{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}))}));
    });
    server.ClearCalls();
    fe.ClearLog();
    EXPECT_FALSE(UserInput::Click(*f.sbtVerificar));
    EXPECT_EQ(Metodos(), "GetProdDesp");  // neither latest version nor rule after it
    // The list went from three rows to one although the load failed: the elements that are present
    // are taken over before the missing one raises the error.
    EXPECT_EQ(f.cdsProdDesp->RecordCount(), 1);
    EXPECT_EQ(f.cdsTotalMesVRTOTAL[0]->AsFloat(), 5);
    EXPECT_EQ(f.cdsDadosFiliOrcaNMFILIAL->AsString(), "Matriz");  // kept
    // The window opened for the load is closed on the failure path too.
    EXPECT_FALSE(fe.ProgressVisible());
    EXPECT_EQ(fe.LogLines("message(error,").size(), 1u);
  });
}

TEST_F(SetupTest, AFailingSetUpLoadStillOpensTheScreenWithoutTheLaterSteps) {
  // Set before the screen opens, so it is the set-up load itself that is refused.
  server.Answer("GetProdDesp", Reply::Refused(3, "Operador sem acesso à filial 0001"));
  bool opened = false;
  Abrir({}, [&](TfrmProdDesp& f) {
    opened = true;
    EXPECT_FALSE(f.cdsProdDesp->Active());
    EXPECT_FALSE(f.sbtGravar->Enabled());
  });
  // The error is reported but does not leave the entry, and the form is still shown to the user.
  EXPECT_TRUE(opened);
  // The latest version query depends on a successful load and is skipped after a refusal.
  EXPECT_EQ(Metodos(), "GetProdDesp");
  EXPECT_EQ(Log("message("), "message(error,\"Operador sem acesso à filial 0001\")");
  EXPECT_FALSE(fe.ProgressVisible());
}

TEST_F(SetupTest, RefusalEnvelopesReachTheErrorReportAndKeepTheData) {
  for (int status : {1, 2, 3}) {
    SCOPED_TRACE("status " + std::to_string(status));
    Abrir({}, [&](TfrmProdDesp& f) {
      const std::string texto = "Recusado " + std::to_string(status);
      // The refusal is installed once the screen is open, so the three rows of the set-up load are
      // there to be kept.
      server.Answer("GetProdDesp", Reply::Refused(status, texto));
      fe.ClearLog();
      EXPECT_FALSE(UserInput::Click(*f.sbtVerificar));
      EXPECT_EQ(Log("message("), "message(error,\"" + texto + "\")");
      // Only the load's own window appears; the one of the latest version query is never reached.
      EXPECT_EQ(Log("progress("), "progress(1,\"\") | progress(hide)");
      EXPECT_EQ(f.cdsProdDesp->RecordCount(), 3);
    });
    // Brings back the standard answers; without it the next round's set-up load would meet the
    // refusal of this one.
    RespostasPadrao();
  }
}

TEST_F(SetupTest, AFailingLatestVersionQueryIsDroppedAndTheRuleSeesNoLatestVersion) {
  // Three ways to fail: a refusal, a call error, and an accepted answer whose value is a text
  // instead of a packet.
  for (Reply r : {Reply::Refused(1, "Ano sem versão"), Reply::Error(-32603, "falha interna"),
                  Reply::Value(tests::support::Envelope(0, "", Variant("não é pacote")))}) {
    server.Answer("GetMaiorVersao", r);
    fe.ClearLog();
    Abrir({}, [&](TfrmProdDesp& f) {
      // Unlike a failed product load, this failure is not shown to the user.
      EXPECT_EQ(Log("message("), "");
      EXPECT_EQ(f.cdsMaiorVersao->RecordCount(), 0);
      // Without a latest version to compare with, the commands that change data stay disabled,
      // while "mnuVerificar" remains available to load again.
      EXPECT_FALSE(f.mnuAlterar->Enabled());
      EXPECT_FALSE(f.sbtGravar->Enabled());
      EXPECT_TRUE(f.mnuVerificar->Enabled());
    });
    // The second window belongs to the failing query and is hidden all the same.
    EXPECT_EQ(Log("progress("), "progress(1,\"\") | progress(hide) | progress(6,\"\") | progress(hide)");
  }
}

TEST_F(SetupTest, ActivationMovesTheFocusToTheBranchBoxOnlyForKTX32000) {
  Abrir({.tela = "KTX32000"}, [&](TfrmProdDesp& f) {
    EXPECT_EQ(f.ActiveControl(), f.medCdFilial);
    EXPECT_FALSE(f.cdsProdDesp->Active());  // entering the panel closed the list
    // With a valid branch the focus can leave the panel (the list reloads);
    // a message closing over the screen then activates it again.
    UserInput::SetText(*f.medCdFilial, "0001");
    EXPECT_TRUE(UserInput::Focus(*f.dbgPadrao));
    EXPECT_TRUE(f.cdsProdDesp->Active());
    // Closing the message activates the screen again, which sends the focus back to the branch
    // box. That enters the panel, so the list that was just reloaded closes once more.
    EXPECT_TRUE(ui::app().Dispatch([] { ui::app().ShowMessage(ui::mtInformation, "aviso"); }));
    EXPECT_EQ(f.ActiveControl(), f.medCdFilial);
    EXPECT_FALSE(f.cdsProdDesp->Active());
  });
  for (const char* tela : {"BRV10000", ""}) {
    Abrir({.tela = tela}, [&](TfrmProdDesp& f) {
      // Other callers keep the focus in the grid, and since the panel is not entered the list
      // stays open.
      EXPECT_EQ(f.ActiveControl(), f.dbgPadrao);
      EXPECT_TRUE(f.cdsProdDesp->Active());
    });
  }
}

TEST_F(SetupTest, CloseClosesTheListClearsTheFlagAndReleasesTheScreen) {
  bool listClosed = false;
  Abrir({}, [&](TfrmProdDesp& f) {
    EXPECT_TRUE(f.netProdTpDesp->Connected());
    // The handler runs while the screen closes, after the body has returned, so the flag it
    // captures by reference must live outside the body.
    f.cdsProdDesp->OnAfterClose = [&](platform::data::ClientDataSet&) { listClosed = true; };
  });
  EXPECT_TRUE(listClosed);
  // The flag and the instance pointer are both reset, so code that tests either one does not take
  // the closed screen for an open one.
  EXPECT_FALSE(Cli_Brv10395::boIdCriado);
  // The closed screen is released; the exported instance no longer points
  // at it.
  EXPECT_EQ(Cli_Brv10395::frmProdDesp, nullptr);
  EXPECT_TRUE(ui::app().Forms().empty());
}

TEST_F(SetupTest, TwoCallsWithACloseInBetweenBuildTwoScreens) {
  Abrir({.ano = "2009", .versao = "3", .nome = "Material de limpeza"},
        [&](TfrmProdDesp& f) { EXPECT_EQ(f.speAno->Text(), "2009"); });
  // The second opening must show its own arguments; values left from the first screen would appear
  // here as 2009 and 3.
  Abrir({.ano = "2010", .versao = "1", .nome = "Combustível"}, [&](TfrmProdDesp& f) {
    EXPECT_EQ(f.speAno->Text(), "2010");
    EXPECT_EQ(f.edtVersao->Text(), "1");
    EXPECT_EQ(f.edtNmDespesa->Text(), "Combustível");
  });
  EXPECT_EQ(Metodos(), "GetProdDesp GetMaiorVersao GetProdDesp GetMaiorVersao");
  EXPECT_EQ(server.ConnectionCount(), 2);  // each screen connects anew
}

TEST_F(SetupTest, IniProcPassesItsEightElementsAsStrings) {
  fe.OnModalNext([](ui::Form& form) {
    // The cast to a reference throws std::bad_cast if another form is shown, so no null check is
    // needed.
    auto& f = dynamic_cast<TfrmProdDesp&>(form);
    EXPECT_EQ(f.speAno->Text(), "2009");
    EXPECT_EQ(f.edtVersao->Text(), "3");
    EXPECT_EQ(f.medCdFilial->Text(), "0001");
    EXPECT_FALSE(f.speAno->Enabled());  // embedded
  });
  // Year and version are given as integers on purpose: they must arrive as the strings "2009" and
  // "3", both in the parameters and in the call.
  Cli_Brv10395::IniProc(Variant{2009, 3, "0001", "Material de limpeza", "12", "001", "D", "BRV10000"});
  EXPECT_EQ(Cli_Brv10395::stNRANOORCAOP, "2009");
  EXPECT_EQ(Cli_Brv10395::stCDVERSORCAOP, "3");
  EXPECT_EQ(Cli_Brv10395::stNMFILIAL, "Matriz");  // neither entry changes it
  EXPECT_EQ(Chamadas("GetProdDesp"),
            "GetProdDesp(&\"2009\",&\"3\",&\"0001\",&\"Matriz\",&\"12\",&\"001\",&\"GET_CREATE\")");
}

TEST_F(SetupTest, IniProcWithSevenElementsFailsBeforeAssigningAnything) {
  // This marker shows that the element count is checked before the first parameter is assigned: it
  // must survive both failing calls.
  Cli_Brv10395::stNRANOORCAOP = "antes";
  EXPECT_THROW(Cli_Brv10395::IniProc(Variant{"2009", "3", "0001", "Material", "12", "001", "D"}),
               platform::data::VariantError);
  // A single string instead of an array fails with the same error type as a list that is too
  // short.
  EXPECT_THROW(Cli_Brv10395::IniProc(Variant("2009")), platform::data::VariantError);
  EXPECT_EQ(Cli_Brv10395::stNRANOORCAOP, "antes");
  EXPECT_FALSE(Cli_Brv10395::boIdCriado);
  EXPECT_EQ(Cli_Brv10395::frmProdDesp, nullptr);
  EXPECT_TRUE(ui::app().Forms().empty());
  EXPECT_EQ(Metodos(), "");
}

TEST_F(SetupTest, UnitFinalizationEmptiesTheScreenParameters) {
  // Opening the screen fills the parameters first, so that finding them empty after Finalize means
  // something.
  Abrir({}, [](TfrmProdDesp&) {});
  Finalize();
  for (const std::string* s :
       {&Cli_Brv10395::stNRANOORCAOP, &Cli_Brv10395::stCDVERSORCAOP, &Cli_Brv10395::stCDFILIAL,
        &Cli_Brv10395::stNMFILIAL, &Cli_Brv10395::stNMDESPPREV, &Cli_Brv10395::stNRSEQITEMORCA,
        &Cli_Brv10395::stCDDESPPREV, &Cli_Brv10395::stIDITEMORCAMENTO, &Cli_Brv10395::stIDTELAORIG})
    EXPECT_EQ(*s, "");
  // TearDown calls Finalize again, so the package is initialised once more to keep the two calls
  // paired.
  Initialize();
  EXPECT_FALSE(Cli_Brv10395::boIdCriado);
}

TEST_F(SetupTest, TheTableFormOfTheEntryTakesExactlyEightStrings) {
  const std::string seven[7] = {"2009", "3", "0001", "x", "1", "001", "D"};
  // This form reports a wrong count as std::invalid_argument, where IniProc throws VariantError,
  // and no form is created.
  EXPECT_THROW(Cli_Brv10395::criaProdDespArgs(seven, 7), std::invalid_argument);
  EXPECT_TRUE(ui::app().Forms().empty());
}

}  // namespace
}  // namespace screentest
