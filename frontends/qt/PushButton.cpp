#include "frontends/qt/PushButton.h"

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::Property;

PushButton::PushButton(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QPushButton(parent), ControlView(window, control, *this),
      search_(control.Kind().find("Pesquisa") != std::string::npos) {
  setFocusPolicy(Qt::NoFocus);
  setAutoDefault(false);
  setFlat(search_ || control.Kind() == "TButtonFlat");
  connect(this, &QPushButton::clicked, this, [this] { Clicked(); });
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
    if (caption.isEmpty() && search_) caption = QStringLiteral("...");
    setText(caption);
    return;
  }
  if (property == Property::Color) return;  // buttons keep the style's face
  ControlView::Refresh(property);
}

bool PushButton::event(QEvent* e) {
  if (InterceptInput(*e)) return true;
  return QPushButton::event(e);
}

}  // namespace frontends::qt
