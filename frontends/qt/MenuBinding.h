#pragma once
// MenuBinding: the form's menu items as a QMenuBar. A top-level item with
// sub-items becomes a drop-down menu, one without becomes a bar entry; a
// caption "-" is a separator. Captions, enabled and visible state follow
// the items; choosing an entry clicks the item through UserInput::Click.
// A caption's "&" marks its accelerator (Alt with the letter); an entry of
// the bar that declares none gets the first letter of its caption that no
// other entry of the bar uses.
//
// A change of an entry makes Qt's bar measure every entry again; the rules
// of a screen enable and disable entries on each change of a dataset's
// state (twice a row when a paste posts row after row), so the bar lays
// itself out once, when the event loop runs again, for all of them. The
// actions themselves follow at once.

#include <unordered_map>

#include "platform/ui/UiTypes.h"

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QString;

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
  ~MenuBinding();
  // Builds the bar from the form's items again.
  void Rebuild();
  // One property of a menu item changed.
  void Refresh(platform::ui::MenuItem& item, platform::ui::Property property);
  // The item is being destroyed.
  void Forget(const platform::ui::Control& item);
  bool Empty() const { return actions_.empty(); }

 private:
  void AddItems(platform::ui::MenuItem& item, QMenu* into);
  // The item's state onto its action; its text too when caption is set.
  void Apply(platform::ui::MenuItem& item, QAction& action, bool caption = true);
  QString BarText(const platform::ui::MenuItem& item) const;

  FormWindow& window_;
  QMenuBar& bar_;
  std::unordered_map<const platform::ui::Control*, QAction*> actions_;
  QObject* relayout_;  // holds back the bar's layout after a change (see above)
};

}  // namespace frontends::qt
