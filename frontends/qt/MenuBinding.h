#pragma once
// MenuBinding: the form's menu items as a QMenuBar. A top-level item with
// sub-items becomes a drop-down menu, one without becomes a bar entry; a
// caption "-" is a separator. Captions, enabled and visible state follow
// the items; choosing an entry clicks the item through UserInput::Click.

#include <unordered_map>

#include "platform/ui/UiTypes.h"

class QAction;
class QMenu;
class QMenuBar;

namespace platform::ui {
class Control;
class Form;
class MenuItem;
}  // namespace platform::ui

namespace frontends::qt {

class FormWindow;

class MenuBinding {
 public:
  MenuBinding(FormWindow& window, QMenuBar& bar);
  // Builds the bar from the form's items again.
  void Rebuild();
  // One property of a menu item changed.
  void Refresh(platform::ui::MenuItem& item, platform::ui::Property property);
  // The item is being destroyed.
  void Forget(const platform::ui::Control& item);
  bool Empty() const { return actions_.empty(); }

 private:
  void AddItems(platform::ui::MenuItem& item, QMenu* into);
  void Apply(platform::ui::MenuItem& item, QAction& action);

  FormWindow& window_;
  QMenuBar& bar_;
  std::unordered_map<const platform::ui::Control*, QAction*> actions_;
};

}  // namespace frontends::qt
