/*
 * Sets up a container control with a single border and a default size, and declares its class
 * without properties of its own.
 */
#include "platform/ui/ScrollBox.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

ScrollBox::ScrollBox(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 185, 41);
}

void ScrollBox::DescribeClass(ControlClasses& classes) { classes.Declare<ScrollBox>("TScrollBox", "TControl"); }

}  // namespace platform::ui
