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

// UTF-8 helpers shared by the edits and the input layer.
std::string EncodeUtf8(char32_t ch);
std::string EncodeUtf8(std::u32string_view text);
// Decodes text into code points; invalid bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

}  // namespace platform::ui
