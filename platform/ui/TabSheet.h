#pragma once
// TabSheet: one page of a PageControl (its parent). Its Caption is the tab
// text. Only the active page is visible, with everything on it.

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class TabSheet : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  TabSheet(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TTabSheet"; }
  bool IsContainer() const override { return true; }
  // Visible, on the active page of its page control, and the parents too.
  bool EffectivelyVisible() const override;
};

}  // namespace platform::ui
