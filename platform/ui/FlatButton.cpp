/*
 * Declares the flat button to form descriptions, based on TButton.
 */
#include "platform/ui/FlatButton.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

void FlatButton::DescribeClass(ControlClasses& classes) { classes.Declare<FlatButton>("TButtonFlat", "TButton"); }

}  // namespace platform::ui
