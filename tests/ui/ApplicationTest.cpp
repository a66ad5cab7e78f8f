// The dispatcher, message dialogs, modal forms and their loops, activation,
// form creation and release.

#include <stdexcept>

#include "platform/ui/Abort.h"
#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/UiError.h"
#include "platform/ui/UserInput.h"
#include "UiFixture.h"

using namespace platform::ui;

namespace {

using Dispatcher = uitest::UiFixture;

// Dispatch returns true when the action runs to its end and false when an exception cuts it short.
// Either way the exception stays inside Dispatch; the kinds differ only in whether a message
// reaches the front end.
TEST_F(Dispatcher, SilentAbortShowsNothingOtherErrorsAreReported) {
  int after = 0;
  EXPECT_TRUE(app().Dispatch([&] { ++after; }));
  EXPECT_FALSE(app().Dispatch([&] {
    SilentAbort();
    ++after;
  }));
  EXPECT_TRUE(fe.log().empty());
  EXPECT_FALSE(app().Dispatch([&] {
    throw std::runtime_error("Filial não encontrada");
    ++after;
  }));
  // Only the first action got as far as its increment; both throwing actions left before theirs.
  EXPECT_EQ(after, 1);
  EXPECT_EQ(fe.LogText(), "message(error,\"Filial não encontrada\")");
  // Nested: the inner dispatcher handles its own failure, the outer goes on.
  EXPECT_TRUE(app().Dispatch([&] {
    app().Dispatch([] { throw std::runtime_error("inner"); });
    ++after;
  }));
  EXPECT_EQ(after, 2);
}

TEST_F(Dispatcher, MessageDialogCaptionsButtonsAndAnswers) {
  struct Case {
    MsgDlgType type;
    const char* caption;
    const char* name;
  };
  const Case cases[] = {{mtConfirmation, "Confirmação", "confirmation"},
                        {mtError, "Erro", "error"},
                        {mtWarning, "Aviso", "warning"},
                        {mtInformation, "Informação", "information"}};
  for (const Case& c : cases) {
    fe.AnswerNext(mrNo);
    EXPECT_EQ(app().MessageDlg("Texto", c.type, {mbYes, mbNo}), mrNo);
    ASSERT_FALSE(fe.Dialogs().empty());
    EXPECT_EQ(fe.Dialogs().back().caption, c.caption);
    EXPECT_EQ(fe.log().back(), std::string("dialog(") + c.name + ",\"Texto\")");
  }
  EXPECT_EQ(app().MessageDlg("Confirma exclusão?", mtConfirmation, {mbCancel, mbOK, mbNo, mbYes}), mrYes);
  const auto& buttons = fe.Dialogs().back().buttons;
  std::string captions;
  for (MsgDlgBtn b : buttons) captions += std::string(MsgDlgBtnCaption(b)) + ";";
  EXPECT_EQ(captions, "Sim;Não;OK;Cancelar;");  // display order whatever the set's order
  EXPECT_EQ(MsgDlgBtnFromName("cancel"), mbCancel);
  EXPECT_EQ(MsgDlgBtnFromName("Maybe"), std::nullopt);
  // Enter presses the first button unless the request names another it offers.
  MessageDialogRequest r = fe.Dialogs().back();
  EXPECT_EQ(r.DefaultButton(), mbYes);
  r.defaultButton = mbNo;
  EXPECT_EQ(r.DefaultButton(), mbNo);
  r.buttons = {mbOK};
  EXPECT_EQ(r.DefaultButton(), mbOK);
}

TEST_F(Dispatcher, MessageBoxAnswersAsIds) {
  // With MB_ICONERROR alone the box has just an OK button, so IDOK comes back without a queued
  // answer. The 16 at the end of the logged line is the numeric value of that flag.
  EXPECT_EQ(app().MessageBox("A filial de origem selecionada não possui dados para serem replicados",
                             "Dados não Encontrados", MB_ICONERROR),
            IDOK);
  EXPECT_EQ(fe.log().back(),
            "messagebox(\"Dados não Encontrados\",\"A filial de origem selecionada não possui dados "
            "para serem replicados\",16)");
  // The script speaks in modal results, the caller receives Windows ids: mrNo becomes IDNO.
  fe.AnswerNext(mrNo);
  EXPECT_EQ(app().MessageBox("?", "c", MB_YESNO | MB_ICONQUESTION), IDNO);
}

TEST_F(Dispatcher, PickListsReturnOnlyRowsThatExist) {
  PickListRequest r;
  r.title = "Filial|Não há filial cadastrada.";
  r.rows = {{"0001", "Matriz"}, {"0002", "Filial 2"}};
  // Three scripted picks are used up in order by the three PickList calls below: row 1 exists, row
  // 7 is past the two rows, and the last is a cancel. The caller sees the same nullopt for the
  // last two.
  fe.PickNext(1);
  fe.PickNext(7);
  fe.CancelNextPick();
  EXPECT_EQ(app().PickList(r), std::optional<std::size_t>(1));
  EXPECT_EQ(app().PickList(r), std::nullopt);  // a row that is not there
  EXPECT_EQ(app().PickList(r), std::nullopt);
  // From {1, 0, 1, 9} the repeated 1 and the missing row 9 are dropped and the rest is put in
  // ascending order, which leaves {0, 1}.
  fe.MultiPickNext(std::vector<std::size_t>{1, 0, 1, 9});
  EXPECT_EQ(app().MultiPickList(r), (std::optional<std::vector<std::size_t>>{{0, 1}}));
  EXPECT_EQ(fe.log().front(), "picklist(\"Filial|Não há filial cadastrada.\",2)");
}

// A dialog with an edit, OK and Cancel buttons and a close rule.
class Dialog : public Form {
 public:
  explicit Dialog(std::string name, uitest::Trace& trace) : Form(std::move(name)) {
    edt = Create<Edit>(this, "edtValor");
    ok = Create<Button>(this, "btnOk");
    ok->SetModalResult(mrOk);
    cancel = Create<Button>(this, "btnCancel");
    // Cancel asks for the close directly, while OK only carries a modal result. Both ways lead
    // through OnClose, so the close rule below applies to each.
    cancel->OnClick = [this](Control&) { Close(); };
    OnShow = [&trace, this](Control&) { trace.Add("show:" + Name()); };
    OnActivate = [&trace, this](Control&) { trace.Add("activate:" + Name()); };
    OnDeactivate = [&trace, this](Control&) { trace.Add("deactivate:" + Name()); };
    // The flags are read at every attempt to close, so a test can change them while the form is
    // open. freeOnClose is looked at last and wins if both are set.
    OnClose = [&trace, this](Form&, CloseAction& action) {
      trace.Add("close:" + Name());
      if (refuseClose) action = caNone;
      if (freeOnClose) action = caFree;
    };
  }
  Edit* edt;
  Button *ok, *cancel;
  bool refuseClose = false;
  bool freeOnClose = false;
};

class Modal : public uitest::UiFixture {
 protected:
  uitest::Trace trace;
};

TEST_F(Modal, ButtonResultEndsTheLoopThroughOnClose) {
  auto* d = app().CreateForm<Dialog>("frmDialog", trace);
  // The script plays the user of the next modal loop. It is queued before ShowModal, which blocks
  // until the loop ends, and runs once the form has been shown and activated.
  fe.OnModalNext([&](Form& f) {
    EXPECT_EQ(app().ActiveForm(), &f);
    UserInput::Type(*d->edt, "42");
    UserInput::Click(*d->ok);
  });
  EXPECT_EQ(d->ShowModal(), mrOk);
  EXPECT_EQ(trace.Take(), "show:frmDialog activate:frmDialog close:frmDialog");
  EXPECT_EQ(d->edt->Text(), "42");
  EXPECT_FALSE(d->Showing());
  EXPECT_EQ(app().ActiveForm(), nullptr);
  EXPECT_EQ(fe.LogText(), "modal(frmDialog,shown)\nmodal(frmDialog,closed)");
}

TEST_F(Modal, CloseRefusedWithCaNoneKeepsTheFormOpen) {
  auto* d = app().CreateForm<Dialog>("frmDialog", trace);
  d->refuseClose = true;
  fe.OnModalNext([&](Form&) {
    UserInput::Click(*d->cancel);
    EXPECT_TRUE(d->Showing());
    EXPECT_FALSE(d->ModalEnded());
    UserInput::Click(*d->ok);  // the result is dropped again by caNone
    EXPECT_FALSE(d->ModalEnded());
    EXPECT_EQ(d->GetModalResult(), mrNone);
    d->refuseClose = false;
    UserInput::CloseForm(*d);
  });
  EXPECT_EQ(d->ShowModal(), mrCancel);
  EXPECT_EQ(trace.Take(), "show:frmDialog activate:frmDialog close:frmDialog close:frmDialog close:frmDialog");
}

TEST_F(Modal, NestedModalFormsAndMessagesReactivateTheOwner) {
  auto* screen = app().CreateForm<Dialog>("frmScreen", trace);
  auto* dialog = app().CreateForm<Dialog>("frmReplica", trace);
  EXPECT_EQ(app().MainForm(), screen);
  screen->ok->SetModalResult(mrNone);
  screen->ok->OnClick = [&](Control&) {
    dialog->ShowModal();
    app().MessageDlg("Confirma?", mtConfirmation, {mbYes, mbNo});
  };
  fe.OnModalNext([&](Form&) { UserInput::Click(*screen->ok); });    // the screen's user
  fe.OnModalNext([&](Form&) {                                       // the dialog's user
    EXPECT_THROW(UserInput::Click(*screen->cancel), InputRefused);  // not the active form
    UserInput::Click(*dialog->cancel);
  });
  screen->ShowModal();
  EXPECT_EQ(trace.Take(),
            "show:frmScreen activate:frmScreen "
            "deactivate:frmScreen show:frmReplica activate:frmReplica close:frmReplica activate:frmScreen "
            "deactivate:frmScreen activate:frmScreen "
            "close:frmScreen");
  EXPECT_EQ(fe.LogText(),
            "modal(frmScreen,shown)\nmodal(frmReplica,shown)\nmodal(frmReplica,closed)\n"
            "dialog(confirmation,\"Confirma?\")\nmodal(frmScreen,closed)");
}

TEST_F(Modal, FormCanOptOutOfActivationAfterMessages) {
  auto* d = app().CreateForm<Dialog>("frmReplica", trace);
  d->SetActivateAfterMessages(false);
  fe.OnModalNext([&](Form&) {
    // Clears the show and activate entries from opening, so the empty trace below means that the
    // message caused neither a deactivate nor an activate.
    trace.Take();
    app().ShowMessage(mtError, "Filial não encontrada");
    EXPECT_EQ(trace.Take(), "");
  });
  d->ShowModal();
}

TEST_F(Modal, MessageShownByOnActivateDoesNotActivateAgain) {
  auto* d = app().CreateForm<Dialog>("frmScreen", trace);
  int activations = 0;
  // Replaces the handler that Dialog installed. If closing the error message activated the form
  // again, this would throw again and bring up another message, without end; one activation and
  // one message prove that it stops.
  d->OnActivate = [&](Control&) {
    ++activations;
    throw std::runtime_error("falhou");  // reported by a message over the same form
  };
  d->ShowModal();
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(fe.LogLines("message(").size(), 1u);
}

TEST_F(Modal, ShowingAVisibleFormOrWithoutFrontEndIsRefused) {
  auto* d = app().CreateForm<Dialog>("frmDialog", trace);
  // The second ShowModal is refused from inside the form's own loop, and the first one must still
  // finish normally.
  fe.OnModalNext([&](Form&) { EXPECT_THROW(d->ShowModal(), UiError); });
  d->ShowModal();
  EXPECT_FALSE(d->Showing());
  // A refused ShowModal has to leave no trace: the form is neither showing nor active afterwards.
  app().SetFrontEnd(nullptr);
  EXPECT_THROW(d->ShowModal(), UiError);
  EXPECT_FALSE(d->Showing());
  EXPECT_EQ(app().ActiveForm(), nullptr);
}

TEST_F(Modal, FailingOnCreateIsReportedAndTheFormStillCompletes) {
  struct Broken : Form {
    bool stepTwo = false;
    Broken() : Form("frmBroken") {
      // The exception leaves before stepTwo is set, so the flag shows that the handler was cut
      // short while CreateForm still returned a registered form.
      OnCreate = [this](Control&) {
        throw std::runtime_error("Servidor indisponível");
        stepTwo = true;
      };
    }
  };
  auto* b = app().CreateForm<Broken>();
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->stepTwo);
  EXPECT_EQ(app().FindForm("frmBroken"), b);
  EXPECT_EQ(fe.LogText(), "message(error,\"Servidor indisponível\")");
}

