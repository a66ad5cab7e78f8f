#include "platform/ui/Panel.h"

namespace platform::ui {

Panel::Panel(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 185, 41);
}

}  // namespace platform::ui
