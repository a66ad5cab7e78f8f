#pragma once
// PushButton: a button (plain, flat, or the house search button) as a
// QPushButton. A click goes to the model as UserInput::Click; flat and
// search buttons draw flat, as the house library's do.

#include <QPushButton>

#include "frontends/qt/ControlView.h"

namespace frontends::qt {

class ViewRegistry;

class PushButton : public QPushButton, public ControlView {
 public:
  // Shows the controls of class "TButton" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  PushButton(FormWindow& window, platform::ui::Control& control, QWidget* parent);
  void Refresh(platform::ui::Property property) override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Clicked();
  bool search_;
};

}  // namespace frontends::qt
