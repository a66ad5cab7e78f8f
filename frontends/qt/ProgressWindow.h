#pragma once
// ProgressWindow: the house progress window as a small busy window with its
// text, kept above the window it is shown over. Server calls run
// synchronously on the user-interface thread, so Present() shows the window
// and lets Qt paint it (user input excluded) before the caller goes on to
// the call; keys typed meanwhile wait in the queue.
//
// Calls that follow each other within one action (a paste saves row after
// row, each call with its own progress window) share one appearance:
// Dismiss() only hides the window once Qt's event loop is idle again, and a
// Present() before then keeps the window up and changes only its text, so
// the window neither flickers nor waits for a paint once per call.
//
// The window never takes the keyboard focus and blocks no window: the keys
// typed during a call belong to the window that held the focus before it,
// and reach it, in order, once the call is over. A key that reaches this
// window anyway (a window manager that gave it the focus) goes to the
// constructor's onKey, never to the window itself.

#include <QDialog>
#include <functional>

class QKeyEvent;
class QLabel;

namespace frontends::qt {

class ProgressWindow : public QDialog {
 public:
  // onKey receives every key event (press or release) that reaches the
  // window, shown or hidden.
  explicit ProgressWindow(std::function<void(const QKeyEvent&)> onKey);
  // Shows the window centred over parent (a window or nullptr) with the text and waits (briefly) until
  // it has been painted. An empty text shows "Aguarde...".
  void Present(QWidget* parent, int kind, const QString& text);
  // The caller's call is over: the window goes when the event loop idles.
  void Dismiss();
  // Between Present() and Dismiss().
  bool Held() const { return held_; }
  const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  QString text_;
  std::function<void(const QKeyEvent&)> onKey_;
  bool painted_ = false;
  bool held_ = false;
};

}  // namespace frontends::qt
