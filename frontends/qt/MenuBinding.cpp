#include "frontends/qt/MenuBinding.h"

#include <QAction>
#include <QActionEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "platform/ui/Form.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::MenuItem;
using platform::ui::Property;

namespace {

// Takes the bar's "an entry changed" events and hands it one of them once
// the event loop runs again.
class BarRelayout : public QObject {
 public:
  explicit BarRelayout(QMenuBar& bar) : QObject(&bar), bar_(bar) { bar.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &bar_ || event->type() != QEvent::ActionChanged || passing_) return false;
    if (!pending_) {
      pending_ = true;
      QTimer::singleShot(0, this, [this] { Pass(); });
    }
    return true;
  }

 private:
  void Pass() {
    pending_ = false;
    const QList<QAction*> actions = bar_.actions();
    if (actions.isEmpty()) return;
    passing_ = true;
    QActionEvent changed(QEvent::ActionChanged, actions.front());
    QCoreApplication::sendEvent(&bar_, &changed);
    passing_ = false;
  }

  QMenuBar& bar_;
  bool pending_ = false;
  bool passing_ = false;
};

}  // namespace

MenuBinding::MenuBinding(FormWindow& window, QMenuBar& bar)
    : window_(window), bar_(bar), relayout_(new BarRelayout(bar)) {}

MenuBinding::~MenuBinding() { delete relayout_; }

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
    action = menu->menuAction();
    for (MenuItem* sub : subItems) AddItems(*sub, menu);
  } else {
    action = into ? into->addAction(QString()) : bar_.addAction(QString());
    MenuItem* target = &item;
    QObject::connect(action, &QAction::triggered, &bar_, [this, target] {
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
  if (property == Property::Caption && (item.Caption() == "-") != it->second->isSeparator()) {
    Rebuild();
    return;
  }
  if (!it->second->isSeparator()) Apply(item, *it->second);
  else it->second->setVisible(item.Visible());
}

void MenuBinding::Forget(const platform::ui::Control& item) { actions_.erase(&item); }

}  // namespace frontends::qt
