#pragma once
// RadioButton: checking one unchecks the radio buttons with the same
// parent. A click (Click, UserInput::Click) checks it and fires OnClick
// when it was not checked; SetChecked never fires OnClick.

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class RadioButton : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  RadioButton(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TRadioButton"; }
  bool TakesFocus() const override { return true; }

  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  void Click() override;

 protected:
  void KeyPressed(char32_t ch) override;  // Space clicks

 private:
  bool checked_ = false;
};

}  // namespace platform::ui