TEST_F(Modal, FreedOnCloseIsDestroyedAfterTheOutermostAction) {
  auto* owner = app().CreateForm<Dialog>("frmScreen", trace);
  auto* d = app().CreateForm<Dialog>("frmReplica", trace);
  d->freeOnClose = true;
  owner->ok->SetModalResult(mrNone);
  // The dialog closes with caFree while this click is still running, so d has to stay valid until
  // the handler returns. The form is gone by the time the outer Click comes back.
  owner->ok->OnClick = [&](Control&) {
    d->ShowModal();
    EXPECT_NE(app().FindForm("frmReplica"), nullptr);  // still alive inside the action
  };
  fe.OnModalNext([&](Form&) {
    UserInput::Click(*owner->ok);
    EXPECT_EQ(app().FindForm("frmReplica"), nullptr);
  });
  fe.OnModalNext([&](Form&) { UserInput::Click(*d->cancel); });
  owner->ShowModal();
}

TEST_F(Modal, EndOfInputAbandonsTheLoopEvenWhenCloseIsRefused) {
  auto* d = app().CreateForm<Dialog>("frmDialog", trace);
  // The refusal is never lifted here, so the loop can end only by being abandoned; otherwise
  // ShowModal would not return.
  d->refuseClose = true;
  EXPECT_EQ(d->ShowModal(), mrCancel);  // no script: the front end closes, then abandons
  EXPECT_FALSE(d->Showing());
}

TEST_F(Modal, CursorAndProgressReachTheFrontEnd) {
  app().SetCursor(Cursor::Hourglass);
  app().ShowProgress(1, "");
  app().HideProgress();
  app().SetCursor(Cursor::Default);
  EXPECT_EQ(fe.LogText(), "cursor(hourglass)\nprogress(1,\"\")\nprogress(hide)\ncursor(default)");
  EXPECT_FALSE(fe.ProgressVisible());
}

}  // namespace
