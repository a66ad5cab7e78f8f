#pragma once
// Form: a top-level window. It owns its controls (created with Create<T>),
// keeps the keyboard focus, runs its modal loop through the front end and
// lists the datasets and data sources it holds, so that a front end can
// show "datasets" and "grids" of a form.
//
// Size: Width/Height are the outer size; ClientWidth/ClientHeight the inner
// area, smaller by the frame: 8 pixels on each side and a 23-pixel caption
// (sizeable), 3 and 23 (single, dialog), nothing (none).
//
// Modal loop: ShowModal shows the form and calls FrontEnd::RunModal, which
// feeds user input and, after each input, calls ModalEnded(). A result set
// with SetModalResult (or Close on a modal form, which sets mrCancel) is
// acted on there: OnClose runs with caHide; caNone clears the result and
// the loop goes on; otherwise the loop ends (caFree also releases the form).
// OnCloseQuery and OnClose run in the dispatcher: an error is reported and
// the close goes on with the action as it stood.
//
// Initial focus: when shown, the form focuses its ActiveControl (set before
// showing) with the enter events; without one no control has the focus
// until the user or a handler moves it.
//
// Focus (SetFocus): moving from A to B fires A's OnExit, the OnExit of every
// container holding A but not B (innermost first), the OnEnter of every
// container holding B but not A (outermost first), B's OnEnter. A handler
// that moves the focus ends the original move there (the focus stays where
// the handler put it); a handler that throws ends it too, the exception
// propagating to the caller's dispatcher: thrown in the exit part the focus
// stays on A (the next move fires A's exits again), thrown in the enter part
// the focus is on B. A control whose exit is running does not fire it again
// for a move that its own handler starts.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/UndoStack.h"

namespace platform::data {
class ClientDataSet;
class DataSource;
}  // namespace platform::data

namespace platform::ui {

class ControlClasses;

class Button;
class DataGrid;
class MenuItem;
struct KeyStroke;

class Form : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  using CloseEvent = std::function<void(Form& sender, CloseAction& action)>;
  using CloseQueryEvent = std::function<void(Form& sender, bool& canClose)>;

  explicit Form(std::string name);
  ~Form() override;

  std::string Kind() const override { return "TForm"; }
  // The form class a snapshot reports ("TfrmProdDesp"); default Kind().
  virtual std::string ClassName() const { return Kind(); }
  bool IsContainer() const override { return true; }
  bool EffectivelyEnabled() const override { return Enabled(); }
  bool EffectivelyVisible() const override { return Visible(); }

  // Creates a control owned by this form, parent given (nullptr: the form
  // itself), and returns it. Controls() keeps creation order.
  template <class T, class... Args>
  T* Create(Control* parent, std::string name, Args&&... args) {
    auto owned =
        std::unique_ptr<T>(new T(this, parent ? parent : this, std::move(name), std::forward<Args>(args)...));
    T* raw = owned.get();
    Adopt(std::move(owned));
    return raw;
  }
  // Every control of the form (not the form), in creation order.
  const std::vector<Control*>& Controls() const { return controlList_; }
  // By name, nullptr when absent; the form itself matches its own name.
  Control* FindControl(const std::string& name) const;
  template <class T>
  T* Find(const std::string& name) const {
    return dynamic_cast<T*>(FindControl(name));
  }
  std::vector<DataGrid*> Grids() const;
  // Top-level menu items (children of the form that are menu items).
  std::vector<MenuItem*> MenuItems() const;
  // Destroys every control now (a derived form whose member datasets die
  // before this base calls it in its destructor).
  void DestroyControls();

  // --- Components that are not controls.
  // Not owned: the caller keeps them alive as long as the form.
  void RegisterDataSet(platform::data::ClientDataSet* dataSet);
  void RegisterDataSource(platform::data::DataSource* dataSource);
  // Owned by the form (destroyed after its controls) and registered.
  platform::data::ClientDataSet* CreateDataSet(const std::string& name);
  platform::data::DataSource* CreateDataSource(const std::string& name,
                                               platform::data::ClientDataSet* dataSet = nullptr);
  const std::vector<platform::data::ClientDataSet*>& DataSets() const { return dataSets_; }
  const std::vector<platform::data::DataSource*>& DataSources() const { return dataSources_; }
  platform::data::ClientDataSet* FindDataSet(const std::string& name) const;

  // --- Size.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientWidth(int w);
  void SetClientHeight(int h);
  int ClientAreaWidth() const override { return ClientWidth(); }
  int ClientAreaHeight() const override { return ClientHeight(); }
  void SetBorderStyle(BorderStyle style) override;
  // Sizeable forms only; single, dialog and none are fixed size.
  bool Resizable() const { return GetBorderStyle() == bsSizeable; }

