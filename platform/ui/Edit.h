#pragma once
// Edit: a one-line text box.
//
// Typing (HandleKey): a character that passed OnKeyPress and the own filter
// is inserted at the caret, which stays at the end of the text; Backspace
// deletes the last character; other control characters insert nothing.
// After each change OnChange fires. With AutoSelect (the default) the whole
// text is selected when the focus arrives, so the next character replaces
// it and Backspace clears it; any edit ends the selection. ReadOnly boxes
// take no typing; MaxLength (0 = none) limits typing (not SetText).

#include <optional>
#include <string>

#include "platform/ui/Control.h"

namespace platform::ui {

class ControlClasses;

class Edit : public Control {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  Edit(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TEdit"; }
  bool HasText() const override { return true; }
  bool TakesFocus() const override { return true; }

  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool on) { autoSelect_ = on; }
  // The whole text is selected (typing replaces it).
  bool AllSelected() const { return allSelected_; }
  void SelectAll() { allSelected_ = true; }

 protected:
  void KeyPressed(char32_t ch) override;
  void DoEnter() override;
  void TextChanged() override;  // ends the selection, then OnChange
  // The text after typing ch onto current (the caret at its end, or all
  // selected when replace); nullopt when ch is refused. Default: append,
  // honouring MaxLength.
  virtual std::optional<std::string> TypeChar(const std::string& current, bool replace,
                                              char32_t ch) const;

 private:
  bool autoSelect_ = true;
  bool allSelected_ = false;
};

}  // namespace platform::ui
