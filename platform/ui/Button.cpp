#include "platform/ui/Button.h"

#include "platform/ui/Form.h"

namespace platform::ui {

Button::Button(Form* form, Control* parent, std::string name)
    : Control(form, parent, std::move(name)) {
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void Button::Click() {
  // As in the classic library: the form takes the button's result first.
  if (modalResult_ != mrNone && OwnerForm()) OwnerForm()->SetModalResult(modalResult_);
  Control::Click();
}

void Button::KeyPressed(char32_t ch) {
  if (ch == 13 || ch == U' ') Click();
}

}  // namespace platform::ui
