/*
 * Mirrors one form as a tree of Qt widgets and carries changes both ways. Model changes arrive
 * through the observer methods and go to the control's view, the menu binding or the form's own
 * handling; changes of children go through Reconcile, which parks misplaced widgets in limbo_.
 * Keys and close requests go the other way, through Deliver to the front end. The flags
 * applyingSize_ and syncingFocus_ keep a change from coming back as a new one, and tearingDown_
 * silences the observer methods during destruction. Detach cuts the tie to the form while the
 * window may live on.
 */
#include "frontends/qt/FormWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontends/qt/ControlView.h"
#include "frontends/qt/KeyTranslation.h"
#include "frontends/qt/MenuBinding.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/QtFrontEnd.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::Control;
using platform::ui::Form;
using platform::ui::MenuItem;
using platform::ui::Property;

namespace {

Qt::WindowFlags FlagsFor(platform::ui::BorderStyle style) {
  switch (style) {
    case platform::ui::bsSizeable: return Qt::Window;
    case platform::ui::bsSingle: return Qt::Window | Qt::MSWindowsFixedSizeDialogHint;
    case platform::ui::bsDialog:
      // CustomizeWindowHint turns off the default decorations, so that only the title and close
      // button named here are asked for.
      return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    case platform::ui::bsNone: return Qt::Window | Qt::FramelessWindowHint;
  }
  return Qt::Window;
}

}  // namespace

FormWindow::FormWindow(QtFrontEnd& frontEnd, Form& form)
    : QWidget(nullptr, FlagsFor(form.GetBorderStyle())),
      frontEnd_(frontEnd),
      form_(&form),
      content_(new QWidget(this)),
      limbo_(new QWidget(this)),
      menuBar_(new QMenuBar(this)),
      menu_(new MenuBinding(*this, *menuBar_)) {
  setObjectName(ToQString(form.Name()));
  // Neither a click nor Tab moves Qt's focus to a widget with this policy; the setFocus calls in
  // SyncFocus work regardless of it.
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  content_->setObjectName(QStringLiteral("clientArea"));
  content_->setFocusPolicy(Qt::NoFocus);
  content_->setAutoFillBackground(true);
  limbo_->hide();
  // The bar has to stay a widget inside the window, because ApplySize reserves its height above
  // the client area.
  menuBar_->setNativeMenuBar(false);
  menuBar_->setFocusPolicy(Qt::NoFocus);
  menuBar_->installEventFilter(this);
  form.AddFormObserver(this);
  for (Property p : {Property::Caption, Property::Color, Property::Font, Property::Enabled}) ApplyFormProperty(p);
  Reconcile(form);
  menu_->Rebuild();
  // Comes after Rebuild, since the window's height depends on whether the menu has entries.
  ApplySize();
}

FormWindow::~FormWindow() {
  if (form_) form_->RemoveFormObserver(this);
  // Deleting content_ destroys the views' widgets, and Forget must then leave views_ alone.
  tearingDown_ = true;
  views_.clear();
  delete menu_;
  delete content_;
  delete limbo_;
}

QWidget* FormWindow::WidgetOf(const Control& control) const {
  if (&control == form_) return content_;
  auto it = views_.find(&control);
  return it == views_.end() ? nullptr : &it->second->Widget();
}

void FormWindow::Deliver(const std::function<bool()>& input) {
  // Cleared before the input runs, so that a HoldSelection made during or after it stands.
  selectionHolder_ = nullptr;
  frontEnd_.Deliver(input);
}

namespace {

// Ctrl must be the only modifier, so Ctrl+Shift+C does not count.
bool IsCopyKey(const platform::ui::KeyStroke& s) {
  if (!s.shift.ctrl || s.shift.alt || s.shift.shift) return false;
  return s.key == platform::ui::Key::Insert || s.ch == U'c';
}

// Shift+F10 and the Menu key open the context menu, as everywhere on the
// desktop; they are the window's keys, not the model's.
bool IsMenuKey(const QKeyEvent& event) {
  // The keypad flag tells where a key sits, not that a modifier is held, so it is masked out.
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  if (event.key() == Qt::Key_Menu) return mods == Qt::NoModifier || mods == Qt::ShiftModifier;
  return event.key() == Qt::Key_F10 && mods == Qt::ShiftModifier;
}

}  // namespace

// F10 takes the keyboard to the menu bar, as a lone Alt does (Qt's bar
// handles that one itself): the first entry that can be chosen is
// highlighted (a drop-down menu opens), the arrows move, Enter chooses,
// Escape leaves.
void FormWindow::OpenMenuBarFromKeyboard() {
  if (menu_->Empty() || !menuBar_->isVisible()) return;
  for (QAction* action : menuBar_->actions()) {
    if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
    menuBar_->setFocus(Qt::MenuBarFocusReason);
    menuBar_->setActiveAction(action);
    return;
  }
}

