#pragma once
// GroupBox: a container with a caption; radio buttons inside form one group.

#include "platform/ui/Control.h"

namespace platform::ui {

class GroupBox : public Control {
 public:
  GroupBox(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TGroupBox"; }
  bool IsContainer() const override { return true; }
};

}  // namespace platform::ui
