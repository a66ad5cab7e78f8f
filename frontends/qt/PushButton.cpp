/*
 * Shows a button control and sends its clicks to the model through the window's Deliver. The kind
 * of the control, read once in the constructor, decides between two looks: a plain button is
 * painted by the Qt style, a flat or search button by paintEvent here. Refresh handles captions
 * itself, ignores colours and leaves the other properties to ControlView.
 */
#include "frontends/qt/PushButton.h"

#include <QPainter>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::Property;

PushButton::PushButton(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QPushButton(parent),
      ControlView(window, control, *this),
      search_(control.Kind().find("Pesquisa") != std::string::npos) {
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setAutoDefault(false);
  setFlat(search_ || control.Kind() == "TButtonFlat");
  // Flat buttons need a repaint when the mouse enters or leaves, because their frame depends on
  // underMouse().
  setAttribute(Qt::WA_Hover, isFlat());
  connect(this, &QPushButton::clicked, this, [this] { Clicked(); });
  // Must follow the setting of search_, which Refresh reads to choose the caption.
  RefreshAll();
}

void PushButton::Clicked() {
  platform::ui::Control* c = control_;
  if (!c) return;
  window_.Deliver([c] { return platform::ui::UserInput::Click(*c); });
}

void PushButton::Refresh(Property property) {
  if (!control_) return;
  if (property == Property::Caption || property == Property::Text) {
    QString caption = ToQString(control_->Caption());
    // Only a search button without a caption gets the dots; another button stays blank.
    if (caption.isEmpty() && search_) caption = QStringLiteral("...");
    setText(caption);
    return;
  }
  if (property == Property::Color) return;  // buttons keep the style's face
  ControlView::Refresh(property);
}

void PushButton::paintEvent(QPaintEvent* e) {
  if (!isFlat()) {
    QPushButton::paintEvent(e);
    return;
  }
  // Flat: the caption uses the whole face (no style margins); a frame only
  // while the mouse is over it, sunken while pressed.
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -1, -1);
  const QPalette& pal = palette();
  // A disabled button gets no frame, even under the mouse.
  if (isEnabled() && (isDown() || underMouse())) {
    if (isDown()) p.fillRect(r, pal.color(QPalette::Mid).lighter(130));
    // Light above and left with dark below and right looks raised; swapping the two while pressed
    // looks sunken.
    p.setPen(isDown() ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(isDown() ? pal.color(QPalette::Light) : pal.color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
  p.setFont(font());
  p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  const QPoint shift = isDown() ? QPoint(1, 1) : QPoint(0, 0);
  // One pixel is kept free on the left and right: a button 80 wide gives FitFont 78 to fit the
  // caption into.
  const QRect face = rect().adjusted(1, 0, -1, 0);
  // A caption wider than the face is drawn smaller rather than cut.
  p.setFont(FitFont(p.font(), text(), face.width()));
  p.drawText(face.translated(shift), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

bool PushButton::event(QEvent* e) {
  // ControlView sees each event first; those it takes never reach QPushButton.
  if (InterceptInput(*e)) return true;
  return QPushButton::event(e);
}

void PushButton::RegisterView(ViewRegistry& registry) { registry.Add("TButton", MakeView<PushButton>); }

}  // namespace frontends::qt
