/*
 * Adds two arrow buttons to a TextBox and turns each click into an Up or Down key stroke for the
 * model; the widget computes no value itself.
 */
#include "frontends/qt/SpinBox.h"

#include <QResizeEvent>
#include <QToolButton>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/ViewRegistry.h"
#include "platform/ui/UserInput.h"

namespace frontends::qt {

using platform::ui::Key;
using platform::ui::KeyStroke;

SpinBox::SpinBox(FormWindow& window, platform::ui::Control& control, QWidget* parent)
    : TextBox(window, control, parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(false);
    b->setCursor(Qt::ArrowCursor);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Step(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(false); });
  // Keeps the text clear of the 15-pixel buttons and the one-pixel gap beside them.
  setTextMargins(0, 0, 16, 0);
}

void SpinBox::Step(bool up) {
  platform::ui::Control* c = control_;
  if (!c) return;
  window_.Deliver([c, up] { return platform::ui::UserInput::Key(*c, KeyStroke::Of(up ? Key::Up : Key::Down)); });
}

void SpinBox::resizeEvent(QResizeEvent* e) {
  TextBox::resizeEvent(e);
  const int w = 15;
  // At 100 by 21, h is 10: both buttons start at x 84, the upper covers y 1 to 9, the lower y 10
  // to 19, which leaves a one-pixel border.
  const int h = height() / 2;
  up_->setGeometry(width() - w - 1, 1, w, h - 1);
  down_->setGeometry(width() - w - 1, h, w, height() - h - 1);
}

void SpinBox::RegisterView(ViewRegistry& registry) { registry.Add("TSpinEdit", MakeView<SpinBox>); }

}  // namespace frontends::qt
