#pragma once
// MaskEdit: an Edit with an edit mask (platform::data::EditMask syntax,
// "mask;saveLiterals;blank"). ">aaaa;0; " forces upper case and takes up to
// four letters or digits. Text is the stored value (literals per the
// mask's saveLiterals, trailing blanks dropped); EditText the box as shown
// with blanks and literals. Without a mask it behaves as an Edit (MaxLength
// applies).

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

 protected:
  std::optional<std::string> TypeChar(const std::string& current, bool replace,
                                      char32_t ch) const override;
  std::string NormaliseText(const std::string& text) const override;

 private:
  platform::data::EditMask mask_;
};

}  // namespace platform::ui
