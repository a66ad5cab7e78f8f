#pragma once
// FormWindow: the top-level Qt window of one platform form. It builds a
// widget for every control of the form (ControlViews, placed at the
// control's own left, top, width and height inside the client area), a
// menu bar for the form's menu items, and follows the form through a
// ControlObserver so that every model change shows at once.
//
// Input: keys that reach any widget of the window go to the control that
// holds the focus in the model (Form::ActiveControl), through UserInput,
// so the model's focus rules, key filters and the dispatcher's handling of
// a silent abort or an error apply exactly as in the driver. Shift+F10 and
// the Menu key are the window's: they open the focused control's context
// menu (ControlView::OpenContextMenuFromKeyboard); F10 and a lone Alt take
// the keyboard to the menu bar, Alt with an entry's letter opens or chooses
// it (Qt's bar), and Escape in a modal dialog form presses its Cancel or
// Close button. Qt's own focus only
// follows the model (SyncFocus); Qt never moves it by itself.
//
// A sizeable form opens at its declared size; made larger, its grid and
// what holds it grow with the window (FormGrowth).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <unordered_map>

#include "frontends/qt/FormGrowth.h"
#include "platform/ui/ControlObserver.h"

class QMenuBar;
class QKeyEvent;

namespace platform::ui {
class Control;
class Form;
}  // namespace platform::ui

namespace frontends::qt {

class ControlView;
class MenuBinding;
class QtFrontEnd;

class FormWindow : public QWidget, private platform::ui::ControlObserver {
 public:
  FormWindow(QtFrontEnd& frontEnd, platform::ui::Form& form);
  ~FormWindow() override;

  // nullptr once the form is destroyed.
  platform::ui::Form* GetForm() const { return form_; }
  QtFrontEnd& FrontEnd() const { return frontEnd_; }
  // The widget showing a control, or nullptr.
  QWidget* WidgetOf(const platform::ui::Control& control) const;

  // Runs one user input (a UserInput call) and settles the windows after it
  // (see QtFrontEnd::Deliver).
  void Deliver(const std::function<bool()>& input);
  // A box that cannot take the focus (disabled) was just selected in with
  // the mouse: until the next other input, the copy keys (Ctrl+C,
  // Ctrl+Insert) copy its selection instead of the focused control's.
  void HoldSelection(platform::ui::Control* box) { selectionHolder_ = box; }
  // A key that reached a widget of this window; false when it is not one
  // the platform takes (the widget may then handle it as Qt does).
  bool DeliverKey(const QKeyEvent& event);

  // How ShowForm shows the window: application-modal or not.
  enum class Modality { Modal, NonModal };
  // Shows the window / hides it.
  void ShowForm(Modality modality);
  void HideForm();
  // Qt's focus and the edit boxes' selection follow the model.
  void SyncFocus();
  // The form is being destroyed: drop every pointer into it.
  void Detach();
  // A view's widget is being destroyed.
  void Forget(ControlView* view);
  // The window was painted at least once since it was shown.
  bool Painted() const { return painted_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // ControlObserver
  void PropertyChanged(platform::ui::Control& control, platform::ui::Property property) override;
  void ChildrenChanged(platform::ui::Control& container) override;
  void ControlDestroying(platform::ui::Control& control) override;

  // Makes sure every child of container has a view, placed in the
  // container's child area, and that views moved elsewhere follow.
  void Reconcile(platform::ui::Control& container);
  ControlView* CreateView(platform::ui::Control& control, QWidget& parent);
  QWidget& ChildAreaOf(platform::ui::Control& container);
  void ApplyFormProperty(platform::ui::Property property);
  void ApplySize();
  int MenuHeight() const;
  void NotePainted();
  void OpenMenuBarFromKeyboard();
  void LeaveMenuBarWhenDone();

  QtFrontEnd& frontEnd_;
  platform::ui::Form* form_;
  QWidget* content_;
  QWidget* limbo_;  // hidden parent of widgets whose control has no parent
  QMenuBar* menuBar_;
  MenuBinding* menu_;
  std::unordered_map<const platform::ui::Control*, ControlView*> views_;
  FormGrowth growth_;  // a sizeable form's controls in a larger window
  platform::ui::Control* selectionHolder_ = nullptr;
  bool tearingDown_ = false;
  bool applyingSize_ = false;
  bool syncingFocus_ = false;
  bool painted_ = false;
  bool placed_ = false;
};

}  // namespace frontends::qt
