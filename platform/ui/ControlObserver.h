#pragma once
// The narrow interface through which a front end follows a form: a property
// of a control changed, or the children of a control changed (created,
// reparented, destroyed). Registered on a form it hears every control of
// the form; registered on a control, that control only.

#include "platform/ui/UiTypes.h"

namespace platform::ui {

class Control;

class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void PropertyChanged(Control& /*control*/, Property /*property*/) {}
  virtual void ChildrenChanged(Control& /*container*/) {}
  // The control is about to be destroyed; drop every pointer to it.
  virtual void ControlDestroying(Control& /*control*/) {}
};

}  // namespace platform::ui
