/*
 * Converts between characters, key names and strokes. Parse sends a single character to Char and a
 * name from the table to Of, and ToString writes a stroke back through the same table. Char and Of
 * attach the same characters to Backspace, Enter, Escape and Space, so a stroke is equal whichever
 * way it was made.
 */
#include "platform/ui/KeyStroke.h"

#include <cctype>

namespace platform::ui {

KeyStroke KeyStroke::Char(char32_t ch) {
  KeyStroke s;
  switch (ch) {
    case 8:
      s.key = Key::Backspace;
      s.ch = 8;
      return s;
    // Tab keeps ch at 0, so IsCharacter is false for it.
    case 9: s.key = Key::Tab; return s;
    case 10:
    case 13:
      s.key = Key::Enter;
      s.ch = 13;
      return s;
    case 27:
      s.key = Key::Escape;
      s.ch = 27;
      return s;
    case 32:
      s.key = Key::Space;
      s.ch = 32;
      return s;
    default: break;
  }
  s.ch = ch;
  // Letters use their upper-case code as the key: 'a' gives key 65 and ch 97. The range test comes
  // first because isalnum is undefined for values beyond unsigned char.
  if (ch < 0x80 && std::isalnum(static_cast<int>(ch))) s.key = static_cast<Key>(std::toupper(static_cast<int>(ch)));
  else s.key = Key::Other;
  return s;
}

KeyStroke KeyStroke::Of(Key key, ShiftState shift) {
  KeyStroke s;
  s.key = key;
  s.shift = shift;
  switch (key) {
    case Key::Backspace: s.ch = 8; break;
    case Key::Enter: s.ch = 13; break;
    case Key::Escape: s.ch = 27; break;
    case Key::Space: s.ch = 32; break;
    default: break;
  }
  return s;
}

namespace {

struct Named {
  const char* name;
  Key key;
};

constexpr Named kNames[] = {
    {"Backspace", Key::Backspace},
    {"Tab", Key::Tab},
    {"Enter", Key::Enter},
    {"Escape", Key::Escape},
    {"Space", Key::Space},
    {"PageUp", Key::PageUp},
    {"PageDown", Key::PageDown},
    {"End", Key::End},
    {"Home", Key::Home},
    {"Left", Key::Left},
    {"Up", Key::Up},
    {"Right", Key::Right},
    {"Down", Key::Down},
    {"Insert", Key::Insert},
    {"Delete", Key::Delete},
    {"Menu", Key::Menu},
    {"F1", Key::F1},
    {"F2", Key::F2},
    {"F3", Key::F3},
    {"F4", Key::F4},
    {"F5", Key::F5},
    {"F6", Key::F6},
    {"F7", Key::F7},
    {"F8", Key::F8},
    {"F9", Key::F9},
    {"F10", Key::F10},
    {"F11", Key::F11},
    {"F12", Key::F12},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<KeyStroke> KeyStroke::Parse(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::u32string cps = DecodeUtf8(name);
  // Tried before looking for '+', so "+" alone is a plus sign.
  if (cps.size() == 1) return Char(cps[0]);
  ShiftState shift;
  for (;;) {
    auto plus = name.find('+');
    // A '+' in first or last place is not a separator: "Ctrl++" strips "Ctrl+" and leaves "+" as
    // the character, while "Ctrl+" ends as nullopt.
    if (plus == std::string_view::npos || plus == 0 || plus + 1 >= name.size()) break;
    std::string_view mod = name.substr(0, plus);
    if (EqualsNoCase(mod, "Shift")) shift.shift = true;
    else if (EqualsNoCase(mod, "Ctrl") || EqualsNoCase(mod, "Control")) shift.ctrl = true;
    else if (EqualsNoCase(mod, "Alt")) shift.alt = true;
    else break;
    name = name.substr(plus + 1);
  }
  for (const Named& n : kNames)
    if (EqualsNoCase(name, n.name)) return Of(n.key, shift);
  cps = DecodeUtf8(name);
  if (cps.size() == 1) {
    KeyStroke s = Char(cps[0]);
    // Only the flag is set: "Shift+a" keeps ch 'a', not 'A'.
    s.shift = shift;
    return s;
  }
  return std::nullopt;
}

std::string KeyStroke::ToString() const {
  std::string prefix;
  if (shift.ctrl) prefix += "Ctrl+";
  if (shift.alt) prefix += "Alt+";
  if (shift.shift) prefix += "Shift+";
  // Names go before characters, since Enter would otherwise print its control character 13. The
  // prefix order is fixed, so "Shift+Ctrl+Delete" comes back as "Ctrl+Shift+Delete".
  for (const Named& n : kNames)
    if (n.key == key) return prefix + n.name;
  if (ch != 0) return prefix + EncodeUtf8(ch);
  // For a key with neither name nor character; Parse doesn't read this form back.
  return prefix + "Key" + std::to_string(static_cast<int>(key));
}

}  // namespace platform::ui