  // --- Focus.
  // The focused control (nullptr: none). Before the form is shown, the
  // control that will get the focus when it is.
  Control* ActiveControl() const { return focus_; }
  // Shown form: SetFocus(c). Not shown: records c without events.
  void SetActiveControl(Control* c);
  // See the header comment. Returns true when the focus ends on target.
  // A control that cannot take the focus (disabled, hidden, a flat or
  // search button): no-op, false. A container: its first focusable
  // control in tab order. nullptr: removes the focus (exits fire).
  bool SetFocus(Control* target);
  // Tab / Shift+Tab from the given control (nullptr: from the start):
  // the next focusable TabStop control in tab order, wrapping around.
  enum class TabDirection { Forward, Backward };
  bool SelectNext(Control* from, TabDirection direction);
  // Focusable TabStop controls in tab order: containers by their own
  // TabOrder, depth first; disabled, hidden and non-TabStop ones left out.
  std::vector<Control*> TabOrderList() const;

  // --- Keys of the whole form. A key press delivered to any of its
  // controls (UserInput::Key) comes here first; true when the form took
  // it, and the control hears nothing. Default: Escape on a modal form
  // presses its enabled, visible Cancel button (Button::Cancel, or one
  // whose ModalResult is mrCancel: "Fechar", "Cancela") unless a grid cell
  // or row is being edited (Escape drops that first). A house form adds
  // its shortcuts.
  virtual bool FormKey(const KeyStroke& stroke);
  // The button Escape presses (see FormKey), or nullptr.
  Button* CancelButton() const;

  // --- Showing.
  bool Showing() const { return Visible(); }
  bool IsModal() const { return modal_; }
  // Shows the form modally and returns when it closed. Throws UiError when
  // the form is shown already. OnShow, then the focus goes to
  // ActiveControl (with its enter events), then OnActivate; each runs in
  // the dispatcher (an error is reported, the form still opens).
  ModalResult ShowModal();
  ModalResult GetModalResult() const { return modalResult_; }
  // Ends the modal loop with this result (acted on by ModalEnded).
  void SetModalResult(ModalResult result);
  // For FrontEnd::RunModal, after each input: true when the loop must end.
  // Runs the pending close (OnClose through the dispatcher).
  bool ModalEnded();
  // Ends the modal loop whatever OnClose says (end of the driver's input).
  void AbandonModal();
  // Modal form: SetModalResult(mrCancel). Otherwise runs OnCloseQuery and
  // OnClose at once (caHide) and hides it unless caNone; caFree releases.
  void Close();
  // Non-modal show and hide.
  void Show();
  void Hide();

  // The OnActivate rule after modal message dialogs and pick lists closed
  // over this form: on by default (the form becomes active again); a form
  // that must not hear those activations turns it off. Other forms closing
  // over it always activate it.
  bool ActivateAfterMessages() const { return activateAfterMessages_; }
  void SetActivateAfterMessages(bool on) { activateAfterMessages_ = on; }

  // The history of the changes to the form's data, newest last: the grid
  // tools record each row they or the user change; their "Desfazer" takes
  // the newest back. Keeps the last kHistorySteps. (A text box keeps its
  // own typing in its editing engine.)
  UndoStack& History() { return history_; }
  static constexpr std::size_t kHistorySteps = 200;

  // Observers of the whole form (every control's changes).
  void AddFormObserver(ControlObserver* observer);
  void RemoveFormObserver(ControlObserver* observer);

  NotifyEvent OnCreate;
  NotifyEvent OnShow;
  NotifyEvent OnHide;
  NotifyEvent OnActivate;
  NotifyEvent OnDeactivate;
  NotifyEvent OnDestroy;
  CloseEvent OnClose;
  CloseQueryEvent OnCloseQuery;

 private:
  friend class Control;
  friend class Application;
  void Adopt(std::unique_ptr<Control> control);
  void Forget(Control* control);
  void NotifyForm(Control& c, Property p);
  void NotifyFormChildren(Control& c);
  void NotifyFormDestroying(Control& c);
  bool MoveFocus(Control* target);
  // Whether a handler may keep the form open (OnCloseQuery, caNone).
  enum class CloseMode { AskHandlers, Force };
  bool RunClose(CloseMode mode);
  void Activate();
  void Deactivate();
  enum class Modality { Modal, NonModal };
  void ShowCommon(Modality modality);
  void HideCommon();
  static Control* FirstFocusable(const Control* container);
  static void CollectTabOrder(const Control* container, std::vector<Control*>& out);

  std::vector<std::unique_ptr<Control>> owned_;
  std::vector<Control*> controlList_;
  std::vector<ControlObserver*> formObservers_;
  std::vector<platform::data::ClientDataSet*> dataSets_;
  std::vector<platform::data::DataSource*> dataSources_;
  std::vector<std::unique_ptr<platform::data::DataSource>> ownedSources_;
  std::vector<std::unique_ptr<platform::data::ClientDataSet>> ownedDataSets_;
  UndoStack history_{kHistorySteps};

  Control* focus_ = nullptr;
  Control* walk_ = nullptr;        // where a running focus move stands
  std::vector<Control*> exiting_;  // controls whose exit handler runs
  unsigned focusEpoch_ = 0;
  bool destroying_ = false;

  bool modal_ = false;
  bool closing_ = false;
  bool loopEnded_ = false;
  ModalResult modalResult_ = mrNone;
  bool activateAfterMessages_ = true;
  bool released_ = false;
  bool activating_ = false;  // OnActivate runs: a message it shows does not re-run it
  int showDepth_ = 0;
};

}  // namespace platform::ui
