/*
 * Gives a panel its starting size of 185 by 41 and registers it for form descriptions as TPanel.
 */
#include "platform/ui/Panel.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

Panel::Panel(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 185, 41);
}

void Panel::DescribeClass(ControlClasses& classes) { classes.Declare<Panel>("TPanel", "TControl"); }

}  // namespace platform::ui