// Once the bar lets go of the keyboard (Escape, a menu closed) with nothing
// highlighted, the focus goes back where the model has it.
void FormWindow::LeaveMenuBarWhenDone() {
  // The zero timer lets the current event finish first, so that the bar's focus and highlighted
  // entry have settled. An open drop-down menu keeps the keyboard where it is.
  QTimer::singleShot(0, this, [this] {
    if (menuBar_->hasFocus() && !menuBar_->activeAction() && !QApplication::activePopupWidget()) SyncFocus();
  });
}

// The window's own keys come first, then a held selection, then the model's active control, and
// the form itself when no control is active. After Detach every key counts as taken.
bool FormWindow::DeliverKey(const QKeyEvent& event) {
  if (!form_) return true;
  // On a form without a menu F10 falls through and reaches the model like other keys.
  if (event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !menu_->Empty()) {
    selectionHolder_ = nullptr;
    OpenMenuBarFromKeyboard();
    return true;
  }
  if (IsMenuKey(event)) {
    selectionHolder_ = nullptr;
    Control* target = form_->ActiveControl();
    auto it = target ? views_.find(target) : views_.end();
    if (it != views_.end()) it->second->OpenContextMenuFromKeyboard();
    return true;
  }
  auto stroke = ToKeyStroke(event);
  if (!stroke) return false;
  const platform::ui::KeyStroke s = *stroke;
  if (Control* holder = selectionHolder_; holder && IsCopyKey(s) && !holder->Enabled()) {
    Deliver([holder, s] { return platform::ui::UserInput::Key(*holder, s); });
    // Deliver has just cleared the holder; it is put back so that a second Ctrl+C goes to the same
    // box.
    selectionHolder_ = holder;
    return true;
  }
  Control* target = form_->ActiveControl();
  if (!target) target = form_;
  Deliver([target, s] { return platform::ui::UserInput::Key(*target, s); });
  return true;
}

// --- Building the widgets ----------------------------------------------------

QWidget& FormWindow::ChildAreaOf(Control& container) {
  if (&container == form_) return *content_;
  auto it = views_.find(&container);
  // A container that has no view yet gets the hidden limbo_, so its children's widgets stay out of
  // sight.
  return it == views_.end() ? *limbo_ : it->second->ChildArea();
}

ControlView* FormWindow::CreateView(Control& control, QWidget& parent) {
  ControlView* view = ViewRegistry::Instance().Create(*this, control, &parent);
  if (!view) return nullptr;  // a menu entry: the menu bar shows it
  // Entered before the children are made, so that a lookup of this control during their creation
  // finds its view. ChildrenUpdated runs only once the whole subtree exists.
  views_[&control] = view;
  for (Control* child : control.Children()) CreateView(*child, view->ChildArea());
  view->ChildrenUpdated();
  return view;
}

// Works in two passes: the first creates missing views and brings in those sitting under another
// widget, the second parks views whose control now has a different parent.
void FormWindow::Reconcile(Control& container) {
  QWidget& area = ChildAreaOf(container);
  for (Control* child : container.Children()) {
    if (dynamic_cast<MenuItem*>(child)) continue;
    auto it = views_.find(child);
    if (it == views_.end()) {
      CreateView(*child, area);
    } else if (it->second->Widget().parentWidget() != &area) {
      // Qt hides a widget when its parent changes, and its place was relative to the old one, so
      // the view is refreshed as a whole.
      it->second->Widget().setParent(&area);
      it->second->RefreshAll();
    }
  }
  // Widgets whose control moved to another parent wait out of sight until
  // that parent is reconciled.
  for (QObject* o : area.children()) {
    auto* view = dynamic_cast<ControlView*>(o);
    if (view && view->GetControl() && view->GetControl()->Parent() != &container) {
      view->Widget().hide();
      view->Widget().setParent(limbo_);
    }
  }
  if (&container != form_) {
    if (auto it = views_.find(&container); it != views_.end()) it->second->ChildrenUpdated();
  }
}

// --- Following the model -----------------------------------------------------

void FormWindow::PropertyChanged(Control& control, Property property) {
  if (tearingDown_) return;
  if (&control == form_) {
    ApplyFormProperty(property);
    return;
  }
  if (auto* item = dynamic_cast<MenuItem*>(&control)) {
    menu_->Refresh(*item, property);
    return;
  }
  auto it = views_.find(&control);
  if (it == views_.end()) return;
  it->second->Refresh(property);
  // The parent's view may depend on its children's properties, so it hears of the change too. The
  // form has no entry in views_, so its direct children stop here.
  if (Control* parent = control.Parent())
    if (auto pit = views_.find(parent); pit != views_.end()) pit->second->ChildPropertyChanged(control, property);
}

