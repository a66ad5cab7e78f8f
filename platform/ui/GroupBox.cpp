#include "platform/ui/GroupBox.h"

namespace platform::ui {

GroupBox::GroupBox(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 185, 105);
}

}  // namespace platform::ui
