#pragma once
// Button: a push button. Click fires OnClick, then a non-zero ModalResult
// of the button becomes the form's modal result. Enter or Space while it
// has the focus clicks it. Kinds that never take the focus (the house flat
// button, the search button) derive and override TakesFocus and Kind.

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class Button : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  Button(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TButton"; }
  bool TakesFocus() const override { return true; }

  ModalResult GetModalResult() const { return modalResult_; }
  void SetModalResult(ModalResult r) { modalResult_ = r; }
  // Escape on its form presses it (Form::FormKey).
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }
  void Click() override;

 protected:
  void KeyPressed(char32_t ch) override;

 private:
  ModalResult modalResult_ = mrNone;
  bool cancel_ = false;
};

}  // namespace platform::ui
