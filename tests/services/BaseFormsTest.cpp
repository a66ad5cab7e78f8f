// The house base forms: handlers bound by name and replaced by a derived
// form, the grid form's commands and state rule, the dialog's Cancel.

#include "HouseFixture.h"
#include "platform/ui/UserInput.h"
#include "services/TfrmPadraoGrid.h"
#include "services/TfrmRotiGeral.h"

using namespace services;
using platform::data::ClientDataSet;
using platform::data::DataSetState;
using platform::ui::app;
using platform::ui::Control;

namespace {

// A screen as the package writes one: replaces some base handlers by name
// and calls the base first.
class TfrmTeste : public TfrmPadraoGrid {
 public:
  // The base constructor has already run here, so dtsPadrao exists and can take the dataset. The
  // three names registered are ones the base form uses too; registering a name again moves the
  // events bound to it over to the new handler, so no event has to be assigned here.
  TfrmTeste() : TfrmPadraoGrid("frmTeste", "TfrmTeste") {
    cdsTeste = CreateDataSet("cdsTeste");
    dtsPadrao->SetDataSet(cdsTeste);
    RegisterHandler("FormCreate", &TfrmTeste::FormCreate);
    RegisterHandler("sbtVerificarClick", &TfrmTeste::sbtVerificarClick);
    RegisterHandler("dtsPadraoStateChange", &TfrmTeste::dtsPadraoStateChange);
  }
  // The base handler runs first so that the trace shows the button as the base left it: a new form
  // reads "create(alterar on) ".
  void FormCreate(Control& sender) {
    TfrmPadraoGrid::FormCreate(sender);
    trace += "create(" + std::string(sbtAlterar->Enabled() ? "alterar on" : "alterar off") + ") ";
  }
  // Unlike the other two handlers this one does not call the base, so a click leaves just this
  // entry. The sender's name is kept because the button and the menu item share the handler.
  void sbtVerificarClick(Control& sender) { trace += "verificar:" + sender.Name() + " "; }
  // The base call applies the rule that enables and disables the commands; without it the buttons
  // would not follow the dataset's state. One "state " is added for each notification.
  void dtsPadraoStateChange(platform::data::DataSource& sender) {
    TfrmPadraoGrid::dtsPadraoStateChange(sender);
    trace += "state ";
  }

