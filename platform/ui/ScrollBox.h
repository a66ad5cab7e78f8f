#pragma once
// ScrollBox: a container whose content may be larger than itself; headless,
// it is a plain container with a border style (bsSingle by default).

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class ScrollBox : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  ScrollBox(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TScrollBox"; }
  bool IsContainer() const override { return true; }
};

}  // namespace platform::ui
