#pragma once
// FlatButton: the flat push button ("TButtonFlat").

#include "platform/ui/Button.h"

namespace platform::ui {

class ControlClasses;

// A flat push button: never takes the focus, so clicking it leaves the
// focus where it was.
class FlatButton : public Button {
 public:
  using Button::Button;
  // "TButtonFlat", a TButton (the house library declares its own in its place).
  static void DescribeClass(ControlClasses& classes);
  std::string Kind() const override { return "TButtonFlat"; }
  bool TakesFocus() const override { return false; }
};

}  // namespace platform::ui
