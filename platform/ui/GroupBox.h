#pragma once
// GroupBox: a container with a caption; radio buttons inside form one group.

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class GroupBox : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  GroupBox(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TGroupBox"; }
  bool IsContainer() const override { return true; }
  // Aligned children sit below the caption and inside the frame.
  Insets ClientInsets() const override { return {2, 15, 2, 2}; }
};

}  // namespace platform::ui
