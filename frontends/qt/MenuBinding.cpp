/*
 * Mirrors a form's menu items as QActions on a menu bar and sends their clicks back through the
 * window. Rebuild walks the item tree and records one action per item in actions_; Refresh looks
 * items up there to update them in place, and the click handlers use it to check that an item is
 * still known.
 */
#include "frontends/qt/MenuBinding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "platform/ui/Form.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::MenuItem;
using platform::ui::Property;

MenuBinding::MenuBinding(FormWindow& window, QMenuBar& bar) : window_(window), bar_(bar) {}

void MenuBinding::Apply(MenuItem& item, QAction& action) {
  action.setText(ToQString(item.Caption()));
  action.setEnabled(item.Enabled());
  action.setVisible(item.Visible());
  action.setToolTip(ToQString(item.Hint()));
}

void MenuBinding::AddItems(MenuItem& item, QMenu* into) {
  const auto subItems = item.Items();
  QAction* action = nullptr;
  if (item.Caption() == "-") {
    action = into ? into->addSeparator() : bar_.addSeparator();
  } else if (!subItems.empty()) {
    auto* menu = into ? into->addMenu(ToQString(item.Caption())) : bar_.addMenu(ToQString(item.Caption()));
    // The submenu's own action is what gets recorded, so Refresh treats a parent item like a leaf.
    action = menu->menuAction();
    for (MenuItem* sub : subItems) AddItems(*sub, menu);
  } else {
    action = into ? into->addAction(QString()) : bar_.addAction(QString());
    MenuItem* target = &item;
    QObject::connect(action, &QAction::triggered, &bar_, [this, target] {
      // The pointer serves only as a lookup key until the item is found, so a click after Forget
      // does nothing.
      if (actions_.count(target) == 0) return;
      window_.Deliver([target] { return platform::ui::UserInput::Click(*target); });
    });
  }
  action->setObjectName(ToQString(item.Name()));
  actions_[&item] = action;
  if (item.Caption() != "-") Apply(item, *action);
  else action->setVisible(item.Visible());
}

void MenuBinding::Rebuild() {
  actions_.clear();
  bar_.clear();
  platform::ui::Form* form = window_.GetForm();
  if (!form) return;
  for (MenuItem* item : form->MenuItems()) AddItems(*item, nullptr);
}

void MenuBinding::Refresh(MenuItem& item, Property property) {
  auto it = actions_.find(&item);
  if (it == actions_.end()) return;
  // A caption changing to or from "-" switches between separator and normal entry, which needs a
  // new action, so the whole bar is rebuilt.
  if (property == Property::Caption && (item.Caption() == "-") != it->second->isSeparator()) {
    Rebuild();
    return;
  }
  if (!it->second->isSeparator()) Apply(item, *it->second);
  else it->second->setVisible(item.Visible());
}

void MenuBinding::Forget(const platform::ui::Control& item) { actions_.erase(&item); }

}  // namespace frontends::qt
