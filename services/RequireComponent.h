#pragma once
// Require<T>(form, name): a component that the form's description must
// hold, for the pointers a unit takes once after loading its form. Throws
// std::logic_error "<form>: component <name> missing from the description"
// when the form has no component of that name and type (a description out
// of step with its unit), never returns null.

#include <stdexcept>
#include <string>

#include "services/HouseForm.h"

namespace services {

template <class T>
T* Require(const HouseForm& form, const std::string& name) {
  T* found = form.FindComponent<T>(name);
  if (!found) throw std::logic_error(form.Name() + ": component " + name + " missing from the description");
  return found;
}

}  // namespace services
