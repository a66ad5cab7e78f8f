/*
 * Edits text by code point and compares it for searches. The editing steps decode the UTF-8 text,
 * clamp the selection to its length, build a new text and encode that, so the state passed in
 * stays unchanged and nullopt means there is nothing to apply. Searching folds both the text and
 * the filter to a plain lower-case form and then looks for one inside the other.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>

#include "platform/ui/KeyStroke.h"

namespace platform::ui {

void TextSelection::Clamp(int size) {
  anchor = std::clamp(anchor, 0, size);
  caret = std::clamp(caret, 0, size);
}

bool TextSelection::Move(Key key, bool extend, int size) {
  int to = caret;
  switch (key) {
    // With anchor 2 and caret 5, Left without extend goes to 2 and Right to 5, not one step
    // beyond.
    case Key::Left: to = !extend && !Empty() ? Start() : caret - 1; break;
    case Key::Right: to = !extend && !Empty() ? End() : caret + 1; break;
    case Key::Home: to = 0; break;
    case Key::End: to = size; break;
    default: return false;
  }
  // At an edge the step gives -1 or size + 1 and is clamped back; the result is still true,
  // because it tells whether the key is a caret key, not whether the caret moved.
  caret = std::clamp(to, 0, size);
  if (!extend) anchor = caret;
  return true;
}

std::u32string ReplaceRange(const std::u32string& text, int start, int end, const std::u32string& with) {
  const int size = static_cast<int>(text.size());
  start = std::clamp(start, 0, size);
  // Using start as the lower bound turns a reversed range into an empty one, so the call becomes a
  // plain insertion at start.
  end = std::clamp(end, start, size);
  std::u32string out = text.substr(0, static_cast<std::size_t>(start));
  out += with;
  out += text.substr(static_cast<std::size_t>(end));
  return out;
}

std::optional<TextState> TypedOver(const TextState& before, std::u32string_view with, int maxLength) {
  const std::u32string cps = DecodeUtf8(before.text);
  TextSelection sel = before.selection;
  sel.Clamp(static_cast<int>(cps.size()));
  // The limit applies to the finished text: 10 characters with 3 selected and 1 typed make 8, so
  // typing over a selection can succeed in a full box.
  const int length = static_cast<int>(cps.size()) - sel.Length() + static_cast<int>(with.size());
  if (maxLength > 0 && length > maxLength) return std::nullopt;
  const std::u32string next = ReplaceRange(cps, sel.Start(), sel.End(), std::u32string(with));
  return TextState{EncodeUtf8(next), TextSelection::At(sel.Start() + static_cast<int>(with.size()))};
}

std::optional<TextState> ErasedFrom(const TextState& before, bool forward) {
  const std::u32string cps = DecodeUtf8(before.text);
  const int size = static_cast<int>(cps.size());
  TextSelection sel = before.selection;
  sel.Clamp(size);
  int start = sel.Start(), end = sel.End();
  if (sel.Empty()) {
    if (forward) {
      if (end >= size) return std::nullopt;
      ++end;
    } else {
      if (start <= 0) return std::nullopt;
      --start;
    }
  }
  // The caret ends at start in both directions: from caret 3 with no selection, Delete leaves it
  // at 3 and Backspace moves it to 2.
  return TextState{EncodeUtf8(ReplaceRange(cps, start, end, U"")), TextSelection::At(start)};
}

std::string Slice(std::string_view text, int start, int end) {
  std::u32string cps = DecodeUtf8(text);
  const int size = static_cast<int>(cps.size());
  start = std::clamp(start, 0, size);
  end = std::clamp(end, start, size);
  return EncodeUtf8(cps.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

int CharCount(std::string_view text) { return static_cast<int>(DecodeUtf8(text).size()); }

std::string FirstLine(std::string_view text) {
  std::size_t end = text.find_first_of("\r\n");
  // With no line break end is npos, and the whole text is returned.
  return std::string(text.substr(0, end));
}

namespace {

// The base letter of an accented Latin letter, lower case; 0 when c is
// none of them.
char32_t BaseLetter(char32_t c) {
  // U+00C0..U+00FF, by position: upper half then lower half.
  static constexpr char kLatin1[] =
      "aaaaaaaceeeeiiii"   // C0..CF
      "dnooooo*ouuuuyts"   // D0..DF (D7 multiplication sign, DE thorn, DF sharp s)
      "aaaaaaaceeeeiiii"   // E0..EF
      "dnooooo/ouuuuyty";  // F0..FF (F7 division sign, FE thorn)
  if (c >= 0xC0 && c <= 0xFF) {
    // These two are signs, not letters; 0 makes FoldForSearch keep them as they are.
    if (c == 0xD7 || c == 0xF7) return 0;
    return static_cast<unsigned char>(kLatin1[c - 0xC0]);
  }
  // U+0100..U+017F: pairs of upper and lower case.
  static constexpr char kExtA[] =
      "aaaaaaccccccccdd"   // 100..10F
      "ddeeeeeeeeeegggg"   // 110..11F
      "gggghhhhiiiiiiii"   // 120..12F
      "iijjjjkkklllllll"   // 130..13F
      "lllnnnnnnnnnoooo"   // 140..14F
      "oooorrrrrrssssss"   // 150..15F
      "ssttttttuuuuuuuu"   // 160..16F
      "uuuuwwyyyzzzzzzs";  // 170..17F
  if (c >= 0x100 && c <= 0x17F) return static_cast<unsigned char>(kExtA[c - 0x100]);
  return 0;
}

}  // namespace

std::string FoldForSearch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Pure ASCII text needs no decoding and is folded byte by byte; the loop further down treats
  // ASCII characters the same way.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  }
  for (char32_t c : DecodeUtf8(text)) {
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else if (char32_t b = BaseLetter(c)) {
      out += static_cast<char>(b);
    } else {
      // Characters without a base letter keep their case too, so a Greek capital does not match
      // its small letter.
      out += EncodeUtf8(c);
    }
  }
  return out;
}

bool MatchesFilter(std::string_view text, std::string_view filter) {
  if (filter.empty()) return true;
  // Folding both sides lets "sao" find "São" and "SÃO" find "sao".
  return FoldForSearch(text).find(FoldForSearch(filter)) != std::string::npos;
}

}  // namespace platform::ui
