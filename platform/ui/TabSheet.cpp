/*
 * Makes a page count as hidden while its page control has another page active. Otherwise, or when
 * the parent is no PageControl, the base class decides.
 */
#include "platform/ui/TabSheet.h"

#include "platform/ui/ControlClasses.h"
#include "platform/ui/PageControl.h"

namespace platform::ui {

TabSheet::TabSheet(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {}

bool TabSheet::EffectivelyVisible() const {
  if (auto* pc = dynamic_cast<const PageControl*>(Parent()); pc && pc->ActivePage() != this) return false;
  return Control::EffectivelyVisible();
}

void TabSheet::DescribeClass(ControlClasses& classes) { classes.Declare<TabSheet>("TTabSheet", "TControl"); }

}  // namespace platform::ui
