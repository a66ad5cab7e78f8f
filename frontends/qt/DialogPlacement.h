#pragma once
// Where a dialog shown over a form goes: clear of the row the form's grid
// is on, so that a find dialog never hides the row it found. The row is
// that of the form's active grid (else its first grid in sight); the dialog
// moves below it, or above it when the screen has no room below, and
// stays on the screen. A dialog already clear of the row stays where it is.

class QWidget;

namespace frontends::qt {

class FormWindow;

// REQUIRES: dialog is a shown top-level window, below the window under it.
void KeepGridRowInSight(QWidget& dialog, const FormWindow& below);

}  // namespace frontends::qt
