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

namespace {

// The letter a caption declares as its accelerator ("&Arquivo": A), or a
// null character; "&&" is a literal ampersand.
QChar DeclaredAccelerator(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return caption[i + 1].toUpper();
    ++i;
  }
  return QChar();
}

}  // namespace

// An entry of the bar whose caption declares no accelerator gets the first
// of its letters that no entry declares and no entry before it was given,
// as desktops give them, so that Alt with a letter reaches every entry.
QString MenuBinding::BarText(const MenuItem& item) const {
  const QString caption = ToQString(item.Caption());
  platform::ui::Form* form = window_.GetForm();
  if (!form || item.Parent() != form || item.Caption() == "-" || !DeclaredAccelerator(caption).isNull())
    return caption;
  const auto items = form->MenuItems();
  QString taken;
  for (MenuItem* other : items)
    if (const QChar declared = DeclaredAccelerator(ToQString(other->Caption())); !declared.isNull())
      taken += declared;
  for (MenuItem* other : items) {
    if (other == &item) break;
    if (const QChar given = DeclaredAccelerator(BarText(*other)); !given.isNull()) taken += given;
  }
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      ++i;  // "&&": a literal ampersand
      continue;
    }
    if (caption[i].isLetterOrNumber() && !taken.contains(caption[i].toUpper()))
      return QString(caption).insert(i, QLatin1Char('&'));
  }
  return caption;
}

void MenuBinding::Apply(MenuItem& item, QAction& action, bool caption) {
  if (caption) action.setText(BarText(item));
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
  if (property == Property::Caption && (item.Caption() == "-") != it->second->isSeparator()) {
    Rebuild();
    return;
  }
  if (it->second->isSeparator()) {
    it->second->setVisible(item.Visible());
    return;
  }
  Apply(item, *it->second, property == Property::Caption);
  if (property != Property::Caption) return;
  // A caption may change the letters the bar gives its other entries.
  if (platform::ui::Form* form = window_.GetForm())
    for (MenuItem* entry : form->MenuItems())
      if (auto e = actions_.find(entry); e != actions_.end() && !e->second->isSeparator())
        e->second->setText(BarText(*entry));
}

void MenuBinding::Forget(const platform::ui::Control& item) { actions_.erase(&item); }

}  // namespace frontends::qt
