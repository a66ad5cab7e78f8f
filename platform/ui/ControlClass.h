#pragma once
// ControlClass: what a form description knows of one control kind — its
// class name ("TEdit"), the class it extends (whose properties it reads as
// well), how to create one, and the properties it reads. Each kind declares
// its own in its file (Edit::DescribeClass); ControlClasses holds them all.
//
//   classes.Declare<Edit>("TEdit", "TControl")
//       .Property<Edit>("AutoSelect", [](Edit& e, const PropertyValue& v) { e.SetAutoSelect(v.Boolean()); });
//
// Property names compare without case; a class's own property hides a
// base's of the same name.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/DescriptionError.h"
#include "platform/ui/PropertyValue.h"

namespace platform::ui {

class ControlClasses;

class ControlClass {
 public:
  using Factory = std::function<Control*(Form& form, Control& parent, const std::string& name)>;
  using Setter = std::function<void(Control& control, const PropertyValue& value)>;
  // Where a created control goes: the layout of its enclosing control, or
  // the menu (a menu item's items, or the form's menu bar).
  enum class Placement { Layout, Menu };

  ControlClass(const ControlClasses& classes, std::string name, std::string base, Factory factory);

  const std::string& Name() const { return name_; }
  // The class it extends; nullptr for the root ("TControl").
  const ControlClass* Base() const;
  // Kinds a description may create; abstract ones (TControl, TForm) only
  // lend their properties.
  bool Creatable() const { return static_cast<bool>(factory_); }
  // REQUIRES: Creatable().
  Control* Create(Form& form, Control& parent, const std::string& name) const { return factory_(form, parent, name); }
  Placement GetPlacement() const { return placement_; }
  // The control is one of this class or of a class extending it.
  bool Describes(const Control& control) const;

  // The setter of a property, here or in a base; nullptr when the class
  // does not read it.
  const Setter* FindProperty(const std::string& name) const;

  // --- Declaring.
  // A property of T (this class's C++ type or a base of it).
  template <class T, class Fn>
  ControlClass& Property(std::string name, Fn set) {
    std::string self = name_;
    properties_.push_back(Entry{std::move(name), [set, self](Control& c, const PropertyValue& v) {
                                  auto* t = dynamic_cast<T*>(&c);
                                  if (!t)
                                    throw DescriptionError(DescriptionError::At::Property,
                                                           c.Name() + " is not a " + self);
                                  set(*t, v);
                                }});
    return *this;
  }
  // A base property this class does not read.
  ControlClass& Refuse(std::string name) {
    properties_.push_back(Entry{std::move(name), nullptr});
    return *this;
  }
  ControlClass& SetPlacement(Placement placement) {
    placement_ = placement;
    return *this;
  }

 private:
  struct Entry {
    std::string name;
    Setter set;  // null: refused
  };

  const ControlClasses* classes_;
  std::string name_;
  std::string base_;
  Factory factory_;
  Placement placement_ = Placement::Layout;
  std::vector<Entry> properties_;
};

}  // namespace platform::ui
