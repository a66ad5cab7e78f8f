#pragma once
// MenuItem: an entry of a form's menu (parent the form or another menu
// item). Caption, Enabled, Visible, OnClick. Not part of the layout or the
// focus; a click on a disabled or hidden item is refused by UserInput.

#include <vector>

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class MenuItem : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  MenuItem(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TMenuItem"; }
  bool InTabOrder() const override { return false; }
  std::vector<MenuItem*> Items() const;
};

}  // namespace platform::ui
