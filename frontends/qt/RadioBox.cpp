/*
 * Turns a click on a QRadioButton into UserInput::Click and copies the model's caption and check
 * state back into the widget.
 */
#include "frontends/qt/RadioBox.h"

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/Palette.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/RadioButton.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::Property;

RadioBox::RadioBox(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : QRadioButton(parent), ControlView(window, control, *this) {
  setFocusPolicy(Qt::NoFocus);
  // With auto-exclusion on, Qt would uncheck sibling buttons by itself and ignore
  // setChecked(false) on the checked one, so Refresh could not show the model's state.
  setAutoExclusive(false);
  connect(this, &QRadioButton::clicked, this, [this] {
    platform::ui::Control* c = control_;
    if (c) window_.Deliver([c] { return platform::ui::UserInput::Click(*c); });
    // Deliver may have cleared control_, so it is tested again; the refresh shows the model's
    // state even when the click was refused.
    if (control_) Refresh(Property::Checked);
  });
  RefreshAll();
}

void RadioBox::Refresh(Property property) {
  if (!control_) return;
  switch (property) {
    case Property::Caption:
    case Property::Text: setText(ToQString(control_->Caption())); break;
    case Property::Checked:
      if (auto* r = dynamic_cast<platform::ui::RadioButton*>(control_)) setChecked(r->Checked());
      break;
    default: ControlView::Refresh(property);
  }
}

bool RadioBox::event(QEvent* e) {
  if (InterceptInput(*e)) return true;
  return QRadioButton::event(e);
}

void RadioBox::RegisterView(ViewRegistry& registry) { registry.Add("TRadioButton", MakeView<RadioBox>); }

}  // namespace frontends::qt
