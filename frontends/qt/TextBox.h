#pragma once
// TextBox: an edit box (Edit, MaskEdit) as a QLineEdit. It shows the
// control's text (a masked edit shows its edit text, blanks and literals
// included) and sends every key to the model; the caret stays where the
// model types (at the end, or at the first blank of a mask), and the whole
// text shows selected while the model's AutoSelect selection stands.

#include <QLineEdit>

#include "frontends/qt/ControlView.h"

namespace frontends::qt {

class ViewRegistry;

class TextBox : public QLineEdit, public ControlView {
 public:
  // Shows the controls of class "TEdit" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  TextBox(FormWindow& window, platform::ui::Control& control, QWidget* parent);

  void Refresh(platform::ui::Property property) override;
  void FocusChanged(bool focused) override;

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool TextBase() const override { return true; }

 private:
  QString ShownText() const;
  void PlaceCaret();
  bool focused_ = false;
};

}  // namespace frontends::qt
