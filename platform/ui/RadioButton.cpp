/*
 * Space leads to Click, Click to SetChecked, and SetChecked walks the parent's children to clear
 * the other radio buttons. Of these steps only Click fires OnClick, once the state has changed.
 */
#include "platform/ui/RadioButton.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

RadioButton::RadioButton(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetTabStop(true);
  SetBounds(0, 0, 113, 17);
}

void RadioButton::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Notify(Property::Checked);
  // The recursive calls pass false and so skip this block, which ends the recursion one level
  // down.
  if (checked && Parent()) {
    for (Control* c : Parent()->Children())
      if (auto* r = dynamic_cast<RadioButton*>(c); r && r != this) r->SetChecked(false);
  }
}

void RadioButton::Click() {
  if (checked_) return;
  SetChecked(true);
  if (OnClick) OnClick(*this);
}

void RadioButton::KeyPressed(char32_t ch) {
  if (ch == U' ') Click();
}

void RadioButton::DescribeClass(ControlClasses& classes) {
  classes.Declare<RadioButton>("TRadioButton", "TControl")
      .Property<RadioButton>("Checked", [](RadioButton& r, const PropertyValue& v) { r.SetChecked(v.Boolean()); });
}

}  // namespace platform::ui
