#include "platform/ui/Form.h"

#include <algorithm>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Button.h"
#include "platform/ui/ControlObserver.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/KeyStroke.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/UiError.h"
#include "platform/ui/ScopedFlag.h"

namespace platform::ui {

namespace {

int FrameSide(BorderStyle b) {
  switch (b) {
    case bsSizeable: return 8;
    case bsSingle:
    case bsDialog: return 3;
    case bsNone: return 0;
  }
  return 0;
}

int CaptionHeight(BorderStyle b) { return b == bsNone ? 0 : 23; }

}  // namespace

Form::Form(std::string name) : Control(this, nullptr, std::move(name)) {
  adopted_ = true;
  SetVisible(false);
  // The base version is named so that the style is stored without the Realign of the form's own
  // override.
  Control::SetBorderStyle(bsSizeable);
  SetBounds(0, 0, 640, 480);
}

Form::~Form() {
  destroying_ = true;
  NotifyDestroying();
  // Controls go first, while the data sources and datasets they may refer to still exist, then the
  // sources before the datasets. Plain member destruction would run the other way round, as
  // ownedDataSets_ is declared last.
  DestroyControls();
  ownedSources_.clear();
  ownedDataSets_.clear();
}

void Form::Adopt(std::unique_ptr<Control> control) {
  Control* c = control.get();
  owned_.push_back(std::move(control));
  controlList_.push_back(c);
  Control* parent = c->parent_;
  // The parent given at construction is handed to Attach only once the control is in both lists
  // and marked adopted, so whatever Attach triggers finds it registered.
  c->parent_ = nullptr;
  c->adopted_ = true;
  c->Attach(parent);
}

void Form::DestroyControls() {
  if (owned_.empty()) return;
  bool wasDestroying = destroying_;
  destroying_ = true;
  focus_ = nullptr;
  walk_ = nullptr;
  // A loop of its own, so that observers hear of each control while all of them still exist.
  for (Control* c : controlList_) c->NotifyDestroying();
  // The links are cut before the first deletion, so no control is left pointing at one already
  // gone.
  for (Control* c : controlList_) {
    c->adopted_ = false;
    c->parent_ = nullptr;
    c->children_.clear();
  }
  children_.clear();
  controlList_.clear();
  // Reverse creation order: later controls often refer to earlier ones.
  while (!owned_.empty()) owned_.pop_back();
  destroying_ = wasDestroying;
  // The destructor has set destroying_ beforehand, so a dying form reports no change of children.
  if (!wasDestroying) NotifyChildren();
}

// Names must match exactly, case included; among equal names the control created first wins.
Control* Form::FindControl(const std::string& name) const {
  if (name == Name()) return const_cast<Form*>(this);
  for (Control* c : controlList_)
    if (c->Name() == name) return c;
  return nullptr;
}

std::vector<DataGrid*> Form::Grids() const {
  std::vector<DataGrid*> out;
  for (Control* c : controlList_)
    if (auto* g = dynamic_cast<DataGrid*>(c)) out.push_back(g);
  return out;
}

std::vector<MenuItem*> Form::MenuItems() const {
  std::vector<MenuItem*> out;
  for (Control* c : Children())
    if (auto* m = dynamic_cast<MenuItem*>(c)) out.push_back(m);
  return out;
}

// Null is ignored, and a dataset registered twice is listed once.
void Form::RegisterDataSet(platform::data::ClientDataSet* dataSet) {
  if (dataSet && std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
    dataSets_.push_back(dataSet);
}

void Form::RegisterDataSource(platform::data::DataSource* dataSource) {
  if (dataSource && std::find(dataSources_.begin(), dataSources_.end(), dataSource) == dataSources_.end())
    dataSources_.push_back(dataSource);
}

platform::data::ClientDataSet* Form::CreateDataSet(const std::string& name) {
  ownedDataSets_.push_back(std::make_unique<platform::data::ClientDataSet>(name));
  RegisterDataSet(ownedDataSets_.back().get());
  return ownedDataSets_.back().get();
}

platform::data::DataSource* Form::CreateDataSource(const std::string& name, platform::data::ClientDataSet* dataSet) {
  ownedSources_.push_back(std::make_unique<platform::data::DataSource>(name));
  auto* ds = ownedSources_.back().get();
  if (dataSet) ds->SetDataSet(dataSet);
  RegisterDataSource(ds);
  return ds;
}

platform::data::ClientDataSet* Form::FindDataSet(const std::string& name) const {
  for (auto* d : dataSets_)
    if (d->Name() == name) return d;
  return nullptr;
}

int Form::ClientWidth() const { return std::max(0, Width() - 2 * FrameSide(GetBorderStyle())); }

// A sizeable form of 640 by 480 has a client area 640 - 16 = 624 wide and 480 - 16 - 23 = 441
// high. A form smaller than its frame reports 0.
int Form::ClientHeight() const {
  BorderStyle b = GetBorderStyle();
  return std::max(0, Height() - 2 * FrameSide(b) - CaptionHeight(b));
}

// Uses the border style in force at the call, so the style has to be set first: a client width of
// 300 gives an outer width of 316 when sizeable, 306 when single.
void Form::SetClientWidth(int w) { SetWidth(w + 2 * FrameSide(GetBorderStyle())); }

void Form::SetClientHeight(int h) {
  BorderStyle b = GetBorderStyle();
  SetHeight(h + 2 * FrameSide(b) + CaptionHeight(b));
}

void Form::SetBorderStyle(BorderStyle style) {
  if (style == GetBorderStyle()) return;
  Control::SetBorderStyle(style);
  Realign();
}

// --- Observers -------------------------------------------------------------

void Form::AddFormObserver(ControlObserver* observer) {
  if (std::find(formObservers_.begin(), formObservers_.end(), observer) == formObservers_.end())
    formObservers_.push_back(observer);
}

void Form::RemoveFormObserver(ControlObserver* observer) {
  formObservers_.erase(std::remove(formObservers_.begin(), formObservers_.end(), observer), formObservers_.end());
}

void Form::NotifyForm(Control& c, Property p) {
  // The loop runs over a copy, so observers can be added or removed during the calls. One removed
  // meanwhile is still called this time and has to live until then.
  auto observers = formObservers_;
  for (ControlObserver* o : observers) o->PropertyChanged(c, p);
}

void Form::NotifyFormChildren(Control& c) {
  auto observers = formObservers_;
  for (ControlObserver* o : observers) o->ChildrenChanged(c);
}

void Form::NotifyFormDestroying(Control& c) {
  auto observers = formObservers_;
  for (ControlObserver* o : observers) o->ControlDestroying(c);
}

// --- Focus -----------------------------------------------------------------

void Form::CollectTabOrder(const Control* container, std::vector<Control*>& out) {
  std::vector<Control*> kids;
  for (Control* c : container->Children())
    if (c->InTabOrder()) kids.push_back(c);
  std::stable_sort(kids.begin(), kids.end(), [](Control* a, Control* b) { return a->tabOrder_ < b->tabOrder_; });
  for (Control* c : kids) {
    if (!c->Visible() || !c->Enabled()) continue;
    if (c->IsContainer()) {
      if (c->EffectivelyVisible()) CollectTabOrder(c, out);
      continue;
    }
    if (c->TabStop() && c->CanFocus()) out.push_back(c);
  }
}

std::vector<Control*> Form::TabOrderList() const {
  std::vector<Control*> out;
  CollectTabOrder(this, out);
  return out;
}

Control* Form::FirstFocusable(const Control* container) {
  std::vector<Control*> list;
  CollectTabOrder(container, list);
  return list.empty() ? nullptr : list.front();
}

bool Form::SelectNext(Control* from, TabDirection direction) {
  const bool forward = direction == TabDirection::Forward;
  auto list = TabOrderList();
  if (list.empty()) return false;
  auto it = std::find(list.begin(), list.end(), from);
  Control* next;
  // Covers a null from as well as a control that is not, or no longer, a tab stop.
  if (it == list.end()) {
    next = forward ? list.front() : list.back();
  } else {
    auto i = static_cast<std::size_t>(it - list.begin());
    std::size_t n = list.size();
    // Adding n first keeps the unsigned index from wrapping below zero: with 3 stops, going back
    // from 0 gives (0 + 3 - 1) % 3 = 2.
    next = list[forward ? (i + 1) % n : (i + n - 1) % n];
  }
  // from is the sole tab stop, so its exit and enter events do not fire.
  if (next == from) return true;
  return SetFocus(next);
}

void Form::SetActiveControl(Control* c) {
  if (Showing()) {
    SetFocus(c);
    return;
  }
  if (c && c->OwnerForm() != this)
    throw UiError("ActiveControl: '" + c->Name() + "' is not on form '" + Name() + "'");
  focus_ = c;
  walk_ = c;
}

bool Form::SetFocus(Control* target) {
  if (target == this) return false;
  if (target && target->OwnerForm() != this)
    throw UiError("SetFocus: '" + target->Name() + "' is not on form '" + Name() + "'");
  if (target && target->IsContainer()) {
    target = FirstFocusable(target);
    if (!target) return false;
  }
  if (target && !target->CanFocus()) return false;
  if (!Showing()) {
    focus_ = target;
    walk_ = target;
    return true;
  }
  return MoveFocus(target);
}

bool Form::MoveFocus(Control* target) {
  // Each call takes a new number, even one with nothing to do. An outer move compares it after
  // every handler and stops once a newer move has run.
  const unsigned epoch = ++focusEpoch_;
  // An exit handler of A that calls SetFocus(A) ends up here: the focus has not left A yet, and
  // the new number stops the outer move.
  if (target == walk_ && focus_ == walk_) return true;
  Control* origin = focus_;
  Control* at = walk_;
  bool entering = false;
  try {
    // Exit part: the control, then each container that does not hold the
    // target, innermost first.
    while (at && at != this && !at->Contains(target)) {
      Control* c = at;
      if (std::find(exiting_.begin(), exiting_.end(), c) == exiting_.end()) {
        exiting_.push_back(c);
        // Takes c off exiting_ whether DoExit returns or throws; a leftover entry would suppress
        // its exit in later moves.
        struct Pop {
          std::vector<Control*>& v;
          Control* c;
          ~Pop() {
            auto it = std::find(v.begin(), v.end(), c);
            if (it != v.end()) v.erase(it);
          }
        } pop{exiting_, c};
        // Has to stand on c while the handler runs, because a move started there begins its own
        // exit part from walk_.
        walk_ = c;
        c->DoExit();
        // A newer move ran inside the handler and owns the pointers now. This one touches nothing
        // more and reports whether the focus ended on its target anyway.
        if (focusEpoch_ != epoch) return focus_ == target && walk_ == target;
      }
      at = c->Parent();
      walk_ = at;
    }
    if (!target) {
      focus_ = nullptr;
      walk_ = nullptr;
      Notify(Property::Focus);
      return true;
    }
    // Enter part: each container that holds the target but not the origin,
    // outermost first, then the target.
    entering = true;
    // The exit part stopped at the nearest container that also holds the target; without an
    // earlier focus, the form is the base. Moving from A in panel P to B in group G, itself in P,
    // leaves at on P and makes the path G, B.
    Control* base = at ? at : this;
    std::vector<Control*> path;
    for (Control* p = target; p && p != base && p != this; p = p->Parent()) path.push_back(p);
    std::reverse(path.begin(), path.end());
    for (Control* c : path) {
      walk_ = c;
      // While the containers' enter handlers run, focus_ still names the origin; it changes just
      // before the target's own handler.
      if (c == target) {
        focus_ = target;
        Notify(Property::Focus);
      }
      c->DoEnter();
      if (focusEpoch_ != epoch) return focus_ == target && walk_ == target;
    }
    focus_ = target;
    walk_ = target;
    return true;
  } catch (...) {
    if (focusEpoch_ == epoch) {
      if (entering) {
        // If the target's own enter handler threw, observers have heard of the new focus already.
        // They are notified here only when a container's handler threw first.
        bool changed = focus_ != target;
        focus_ = target;
        walk_ = target;
        if (changed) Notify(Property::Focus);
      } else {
        focus_ = origin;
        walk_ = origin;
      }
    }
    throw;
  }
}

// --- Showing and closing ---------------------------------------------------

void Form::Activate() {
  if (activating_) return;
  activating_ = true;
  app().Dispatch([this] {
    if (OnActivate) OnActivate(*this);
  });
  activating_ = false;
}

void Form::Deactivate() {
  app().Dispatch([this] {
    if (OnDeactivate) OnDeactivate(*this);
  });
}

void Form::ShowCommon(Modality modality) {
  const bool modal = modality == Modality::Modal;
  if (Showing())
    throw UiError(modal ? "Cannot make a visible window modal" : "Form '" + Name() + "' is shown already");
  modal_ = modal;
  modalResult_ = mrNone;
  loopEnded_ = false;
  Control* wanted = focus_;
  focus_ = nullptr;
  walk_ = nullptr;
  SetVisible(true);
  app().PushShown(this);
  if (app().HasFrontEnd()) app().GetFrontEnd().FormShown(*this);
  app().Dispatch([this] {
    if (OnShow) OnShow(*this);
  });
  if (wanted && wanted->CanFocus() && !focus_) app().Dispatch([this, wanted] { MoveFocus(wanted); });
  Activate();
}

void Form::HideCommon() {
  if (!Showing()) return;
  SetVisible(false);
  // This also ends a running loop, since ModalEnded returns true once modal_ is off. Hide called
  // by a handler thus closes a modal form without OnCloseQuery or OnClose.
  modal_ = false;
  if (app().HasFrontEnd()) app().GetFrontEnd().FormClosed(*this);
  app().Dispatch([this] {
    if (OnHide) OnHide(*this);
  });
  app().RemoveShown(this);
}

ModalResult Form::ShowModal() {
  FrontEnd& frontEnd = app().GetFrontEnd();  // no front end: refused before anything shows
  ShowCommon(Modality::Modal);
  ++showDepth_;
  try {
    frontEnd.RunModal(*this);
  } catch (...) {
    --showDepth_;
    // An exception left the loop: the form is hidden without asking the close handlers, and the
    // exception goes on to the caller.
    loopEnded_ = true;
    HideCommon();
    throw;
  }
  --showDepth_;
  // The front end returned before the form was closed, so the close is forced.
  if (!loopEnded_) AbandonModal();
  // Read before hiding, so a result set by an OnHide handler comes too late to count.
  ModalResult result = modalResult_;
  HideCommon();
  return result;
}

void Form::SetModalResult(ModalResult result) {
  if (result == modalResult_) return;
  modalResult_ = result;
  Notify(Property::ModalResult);
}

bool Form::RunClose(CloseMode mode) {
  // Force still runs both handlers but overrides a false canClose and caNone; caFree is honoured
  // in either mode.
  const bool force = mode == CloseMode::Force;
  // A close requested from within a close handler is refused, so the handlers do not nest.
  if (closing_) return false;
  ScopedFlag guard(closing_);
  bool canClose = true;
  app().Dispatch([&] {
    if (OnCloseQuery) OnCloseQuery(*this, canClose);
  });
  if (!canClose && !force) return false;
  CloseAction action = caHide;
  app().Dispatch([&] {
    if (OnClose) OnClose(*this, action);
  });
  if (action == caNone && !force) return false;
  // Callers go on using the form afterwards, for loopEnded_ or HideCommon, so the release must
  // leave the object alive until then.
  if (action == caFree) app().ReleaseForm(this);
  return true;
}

bool Form::ModalEnded() {
  if (loopEnded_ || !modal_) return true;
  if (modalResult_ == mrNone) return false;
  if (!RunClose(CloseMode::AskHandlers)) {
    // A refused result has to be cleared, or the handlers would be asked again after every input.
    SetModalResult(mrNone);
    return false;
  }
  loopEnded_ = true;
  return true;
}

void Form::AbandonModal() {
  if (loopEnded_ || !modal_) return;
  // A result that is already waiting is kept.
  if (modalResult_ == mrNone) SetModalResult(mrCancel);
  RunClose(CloseMode::Force);
  loopEnded_ = true;
}

void Form::Close() {
  // The handlers run at once, and loopEnded_ makes the next ModalEnded return true without asking
  // them again. Hiding is left to ShowModal.
  if (modal_) {
    if (loopEnded_) return;
    if (RunClose(CloseMode::AskHandlers)) {
      if (modalResult_ == mrNone) SetModalResult(mrCancel);
      loopEnded_ = true;
    }
    return;
  }
  if (RunClose(CloseMode::AskHandlers)) HideCommon();
}

void Form::Show() {
  if (Showing()) return;
  ShowCommon(Modality::NonModal);
}

void Form::Hide() { HideCommon(); }

// A form reads its own properties and the common ones but Visible: a form
// is shown by ShowModal, never by its description.
void Form::DescribeClass(ControlClasses& classes) {
  using V = const PropertyValue&;
  // Sizes in a description are inner sizes, as these setters add the frame. ActiveControl goes
  // through SetActiveControl, which only records the control while the form is hidden.
  classes.DeclareAbstract("TForm", "TControl")
      .Property<Form>("ClientWidth", [](Form& f, V v) { f.SetClientWidth(v.Int32()); })
      .Property<Form>("ClientHeight", [](Form& f, V v) { f.SetClientHeight(v.Int32()); })
      .Property<Form>("ActiveControl",
                      [](Form& f, V v) { v.Refer<Control>("control", [&f](Control& c) { f.SetActiveControl(&c); }); })
      .Property<Form>("OnCreate", [](Form& f, V v) { v.Bind(f.OnCreate); })
      .Property<Form>("OnShow", [](Form& f, V v) { v.Bind(f.OnShow); })
      .Property<Form>("OnHide", [](Form& f, V v) { v.Bind(f.OnHide); })
      .Property<Form>("OnActivate", [](Form& f, V v) { v.Bind(f.OnActivate); })
      .Property<Form>("OnDeactivate", [](Form& f, V v) { v.Bind(f.OnDeactivate); })
      .Property<Form>("OnDestroy", [](Form& f, V v) { v.Bind(f.OnDestroy); })
      .Property<Form>("OnClose", [](Form& f, V v) { v.Bind(f.OnClose); })
      .Property<Form>("OnCloseQuery", [](Form& f, V v) { v.Bind(f.OnCloseQuery); })
      .Refuse("Visible");
}

Button* Form::CancelButton() const {
  Button* byResult = nullptr;
  for (Control* c : controlList_) {
    auto* b = dynamic_cast<Button*>(c);
    if (!b || !b->EffectivelyVisible() || !b->EffectivelyEnabled()) continue;
    if (b->Cancel()) return b;
    if (!byResult && b->GetModalResult() == mrCancel) byResult = b;
  }
  return byResult;
}

bool Form::FormKey(const KeyStroke& stroke) {
  if (stroke.key != Key::Escape || stroke.shift.ctrl || stroke.shift.alt || !IsModal()) return false;
  if (auto* grid = dynamic_cast<DataGrid*>(focus_)) {
    const platform::data::ClientDataSet* ds = grid->DataSet();
    if (grid->EditorActive() || (ds && ds->IsEditing())) return false;
  }
  Button* cancel = CancelButton();
  if (!cancel) return false;
  cancel->Click();
  return true;
}

}  // namespace platform::ui
