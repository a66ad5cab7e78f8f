/*
 * Places a form's controls from a snapshot of their bounds plus the window's growth since then, so
 * repeated resizes never add up. Capture takes the snapshot and marks the largest visible grid,
 * the other visible grids and their holders; until it has run, Apply does nothing. ApplyTo walks
 * the tree by those marks, and a control missing from the snapshot is left alone together with its
 * contents.
 */
#include "frontends/qt/FormGrowth.h"

#include <algorithm>

#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/MenuItem.h"

namespace frontends::qt {

using platform::ui::Control;

namespace {

template <typename Visit>
void Walk(Control& container, const Visit& visit) {
  for (Control* child : container.Children()) {
    if (dynamic_cast<platform::ui::MenuItem*>(child)) continue;
    visit(*child);
    Walk(*child, visit);
  }
}

}  // namespace

void FormGrowth::Capture(platform::ui::Form& form) {
  captured_ = true;
  clientWidth_ = form.ClientWidth();
  clientHeight_ = form.ClientHeight();
  declared_.clear();
  holdsMain_.clear();
  holdsGrid_.clear();
  const Control* main = nullptr;
  long mainArea = 0;
  Walk(form, [&](Control& c) {
    declared_[&c] = {c.Left(), c.Top(), c.Width(), c.Height()};
    if (!dynamic_cast<platform::ui::DataGrid*>(&c) || !c.Visible()) return;
    for (const Control* p = &c; p && p != &form; p = p->Parent()) holdsGrid_.insert(p);
    const long area = static_cast<long>(c.Width()) * c.Height();
    // With a strict comparison the first of two equally large grids is the main one, and a grid
    // without area never is.
    if (area > mainArea) {
      mainArea = area;
      main = &c;
    }
  });
  for (const Control* p = main; p && p != &form; p = p->Parent()) holdsMain_.insert(p);
}

void FormGrowth::Apply(platform::ui::Form& form) {
  if (!captured_) return;
  // A client area of 700 by 450 against a captured 600 by 500 gives 100 and 0.
  ApplyTo(form, std::max(0, form.ClientWidth() - clientWidth_), std::max(0, form.ClientHeight() - clientHeight_));
}

// Parents first: a child's place is relative to its parent, which has
// already grown by the same amounts.
void FormGrowth::ApplyTo(Control& container, int dw, int dh) {
  const auto children = container.Children();
  // The sibling holding the main grid: what lies below or right of it moves.
  const Bounds* stretcher = nullptr;
  for (Control* child : children)
    if (holdsMain_.count(child) && declared_.count(child)) stretcher = &declared_[child];
  for (Control* child : children) {
    auto it = declared_.find(child);
    if (it == declared_.end()) continue;
    if (child->GetAlign() == platform::ui::alNone) {
      Bounds b = it->second;
      if (holdsMain_.count(child)) {
        b.width += dw;
        b.height += dh;
      } else {
        if (holdsGrid_.count(child)) b.width += dw;
        // With a stretcher at top 40 and height 200, a control at top 240 moves down by dh and one
        // at 239 stays.
        if (stretcher && b.top >= stretcher->top + stretcher->height) b.top += dh;
        if (stretcher && b.left >= stretcher->left + stretcher->width) b.left += dw;
      }
      child->SetBounds(b.left, b.top, b.width, b.height);
    }
    ApplyTo(*child, dw, dh);
  }
}

}  // namespace frontends::qt
