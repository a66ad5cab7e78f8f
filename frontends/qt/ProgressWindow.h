#pragma once
// ProgressWindow: the house progress window as a small modal busy window
// with its text. Server calls run synchronously on the user-interface
// thread, so Present() shows the window and lets Qt paint it (user input
// excluded) before the caller goes on to the call.

#include <QDialog>

class QLabel;

namespace frontends::qt {

class ProgressWindow : public QDialog {
 public:
  ProgressWindow();
  // Shows the window centred over parent (a window or nullptr) with the text and waits (briefly) until
  // it has been painted. An empty text shows "Aguarde...".
  void Present(QWidget* parent, int kind, const QString& text);
  void Dismiss();
  const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* label_;
  QString text_;
  bool painted_ = false;
};

}  // namespace frontends::qt
