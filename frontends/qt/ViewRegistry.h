#pragma once
// ViewRegistry: which view shows a control, by its form-description class
// (platform/ui/ControlClasses.h). A class without a view of its own is shown
// by its base class's view ("TMaskEdit" by the "TEdit" one, the house
// buttons by the "TButton" one, panels and sheets by the "TControl" one);
// a kind no class describes, by a plain container frame. Menu entries have
// no view (MenuBinding shows them).
//
// Each view registers itself beside its code (e.g. TextBox::RegisterView),
// called once from ViewRegistry.cpp: a new view adds its line there.

#include <QWidget>
#include <map>
#include <string>

namespace platform::ui {
class Control;
}

namespace frontends::qt {

class ControlView;
class FormWindow;

class ViewRegistry {
 public:
  using Factory = ControlView* (*)(FormWindow& window, platform::ui::Control& control, QWidget* parent);

  static ViewRegistry& Instance();

  // The view of the class named className (and of the classes extending
  // it that have none of their own).
  void Add(const std::string& className, Factory factory);
  // A new view of control inside parent; nullptr for a menu entry.
  ControlView* Create(FormWindow& window, platform::ui::Control& control, QWidget* parent) const;

 private:
  ViewRegistry();
  std::map<std::string, Factory> factories_;
};

// A factory that makes a V.
template <class V>
ControlView* MakeView(FormWindow& window, platform::ui::Control& control, QWidget* parent) {
  return new V(window, control, parent);
}

}  // namespace frontends::qt
