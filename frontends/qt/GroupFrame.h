#pragma once
// GroupFrame: a group box as a QGroupBox with the control's caption as its
// title; the children sit at their places relative to its top-left corner.

#include <QGroupBox>

#include "frontends/qt/ControlView.h"

namespace frontends::qt {

class ViewRegistry;

class GroupFrame : public QGroupBox, public ControlView {
 public:
  // Shows the controls of class "TGroupBox" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  GroupFrame(FormWindow& window, platform::ui::Control& control, QWidget* parent);
  void Refresh(platform::ui::Property property) override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace frontends::qt
