#pragma once
// Translation of Qt key events into the platform's key strokes. Keys the
// platform does not know (modifier keys alone, Alt combinations that belong
// to the menu bar) give nullopt and stay with Qt.

#include <optional>

#include "platform/ui/KeyStroke.h"

class QKeyEvent;

namespace frontends::qt {

std::optional<platform::ui::KeyStroke> ToKeyStroke(const QKeyEvent& event);

}  // namespace frontends::qt
