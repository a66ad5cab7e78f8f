#pragma once
// RadioBox: a radio button as a QRadioButton that never checks itself: a
// click goes to the model, and the check mark shows the model's Checked.

#include <QRadioButton>

#include "frontends/qt/ControlView.h"

namespace frontends::qt {

class ViewRegistry;

class RadioBox : public QRadioButton, public ControlView {
 public:
  // Shows the controls of class "TRadioButton" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  RadioBox(FormWindow& window, platform::ui::Control& control, QWidget* parent);
  void Refresh(platform::ui::Property property) override;

 protected:
  bool event(QEvent* event) override;
  void nextCheckState() override {}
  bool FillsBackground() const override { return false; }
};

}  // namespace frontends::qt
