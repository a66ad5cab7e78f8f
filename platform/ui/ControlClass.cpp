#include "platform/ui/ControlClass.h"

#include "platform/ui/ControlClasses.h"

namespace platform::ui {

ControlClass::ControlClass(const ControlClasses& classes, std::string name, std::string base, Factory factory)
    : classes_(&classes), name_(std::move(name)), base_(std::move(base)), factory_(std::move(factory)) {}

const ControlClass* ControlClass::Base() const { return base_.empty() ? nullptr : classes_->FindDeclared(base_); }

bool ControlClass::Describes(const Control& control) const {
  for (const ControlClass* c = classes_->FindDeclared(control.Kind()); c; c = c->Base())
    if (c == this) return true;
  return false;
}

const ControlClass::Setter* ControlClass::FindProperty(const std::string& name) const {
  for (const ControlClass* c = this; c; c = c->Base()) {
    // The first match ends the search: a refused property has a null setter and gives nullptr
    // here, even when a base reads it.
    for (const Entry& e : c->properties_)
      if (SameName(e.name, name)) return e.set ? &e.set : nullptr;
  }
  return nullptr;
}

}  // namespace platform::ui
