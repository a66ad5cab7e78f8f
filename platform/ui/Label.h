#pragma once
// Label: a caption on the form; never takes the focus.

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class Label : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  Label(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TLabel"; }
  bool InTabOrder() const override { return false; }
};

}  // namespace platform::ui
