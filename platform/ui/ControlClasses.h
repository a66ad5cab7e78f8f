#pragma once
// ControlClasses: every control kind a form description can name, by class
// name. The platform's kinds declare themselves when the registry is first
// used (each kind's DescribeClass, called from ControlClasses.cpp: add a new
// kind's line there); a library with kinds of its own declares them through
// Instance() once, before it loads a description that names them.
//
// REQUIRES: declarations happen before lookups run on other threads (the
// front ends and the loader run on one thread).

#include <map>
#include <memory>
#include <string>

#include "platform/ui/ControlClass.h"

namespace platform::ui {

class ControlClasses {
 public:
  static ControlClasses& Instance();

  // Declares a kind of C++ type T, created by form.Create<T>. base: the
  // class whose properties it also reads. Declaring a name again replaces
  // it.
  template <class T>
  ControlClass& Declare(const std::string& name, const std::string& base) {
    return Add(name, base, [](Form& form, Control& parent, const std::string& n) -> Control* {
      return form.Create<T>(&parent, n);
    });
  }
  // A class that only lends its properties (no description creates one).
  ControlClass& DeclareAbstract(const std::string& name, const std::string& base);

  // A kind a description may create; nullptr for an unknown or abstract one.
  const ControlClass* Find(const std::string& name) const;
  // Any declared class (abstract ones too), e.g. by Control::Kind().
  const ControlClass* FindDeclared(const std::string& name) const;

 private:
  ControlClasses();
  ControlClass& Add(const std::string& name, const std::string& base, ControlClass::Factory factory);

  std::map<std::string, std::unique_ptr<ControlClass>> classes_;
};

}  // namespace platform::ui
