#pragma once
// SpinBox: a spin edit as a TextBox with two small arrow buttons at its
// right edge; the arrows press Up and Down in the model, as the keys do.

#include "frontends/qt/TextBox.h"

class QToolButton;

namespace frontends::qt {

class ViewRegistry;

class SpinBox : public TextBox {
 public:
  // Shows the controls of class "TSpinEdit" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  SpinBox(FormWindow& window, platform::ui::Control& control, QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(bool up);
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace frontends::qt
