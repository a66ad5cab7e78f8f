#include "frontends/qt/CaptionLabel.h"

#include <QMouseEvent>

#include "frontends/qt/Palette.h"

namespace frontends::qt {

using platform::ui::Property;

CaptionLabel::CaptionLabel(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QLabel(parent), ControlView(window, control, *this) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  RefreshAll();
}

void CaptionLabel::Refresh(Property property) {
  if (!control_) return;
  if (property == Property::Caption || property == Property::Text) {
    setText(ToQString(control_->Caption()));
    return;
  }
  ControlView::Refresh(property);
}

void CaptionLabel::mousePressEvent(QMouseEvent* e) { e->accept(); }

}  // namespace frontends::qt
