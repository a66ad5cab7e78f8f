#pragma once
// FormGrowth: how the controls of a sizeable form follow its window when a
// person makes the window larger than the form's declared size, as anchors
// would: the form's main grid (the largest) and every control that holds it
// grow with the window in both directions; other controls that hold a grid
// (a totals grid in its box) grow in width; a control below the main grid's
// holder, in the same parent, moves down with the bottom edge, one to its
// right with the right edge; everything else keeps its declared place.
// Aligned controls are laid out by the form itself. The declared size is
// the opening size and the least: a window smaller than it leaves every
// control where it was declared.
//
// The growth is applied to the model's controls (Control::SetBounds), so
// the grid's page and every view follow as for any change of bounds.

#include <unordered_map>
#include <unordered_set>

namespace platform::ui {
class Control;
class Form;
}  // namespace platform::ui

namespace frontends::qt {

class FormGrowth {
 public:
  // Records the declared bounds of the form's controls (once shown, after
  // the form's set-up placed them).
  void Capture(platform::ui::Form& form);
  bool Captured() const { return captured_; }
  // Places the controls for the form's client size now.
  void Apply(platform::ui::Form& form);

 private:
  struct Bounds {
    int left, top, width, height;
  };
  void ApplyTo(platform::ui::Control& container, int dw, int dh);

  bool captured_ = false;
  int clientWidth_ = 0, clientHeight_ = 0;
  std::unordered_map<const platform::ui::Control*, Bounds> declared_;
  std::unordered_set<const platform::ui::Control*> holdsMain_;  // the main grid and its holders
  std::unordered_set<const platform::ui::Control*> holdsGrid_;  // any grid and its holders
};

}  // namespace frontends::qt
