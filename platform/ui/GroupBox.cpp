/*
 * Gives the caption frame its starting size of 185 by 105 and registers it for form descriptions
 * as TGroupBox.
 */
#include "platform/ui/GroupBox.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

GroupBox::GroupBox(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 185, 105);
}

void GroupBox::DescribeClass(ControlClasses& classes) { classes.Declare<GroupBox>("TGroupBox", "TControl"); }

}  // namespace platform::ui
