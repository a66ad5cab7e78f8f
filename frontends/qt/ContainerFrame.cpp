/*
 * Draws a container control as a frame whose border follows the control's border style and kind.
 * The constructor settles the kind once by casts, and ApplyFrame, Shown and paintEvent choose by
 * it. Events pass through InterceptInput before Qt handles them.
 */
#include "frontends/qt/ContainerFrame.h"

#include <QMouseEvent>
#include <QPainter>

#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Panel.h"
#include "platform/ui/TabSheet.h"

namespace frontends::qt {

using platform::ui::Property;

ContainerFrame::ContainerFrame(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QFrame(parent),
      ControlView(window, control, *this),
      panel_(dynamic_cast<platform::ui::Panel*>(&control) != nullptr),
      sheet_(dynamic_cast<platform::ui::TabSheet*>(&control) != nullptr) {
  ApplyFrame();
  RefreshAll();
}

void ContainerFrame::ApplyFrame() {
  if (!control_) return;
  // A border style on the control wins over the raised look, so a bordered panel draws sunken.
  if (control_->GetBorderStyle() != platform::ui::bsNone) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  } else if (panel_) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
}

bool ContainerFrame::Shown() const {
  if (!control_->Visible()) return false;
  // A sheet whose parent is not a page control depends on Visible alone.
  if (sheet_)
    if (auto* pc = dynamic_cast<platform::ui::PageControl*>(control_->Parent())) return pc->ActivePage() == control_;
  return true;
}

void ContainerFrame::Refresh(Property property) {
  if (!control_) return;
  switch (property) {
    case Property::BorderStyle: ApplyFrame(); break;
    case Property::Caption:
    // The caption is painted in paintEvent, not held by the widget, so a repaint is enough.
    case Property::Text: update(); break;
    default: ControlView::Refresh(property);
  }
}

void ContainerFrame::paintEvent(QPaintEvent* e) {
  QFrame::paintEvent(e);
  if (!control_ || !panel_ || control_->Caption().empty()) return;
  QPainter p(this);
  p.setFont(font());
  p.drawText(contentsRect(), Qt::AlignCenter, ToQString(control_->Caption()));
}

// Accepting stops Qt from passing the press on to the parent widget.
void ContainerFrame::mousePressEvent(QMouseEvent* e) { e->accept(); }

bool ContainerFrame::event(QEvent* e) {
  if (InterceptInput(*e)) return true;
  return QFrame::event(e);
}

void ContainerFrame::RegisterView(ViewRegistry& registry) { registry.Add("TControl", MakeView<ContainerFrame>); }

}  // namespace frontends::qt
