#include "platform/ui/Edit.h"

#include <algorithm>

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

Edit::Edit(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 121, 21);
}

std::string Edit::SelectedText() const { return engine_.SelectedText(); }

void Edit::Select(int start, int length) {
  start = std::clamp(start, 0, CharCount(ShownText()));
  engine_.Select({start, start + length});
}

void Edit::SelectAll() { engine_.SelectAll(); }

bool Edit::AllSelected() const {
  const int size = CharCount(ShownText());
  return size > 0 && SelStart() == 0 && Selection().End() == size;
}

int Edit::CaretAfterSetText() const { return CharCount(ShownText()); }

void Edit::DoEnter() {
  if (autoSelect_) SelectAll();
  Control::DoEnter();
}

void Edit::DoExit() {
  engine_.BreakRun();
  Control::DoExit();
}

void Edit::TextChanged() {
  if (ownEdit_) {
    ownEdit_ = false;
    engine_.SetSelection(pendingSelection_);
  } else {
    engine_.Reset(CaretAfterSetText());
  }
  Control::TextChanged();
}

void Edit::StoreEdit(const TextState& after) {
  ownEdit_ = true;
  pendingSelection_ = after.selection;
  StoreText(ValueOfShown(after.text));
  ownEdit_ = false;
}

std::optional<TextState> Edit::Typed(const TextState& before, char32_t ch) const {
  return TypedOver(before, std::u32string(1, ch), MaxLength());
}

std::optional<TextState> Edit::Erased(const TextState& before, bool forward) const {
  return ErasedFrom(before, forward);
}

void Edit::KeyPressed(char32_t ch) { engine_.CharTyped(ch); }

void Edit::KeyDown(Key& key, ShiftState shift) {
  if (engine_.KeyDown(KeyStroke::Of(key, shift))) {
    key = Key::None;
    return;
  }
  Control::KeyDown(key, shift);
}

void Edit::DescribeClass(ControlClasses& classes) {
  classes.Declare<Edit>("TEdit", "TControl").Property<Edit>("AutoSelect", [](Edit& e, const PropertyValue& v) {
    e.SetAutoSelect(v.Boolean());
  });
}

}  // namespace platform::ui
