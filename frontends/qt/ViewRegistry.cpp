/*
 * Maps class names to view factories and, for a control, walks from its class up through the base
 * classes to the first one registered.
 */
#include "frontends/qt/ViewRegistry.h"

#include "frontends/qt/CaptionLabel.h"
#include "frontends/qt/ContainerFrame.h"
#include "frontends/qt/GridView.h"
#include "frontends/qt/GroupFrame.h"
#include "frontends/qt/PageFrame.h"
#include "frontends/qt/PushButton.h"
#include "frontends/qt/RadioBox.h"
#include "frontends/qt/SpinBox.h"
#include "frontends/qt/TextBox.h"
#include "platform/ui/ControlClasses.h"

namespace frontends::qt {

// The views, registered once from here (not by static objects in each
// file, whose order of construction no one controls).
ViewRegistry::ViewRegistry() {
  ContainerFrame::RegisterView(*this);
  CaptionLabel::RegisterView(*this);
  GroupFrame::RegisterView(*this);
  PageFrame::RegisterView(*this);
  TextBox::RegisterView(*this);
  SpinBox::RegisterView(*this);
  RadioBox::RegisterView(*this);
  PushButton::RegisterView(*this);
  GridView::RegisterView(*this);
}

// Built on the first call. The constructor hands *this to the views because calling Instance()
// from there would re-enter the static's own initialization.
ViewRegistry& ViewRegistry::Instance() {
  static ViewRegistry registry;
  return registry;
}

// A second registration under the same name replaces the first.
void ViewRegistry::Add(const std::string& className, Factory factory) { factories_[className] = factory; }

ControlView* ViewRegistry::Create(FormWindow& window, platform::ui::Control& control, QWidget* parent) const {
  using platform::ui::ControlClass;
  const ControlClass* cls = platform::ui::ControlClasses::Instance().FindDeclared(control.Kind());
  // Tested before the walk, which would otherwise give a menu entry an inherited view or the
  // container fallback. Callers must expect the null.
  if (cls && cls->GetPlacement() == ControlClass::Placement::Menu) return nullptr;
  for (; cls; cls = cls->Base()) {
    auto it = factories_.find(cls->Name());
    if (it != factories_.end()) return it->second(window, control, parent);
  }
  // Reached by a kind with no declared class and by a class whose whole chain has no registered
  // view.
  return MakeView<ContainerFrame>(window, control, parent);
}

}  // namespace frontends::qt
