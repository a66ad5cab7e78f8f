#pragma once
// CaptionLabel: a label as a QLabel on its parent's background, at least as
// wide as its caption (labels size themselves to their text).

#include <QLabel>

#include "frontends/qt/ControlView.h"

namespace frontends::qt {

class ViewRegistry;

class CaptionLabel : public QLabel, public ControlView {
 public:
  // Shows the controls of class "TLabel" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  CaptionLabel(FormWindow& window, platform::ui::Control& control, QWidget* parent);
  void Refresh(platform::ui::Property property) override;

 protected:
  bool FillsBackground() const override { return false; }
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void FitText();
};

}  // namespace frontends::qt
