#include "platform/ui/MaskEdit.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

MaskEdit::MaskEdit(Form* form, Control* parent, std::string name) : Edit(form, parent, std::move(name)) {}

void MaskEdit::SetEditMask(const std::string& spec) {
  if (spec == mask_.Spec()) return;
  mask_ = platform::data::EditMask(spec);
  Notify(Property::EditMask);
  std::string normal = NormaliseText(Text());
  if (normal != Text()) StoreText(normal);
}

std::string MaskEdit::EditText() const {
  if (mask_.Empty()) return Text();
  std::string shown = mask_.FormatForDisplay(Text());
  if (shown.empty()) {
    for (int i = 0; i < mask_.MaxChars(); ++i) shown += mask_.BlankChar();
    // Literal positions show their literal: take them from a one-slot text.
    if (mask_.MaxChars() > 0) {
      std::string probe = mask_.FormatForDisplay(std::string(1, mask_.BlankChar()));
      for (int i = 0; i < mask_.MaxChars() && i < static_cast<int>(probe.size()); ++i)
        if (mask_.IsLiteral(i)) shown[static_cast<std::size_t>(i)] = probe[static_cast<std::size_t>(i)];
    }
  }
  return shown;
}

std::optional<std::string> MaskEdit::TypeChar(const std::string& current, bool replace,
                                              char32_t ch) const {
  if (mask_.Empty()) return Edit::TypeChar(current, replace, ch);
  if (ch >= 0x80) return std::nullopt;
  std::string base = replace ? std::string() : current;
  std::string edit = mask_.FormatForDisplay(base);
  int pos = -1;
  if (edit.empty()) {
    pos = mask_.NextInputPosition(0);
  } else {
    for (int i = mask_.NextInputPosition(0); i >= 0; i = mask_.NextInputPosition(i + 1)) {
      if (i >= static_cast<int>(edit.size()) || edit[static_cast<std::size_t>(i)] == mask_.BlankChar()) {
        pos = i;
        break;
      }
    }
  }
  if (pos < 0) return std::nullopt;
  auto accepted = mask_.AcceptChar(edit, pos, static_cast<char>(ch));
  if (!accepted) return std::nullopt;
  if (edit.empty()) {
    edit = mask_.FormatForDisplay(std::string(1, *accepted));
  } else {
    if (pos >= static_cast<int>(edit.size())) edit.resize(static_cast<std::size_t>(pos) + 1, mask_.BlankChar());
    edit[static_cast<std::size_t>(pos)] = *accepted;
  }
  std::string value = mask_.ValueFromEditText(edit);
  if (MaxLength() > 0 && static_cast<int>(value.size()) > MaxLength()) return std::nullopt;
  return value;
}

std::string MaskEdit::NormaliseText(const std::string& text) const {
  if (mask_.Empty()) return text;
  // As if the text were typed into an empty box: refused characters drop.
  std::string value;
  for (char32_t c : DecodeUtf8(text)) {
    auto next = TypeChar(value, false, c);
    if (next) value = *next;
  }
  return value;
}

void MaskEdit::DescribeClass(ControlClasses& classes) {
  classes.Declare<MaskEdit>("TMaskEdit", "TEdit")
      .Property<MaskEdit>("EditMask", [](MaskEdit& m, const PropertyValue& v) { m.SetEditMask(v.String()); });
}

}  // namespace platform::ui
