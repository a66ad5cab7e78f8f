/*
 * Converts between the stored value and the box text, which has one byte for each mask position.
 * Typed and Erased work on a copy of the box text and return the new state, or nullopt to refuse
 * the key. NormaliseText replays a whole text through Typed, so assigned values obey the same
 * rules as keystrokes. With an empty mask the methods defer to Edit or pass the text through.
 */
#include "platform/ui/MaskEdit.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

MaskEdit::MaskEdit(Form* form, Control* parent, std::string name) : Edit(form, parent, std::move(name)) {}

void MaskEdit::SetEditMask(const std::string& spec) {
  if (spec == mask_.Spec()) return;
  // The mask must be replaced before NormaliseText runs, because Typed and EmptyEditText read
  // mask_.
  mask_ = platform::data::EditMask(spec);
  Notify(Property::EditMask);
  std::string normal = NormaliseText(Text());
  if (normal != Text()) StoreText(normal);
}

std::string MaskEdit::EditText() const {
  if (mask_.Empty()) return Text();
  std::string shown = mask_.FormatForDisplay(Text());
  if (shown.empty()) return EmptyEditText();
  // A position blanked in the middle is stored as a space: show it blank.
  for (int i = 0; i < static_cast<int>(shown.size()); ++i)
    if (!mask_.IsLiteral(i) && shown[static_cast<std::size_t>(i)] == ' ')
      shown[static_cast<std::size_t>(i)] = mask_.BlankChar();
  return shown;
}

std::string MaskEdit::EmptyEditText() const {
  std::string shown(static_cast<std::size_t>(mask_.MaxChars()), mask_.BlankChar());
  // Literal positions show their literal: take them from a one-slot text.
  if (mask_.MaxChars() > 0) {
    std::string probe = mask_.FormatForDisplay(std::string(1, mask_.BlankChar()));
    for (int i = 0; i < mask_.MaxChars() && i < static_cast<int>(probe.size()); ++i)
      if (mask_.IsLiteral(i)) shown[static_cast<std::size_t>(i)] = probe[static_cast<std::size_t>(i)];
  }
  return shown;
}

std::optional<TextState> MaskEdit::Typed(const TextState& before, char32_t ch) const {
  if (mask_.Empty()) return Edit::Typed(before, ch);
  // A character beyond ASCII doesn't fit the single byte of a position, and the cast to char below
  // would cut it.
  if (ch >= 0x80) return std::nullopt;
  std::string edit = before.text;
  // Padding to full length keeps every index below MaxChars valid, even when the text before was
  // shorter.
  edit.resize(static_cast<std::size_t>(mask_.MaxChars()), mask_.BlankChar());
  TextSelection sel = before.selection;
  sel.Clamp(mask_.MaxChars());
  // The selection is blanked in the copy only, so it survives when the character is refused
  // further down.
  for (int i = sel.Start(); i < sel.End(); ++i)
    if (!mask_.IsLiteral(i)) edit[static_cast<std::size_t>(i)] = mask_.BlankChar();
  const int pos = mask_.NextInputPosition(sel.Start());
  if (pos < 0) return std::nullopt;
  auto accepted = mask_.AcceptChar(edit, pos, static_cast<char>(ch));
  if (!accepted) return std::nullopt;
  // The mask may hand back a different character than was typed, such as its upper case.
  edit[static_cast<std::size_t>(pos)] = *accepted;
  // The limit counts the value to be stored, not the box with its blanks; 0 means no limit.
  if (MaxLength() > 0 && static_cast<int>(mask_.ValueFromEditText(edit).size()) > MaxLength()) return std::nullopt;
  const int next = mask_.NextInputPosition(pos + 1);
  return TextState{std::move(edit), TextSelection::At(next < 0 ? mask_.MaxChars() : next)};
}

std::optional<TextState> MaskEdit::Erased(const TextState& before, bool forward) const {
  if (mask_.Empty()) return Edit::Erased(before, forward);
  std::string edit = before.text;
  edit.resize(static_cast<std::size_t>(mask_.MaxChars()), mask_.BlankChar());
  TextSelection sel = before.selection;
  sel.Clamp(mask_.MaxChars());
  int from = sel.Start(), to = sel.End();
  if (sel.Empty()) {
    if (forward) {
      from = mask_.NextInputPosition(sel.caret);
      if (from < 0) return std::nullopt;
      to = from + 1;
    } else {
      from = -1;
      // Backspace looks left past literals: with a literal at 2 and the caret at 3, it blanks
      // position 1 and the caret lands there.
      for (int i = sel.caret - 1; i >= 0; --i)
        if (!mask_.IsLiteral(i)) {
          from = i;
          break;
        }
      if (from < 0) return std::nullopt;
      to = from + 1;
    }
  }
  for (int i = from; i < to; ++i)
    if (!mask_.IsLiteral(i)) edit[static_cast<std::size_t>(i)] = mask_.BlankChar();
  // Delete without a selection leaves the caret in place, even when the position blanked lies
  // beyond a literal. Otherwise the caret goes to the start of the blanked range.
  return TextState{std::move(edit), TextSelection::At(forward && sel.Empty() ? sel.caret : from)};
}

std::string MaskEdit::ValueOfShown(const std::string& shown) const {
  return mask_.Empty() ? shown : mask_.ValueFromEditText(shown);
}

int MaskEdit::CaretAfterSetText() const {
  if (mask_.Empty()) return Edit::CaretAfterSetText();
  // At the first blank input position: where typing goes on.
  const std::string shown = EditText();
  for (int i = mask_.NextInputPosition(0); i >= 0; i = mask_.NextInputPosition(i + 1))
    if (i >= static_cast<int>(shown.size()) || shown[static_cast<std::size_t>(i)] == mask_.BlankChar()) return i;
  return mask_.MaxChars();
}

std::string MaskEdit::NormaliseText(const std::string& text) const {
  if (mask_.Empty()) return text;
  // As if the text were typed into an empty box: refused characters drop.
  TextState state{EmptyEditText(), TextSelection::At(0)};
  // A refused character leaves the state as it was, so the next one is tried at the same position.
  // Once the box is full, the rest is dropped.
  for (char32_t c : DecodeUtf8(text)) {
    if (auto next = Typed(state, c)) state = *next;
  }
  return mask_.ValueFromEditText(state.text);
}

void MaskEdit::DescribeClass(ControlClasses& classes) {
  classes.Declare<MaskEdit>("TMaskEdit", "TEdit")
      .Property<MaskEdit>("EditMask", [](MaskEdit& m, const PropertyValue& v) { m.SetEditMask(v.String()); });
}

}  // namespace platform::ui
