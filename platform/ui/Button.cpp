#include "platform/ui/Button.h"

#include "platform/ui/ControlClasses.h"
#include "platform/ui/Form.h"

namespace platform::ui {

Button::Button(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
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

namespace {

const EnumName<ModalResult> kModalResults[] = {{"mrNone", mrNone},   {"mrOk", mrOk},       {"mrCancel", mrCancel},
                                               {"mrAbort", mrAbort}, {"mrRetry", mrRetry}, {"mrIgnore", mrIgnore},
                                               {"mrYes", mrYes},     {"mrNo", mrNo}};

}  // namespace

// The house buttons extend "TButton" (services).
void Button::DescribeClass(ControlClasses& classes) {
  classes.Declare<Button>("TButton", "TControl")
      .Property<Button>("ModalResult",
                        [](Button& b, const PropertyValue& v) { b.SetModalResult(v.Enum(kModalResults)); })
      .Property<Button>("Cancel", [](Button& b, const PropertyValue& v) { b.SetCancel(v.Boolean()); });
}

}  // namespace platform::ui
