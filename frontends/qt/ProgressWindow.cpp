/*
 * Shows a small busy window and makes sure it has a chance to appear before the caller blocks the
 * thread. Present resets painted_, and then pumps events until paintEvent sets it or the time runs
 * out. The window ignores attempts to close it and stays until Dismiss hides it, after which it
 * can be presented again.
 */
#include "frontends/qt/ProgressWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace frontends::qt {

ProgressWindow::ProgressWindow()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), label_(new QLabel(this)) {
  setObjectName(QStringLiteral("progressWindow"));
  setWindowTitle(QStringLiteral("Aguarde"));
  setWindowModality(Qt::ApplicationModal);
  auto* bar = new QProgressBar(this);
  bar->setRange(0, 0);  // busy
  bar->setTextVisible(false);
  label_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar);
  setFixedSize(320, 90);
}

void ProgressWindow::Present(QWidget* parent, int /*kind*/, const QString& text) {
  text_ = text.isEmpty() ? QStringLiteral("Aguarde...") : text;
  label_->setText(text_);
  if (!isVisible()) {
    const QRect over = parent ? parent->frameGeometry() : QRect();
    // Moves only on first showing, so a new text does not make a visible window jump. Half of 320
    // by 90 is taken off the parent's centre.
    if (over.isValid()) move(over.center() - QPoint(width() / 2, height() / 2));
  }
  painted_ = false;
  show();
  raise();
  QElapsedTimer timer;
  timer.start();
  // One paint before the synchronous call; never wait long (no display
  // feedback from a slow X server must hold the call up).
  while (!painted_ && timer.elapsed() < 250)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
}

void ProgressWindow::Dismiss() { hide(); }

void ProgressWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  painted_ = true;
}

// Refusing the event keeps the window up while the work runs.
void ProgressWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// Swallows keys, above all Escape, which QDialog would take as a reject.
void ProgressWindow::keyPressEvent(QKeyEvent*) {}

}  // namespace frontends::qt
