/*
 * Shows a control as a titled Qt group box: events are offered to InterceptInput before Qt, and
 * property changes other than the title's go on to ControlView::Refresh.
 */
#include "frontends/qt/GroupFrame.h"

#include <QMouseEvent>

#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"

namespace frontends::qt {

using platform::ui::Property;

GroupFrame::GroupFrame(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QGroupBox(parent), ControlView(window, control, *this) {
  setFlat(false);
  RefreshAll();
}

void GroupFrame::Refresh(Property property) {
  if (!control_) return;
  if (property == Property::Caption || property == Property::Text) {
    setTitle(ToQString(control_->Caption()));
    return;
  }
  ControlView::Refresh(property);
}

// An ignored press would travel on to the parent widget; accepting it ends it here.
void GroupFrame::mousePressEvent(QMouseEvent* e) { e->accept(); }

bool GroupFrame::event(QEvent* e) {
  if (InterceptInput(*e)) return true;
  return QGroupBox::event(e);
}

void GroupFrame::RegisterView(ViewRegistry& registry) { registry.Add("TGroupBox", MakeView<GroupFrame>); }

}  // namespace frontends::qt
