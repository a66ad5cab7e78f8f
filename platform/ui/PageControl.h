#pragma once
// PageControl: a container of TabSheets (its children), one of them active.

#include <vector>

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class TabSheet;

class PageControl : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  PageControl(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TPageControl"; }
  bool IsContainer() const override { return true; }

  std::vector<TabSheet*> Pages() const;
  // The active page; the first page when none was chosen; nullptr when
  // there is no page.
  TabSheet* ActivePage() const;
  // REQUIRES: page is a child of this control (or nullptr).
  void SetActivePage(TabSheet* page);

 private:
  TabSheet* active_ = nullptr;
};

}  // namespace platform::ui