  // Has no initial value of its own; the constructor sets it before dtsPadrao uses it.
  ClientDataSet* cdsTeste;
  // Handlers append one entry each, ending in a blank, so a comparison checks both the calls and
  // their order.
  std::string trace;
};

class GridForm : public housetest::HouseFixture {
 protected:
  // The trace is cleared last, because creating the form has already written its "create(...)"
  // entry. Tests start with an empty trace and two branches, the cursor on 0001.
  void SetUp() override {
    HouseFixture::SetUp();
    form = app().CreateForm<TfrmTeste>();
    housetest::FillBranches(*form->cdsTeste, {{"0001", "Matriz"}, {"0002", "Centro"}});
    form->trace.clear();
  }
  // Runs the click inside the application's dispatch and passes on what Dispatch returns.
  bool Click(Control& c) {
    return app().Dispatch([&] { c.Click(); });
  }
  // Created through the application and not deleted here. Once the form has been closed and freed
  // the pointer must not be used.
  TfrmTeste* form = nullptr;
};

TEST_F(GridForm, DerivedHandlersTakeThePlaceOfTheBaseOnesByName) {
  // A second form is needed because SetUp has already cleared the creation entry of the fixture's
  // own.
  TfrmTeste* fresh = app().CreateForm<TfrmTeste>();
  EXPECT_EQ(fresh->trace, "create(alterar on) ") << "derived FormCreate ran after the base one";
  fresh->trace.clear();
  EXPECT_TRUE(Click(*fresh->sbtVerificar));
  EXPECT_TRUE(Click(*fresh->mnuVerificar));
  EXPECT_EQ(fresh->trace, "verificar:sbtVerificar verificar:mnuVerificar ");
  // The lookup goes by the address of the event. The name stays the one the base bound, although
  // the function behind it is now the derived one.
  EXPECT_EQ(fresh->BoundHandlerName(&fresh->mnuVerificar->OnClick), "sbtVerificarClick");
  EXPECT_EQ(fresh->BoundHandlerName(&fresh->OnClose), "FormClose");
}

TEST_F(GridForm, StateRuleEnablesConfirmAndCancelOnlyWhileEditing) {
  ClientDataSet& ds = *form->cdsTeste;
  // One digit per control in the order of the list: Incluir, Excluir, Confirmar, Confirmar,
  // Cancelar, Ordenar. Editing gives "001110" and browsing "110001", each the reverse of the
  // other.
  auto enabled = [&] {
    std::string s;
    for (Control* c : {static_cast<Control*>(form->mnuIncluir), static_cast<Control*>(form->sbtExcluir),
                       static_cast<Control*>(form->mnuConfirmar), static_cast<Control*>(form->sbtConfirmar),
                       static_cast<Control*>(form->sbtCancelar), static_cast<Control*>(form->sbtOrdenar)})
      s += c->Enabled() ? '1' : '0';
    return s;
  };
  EXPECT_TRUE(Click(*form->sbtAlterar));
  EXPECT_EQ(ds.State(), DataSetState::Edit);
  EXPECT_EQ(enabled(), "001110");
  // The changed value is read again after Confirmar, which shows that the command posts the edit
  // and does not merely leave the edit state.
  ds.FieldByName("NMFILIAL").SetAsString("Matriz Nova");
  EXPECT_TRUE(Click(*form->mnuConfirmar));
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_EQ(ds.FieldByName("NMFILIAL").AsString(), "Matriz Nova");
  EXPECT_EQ(enabled(), "110001");
  EXPECT_TRUE(Click(*form->sbtIncluir));
  EXPECT_EQ(ds.State(), DataSetState::Insert);
  EXPECT_TRUE(Click(*form->sbtCancelar));
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  // Cancelling drops the record being inserted, so the count is still that of the two branches.
  EXPECT_EQ(ds.RecordCount(), 2);
  // Browse to Edit, back to Browse, to Insert and back to Browse make four changes; writing the
  // field value adds none.
  EXPECT_EQ(form->trace, "state state state state ") << "the derived state handler heard each change";
  EXPECT_FALSE(form->sbtImprimir->Enabled());
}

TEST_F(GridForm, ExcluirAsksTheCatalogueTextAndDeletesOnYesOnly) {
  ClientDataSet& ds = *form->cdsTeste;
  // The answer is queued before the click, since the question is asked and answered while the
  // click is still running.
  fe.AnswerNext(platform::ui::mrNo);
  EXPECT_TRUE(Click(*form->sbtExcluir));
  EXPECT_EQ(ds.RecordCount(), 2);
  fe.AnswerNext(platform::ui::mrYes);
  EXPECT_TRUE(Click(*form->mnuExcluir));
  EXPECT_EQ(ds.RecordCount(), 1);
  // The first record was the current one, so 0002 is what remains and becomes current.
  EXPECT_EQ(ds.FieldByName("CDFILIAL").AsString(), "0002");
  EXPECT_EQ(fe.LogText(), "dialog(confirmation,\"Confirma exclusão?\")\ndialog(confirmation,\"Confirma exclusão?\")");
  const auto& buttons = fe.Dialogs().back().buttons;
  EXPECT_EQ(buttons, (std::vector<platform::ui::MsgDlgBtn>{platform::ui::mbYes, platform::ui::mbNo}));
  // An empty list: no question, nothing deleted.
  ds.EmptyDataSet();
  // The two earlier questions are still in the log and would hide whether the empty list asks one.
  fe.ClearLog();
  EXPECT_TRUE(Click(*form->sbtExcluir));
  EXPECT_TRUE(fe.log().empty());
}

TEST_F(GridForm, CtrlDeleteInTheGridFollowsTheDeleteCommand) {
  ClientDataSet& ds = *form->cdsTeste;
  // With the grid's own confirmation off, the key deletes without a dialog and no answer has to be
  // queued.
  form->dbgPadrao->SetOptions(form->dbgPadrao->Options().Without(platform::ui::dgConfirmDelete));
  const auto ctrlDelete = platform::ui::KeyStroke::Of(platform::ui::Key::Delete, {false, true, false});
  // Disabling the button alone is enough to stop the key; the menu item is left as it was.
  form->sbtExcluir->SetEnabled(false);
  EXPECT_TRUE(app().Dispatch([&] { form->dbgPadrao->HandleKey(ctrlDelete); }));
  EXPECT_EQ(ds.RecordCount(), 2) << "refused while the delete command is disabled";
  form->sbtExcluir->SetEnabled(true);
  EXPECT_TRUE(app().Dispatch([&] { form->dbgPadrao->HandleKey(ctrlDelete); }));
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(GridForm, FecharClosesAndTheClosedFormIsFreed) {
  // The callback runs inside the modal loop, so it must be set before ShowModal, which returns
  // only after the form closes.
  fe.OnModalNext([&](platform::ui::Form&) { EXPECT_TRUE(platform::ui::UserInput::Click(*form->sbtFechar)); });
  EXPECT_TRUE(app().Dispatch([&] { form->ShowModal(); }));
  // The form is looked up by name because the fixture's pointer no longer leads to a live object.
  EXPECT_EQ(app().FindForm("frmTeste"), nullptr);
}

TEST_F(GridForm, ComponentsByNameAndHandlerErrors) {
  EXPECT_EQ(form->FindComponent<TMessages>("msgPadrao"), form->msgPadrao);
  EXPECT_EQ(form->msgPadrao->Msg("Excl"), "Confirma exclusão?");
  EXPECT_EQ(form->FindComponent<platform::data::DataSource>("dtsPadrao"), form->dtsPadrao);
  EXPECT_EQ(form->FindComponent<platform::ui::DataGrid>("dbgPadrao"), form->dbgPadrao);
  EXPECT_EQ(form->FindComponent<ClientDataSet>("cdsTeste"), form->cdsTeste);
  EXPECT_EQ(form->FindComponent<platform::ui::Panel>("dbgPadrao"), nullptr) << "wrong type";
  EXPECT_EQ(form->FindComponent<TMessages>("msgOutro"), nullptr);
  // Two different refusals: a name that was never registered, and a registered handler whose
  // parameters do not match those of the event.
  EXPECT_THROW(form->BindEvent(form->sbtAjuda->OnClick, "semHandler"), HandlerError);
  EXPECT_THROW(form->BindEvent(form->dbgPadrao->OnKeyPress, "sbtAjudaClick"), HandlerError);
  // A re-registered handler that no longer fits a bound event is refused.
  EXPECT_THROW(form->RegisterHandler("sbtAjudaClick", [](Control&, bool&) {}), HandlerError);
}

// The dialog base.
class TdlgTeste : public TfrmRotiGeral {
 public:
  TdlgTeste() : TfrmRotiGeral("dlgTeste", "TdlgTeste") {
    RegisterHandler("sbtCancelClick", &TdlgTeste::sbtCancelClick);
  }
  // The base handler ends the dialog; the count then shows that the derived handler was the one
  // called, and once only.
  void sbtCancelClick(Control& sender) {
    TfrmRotiGeral::sbtCancelClick(sender);
    ++cancels;
  }
  int cancels = 0;
};

using DialogForm = housetest::HouseFixture;

TEST_F(DialogForm, CancelEndsTheModalLoopAndKeepsTheDialog) {
  auto* dlg = app().CreateForm<TdlgTeste>();
  bool afterClick = false;
  fe.OnModalNext([&](platform::ui::Form&) {
    EXPECT_TRUE(platform::ui::UserInput::Click(*dlg->sbtCancel));
    // Reached only if the click returns normally: Cancel marks the loop as finished and does not
    // cut off the code that is running in it.
    afterClick = true;
  });
  EXPECT_EQ(dlg->ShowModal(), platform::ui::mrCancel);
  EXPECT_TRUE(afterClick);
  EXPECT_EQ(dlg->cancels, 1);
  EXPECT_EQ(fe.LogText(), "modal(dlgTeste,shown)\nmodal(dlgTeste,closed)");
  // Comes before the lookup so that a dialog released by Cancel would be gone by then.
  app().CollectReleased();
  EXPECT_EQ(app().FindForm("dlgTeste"), dlg) << "a dialog is hidden, not freed";
  EXPECT_FALSE(dlg->sbtConfirma->TakesFocus());
  EXPECT_EQ(dlg->GetBorderStyle(), platform::ui::bsDialog);
}

}  // namespace
