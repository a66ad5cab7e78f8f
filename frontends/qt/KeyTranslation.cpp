/*
 * Turns one Qt key event into a platform key stroke, trying the cases in a fixed order: Alt is
 * turned away first, then come named keys, function keys, Ctrl with a letter and finally typed
 * text. The order matters because Enter, Tab or Ctrl+A can also carry text, which the last step
 * would see as control characters.
 */
#include "frontends/qt/KeyTranslation.h"

#include <QKeyEvent>

namespace frontends::qt {

using platform::ui::Key;
using platform::ui::KeyStroke;
using platform::ui::ShiftState;

std::optional<KeyStroke> ToKeyStroke(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  ShiftState shift;
  shift.shift = mods.testFlag(Qt::ShiftModifier);
  shift.ctrl = mods.testFlag(Qt::ControlModifier);
  shift.alt = mods.testFlag(Qt::AltModifier);
  if (shift.alt) return std::nullopt;  // menu mnemonics

  // Captures shift by reference, so the change made for Backtab just before the call reaches the
  // stroke: Qt's Backtab becomes Tab with shift set.
  auto named = [&](Key key) {
    KeyStroke s = KeyStroke::Of(key, shift);
    return std::optional<KeyStroke>(s);
  };
  switch (event.key()) {
    case Qt::Key_Backspace: return named(Key::Backspace);
    case Qt::Key_Tab: return named(Key::Tab);
    case Qt::Key_Backtab: shift.shift = true; return named(Key::Tab);
    case Qt::Key_Return:
    case Qt::Key_Enter: return named(Key::Enter);
    case Qt::Key_Escape: return named(Key::Escape);
    case Qt::Key_Delete: return named(Key::Delete);
    case Qt::Key_Insert: return named(Key::Insert);
    case Qt::Key_Up: return named(Key::Up);
    case Qt::Key_Down: return named(Key::Down);
    case Qt::Key_Left: return named(Key::Left);
    case Qt::Key_Right: return named(Key::Right);
    case Qt::Key_Home: return named(Key::Home);
    case Qt::Key_End: return named(Key::End);
    case Qt::Key_PageUp: return named(Key::PageUp);
    case Qt::Key_PageDown: return named(Key::PageDown);
    default: break;
  }
  // Relies on F1 to F12 being consecutive in both enums: F5 is Key_F1 + 4 and so becomes Key::F1 +
  // 4.
  if (event.key() >= Qt::Key_F1 && event.key() <= Qt::Key_F12)
    return named(static_cast<Key>(static_cast<int>(Key::F1) + (event.key() - Qt::Key_F1)));
  // Ctrl with a letter is a shortcut in the model (Ctrl+A, C, X, V, Z): the
  // stroke of the lower-case letter with ctrl set, whatever text Qt made of
  // it (a control character). Other Ctrl combinations stay with Qt.
  if (shift.ctrl) {
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
      KeyStroke s = KeyStroke::Char(static_cast<char32_t>(U'a' + (event.key() - Qt::Key_A)));
      s.shift = shift;
      return s;
    }
    return std::nullopt;
  }

  const QString text = event.text();
  if (text.isEmpty()) return std::nullopt;
  // UCS-4 joins surrogate pairs, so a character beyond U+FFFF stays whole; only the first code
  // point of the text is delivered.
  const QList<uint> cps = text.toUcs4();
  if (cps.isEmpty()) return std::nullopt;
  const char32_t ch = static_cast<char32_t>(cps.front());
  if (ch < 32 || ch == 127) return std::nullopt;
  KeyStroke s = KeyStroke::Char(ch);
  s.shift = shift;
  return s;
}

}  // namespace frontends::qt
