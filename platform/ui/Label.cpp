/*
 * Gives a label its starting size of 40 by 13 and registers it for form descriptions as TLabel.
 */
#include "platform/ui/Label.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

Label::Label(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 40, 13);
}

void Label::DescribeClass(ControlClasses& classes) { classes.Declare<Label>("TLabel", "TControl"); }

}  // namespace platform::ui
