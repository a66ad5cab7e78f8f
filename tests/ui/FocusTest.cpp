// Focus moves: enter/exit order across nested containers, handlers that move
// the focus or throw, tab order, controls that never take the focus.

#include <stdexcept>

#include "platform/ui/Abort.h"
#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/FlatButton.h"
#include "platform/ui/Form.h"
#include "platform/ui/Panel.h"
#include "platform/ui/UiError.h"
#include "platform/ui/UserInput.h"
#include "UiFixture.h"

using namespace platform::ui;

namespace {

// form
//   panOuter (tab 0)
//     panInner (tab 0): edtA (0), edtA2 (1)
//     panOther (tab 1): edtB
//   edtC (tab 1)
class FocusForm : public Form {
 public:
  // No SetTabOrder is called, so the tab numbers in the sketch above come from the order of
  // creation within each parent. Swapping two Create calls changes what the tab order tests
  // expect. The handlers hold the trace by reference, so it has to outlive any event the form can
  // still fire.
  explicit FocusForm(uitest::Trace& trace) : Form("frmFocus") {
    panOuter = Create<Panel>(this, "panOuter");
    panInner = Create<Panel>(panOuter, "panInner");
    edtA = Create<Edit>(panInner, "edtA");
    edtA2 = Create<Edit>(panInner, "edtA2");
    panOther = Create<Panel>(panOuter, "panOther");
    edtB = Create<Edit>(panOther, "edtB");
    edtC = Create<Edit>(this, "edtC");
    // Controls() reaches the nested controls too, since the tests expect events of panInner and
    // edtA. A control created after this loop, such as a button added by a test, has no trace
    // handler.
    for (Control* c : Controls()) {
      c->OnEnter = [&trace](Control& s) { trace.Add("enter:" + s.Name()); };
      c->OnExit = [&trace](Control& s) { trace.Add("exit:" + s.Name()); };
    }
  }
  Panel *panOuter, *panInner, *panOther;
  Edit *edtA, *edtA2, *edtB, *edtC;
};

class Focus : public uitest::UiFixture {
 protected:
  // The base goes first because app() is used here. The final Take() drops whatever showing the
  // form recorded. No control holds the focus after Show(), as a first move in the tests fires
  // enters without any exit.
  void SetUp() override {
    UiFixture::SetUp();
    f = app().CreateForm<FocusForm>(trace);
    f->Show();
    trace.Take();
  }
  // Chains an extra action after the trace handler of an event.
  static void Also(Control::NotifyEvent& ev, std::function<void(Control&)> extra) {
    // The old handler is copied before ev is overwritten. Capturing ev by reference instead would
    // make the new handler call itself without end.
    auto first = ev;
    ev = [first, extra](Control& s) {
      // The trace entry is written before the extra action, so an exit that throws or moves the
      // focus is still recorded. An empty event would throw here, so Also() suits only controls
      // that already have a handler.
      first(s);
      extra(s);
    };
  }
  uitest::Trace trace;
  FocusForm* f = nullptr;
};

TEST_F(Focus, EnterAndExitOrderAcrossNestedPanels) {
  EXPECT_TRUE(f->SetFocus(f->edtA));
  EXPECT_EQ(trace.Take(), "enter:panOuter enter:panInner enter:edtA");
  EXPECT_TRUE(f->SetFocus(f->edtA2));
  EXPECT_EQ(trace.Take(), "exit:edtA enter:edtA2");
  // panOuter holds both edtA2 and edtB, so it fires neither exit nor enter. Exits run from the
  // inside out up to the shared container, then enters run from the outside in.
  EXPECT_TRUE(f->SetFocus(f->edtB));
  EXPECT_EQ(trace.Take(), "exit:edtA2 exit:panInner enter:panOther enter:edtB");
  EXPECT_TRUE(f->SetFocus(f->edtC));
  EXPECT_EQ(trace.Take(), "exit:edtB exit:panOther exit:panOuter enter:edtC");
  EXPECT_EQ(f->ActiveControl(), f->edtC);
  EXPECT_TRUE(f->SetFocus(f->edtC));
  EXPECT_EQ(trace.Take(), "");  // already there: nothing fires
}

TEST_F(Focus, ExitHandlerThatRefocusesItselfAbandonsTheMove) {
  f->SetFocus(f->edtA);
  trace.Take();
  Also(f->edtA->OnExit, [this](Control& s) {
    // While the exit runs, edtA is still the active control, so this call fires nothing itself but
    // cancels the move under way. The check on the text lets the same handler pass once "ok" is
    // set.
    if (f->edtA->Text().empty()) s.SetFocus();
  });
  EXPECT_FALSE(f->SetFocus(f->edtB));
  EXPECT_EQ(trace.Take(), "exit:edtA");  // no panel exit, no enters, no second exit
  EXPECT_EQ(f->ActiveControl(), f->edtA);

  f->edtA->SetText("ok");
  EXPECT_TRUE(f->SetFocus(f->edtB));
  EXPECT_EQ(trace.Take(), "exit:edtA exit:panInner enter:panOther enter:edtB");
}

TEST_F(Focus, ContainerExitThatMovesTheFocusBackInsideEndsThere) {
  // As a filter panel does when a check fails: the focus goes to the box at
  // fault, inside the panel that is being left.
  f->SetFocus(f->edtA);
  trace.Take();
  Also(f->panInner->OnExit, [this](Control&) { f->edtA2->SetFocus(); });
  // The result tells whether the focus ended on the requested control, so a move redirected to
  // edtA2 gives false.
  EXPECT_FALSE(f->SetFocus(f->edtC));
  // There is no enter:panInner although its exit has fired: edtA, the control still active at that
  // point, lies in the same panel as edtA2.
  EXPECT_EQ(trace.Take(), "exit:edtA exit:panInner enter:edtA2");
  EXPECT_EQ(f->ActiveControl(), f->edtA2);
  // Leaving again repeats the whole sequence from the new place.
  EXPECT_FALSE(f->SetFocus(f->edtB));
  EXPECT_EQ(trace.Take(), "exit:edtA2 exit:panInner enter:edtA2");
}

TEST_F(Focus, EnterHandlerThatMovesTheFocusWins) {
  Also(f->panOther->OnEnter, [this](Control&) { f->edtC->SetFocus(); });
  f->SetFocus(f->edtA);
  trace.Take();
  EXPECT_FALSE(f->SetFocus(f->edtB));
  // The inner move leaves panOther and panOuter, which were already entered. edtB appears nowhere
  // because its own enter had not been reached.
  EXPECT_EQ(trace.Take(), "exit:edtA exit:panInner enter:panOther exit:panOther exit:panOuter enter:edtC");
  EXPECT_EQ(f->ActiveControl(), f->edtC);
}

TEST_F(Focus, ThrowingExitIsReportedAndTheFocusStays) {
  f->SetFocus(f->edtA);
  trace.Take();
  bool fail = true;
  Also(f->panInner->OnExit, [&fail](Control&) {
    if (fail) throw std::runtime_error("Versão não cadastrada.");
  });
  // UserInput::Focus turns the handler's exception into an error message and a false result.
  EXPECT_FALSE(UserInput::Focus(*f->edtB));
  EXPECT_EQ(trace.Take(), "exit:edtA exit:panInner");
  // Exits that ran before the throw are not undone by enters; edtA simply remains active, and that
  // is why the next attempt fires exit:edtA again.
  EXPECT_EQ(f->ActiveControl(), f->edtA);
  EXPECT_EQ(fe.LogLines("message("), std::vector<std::string>{"message(error,\"Versão não cadastrada.\")"});

  // The next move fires the same exits again and, now passing, completes.
  fail = false;
  EXPECT_TRUE(UserInput::Focus(*f->edtB));
  EXPECT_EQ(trace.Take(), "exit:edtA exit:panInner enter:panOther enter:edtB");
}

TEST_F(Focus, SilentAbortInExitShowsNothing) {
  f->SetFocus(f->edtA);
  Also(f->edtA->OnExit, [](Control&) { SilentAbort(); });
  // The move is refused as with any exception, but SilentAbort leaves no message in the log.
  EXPECT_FALSE(UserInput::Focus(*f->edtC));
  EXPECT_EQ(f->ActiveControl(), f->edtA);
  EXPECT_TRUE(fe.LogLines("message(").empty());
}

TEST_F(Focus, ThrowingEnterLeavesTheFocusOnTheTarget) {
  Also(f->edtB->OnEnter, [](Control&) { throw std::runtime_error("falhou"); });
  f->SetFocus(f->edtA);
  EXPECT_FALSE(UserInput::Focus(*f->edtB));
  // The active control has already changed when enter handlers run, so a throw there reports the
  // error without moving back, unlike a throw in an exit.
  EXPECT_EQ(f->ActiveControl(), f->edtB);
  EXPECT_EQ(fe.LogLines("message("), std::vector<std::string>{"message(error,\"falhou\")"});
}

TEST_F(Focus, ControlsThatCannotTakeTheFocus) {
  auto* flat = f->Create<FlatButton>(f, "sbtGravar");
  f->SetFocus(f->edtA);
  trace.Take();
  struct Case {
    const char* what;
    std::function<void()> prepare;
    Control* target;
  };
  std::vector<Case> cases = {
      {"disabled edit", [this] { f->edtB->SetEnabled(false); }, f->edtB},
      {"edit in hidden panel", [this] { f->panOther->SetVisible(false); }, f->edtB},
      {"edit in disabled panel", [this] { f->panOther->SetEnabled(false); }, f->edtB},
      {"flat button", [] {}, flat},
  };
  // Each prepare() leaves its change behind, so the three states are restored first; otherwise a
  // later case could pass because of an earlier one.
  for (auto& c : cases) {
    f->edtB->SetEnabled(true);
    f->panOther->SetVisible(true);
    f->panOther->SetEnabled(true);
    c.prepare();
    EXPECT_FALSE(f->SetFocus(c.target)) << c.what;
    // The target is judged before any exit fires, so a refused move disturbs nothing.
    EXPECT_EQ(trace.Take(), "") << c.what;
    EXPECT_EQ(f->ActiveControl(), f->edtA) << c.what;
  }
  f->panOther->SetEnabled(false);
  // The same target that makes SetFocus return false makes simulated input throw.
  EXPECT_THROW(UserInput::Focus(*f->edtB), InputRefused);
}

TEST_F(Focus, ClickOnFlatButtonKeepsFocusClickOnButtonTakesIt) {
  auto* flat = f->Create<FlatButton>(f, "sbtGravar");
  auto* btn = f->Create<Button>(f, "btnOk");
  int flatClicks = 0, btnClicks = 0;
  flat->OnClick = [&](Control&) { ++flatClicks; };
  btn->OnClick = [&](Control&) { ++btnClicks; };
  f->SetFocus(f->edtA);
  trace.Take();

  EXPECT_TRUE(UserInput::Click(*flat));
  EXPECT_EQ(flatClicks, 1);
  EXPECT_EQ(f->ActiveControl(), f->edtA);
  EXPECT_EQ(trace.Take(), "");

  // A button takes the focus first; when an exit refuses, there is no click.
  Also(f->edtA->OnExit, [](Control&) { SilentAbort(); });
  EXPECT_FALSE(UserInput::Click(*btn));
  EXPECT_EQ(btnClicks, 0);
  // This removes the trace handler along with the abort, so edtA leaves no more entries.
  f->edtA->OnExit = nullptr;
  EXPECT_TRUE(UserInput::Click(*btn));
  EXPECT_EQ(btnClicks, 1);
  EXPECT_EQ(f->ActiveControl(), btn);

  flat->SetEnabled(false);
  EXPECT_THROW(UserInput::Click(*flat), InputRefused);
  EXPECT_EQ(flatClicks, 1);
}

TEST_F(Focus, TabFollowsContainersByTheirOwnTabOrderDepthFirst) {
  auto names = [this] {
    std::string s;
    for (Control* c : f->TabOrderList()) s += (s.empty() ? "" : " ") + c->Name();
    return s;
  };
  EXPECT_EQ(names(), "edtA edtA2 edtB edtC");
  f->panOther->SetTabOrder(0);  // panOther before panInner
  f->edtC->SetTabOrder(0);      // edtC before panOuter
  // Moving a control to 0 pushes its siblings back: edtC now precedes panOuter, and inside that
  // panOther (0) precedes panInner (1), giving edtB before edtA and edtA2.
  EXPECT_EQ(names(), "edtC edtB edtA edtA2");
  EXPECT_EQ(f->panInner->TabOrder(), 1);
  f->edtA->SetTabStop(false);
  f->edtB->SetEnabled(false);
  EXPECT_EQ(names(), "edtC edtA2");

  f->SetFocus(f->edtA2);
  EXPECT_TRUE(UserInput::Key(*f->edtA2, KeyStroke::Of(Key::Tab)));
  EXPECT_EQ(f->ActiveControl(), f->edtC);  // wraps around
  EXPECT_TRUE(UserInput::Key(*f->edtC, KeyStroke::Of(Key::Tab, {.shift = true})));
  EXPECT_EQ(f->ActiveControl(), f->edtA2);
  EXPECT_EQ(f->edtA2->Text(), "");  // Tab types nothing
}

TEST_F(Focus, FocusOnAContainerGoesToItsFirstControlInTabOrder) {
  f->edtA->SetTabOrder(1);
  // Redirection from a container to a control inside it counts as success, so the result is true
  // though panOuter is not the active control.
  EXPECT_TRUE(f->SetFocus(f->panOuter));
  EXPECT_EQ(f->ActiveControl(), f->edtA2);
  EXPECT_EQ(trace.Take(), "enter:panOuter enter:panInner enter:edtA2");
  EXPECT_TRUE(f->SetFocus(nullptr));  // no focus at all: every exit fires
  EXPECT_EQ(trace.Take(), "exit:edtA2 exit:panInner exit:panOuter");
  EXPECT_EQ(f->ActiveControl(), nullptr);
}

TEST_F(Focus, FocusBeforeShowIsAppliedWithEnterEventsWhenShown) {
  auto* g = app().CreateForm<FocusForm>(trace);
  // Before the form is shown the choice is only remembered; Show() then fires the enters from the
  // outside in.
  g->SetActiveControl(g->edtB);
  EXPECT_EQ(trace.Take(), "");
  g->Show();
  EXPECT_EQ(trace.Take(), "enter:panOuter enter:panOther enter:edtB");
}

}  // namespace