void FormWindow::ChildrenChanged(Control& container) {
  if (tearingDown_ || !form_) return;
  if (&container == form_ || dynamic_cast<MenuItem*>(&container)) {
    menu_->Rebuild();
    // The menu may have gained its first entry or lost its last one, which changes the height the
    // bar takes.
    ApplySize();
  }
  if (dynamic_cast<MenuItem*>(&container)) return;
  Reconcile(container);
}

void FormWindow::ControlDestroying(Control& control) {
  // Runs ahead of the teardown check, so that the pointer is dropped in either case.
  if (&control == selectionHolder_) selectionHolder_ = nullptr;
  if (tearingDown_) return;
  if (dynamic_cast<MenuItem*>(&control)) {
    menu_->Forget(control);
    return;
  }
  auto it = views_.find(&control);
  if (it == views_.end()) return;
  ControlView* view = it->second;
  views_.erase(it);
  // Children that live on move out of the widget before it goes.
  for (QObject* o : view->ChildArea().children()) {
    auto* child = dynamic_cast<ControlView*>(o);
    if (child && child->GetControl()) {
      child->Widget().hide();
      child->Widget().setParent(limbo_);
    }
  }
  view->Detach();
  // The control may be going while an event of this very widget is being handled, so the widget
  // lives until the event loop runs again; Detach has cut it from the control by then.
  view->Widget().deleteLater();
}

void FormWindow::Forget(ControlView* view) {
  if (tearingDown_) return;
  // The map is keyed by control, which a dying view may no longer have, so the search goes by
  // view.
  for (auto it = views_.begin(); it != views_.end(); ++it) {
    if (it->second == view) {
      views_.erase(it);
      return;
    }
  }
}

void FormWindow::ApplyFormProperty(Property property) {
  if (!form_) return;
  switch (property) {
    case Property::Caption:
    case Property::Text: setWindowTitle(ToQString(form_->Caption())); break;
    case Property::BorderStyle: {
      const bool wasVisible = isVisible();
      // Changing the flags hides a window in Qt, hence the show afterwards. ApplySize runs in
      // between because the new style may change whether the size is fixed.
      setWindowFlags(FlagsFor(form_->GetBorderStyle()));
      ApplySize();
      if (wasVisible) show();
      break;
    }
    case Property::Bounds: ApplySize(); break;
    case Property::Color:
      ApplyBackground(*content_, form_->GetColor(), false);
      ApplyBackground(*this, form_->GetColor(), false);
      break;
    case Property::Font: setFont(ToQFont(form_->GetFont())); break;
    // Only the client area is disabled, not the window, so the menu bar is left as it is.
    case Property::Enabled: content_->setEnabled(form_->Enabled()); break;
    case Property::Focus: SyncFocus(); break;
    default: break;
  }
}

int FormWindow::MenuHeight() const { return menu_->Empty() ? 0 : menuBar_->sizeHint().height(); }

// Carries the form's client size to the window: a client area of 400 by 300 under a bar 22 high
// gives a window of 400 by 322. The guard stops the resize events this causes from being written
// back to the form.
void FormWindow::ApplySize() {
  if (!form_ || applyingSize_) return;
  const int w = form_->ClientWidth();
  const int h = form_->ClientHeight();
  const int mh = MenuHeight();
  applyingSize_ = true;
  menuBar_->setVisible(mh > 0);
  menuBar_->setGeometry(0, 0, w, mh);
  content_->setGeometry(0, mh, w, h);
  if (!form_->Resizable()) {
    setFixedSize(w, h + mh);
  } else {
    // An earlier setFixedSize leaves its minimum and maximum behind; both are lifted before the
    // resize.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(w, h + mh);
  }
  applyingSize_ = false;
}

void FormWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int mh = MenuHeight();
  menuBar_->setGeometry(0, 0, width(), mh);
  content_->setGeometry(0, mh, width(), std::max(0, height() - mh));
  if (applyingSize_ || !form_ || !form_->Resizable() || !isVisible()) return;
  // A person resized the window: the form's client area follows, and the
  // form lays its aligned controls out again.
  const int dw = width() - form_->ClientWidth();
  // In a window 522 high with a bar of 22, a form with a client height of 400 gets 100 more.
  const int dh = height() - mh - form_->ClientHeight();
  if (dw == 0 && dh == 0) return;
  // Held through both calls, because the form's Bounds notice would otherwise enter ApplySize and
  // resize the window the person is dragging.
  applyingSize_ = true;
  form_->SetBounds(form_->Left(), form_->Top(), form_->Width() + dw, form_->Height() + dh);
  // Follows SetBounds, as the growth is worked out from the form's new client size.
  growth_.Apply(*form_);
  applyingSize_ = false;
}

