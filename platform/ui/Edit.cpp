#include "platform/ui/Edit.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

Edit::Edit(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 121, 21);
}

void Edit::DoEnter() {
  if (autoSelect_) allSelected_ = true;
  Control::DoEnter();
}

void Edit::TextChanged() {
  allSelected_ = false;
  Control::TextChanged();
}

std::optional<std::string> Edit::TypeChar(const std::string& current, bool replace, char32_t ch) const {
  std::string base = replace ? std::string() : current;
  if (MaxLength() > 0 && static_cast<int>(DecodeUtf8(base).size()) >= MaxLength()) return std::nullopt;
  return base + EncodeUtf8(ch);
}

void Edit::KeyPressed(char32_t ch) {
  if (ReadOnly()) return;
  std::string next;
  if (ch == 8) {
    if (allSelected_) {
      next.clear();
    } else {
      std::u32string cps = DecodeUtf8(Text());
      if (cps.empty()) return;
      cps.pop_back();
      for (char32_t c : cps) next += EncodeUtf8(c);
      next = NormaliseText(next);
    }
  } else if (ch < 32 || ch == 127) {
    return;
  } else {
    auto typed = TypeChar(Text(), allSelected_, ch);
    if (!typed) return;
    next = *typed;
  }
  allSelected_ = false;
  if (next != Text()) StoreText(next);
}

void Edit::DescribeClass(ControlClasses& classes) {
  classes.Declare<Edit>("TEdit", "TControl").Property<Edit>("AutoSelect", [](Edit& e, const PropertyValue& v) {
    e.SetAutoSelect(v.Boolean());
  });
}

}  // namespace platform::ui
