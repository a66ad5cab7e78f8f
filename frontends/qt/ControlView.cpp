/*
 * Mirrors a platform control's properties onto a Qt widget and passes the widget's input back to
 * the control. Refresh copies one property at a time, while keys, committed text, focus requests
 * and menu choices go out through the window. The control can be detached while input is delivered
 * or a menu is open, so control_ is read again after such calls.
 */
#include "frontends/qt/ControlView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/KeyTranslation.h"
#include "frontends/qt/Palette.h"
#include "platform/ui/Form.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::Property;

ControlView::ControlView(FormWindow& window, platform::ui::Control& control, QWidget& widget)
    : window_(window), control_(&control), widget_(widget) {
  widget_.setObjectName(ToQString(control.Name()));
  // Keyboard focus is kept by the control model, so Qt must not move its own focus here on a click
  // or Tab.
  widget_.setFocusPolicy(Qt::NoFocus);
  widget_.setContextMenuPolicy(Qt::NoContextMenu);
}

ControlView::~ControlView() { window_.Forget(this); }

// Refresh is virtual, so a derived constructor is the place to call this; from the base
// constructor the overrides would not run.
void ControlView::RefreshAll() {
  for (Property p :
       {Property::Bounds, Property::Enabled, Property::Visible, Property::Color, Property::Font, Property::Hint,
        Property::Text, Property::Caption, Property::ReadOnly, Property::Checked, Property::BorderStyle})
    Refresh(p);
}

bool ControlView::Shown() const { return control_->Visible(); }

void ControlView::Refresh(Property property) {
  if (!control_) return;
  switch (property) {
    case Property::Bounds:
      widget_.setGeometry(control_->Left(), control_->Top(), control_->Width(), control_->Height());
      break;
    case Property::Enabled: widget_.setEnabled(control_->Enabled()); break;
    // Asks Shown() rather than Visible() so that a subclass can add a condition, as a tab sheet
    // does with its active page.
    case Property::Visible: widget_.setVisible(Shown()); break;
    case Property::Color:
      if (FillsBackground()) ApplyBackground(widget_, control_->GetColor(), TextBase());
      break;
    case Property::Font: widget_.setFont(ToQFont(control_->GetFont())); break;
    case Property::Hint:
    case Property::ShowHint: widget_.setToolTip(ToQString(control_->Hint())); break;
    default: break;
  }
}

void ControlView::Detach() {
  control_ = nullptr;
  widget_.hide();
}

bool ControlView::RouteFocusFromMouse() {
  platform::ui::Control* c = control_;
  if (!c) return false;
  // Both a focused control and one that takes no focus return true here, with nothing delivered.
  if (!c->TakesFocus() || c->Focused()) return c->Focused() || !c->TakesFocus();
  if (!c->CanFocus()) return false;
  window_.Deliver([c] { return platform::ui::UserInput::Focus(*c); });
  return control_ && control_->Focused();
}

bool ControlView::ShowPopupMenu(const QPoint& globalPos) {
  platform::ui::PopupMenu* popup = control_ ? control_->Popup() : nullptr;
  if (!popup) return false;
  QMenu menu(&widget_);
  menu.setObjectName(QStringLiteral("popupMenu"));
  menu.setToolTipsVisible(true);
  std::string picked;
  for (const platform::ui::PopupItem& item : popup->Items()) {
    QAction* action = menu.addAction(ToQString(item.caption));
    action->setEnabled(item.Enabled());
    if (item.IsToggle()) {
      action->setCheckable(true);
      action->setChecked(item.Checked());
    }
    const QString hint = ToQString(item.Hint());
    action->setToolTip(hint);
    action->setStatusTip(hint);
    const std::string caption = item.caption;
    // The click only records the caption; the item runs after exec has returned and the menu is
    // closed.
    QObject::connect(action, &QAction::triggered, &menu, [&picked, caption] { picked = caption; });
  }
  menu.exec(globalPos);
  platform::ui::Control* c = control_;
  if (c && !picked.empty()) window_.Deliver([c, picked] { return platform::ui::UserInput::Popup(*c, picked); });
  // True means a menu was shown, even if it was dismissed without a choice.
  return true;
}

QPoint ControlView::PopupAnchor() const { return widget_.mapToGlobal(QPoint(2, 2)); }

void ControlView::OpenContextMenuFromKeyboard() {
  if (!control_ || !widget_.isVisible()) return;
  const QPoint global = PopupAnchor();
  QContextMenuEvent event(QContextMenuEvent::Keyboard, widget_.mapFromGlobal(global), global);
  QApplication::sendEvent(&widget_, &event);
}

bool ControlView::InterceptInput(QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
      // A detached view swallows the key.
      if (!control_) return true;
      return window_.DeliverKey(static_cast<QKeyEvent&>(event));
    case QEvent::ShortcutOverride: {
      auto& key = static_cast<QKeyEvent&>(event);
      if (ToKeyStroke(key)) {
        // Once the override is accepted, Qt sends the key as an ordinary KeyPress, which the case
        // above delivers.
        key.accept();
        return true;
      }
      return false;
    }
    case QEvent::InputMethod: {
      auto& im = static_cast<QInputMethodEvent&>(event);
      platform::ui::Control* c = control_;
      const std::string text = FromQString(im.commitString());
      if (c && !text.empty()) {
        // Text goes to the form's active control, which need not be the one this widget shows;
        // without one, this control takes it.
        platform::ui::Control* target = c->OwnerForm()->ActiveControl();
        if (!target) target = c;
        window_.Deliver([target, text] { return platform::ui::UserInput::Type(*target, text); });
      }
      event.accept();
      return true;
    }
    default: return false;
  }
}

}  // namespace frontends::qt