// --- Showing, focus, input ---------------------------------------------------

void FormWindow::ShowForm(Modality modality) {
  if (!form_) return;
  // Qt applies a change of modality only when the window is next shown, so a visible window keeps
  // the one it has.
  if (!isVisible()) setWindowModality(modality == Modality::Modal ? Qt::ApplicationModal : Qt::NonModal);
  ApplySize();
  if (!placed_) {
    // The declared places, as the form's set-up left them, are those of
    // the opening size.
    if (form_->Resizable()) growth_.Capture(*form_);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
      const QRect avail = screen->availableGeometry();
      const QSize s = size();
      // Centred on first showing only: a window 400 wide on 1920 available pixels starts 760 from
      // the left. One larger than the screen starts at the left or top edge, so its title stays in
      // reach.
      move(avail.left() + std::max(0, (avail.width() - s.width()) / 2),
           avail.top() + std::max(0, (avail.height() - s.height()) / 2));
    }
    placed_ = true;
  }
  painted_ = false;
  show();
  // The native window exists only after show. Installing the same filter again on a later showing
  // does not make it run twice.
  if (windowHandle()) windowHandle()->installEventFilter(this);
  raise();
  activateWindow();
  SyncFocus();
}

void FormWindow::HideForm() { hide(); }

void FormWindow::SyncFocus() {
  if (!form_ || syncingFocus_) return;
  syncingFocus_ = true;
  Control* focused = form_->ActiveControl();
  // Each view is told on every call, also when the focus did not move; GridView relies on this to
  // settle its columns after an input.
  for (auto& [control, view] : views_) view->FocusChanged(control == focused);
  QWidget* target = focused ? WidgetOf(*focused) : content_;
  // With the target out of sight the client area takes the focus, so that keys still reach this
  // window.
  if (!target || !target->isVisible()) target = content_;
  if (isVisible() && QApplication::focusWidget() != target) target->setFocus(Qt::OtherFocusReason);
  syncingFocus_ = false;
}

void FormWindow::Detach() {
  if (!form_) return;
  form_->RemoveFormObserver(this);
  selectionHolder_ = nullptr;
  // The views let go of their controls before the map is emptied; their widgets remain children of
  // the window.
  for (auto& [control, view] : views_) view->Detach();
  views_.clear();
  form_ = nullptr;
  menu_->Rebuild();  // no form: an empty bar
}

void FormWindow::closeEvent(QCloseEvent* event) {
  // Qt must not close the window by itself: the request goes to the model, which decides. Once the
  // form is gone there is nobody to ask and the close is accepted.
  event->ignore();
  Form* form = form_;
  if (!form) {
    event->accept();
    return;
  }
  Deliver([form] { return platform::ui::UserInput::CloseForm(*form); });
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  // A key the menu bar did not take while it holds the keyboard is not
  // the form's.
  if (menuBar_->hasFocus()) return;
  if (!DeliverKey(*event)) QWidget::keyPressEvent(event);
}

bool FormWindow::event(QEvent* event) {
  // Handled first, so that the painting is done when NotePainted looks.
  const bool handled = QWidget::event(event);
  // An update request paints the whole window (children included) into
  // its backing store and flushes it: the first one on an exposed window
  // is the first time the form is on screen.
  if (event->type() == QEvent::UpdateRequest) NotePainted();
  return handled;
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menuBar_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusIn))
    LeaveMenuBarWhenDone();
  // An expose paints the window synchronously while it is handled: look
  // right after it.
  if (watched == windowHandle() && event->type() == QEvent::Expose)
    QTimer::singleShot(0, this, [this] { NotePainted(); });
  return QWidget::eventFilter(watched, event);
}

void FormWindow::NotePainted() {
  if (painted_ || !isVisible() || !windowHandle() || !windowHandle()->isExposed()) return;
  // Set once per showing, as ShowForm clears it, so the log gets at most one line each time the
  // form is shown.
  painted_ = true;
  if (form_ && std::getenv("BRV_QT_PAINT_LOG")) {
    std::fprintf(stderr, "painted %s\n", form_->Name().c_str());
    std::fflush(stderr);
  }
}

// With false Qt passes Tab and Backtab on as ordinary key presses, and the model decides where the
// focus goes.
bool FormWindow::focusNextPrevChild(bool) { return false; }

}  // namespace frontends::qt
