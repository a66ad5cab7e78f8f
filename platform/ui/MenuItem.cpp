/*
 * Gives a menu item empty bounds and finds its nested items by filtering its child controls, in
 * child order.
 */
#include "platform/ui/MenuItem.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

MenuItem::MenuItem(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetBounds(0, 0, 0, 0);
}

// Built anew on each call; the vector doesn't own the items.
std::vector<MenuItem*> MenuItem::Items() const {
  std::vector<MenuItem*> out;
  for (Control* c : Children())
    if (auto* m = dynamic_cast<MenuItem*>(c)) out.push_back(m);
  return out;
}

// Caption, Enabled, Visible, Hint and OnClick are the common ones.
void MenuItem::DescribeClass(ControlClasses& classes) {
  classes.Declare<MenuItem>("TMenuItem", "TControl").SetPlacement(ControlClass::Placement::Menu);
}

}  // namespace platform::ui
