#include "frontends/qt/DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "frontends/qt/FormWindow.h"
#include "frontends/qt/GridView.h"
#include "platform/ui/Form.h"

namespace frontends::qt {

namespace {

// The grid whose current row matters: the form's focused one, else the
// first one in sight.
const GridView* GridOf(const FormWindow& window) {
  platform::ui::Form* form = window.GetForm();
  platform::ui::Control* active = form ? form->ActiveControl() : nullptr;
  if (auto* grid = active ? dynamic_cast<GridView*>(window.WidgetOf(*active)) : nullptr; grid && grid->isVisible())
    return grid;
  for (const GridView* grid : window.findChildren<GridView*>())
    if (grid->isVisible()) return grid;
  return nullptr;
}

}  // namespace

void KeepGridRowInSight(QWidget& dialog, const FormWindow& below) {
  const GridView* grid = GridOf(below);
  const QRect row = grid ? grid->CurrentRowOnScreen() : QRect();
  if (row.isNull()) return;
  constexpr int kGap = 6;  // between the row and the dialog's frame
  const QRect frame = dialog.frameGeometry();
  if (!frame.intersects(row.adjusted(0, -kGap, 0, kGap))) return;
  QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(frame.topLeft(), frame.size());
  const int under = row.bottom() + 1 + kGap;
  const int over = row.top() - kGap - frame.height();
  int y = under;
  if (under + frame.height() > avail.bottom() + 1) {
    // No room below: above, or the side with more room when neither fits.
    y = over >= avail.top() || row.top() - avail.top() > avail.bottom() - row.bottom() ? over : under;
  }
  y = std::clamp(y, avail.top(), std::max(avail.top(), avail.bottom() + 1 - frame.height()));
  const int x = std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width()));
  // move() places a window's frame.
  dialog.move(x, y);
}

}  // namespace frontends::qt
