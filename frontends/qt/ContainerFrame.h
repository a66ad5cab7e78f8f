#pragma once
// ContainerFrame: a panel, scroll box, tab sheet or any other container (and
// any control kind this front end has no special widget for) as a QFrame.
// A single border draws sunken, a panel raised; a panel's caption shows
// centred as in the classic library. A tab sheet shows only while it is its
// page control's active page.

#include <QFrame>

#include "frontends/qt/ControlView.h"

namespace frontends::qt {

class ViewRegistry;

class ContainerFrame : public QFrame, public ControlView {
 public:
  // Shows the controls of class "TControl" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  ContainerFrame(FormWindow& window, platform::ui::Control& control, QWidget* parent);
  void Refresh(platform::ui::Property property) override;

 protected:
  bool Shown() const override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void ApplyFrame();
  bool panel_;
  bool sheet_;
};

}  // namespace frontends::qt
