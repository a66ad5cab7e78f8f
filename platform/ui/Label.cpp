#include "platform/ui/Label.h"

namespace platform::ui {

Label::Label(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 40, 13);
}

}  // namespace platform::ui
