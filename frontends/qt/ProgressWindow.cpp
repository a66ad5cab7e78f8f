#include "frontends/qt/ProgressWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace frontends::qt {

ProgressWindow::ProgressWindow(std::function<void(const QKeyEvent&)> onKey)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowDoesNotAcceptFocus),
      label_(new QLabel(this)),
      onKey_(std::move(onKey)) {
  setObjectName(QStringLiteral("progressWindow"));
  setWindowTitle(QStringLiteral("Aguarde"));
  // Not modal and never activated: a modal window would take the keyboard
  // focus from the form, and Qt sends every key it reads while that focus
  // lasts (those typed before the window appeared too) to this window.
  setWindowModality(Qt::NonModal);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 0);  // busy
  bar->setTextVisible(false);
  label_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar);
  setFixedSize(320, 90);
  // Keys addressed to the window reach its QWindow first, also when it is
  // hidden (Qt may still count it as the focus window then).
  winId();
  if (windowHandle()) windowHandle()->installEventFilter(this);
}

void ProgressWindow::Present(QWidget* parent, int /*kind*/, const QString& text) {
  held_ = true;
  text_ = text.isEmpty() ? QStringLiteral("Aguarde...") : text;
  if (isVisible() && painted_) {
    // Still up from the call before: the new text at once, no wait.
    if (label_->text() != text_) {
      label_->setText(text_);
      label_->repaint();
    }
    return;
  }
  label_->setText(text_);
  if (!isVisible()) {
    const QRect over = parent ? parent->frameGeometry() : QRect();
    if (over.isValid()) move(over.center() - QPoint(width() / 2, height() / 2));
    // Above the window it is shown over, as a dialog of it.
    QWindow* below = parent ? parent->windowHandle() : nullptr;
    if (windowHandle()) windowHandle()->setTransientParent(below);
  }
  painted_ = false;
  show();
  raise();
  QElapsedTimer timer;
  timer.start();
  // One paint before the synchronous call; never wait long (no display
  // feedback from a slow X server must hold the call up).
  while (!painted_ && timer.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

void ProgressWindow::Dismiss() {
  held_ = false;
  // A timer of 0 runs when an event loop runs again: after the action that
  // made this call, not between its calls.
  QTimer::singleShot(0, this, [this] {
    if (!held_) hide();
  });
}

void ProgressWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  painted_ = true;
}

// Refusing the event keeps the window up while the work runs.
void ProgressWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

bool ProgressWindow::eventFilter(QObject* watched, QEvent* event) {
  const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
  if (watched == windowHandle() && key) {
    if (onKey_) onKey_(static_cast<const QKeyEvent&>(*event));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace frontends::qt
