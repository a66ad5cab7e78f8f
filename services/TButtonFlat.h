#pragma once
// TButtonFlat: the house flat push button ("TButtonFlat"). It never takes
// the focus, so a click leaves the focus where it was (and fires no exit
// of the focused box).

#include "platform/ui/FlatButton.h"

namespace services {

class TButtonFlat : public platform::ui::FlatButton {
 public:
  using FlatButton::FlatButton;
};

}  // namespace services
