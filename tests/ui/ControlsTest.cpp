// Control properties: kinds and colour names, observers, radio groups, page
// visibility, aligned strips.

#include "platform/ui/Button.h"
#include "platform/ui/ControlObserver.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/FlatButton.h"
#include "platform/ui/Form.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RadioButton.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/SpinEdit.h"
#include "platform/ui/TabSheet.h"
#include "platform/ui/UserInput.h"
#include "UiFixture.h"

using namespace platform::ui;

namespace {

// Sets up controls on a new form for each test, changes them through their setters or through
// UserInput, and reads back their state, layout or events. Create takes the parent and the name,
// and the parent decides the radio group, the page and the area a control is aligned in. Events
// are gathered in a Trace as words parted by spaces; Take returns the text and empties it, so each
// check sees only what happened since the last one.
class Controls : public uitest::UiFixture {
 protected:
  // The override hides the base version from the test runner, so the base set-up has to be called
  // by hand, before app() is used.
  void SetUp() override {
    UiFixture::SetUp();
    f = app().CreateForm<Form>("frmTest");
  }
  // Made by the application, which also frees forms through FreeForm; the fixture only borrows the
  // pointer.
  Form* f = nullptr;
};

TEST_F(Controls, KindsAsTheSnapshotNamesThem) {
  // Created ahead of the list because the tab sheet in it needs this control as its parent.
  auto* pc = f->Create<PageControl>(f, "pgc");
  std::vector<std::pair<Control*, const char*>> kinds = {
      {f, "TForm"},
      {f->Create<Panel>(f, "p"), "TPanel"},
      {f->Create<GroupBox>(f, "g"), "TGroupBox"},
      {f->Create<ScrollBox>(f, "s"), "TScrollBox"},
      {pc, "TPageControl"},
      {f->Create<TabSheet>(pc, "t"), "TTabSheet"},
      {f->Create<Label>(f, "l"), "TLabel"},
      {f->Create<Edit>(f, "e"), "TEdit"},
      {f->Create<MaskEdit>(f, "m"), "TMaskEdit"},
      {f->Create<SpinEdit>(f, "sp"), "TSpinEdit"},
      {f->Create<RadioButton>(f, "r"), "TRadioButton"},
      {f->Create<Button>(f, "b"), "TButton"},
      {f->Create<FlatButton>(f, "fb"), "TButtonFlat"},
      {f->Create<MenuItem>(f, "mi"), "TMenuItem"},
      {f->Create<DataGrid>(f, "dg"), "TDBGrid"},
  };
  for (auto& [c, kind] : kinds) EXPECT_EQ(c->Kind(), kind);
  // Index 9 is the TSpinEdit entry, counting the form as 0; an entry added before it shifts the
  // index.
  EXPECT_EQ(f->FindControl("sp"), kinds[9].first);
  // Fifteen entries give 14 controls. The tab sheet is counted although its parent is the page
  // control, so the list goes deeper than the form's direct children.
  EXPECT_EQ(f->Controls().size(), kinds.size() - 1);  // the form is not among its controls
  EXPECT_STREQ(ColorName(clInfoBk), "clInfoBk");
  EXPECT_STREQ(ColorName(clInactiveBorder), "clInactiveBorder");
  EXPECT_STREQ(ColorName(clBtnFace), "clBtnFace");
  EXPECT_STREQ(ColorName(clWindow), "clWindow");
  EXPECT_EQ(f->Find<Edit>("e")->GetColor(), clWindow);
}

// Writes each call as "name.property", so a single text comparison checks which calls came, in
// what order and how often.
struct Recorder : ControlObserver {
  uitest::Trace trace;
  void PropertyChanged(Control& c, Property p) override { trace.Add(c.Name() + "." + PropertyName(p)); }
  void ChildrenChanged(Control& c) override { trace.Add(c.Name() + ".children"); }
};

TEST_F(Controls, ObserversHearRealChangesOnly) {
  Recorder onForm, onEdit;
  // An observer added here hears the changes of the controls on the form too, which is why both
  // recorders must end with the same text.
  f->AddFormObserver(&onForm);
  auto* e = f->Create<Edit>(f, "edtNmDespesa");
  EXPECT_EQ(onForm.trace.Take(), "frmTest.children");  // creation set-up is silent
  e->AddObserver(&onEdit);
  e->SetEnabled(false);
  // Sets the value it already has, so "enabled" may appear only once in the expected text.
  e->SetEnabled(false);
  e->SetColor(clInactiveBorder);
  e->SetText("Material");
  e->SetWidth(244);
  // The text set from outside puts the caret at its end: a change of its own.
  const char* expected =
      "edtNmDespesa.enabled edtNmDespesa.color edtNmDespesa.text edtNmDespesa.selection edtNmDespesa.bounds";
  EXPECT_EQ(onEdit.trace.Take(), expected);
  EXPECT_EQ(onForm.trace.Take(), expected);
  // The recorders are locals and the form outlives this test body, so both are taken off before
  // they go out of scope.
  f->RemoveFormObserver(&onForm);
  e->RemoveObserver(&onEdit);
}

TEST_F(Controls, ObserversHearDestructionWhileTheControlIsWhole) {
  struct Kinds : ControlObserver {
    std::string seen;
    // The kind is asked for inside the call, which shows what the control still answers at that
    // moment.
    void ControlDestroying(Control& c) override { seen += c.Kind() + " "; }
  } onForm, onEdit;
  auto* g = app().CreateForm<Form>("frmGone");
  auto* e = g->Create<Edit>(g, "e");
  g->Create<Label>(g, "l");
  g->AddFormObserver(&onForm);
  e->AddObserver(&onEdit);
  // The observers may stay attached here, since the form is gone before they are. The form's
  // observer hears its two controls in the order of their creation, and no TForm entry for the
  // form itself.
  app().FreeForm(g);
  EXPECT_EQ(onForm.seen, "TEdit TLabel ");
  EXPECT_EQ(onEdit.seen, "TEdit ");
  EXPECT_EQ(app().FindForm("frmGone"), nullptr);
}

TEST_F(Controls, RadioButtonsGroupByParent) {
  // Both boxes are on the same form, so only the parent can keep the two pairs of buttons apart.
  auto* grbAcao = f->Create<GroupBox>(f, "grbAcao");
  auto* grbDest = f->Create<GroupBox>(f, "grbDest");
  auto* rbtReplicar = f->Create<RadioButton>(grbAcao, "rbtReplicar");
  auto* rbtApagar = f->Create<RadioButton>(grbAcao, "rbtApagar");
  auto* rbtTodas = f->Create<RadioButton>(grbDest, "rbtTodas");
  auto* rbtLista = f->Create<RadioButton>(grbDest, "rbtLista");
  uitest::Trace clicks;
  // The handlers are set before SetChecked is called; otherwise the empty trace below would prove
  // nothing.
  for (RadioButton* r : {rbtReplicar, rbtApagar, rbtTodas, rbtLista})
    r->OnClick = [&clicks](Control& s) { clicks.Add(s.Name()); };
  rbtReplicar->SetChecked(true);  // programmatic: no click event
  rbtTodas->SetChecked(true);
  EXPECT_EQ(clicks.Take(), "");
  f->Show();

  EXPECT_TRUE(UserInput::Click(*rbtApagar));
  EXPECT_TRUE(rbtApagar->Checked());
  EXPECT_FALSE(rbtReplicar->Checked());
  EXPECT_TRUE(rbtTodas->Checked());  // the other group is untouched
  UserInput::Click(*rbtApagar);      // already checked: no event
  UserInput::Click(*rbtLista);
  EXPECT_EQ(clicks.Take(), "rbtApagar rbtLista");
  EXPECT_FALSE(rbtTodas->Checked());
}

TEST_F(Controls, OnlyTheActivePageIsVisible) {
  auto* pgc = f->Create<PageControl>(f, "pgcPadrao");
  auto* tab1 = f->Create<TabSheet>(pgc, "tabDados");
  auto* tab2 = f->Create<TabSheet>(pgc, "tabOutros");
  auto* e1 = f->Create<Edit>(tab1, "e1");
  auto* e2 = f->Create<Edit>(tab2, "e2");
  f->Show();
  // No page was chosen, so the first sheet created is the active one.
  EXPECT_EQ(pgc->ActivePage(), tab1);
  EXPECT_TRUE(e1->EffectivelyVisible());
  EXPECT_FALSE(e2->EffectivelyVisible());
  // Focus on a hidden page is refused with a false result, not with an exception.
  EXPECT_FALSE(e2->SetFocus());
  pgc->SetActivePage(tab2);
  EXPECT_TRUE(e2->SetFocus());
  EXPECT_FALSE(e1->CanFocus());
}

TEST_F(Controls, AlignedStripsShareTheClientArea) {
  // Without a border the client area is the full 940x514, which the expected rectangles count on.
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 940, 514);
  auto* panTpDespesa = f->Create<Panel>(f, "panTpDespesa");
  auto* panFiltro = f->Create<Panel>(f, "panFiltro");
  auto* panBottom = f->Create<Panel>(f, "panBottom");
  auto* panGrid = f->Create<Panel>(f, "panGrid");
  // Alignment keeps a strip's height and replaces its width of 10. The tops only differ to set the
  // order: the strip placed at 40 moves up to 32, right below the first.
  panTpDespesa->SetBounds(0, 0, 10, 32);
  panFiltro->SetBounds(0, 40, 10, 34);
  panBottom->SetHeight(63);
  panTpDespesa->SetAlign(alTop);
  panFiltro->SetAlign(alTop);
  panBottom->SetAlign(alBottom);
  panGrid->SetAlign(alClient);
  auto rect = [](Control* c) {
    return std::to_string(c->Left()) + "," + std::to_string(c->Top()) + "," + std::to_string(c->Width()) + "x" +
           std::to_string(c->Height());
  };
  // The top strips take 32 + 34 = 66 and the bottom one starts at 514 - 63 = 451, which leaves 451
  // - 66 = 385 for the client panel.
  EXPECT_EQ(rect(panTpDespesa), "0,0,940x32");
  EXPECT_EQ(rect(panFiltro), "0,32,940x34");
  EXPECT_EQ(rect(panBottom), "0,451,940x63");
  EXPECT_EQ(rect(panGrid), "0,66,940x385");
  panFiltro->SetVisible(false);  // a hidden strip takes no room
  // The 34 of the hidden strip go to the client panel: 385 + 34 = 419, starting at 32.
  EXPECT_EQ(rect(panGrid), "0,32,940x419");
  // A new form width lays the strips out again without any further call.
  f->SetWidth(730);
  EXPECT_EQ(rect(panTpDespesa), "0,0,730x32");
}

