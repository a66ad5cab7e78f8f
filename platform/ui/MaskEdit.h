#pragma once
// MaskEdit: an Edit with an edit mask (platform::data::EditMask syntax,
// "mask;saveLiterals;blank"). ">aaaa;0; " forces upper case and takes up to
// four letters or digits. Text is the stored value (literals per the
// mask's saveLiterals, trailing blanks dropped); EditText the box as shown
// with blanks and literals, where the caret counts. Typing overwrites the
// input position at or after the caret (literals are skipped, a character
// the mask refuses there is dropped); Backspace and Delete blank input
// positions and leave the literals in place. Without a mask it behaves as
// an Edit (MaxLength applies).

#include <string>

#include "platform/data/EditMask.h"
#include "platform/ui/Edit.h"

namespace platform::ui {

class ControlClasses;

class MaskEdit : public Edit {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  MaskEdit(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TMaskEdit"; }

  const std::string& EditMask() const { return mask_.Spec(); }
  // Re-normalises the current text through the new mask.
  void SetEditMask(const std::string& spec);
  const platform::data::EditMask& Mask() const { return mask_; }
  std::string EditText() const;
  std::string ShownText() const override { return EditText(); }

 protected:
  std::optional<TextState> Typed(const TextState& before, char32_t ch) const override;
  std::optional<TextState> Erased(const TextState& before, bool forward) const override;
  std::string ValueOfShown(const std::string& shown) const override;
  int CaretAfterSetText() const override;
  std::string NormaliseText(const std::string& text) const override;

 private:
  // The edit text of an empty box: blanks with the literals in place.
  std::string EmptyEditText() const;
  platform::data::EditMask mask_;
};

}  // namespace platform::ui
