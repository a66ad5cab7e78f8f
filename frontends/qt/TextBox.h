#pragma once
// TextBox: an edit box (Edit, MaskEdit, SpinEdit) as a QLineEdit. It shows
// what the model's box shows (ShownText: a masked edit's blanks and
// literals included) with the model's selection and caret exactly, and
// routes every key and mouse action to the model: a press places the
// caret, a drag with the left button selects from the press, a double
// click selects everything. Qt's own editing never runs (no drops, no
// built-in shortcuts or menu).
//
// A disabled box looks grey but stays a live widget, so the mouse can
// still select in it and the selection be copied (Ctrl+C while it stands,
// or the context menu); nothing changes its text. The context menu offers
// the edit steps (Desfazer, Recortar, Copiar, Colar, Selecionar tudo),
// enabled by the box's state, each carried out as its key would be; it
// opens on a right click, or at the caret on Shift+F10 or the Menu key.

#include <QLineEdit>

#include "frontends/qt/ControlView.h"

namespace platform::ui {
class Edit;
struct KeyStroke;
}  // namespace platform::ui

namespace frontends::qt {

class ViewRegistry;

class TextBox : public QLineEdit, public ControlView {
 public:
  // Shows the controls of class "TEdit" (ViewRegistry).
  static void RegisterView(ViewRegistry& registry);
  TextBox(FormWindow& window, platform::ui::Control& control, QWidget* parent);

  void Refresh(platform::ui::Property property) override;
  // A menu opened from the keyboard appears below the caret.
  QPoint PopupAnchor() const override;

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool TextBase() const override { return true; }

 private:
  platform::ui::Edit* EditControl() const;
  QString ShownText() const;
  void ShowText();
  void ShowSelection();
  void ShowEnabled();
  // The character position in the shown text nearest to a point.
  int CharAt(const QPoint& point);
  // A mouse selection: the caret ends at start + length.
  void SelectFromMouse(int start, int length);
  void RunStep(const platform::ui::KeyStroke& stroke);

  int anchor_ = -1;  // where the left button went down, while it is held
};

}  // namespace frontends::qt
