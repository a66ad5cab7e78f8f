#pragma once
// TButtonFlat: the house flat push button ("TButtonFlat"). It never takes
// the focus, so a click leaves the focus where it was (and fires no exit
// of the focused box).

#include <string>

#include "platform/ui/FlatButton.h"

namespace platform::ui {
class ControlClasses;
}

namespace services {

class TButtonFlat : public platform::ui::FlatButton {
 public:
  TButtonFlat(platform::ui::Form* form, platform::ui::Control* parent, std::string name);
  // Its form-description class: a "TButton" that never takes the focus
  // (declared by FormLoader::DeclareHouseControls).
  static void DescribeClass(platform::ui::ControlClasses& classes);
};

}  // namespace services
