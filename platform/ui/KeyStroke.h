#pragma once
// One key press as a front end delivers it: the virtual key, the character
// it types (0 for none) and the shift state.
//
// Character strokes (printable characters, Backspace, Enter, Escape) run
// OnKeyDown and then OnKeyPress; the others (Tab, Delete, Insert, arrows,
// function keys) run OnKeyDown only. See Control::HandleKey.

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/Utf8.h"
#include "platform/ui/UiTypes.h"

namespace platform::ui {

struct KeyStroke {
  Key key = Key::None;
  char32_t ch = 0;
  ShiftState shift;

  // The stroke that types ch: 'a' gives Key('A') and 'a'; '\b' Backspace,
  // '\t' Tab, '\r' or '\n' Enter, 27 Escape.
  static KeyStroke Char(char32_t ch);
  // A named key; Backspace, Enter and Escape also carry their character.
  static KeyStroke Of(Key key, ShiftState shift = {});
  // "a" (one UTF-8 character), "Backspace", "Tab", "Enter", "Escape",
  // "Delete", "Insert", "Up", "Down", "Left", "Right", "Home", "End",
  // "PageUp", "PageDown", "F1".."F12", "Space", optionally prefixed by
  // "Shift+", "Ctrl+", "Alt+" (Shift+Tab, Ctrl+Delete). nullopt otherwise.
  static std::optional<KeyStroke> Parse(std::string_view name);

  bool IsCharacter() const { return ch != 0; }
  // "a", "Enter", "Ctrl+Delete".
  std::string ToString() const;
};

// The edits and the input layer work on code points (platform/text/Utf8.h;
// a byte that starts no well-formed sequence decodes to U+FFFD).
using platform::text::DecodeUtf8;
using platform::text::EncodeUtf8;

}  // namespace platform::ui
