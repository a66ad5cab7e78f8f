#pragma once
// Panel: a plain container, often aligned as a strip (alTop, alClient).

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class Panel : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  Panel(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TPanel"; }
  bool IsContainer() const override { return true; }
};

}  // namespace platform::ui
