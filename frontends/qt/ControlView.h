#pragma once
// ControlView: what every widget that shows a platform control shares. A
// widget class derives from its Qt widget and from ControlView; the view
// keeps the control it shows and mirrors the common properties (place and
// size, enabled, visible, colour, font, hint). The control is the truth:
// a view never changes it except through the window's input routing.
//
// Lifetime: the window creates views for the controls of its form and
// detaches them (GetControl() becomes nullptr) when a control is destroyed;
// a detached widget shows nothing and routes nothing.

#include <QPoint>

#include "platform/ui/Control.h"
#include "platform/ui/UiTypes.h"

class QWidget;
class QEvent;
class QMouseEvent;

namespace frontends::qt {

class FormWindow;

class ControlView {
 public:
  ControlView(FormWindow& window, platform::ui::Control& control, QWidget& widget);
  virtual ~ControlView();
  ControlView(const ControlView&) = delete;
  ControlView& operator=(const ControlView&) = delete;

  // nullptr once the control is gone.
  platform::ui::Control* GetControl() const { return control_; }
  QWidget& Widget() const { return widget_; }
  FormWindow& Window() const { return window_; }
  // Where the widgets of the control's children go.
  virtual QWidget& ChildArea() { return widget_; }

  // Re-reads every property.
  void RefreshAll();
  // One property of the control changed.
  virtual void Refresh(platform::ui::Property property);
  // After every input: the control holds the keyboard focus or not.
  virtual void FocusChanged(bool /*focused*/) {}
  // The control is about to be destroyed.
  virtual void Detach();
  // The control's children changed, or a property of one of them.
  virtual void ChildrenUpdated() {}
  virtual void ChildPropertyChanged(platform::ui::Control& /*child*/, platform::ui::Property /*property*/) {}

  // For the widgets' event(): a key press or an input-method commit goes
  // to the model (true: consumed); shortcut overrides for keys the platform
  // takes are accepted so that Qt shortcuts do not steal them.
  bool InterceptInput(QEvent& event);

  // Shift+F10 or the Menu key: the widget's context menu (its control's
  // own, or the widget's edit steps) opens at PopupAnchor, as a right
  // click there would open it.
  void OpenContextMenuFromKeyboard();
  // Where that menu opens, in global coordinates: the widget's top-left
  // corner unless a view knows better (the current cell, the caret).
  virtual QPoint PopupAnchor() const;

 protected:
  // Whether the widget fills its background with the control's colour and
  // whether that colour is a text base (edit boxes) or the window colour.
  virtual bool FillsBackground() const { return true; }
  virtual bool TextBase() const { return false; }
  virtual bool Shown() const;
  // A mouse press on the widget: the control takes the focus first
  // (through the dispatcher); true when the control then holds it.
  bool RouteFocusFromMouse();
  // Shows the control's own context menu (Control::Popup) at a screen
  // point and runs the chosen item through UserInput::Popup; false when
  // the control has none.
  bool ShowPopupMenu(const QPoint& globalPos);

  FormWindow& window_;
  platform::ui::Control* control_;
  QWidget& widget_;
};

}  // namespace frontends::qt
