/*
 * Shows a label's caption as plain text and widens the widget when the text would not fit.
 * Caption, bounds and font changes all end in FitText, which resizes only the widget, not the
 * control.
 */
#include "frontends/qt/CaptionLabel.h"

#include <QMouseEvent>

#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"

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
  switch (property) {
    case Property::Caption:
    case Property::Text:
      setText(ToQString(control_->Caption()));
      FitText();
      break;
    case Property::Bounds:
    case Property::Font:
      // The base applies the control's own width or font first, so the fit has to be measured
      // again afterwards.
      ControlView::Refresh(property);
      FitText();
      break;
    default: ControlView::Refresh(property);
  }
}

void CaptionLabel::FitText() {
  // Labels size themselves to their caption (the classic AutoSize): never
  // narrower than the text.
  const int needed = fontMetrics().horizontalAdvance(text()) + 2;
  // Only grows: text 58 wide needs 60, so a 50-wide label becomes 60 and an 80-wide one stays.
  if (width() < needed) resize(needed, height());
}

void CaptionLabel::mousePressEvent(QMouseEvent* e) { e->accept(); }

void CaptionLabel::RegisterView(ViewRegistry& registry) { registry.Add("TLabel", MakeView<CaptionLabel>); }

}  // namespace frontends::qt
