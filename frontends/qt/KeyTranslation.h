#pragma once
// Translation of Qt key events into the platform's key strokes. Keys the
// platform does not know (modifier keys alone, Alt combinations that belong
// to the menu bar, Ctrl with anything but a letter or a named key) give
// nullopt and stay with Qt. Modifiers travel with the stroke: Shift+Left,
// Ctrl+Home, Shift+Insert; Ctrl+letter is the lower-case letter with ctrl.

#include <optional>

#include "platform/ui/KeyStroke.h"

class QKeyEvent;

namespace frontends::qt {

std::optional<platform::ui::KeyStroke> ToKeyStroke(const QKeyEvent& event);

}  // namespace frontends::qt