TEST_F(Controls, AGroupBoxKeepsItsCaptionClearOfAlignedChildren) {
  auto* grb = f->Create<GroupBox>(f, "grbTotDesp");
  grb->SetBounds(0, 332, 804, 63);
  auto* scb = f->Create<ScrollBox>(grb, "scbTotDesp");
  scb->SetAlign(alClient);
  // The box keeps 2 at the left, right and bottom and 15 at the top: 804 - 4 = 800 wide and 63 -
  // 17 = 46 high.
  EXPECT_EQ(std::to_string(scb->Left()) + "," + std::to_string(scb->Top()) + "," + std::to_string(scb->Width()) +
                "x" + std::to_string(scb->Height()),
            "2,15,800x46");
}

TEST_F(Controls, FormClientSizeFollowsTheBorder) {
  f->SetClientWidth(415);
  f->SetClientHeight(161);
  EXPECT_EQ(f->ClientWidth(), 415);
  EXPECT_EQ(f->ClientHeight(), 161);
  EXPECT_TRUE(f->Resizable());
  // Taken while the form still has its resizable border, to show that a change of border leaves
  // the outer width alone.
  int w = f->Width();
  f->SetBorderStyle(bsSingle);
  EXPECT_FALSE(f->Resizable());
  EXPECT_EQ(f->Width(), w);  // outer size kept, client area grows
  // Only a lower bound, as the gain depends on how wide the two borders are.
  EXPECT_GT(f->ClientWidth(), 415);
  EXPECT_STREQ(BorderStyleName(f->GetBorderStyle()), "single");
}

}  // namespace
