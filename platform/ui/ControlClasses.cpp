/*
 * Holds the registry that maps class names to the kinds a form description can use. The first call
 * of Instance() builds it, and its constructor passes itself to each listed DescribeClass, which
 * declares its kind back into the same map. Declarations end in Add; lookups read the map through
 * FindDeclared, and Find narrows that to classes that are Creatable().
 */
#include "platform/ui/ControlClasses.h"

#include "platform/ui/Button.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/FlatButton.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RadioButton.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/SpinEdit.h"
#include "platform/ui/StatusLine.h"
#include "platform/ui/TabSheet.h"

namespace platform::ui {

// The platform's kinds, declared once from here (not by static objects in
// each file, whose order of construction no one controls).
ControlClasses::ControlClasses() {
  // These calls take *this because Instance() is still initialising its static here; a
  // DescribeClass that called Instance() instead would re-enter that initialisation, which is
  // undefined behaviour.
  Control::DescribeClass(*this);
  Form::DescribeClass(*this);
  Panel::DescribeClass(*this);
  GroupBox::DescribeClass(*this);
  ScrollBox::DescribeClass(*this);
  PageControl::DescribeClass(*this);
  TabSheet::DescribeClass(*this);
  Label::DescribeClass(*this);
  StatusLine::DescribeClass(*this);
  Edit::DescribeClass(*this);
  MaskEdit::DescribeClass(*this);
  SpinEdit::DescribeClass(*this);
  RadioButton::DescribeClass(*this);
  Button::DescribeClass(*this);
  FlatButton::DescribeClass(*this);
  MenuItem::DescribeClass(*this);
  DataGrid::DescribeClass(*this);
}

ControlClasses& ControlClasses::Instance() {
  static ControlClasses classes;
  return classes;
}

ControlClass& ControlClasses::DeclareAbstract(const std::string& name, const std::string& base) {
  // The null factory is all that sets this declaration apart from one made by Declare.
  return Add(name, base, nullptr);
}

ControlClass& ControlClasses::Add(const std::string& name, const std::string& base, ControlClass::Factory factory) {
  // operator[] gives a new name a null slot, so the null test tells a first declaration from a
  // repeated one.
  auto& slot = classes_[name];
  if (slot) *slot = ControlClass(*this, name, base, std::move(factory));  // in place: pointers stay valid
  else slot = std::make_unique<ControlClass>(*this, name, base, std::move(factory));
  return *slot;
}

const ControlClass* ControlClasses::Find(const std::string& name) const {
  const ControlClass* c = FindDeclared(name);
  return c && c->Creatable() ? c : nullptr;
}

const ControlClass* ControlClasses::FindDeclared(const std::string& name) const {
  // find, unlike operator[], adds no empty slot for an unknown name.
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second.get();
}

}  // namespace platform::ui
