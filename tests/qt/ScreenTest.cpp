// The real screen and dialog of the package in Qt windows, against the real
// brv-server with its demo data: the package is loaded into the test as
// brv-host loads it, the entry is called, and the test acts on the windows
// with Qt's own mouse and key events while the entry's modal loop runs.
// Screenshots of each window go to the build folder (tests/qt/screenshots).

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <memory>

#include "DemoDatabase.h"
#include "DemoServerFixture.h"
#include "PackagePlugin.h"
#include "QtTestSupport.h"
#include "frontends/qt/DataGridModel.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/GridView.h"
#include "frontends/qt/PickListDialog.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

using frontends::qt::FormWindow;
using frontends::qt::GridView;
using platform::ui::app;

namespace {

// Position of a field in the grid model's column list, or -1 when no column has it; the compare is
// exact, case included. Callers use the result as the model's column number, so list and model
// must keep the same order.
int ColumnOf(GridView& grid, const std::string& field) {
  const auto& cols = grid.Model().Columns();
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].fieldName == field) return static_cast<int>(i);
  return -1;
}

// Each test queues its steps with WhenReady and only then calls the entry, because CallStrings
// comes back when the screen has closed. The steps run inside that call, act on the windows, keep
// what they saw in the test's locals and close the window; the checks after the call read those
// locals.
class ScreenTest : public qttest::DemoServerFixture {
 protected:
  void SetUp() override {
    DemoServerFixture::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // asked for here before the package is loaded.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    plugin_ = qttest::PackagePlugin::Get(&error);
    ASSERT_NE(plugin_, nullptr) << error;
    WatchForStrayMessages();
  }
  FormWindow* WindowOf(const std::string& form) {
    platform::ui::Form* f = app().FindForm(form);
    return f ? fe().WindowOf(*f) : nullptr;
  }
  bool Shown(const std::string& form) {
    FormWindow* w = WindowOf(form);
    return w && w->isVisible() && w->Painted();
  }

  // A message box nobody expected would block the test: after three
  // seconds it is reported as a failure and closed.
  void WatchForStrayMessages() {
    // The step lives on after this function has returned, so its counter is on the heap and owned
    // by the lambda; a local captured by reference would dangle.
    auto since = std::make_shared<int>(0);
    qttest::WhenReady(
        "the end of the test",
        [since] {
          auto* box = qobject_cast<QMessageBox*>(qttest::ActiveMessageBox());
          // The count starts again whenever no message box is up, so only boxes seen on more than
          // 150 steps in a row are reported. It counts steps, not time: the wait follows from the
          // pace at which WhenReady repeats the step.
          if (!box || !box->isVisible()) {
            *since = 0;
            return false;
          }
          if (++*since > 150) {
            ADD_FAILURE() << "unexpected message: " << box->text().toStdString();
            if (box->escapeButton()) box->escapeButton()->click();
            else box->buttons().front()->click();
            *since = 0;
          }
          // Never true, so the watch goes on after a box has been closed. The limit of 24 hours
          // keeps WhenReady from giving up, which would itself count as a failure.
          return false;
        },
        24 * 3600 * 1000);
  }

  qttest::PackagePlugin* plugin_ = nullptr;
};

TEST_F(ScreenTest, EmbeddedScreenSavesAMonthTypedWithRealKeys) {
  std::string shot, product, cellBefore, cellAfter;
  // The start value differs from the 4321 expected, so the check on it cannot pass unless the step
  // has read the database.
  double stored = -2;
  bool edited = false;
  qttest::WhenReady("the embedded screen with its products", [&] {
    FormWindow* w = WindowOf("frmProdDesp");
    if (!Shown("frmProdDesp")) return false;
    auto* grid = w->findChild<GridView*>("dbgPadrao");
    if (!grid || grid->model()->rowCount() == 0) return false;
    EXPECT_EQ(w->windowTitle(), QString("Produtos por Tipo de Despesa"));
    shot = qttest::SaveScreenshot(*w, "screen-embedded");

    const int jan = ColumnOf(*grid, "VRORCAMENTOJAN");
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a lambda returning
    // bool cannot do, and leaving early would keep the window open and the entry blocked.
    EXPECT_GE(jan, 0);
    const QModelIndex cell = grid->model()->index(0, jan);
    cellBefore = cell.data().toString().toStdString();
    // A scroll area takes mouse events on its viewport, and visualRect gives viewport coordinates,
    // so the click goes there; the keys go to the grid itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    product = app().FindForm("frmProdDesp")->FindDataSet("cdsProdDesp")->FieldByName("CDPRODUTO").AsString();
    QTest::keyClicks(grid, "4321");
    QTest::keyClick(grid, Qt::Key_Return);  // posts; the screen saves the row at once
    cellAfter = grid->model()->index(0, jan).data().toString().toStdString();
    // Looks in the server's database file and not in the screen's dataset, so the value counts
    // only if the save got as far as the server.
    stored = qttest::StoredJan(server_->DbFile(), product);
    qttest::SaveScreenshot(*w, "screen-embedded-edited");
    edited = true;
    // Closing the window ends the entry's modal loop, which lets the CallStrings below return.
    w->close();
    return true;
  });
  plugin_->CallStrings("criaProdDesp", {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", "BRV10000"});
  ASSERT_TRUE(edited);
  EXPECT_FALSE(shot.empty());
  EXPECT_FALSE(product.empty());
  // The cell must not show the expected text beforehand, or the next check would prove nothing.
  // The typed 4321 appears as 4.321,00, with a point for thousands and two decimals after a comma.
  EXPECT_NE(cellBefore, "4.321,00");
  EXPECT_EQ(cellAfter, "4.321,00");
  EXPECT_DOUBLE_EQ(stored, 4321.0);
  // The screen is gone with its window once the entry returned.
  EXPECT_EQ(app().FindForm("frmProdDesp"), nullptr);
}

// One step function walks through the stages over repeated calls. It returns false between them so
// that the event loop can run, which the line needs to appear and to go away. The limit is 30
// seconds instead of the default eight, since the line's own time on screen is part of the wait.
TEST_F(ScreenTest, TheStatusLineIsDrawnAtTheFootCoveringNothingAndGoesAwayByItself) {
  // Stages: type and post a month, see the line, see it gone.
  int stage = 0;
  std::string text;
  QRect line;
  std::vector<std::string> covered;
  bool gone = false;
  qttest::WhenReady(
      "the status line after a save, then without it",
      [&] {
        FormWindow* w = WindowOf("frmProdDesp");
        if (!Shown("frmProdDesp")) return false;
        auto* grid = w->findChild<GridView*>("dbgPadrao");
        auto* label = w->findChild<QLabel*>("stbMensagem");
        // Two rows at least: the Down key below can leave row 0 only when there is a row beneath
        // it.
        if (!grid || !label || grid->model()->rowCount() < 2) return false;
        if (stage == 0) {
          const QModelIndex cell = grid->model()->index(0, ColumnOf(*grid, "VRORCAMENTOJAN"));
          QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
          QTest::keyClicks(grid, "77");
          QTest::keyClick(grid, Qt::Key_Down);  // leaves the row: posted and saved
          stage = 1;
          return false;
        }
        if (stage == 1) {
          if (!label->isVisible()) return false;
          text = label->text().toStdString();
          // Label and controls may have different parents, so each rectangle is converted to the
          // window's coordinates before they are compared.
          line = QRect(label->mapTo(w, QPoint(0, 0)), label->size());
          for (const char* other : {"panMenu", "pgcPadrao"}) {
            auto* o = w->findChild<QWidget*>(other);
            if (o && QRect(o->mapTo(w, QPoint(0, 0)), o->size()).intersects(line)) covered.push_back(other);
          }
          qttest::SaveScreenshot(*w, "screen-status-line");
          stage = 2;
          return false;
        }
        if (label->isVisible()) return false;
        gone = true;
        w->close();
        return true;
      },
      30000);
  plugin_->CallStrings("criaProdDesp", {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", "BRV10000"});
  ASSERT_TRUE(gone) << "stage " << stage;
  EXPECT_EQ(text.rfind("Valores gravados às ", 0), 0u) << text;
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(covered.empty()) << covered.front();
  // A default QRect has height 0 and intersects nothing, so this shows that the overlap check
  // worked on a real line.
  EXPECT_GT(line.height(), 0);
}

TEST_F(ScreenTest, StandaloneScreenOpensTheReplicationDialog) {
  std::string screenShot, dialogShot, dialogTitle;
  // Each start value is the opposite of the one expected, so a dialog step that never ran shows up
  // in the checks.
  bool replicarChecked = false, todasChecked = false, listaButtonEnabled = true, done = false;
  qttest::WhenReady("the standalone screen", [&] {
    FormWindow* w = WindowOf("frmProdDesp");
    if (!Shown("frmProdDesp")) return false;
    auto* replicar = w->findChild<QPushButton*>("btnReplicar");
    if (!replicar || !replicar->isEnabled()) return false;
    screenShot = qttest::SaveScreenshot(*w, "screen-standalone");
    // Queued before the press on Replicar: that press does not return while the dialog is open, so
    // a step queued after it would come too late to act on the dialog.
    qttest::WhenReady("the replication dialog", [&] {
      FormWindow* d = WindowOf("frmReplicaProdDesp");
      if (!Shown("frmReplicaProdDesp")) return false;
      dialogTitle = d->windowTitle().toStdString();
      replicarChecked = d->findChild<QRadioButton*>("rbtReplicar")->isChecked();
      todasChecked = d->findChild<QRadioButton*>("rbtTodas")->isChecked();
      listaButtonEnabled = d->findChild<QPushButton*>("btnFilialDestino")->isEnabled();
      dialogShot = qttest::SaveScreenshot(*d, "dialog-replica");
      QTest::mouseClick(d->findChild<QPushButton*>("sbtCancel"), Qt::LeftButton);
      return true;
    });
    QTest::mouseClick(replicar, Qt::LeftButton);  // returns when the dialog closed
    done = true;
    // Looked up again after the dialog's loop instead of relying on w; nullptr means that the
    // screen has already gone.
    if (FormWindow* again = WindowOf("frmProdDesp")) again->close();
    return true;
  });
  plugin_->CallStrings("criaProdDesp", {"2026", "1", "", "Material de Escritório", "", "001", "", ""});
  ASSERT_TRUE(done);
  EXPECT_FALSE(screenShot.empty());
  EXPECT_FALSE(dialogShot.empty());
  EXPECT_EQ(dialogTitle, "Replica");
  EXPECT_TRUE(replicarChecked);
  EXPECT_TRUE(todasChecked);
  EXPECT_FALSE(listaButtonEnabled);
}

// Rows and columns whose cells lie wholly in the grid's viewport.
std::pair<int, int> CellsInSight(QTableView& grid) {
  // Rows are judged by their cell in column 0 and columns by their cell in row 0, so the model
  // needs at least one row; the caller waits for it. The bottom edge has one pixel of slack: a row
  // from y 80 to 99 still counts in a viewport whose last line is 98.
  int rows = 0, cols = 0;
  const QRect view = grid.viewport()->rect();
  for (int r = 0; r < grid.model()->rowCount(); ++r)
    if (view.contains(grid.visualRect(grid.model()->index(r, 0)).adjusted(0, 0, 0, -1))) ++rows;
  for (int c = 0; c < grid.model()->columnCount(); ++c) {
    const QRect cell = grid.visualRect(grid.model()->index(0, c));
    if (cell.left() >= 0 && cell.right() <= view.right()) ++cols;
  }
  return {rows, cols};
}

// A larger window shows more of the grid: the product grid and the totals
// grid grow with it, the totals box stays below the product grid, the
// filter panels keep their places, and nothing is cut or overlaps.
TEST_F(ScreenTest, LargerWindowShowsMoreRowsAndColumns) {
  QSize opened;
  std::pair<int, int> before, after;
  int totalsBefore = 0, totalsAfter = 0;
  QRect filterBefore, filterAfter;
  std::vector<std::string> cut, overlaps;
  bool done = false;
  qttest::WhenReady("the embedded screen with its products", [&] {
    FormWindow* w = WindowOf("frmProdDesp");
    if (!Shown("frmProdDesp")) return false;
    auto* grid = w->findChild<GridView*>("dbgPadrao");
    auto* totals = w->findChild<GridView*>("dbgProdDespTot");
    if (!grid || !totals || grid->model()->rowCount() == 0) return false;
    platform::ui::Form* form = app().FindForm("frmProdDesp");
    opened = QSize(form->Width(), form->Height());
    before = CellsInSight(*grid);
    totalsBefore = totals->viewport()->width();
    filterBefore = w->findChild<QWidget*>("panFiltro")->geometry();
    w->resize(w->width() + 420, w->height() + 260);
    // The outer step returns right after queueing this one, so its locals are gone when this runs:
    // w, grid, totals and form are copied. The test's own locals last until CallStrings has
    // returned and go by reference.
    qttest::WhenReady("the screen at its new size", [&, w, grid, totals, form] {
      // The form's width follows the Qt window through the event loop; measuring before it has
      // grown by the full 420 could catch the old layout.
      if (form->Width() != opened.width() + 420) return false;
      after = CellsInSight(*grid);
      totalsAfter = totals->viewport()->width();
      filterAfter = w->findChild<QWidget*>("panFiltro")->geometry();
      // Every control in sight lies inside the window; the boxes of the
      // page do not overlap one another.
      QWidget* content = w->findChild<QWidget*>("clientArea");
      for (const char* name : {"dbgPadrao", "dbgProdDespTot", "grbTotDesp", "panFiltro", "panTpDespesa", "panMenu"}) {
        auto* c = w->findChild<QWidget*>(name);
        const QRect r(c->mapTo(content, QPoint(0, 0)), c->size());
        if (!content->rect().contains(r)) cut.push_back(name);
      }
      const char* boxes[] = {"panTpDespesa", "panFiltro", "panDbgPadrao", "grbTotDesp"};
      // The a < b test takes each pair once and never a box with itself: six pairs from four
      // names. geometry() is relative to the parent, so a box belongs in this list only if it
      // shares the parent of the others.
      for (const char* a : boxes)
        for (const char* b : boxes)
          if (std::string(a) < b &&
              w->findChild<QWidget*>(a)->geometry().intersects(w->findChild<QWidget*>(b)->geometry()))
            overlaps.push_back(std::string(a) + " and " + b);
      done = true;
      w->close();
      return true;
    });
    return true;
  });
  plugin_->CallStrings("criaProdDesp", {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", "BRV10000"});
  ASSERT_TRUE(done);
  EXPECT_EQ(opened, QSize(940, 514));  // the declared size is the opening size
  EXPECT_GT(after.first, before.first) << "rows in sight";
  EXPECT_GE(after.second, before.second) << "columns in sight";
  // With 14 or more columns in sight from the start, another one is not demanded; the check above
  // then asks only that none was lost.
  if (before.second < 14) {
    EXPECT_GT(after.second, before.second) << "columns in sight";
  }
  EXPECT_EQ(totalsAfter, totalsBefore + 420);
  EXPECT_EQ(filterAfter.topLeft(), filterBefore.topLeft());
  EXPECT_TRUE(cut.empty()) << "cut: " << testing::PrintToString(cut);
  EXPECT_TRUE(overlaps.empty()) << "overlapping: " << testing::PrintToString(overlaps);
}

// The house form's find and sort in Qt: "Procurar" opens the find dialog,
// which goes to the next row matching a part of a name whatever its case
// and accents; "Ordenar" opens the pick list of the columns and sorts by
// the one chosen, the title showing the direction.
TEST_F(ScreenTest, CtrlFOpensProcurarEscapeClosesItAndF3FindsAgainWithRealKeys) {
  std::vector<int> rows;
  bool procurar = false, done = false;
  qttest::WhenReady("the embedded screen with its products", [&] {
    FormWindow* w = WindowOf("frmProdDesp");
    if (!Shown("frmProdDesp")) return false;
    auto* grid = w->findChild<GridView*>("dbgPadrao");
    if (!grid || grid->model()->rowCount() == 0) return false;
    auto* cds = app().FindForm("frmProdDesp")->FindDataSet("cdsProdDesp");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, ColumnOf(*grid, "NMPRODUTO"))).center());
    qttest::WhenReady("Procurar", [&] {
      // The keys go to whichever widget has the focus, and a painted window may not have it yet,
      // so the step waits for one.
      if (!Shown("frmProcurar") || !QApplication::focusWidget()) return false;
      procurar = true;
      QTest::keyClicks(QApplication::focusWidget(), "ANOTACOES");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // "Próximo", the default
      rows.push_back(cds->CurrentIndex());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      // Should Escape not close it, the test must not hang in its loop.
      qttest::Later(
          [this] {
            if (!Shown("frmProcurar")) return;
            ADD_FAILURE() << "Escape left Procurar open";
            QTest::mouseClick(WindowOf("frmProcurar")->findChild<QPushButton*>("btnFechar"), Qt::LeftButton);
          },
          5000);
      return true;
    });
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);  // returns once Procurar closed
    QTest::keyClick(grid, Qt::Key_F3);
    rows.push_back(cds->CurrentIndex());
    done = true;
    w->close();
    return true;
  });
  plugin_->CallStrings("criaProdDesp", {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", "BRV10000"});
  ASSERT_TRUE(done);
  EXPECT_TRUE(procurar);
  ASSERT_EQ(rows.size(), 2u);
  // The numbers must rise strictly, so the data needs two matching rows after the first, and F3
  // may neither stay on the row nor wrap round.
  EXPECT_GT(rows[0], 0) << "a row holding anotações after the first";
  EXPECT_GT(rows[1], rows[0]) << "F3: the next one";
}

// Find and sort follow each other in one step. Each button press blocks until its dialog has
// closed, so the dialog's own step is queued just before the press, and the code after it sees the
// finished result.
TEST_F(ScreenTest, FindDialogAndSortPickListWorkOnTheScreensGrid) {
  std::string findShot, sortShot, findTitle, sortTitle;
  std::vector<std::string> found;
  std::string firstName, lastName;
  int sortSection = -1;
  Qt::SortOrder sortOrder = Qt::AscendingOrder;
  bool done = false;
  qttest::WhenReady("the embedded screen with its products", [&] {
    FormWindow* w = WindowOf("frmProdDesp");
    if (!Shown("frmProdDesp")) return false;
    auto* grid = w->findChild<GridView*>("dbgPadrao");
    if (!grid || grid->model()->rowCount() == 0) return false;
    auto* cds = app().FindForm("frmProdDesp")->FindDataSet("cdsProdDesp");
    const int name = ColumnOf(*grid, "NMPRODUTO");
    // Capturing cds, grid and name by reference works although they belong to the outer step: that
    // step is still waiting in the press on sbtProcurar while this one runs.
    qttest::WhenReady("the find dialog", [&] {
      FormWindow* d = WindowOf("frmProcurar");
      if (!Shown("frmProcurar") || !QApplication::focusWidget()) return false;
      findTitle = d->windowTitle().toStdString();
      QTest::keyClicks(QApplication::focusWidget(), "ANOTACOES");
      auto* next = d->findChild<QPushButton*>("btnProximo");
      for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(next, Qt::LeftButton);
        found.push_back(cds->FieldByName("NMPRODUTO").AsString());
        // The row found stays in sight beside the dialog, never under it.
        const QRect cell = grid->visualRect(grid->model()->index(cds->CurrentIndex(), name));
        // The cell is in viewport coordinates and the dialog's frame in screen coordinates, so the
        // cell is moved to the screen first. frameGeometry takes in the title bar and borders too.
        const QRect onScreen(grid->viewport()->mapToGlobal(cell.topLeft()), cell.size());
        EXPECT_TRUE(grid->viewport()->rect().contains(cell)) << found.back() << " is out of sight";
        EXPECT_FALSE(onScreen.intersects(d->frameGeometry()))
            << found.back() << " at " << onScreen.y() << " under the dialog at " << d->frameGeometry().y();
      }
      findShot = qttest::SaveScreenshot(*d, "dialog-procurar");
      // Every button of the dialog shows whole inside its window.
      for (auto* b : d->findChildren<QPushButton*>()) {
        const QRect r(b->mapTo(d, QPoint(0, 0)), b->size());
        EXPECT_TRUE(d->rect().contains(r)) << b->objectName().toStdString() << " is cut off";
      }
      QTest::mouseClick(d->findChild<QPushButton*>("btnFechar"), Qt::LeftButton);
      return true;
    });
    QTest::mouseClick(w->findChild<QWidget*>("sbtProcurar"), Qt::LeftButton);
    qttest::WhenReady("the sort pick list", [&] {
      // The pick list is looked for as the active modal widget, not by a form name. Any other
      // modal widget makes the cast null, and the step goes on waiting.
      auto* d = qobject_cast<frontends::qt::PickListDialog*>(QApplication::activeModalWidget());
      if (!d) return false;
      sortTitle = d->windowTitle().toStdString();
      sortShot = qttest::SaveScreenshot(*d, "dialog-ordenar");
      QTest::keyClicks(&d->FilterBox(), "nome");  // "Nome crescente", "Nome decrescente"
      // Down goes from the first to the second of the two entries left by the filter, the
      // descending one, on which the order checks at the end rely.
      QTest::keyClick(&d->FilterBox(), Qt::Key_Down);
      QTest::keyClick(&d->FilterBox(), Qt::Key_Return);
      return true;
    });
    QTest::mouseClick(w->findChild<QWidget*>("sbtOrdenar"), Qt::LeftButton);
    firstName = grid->model()->index(0, name).data().toString().toStdString();
    lastName = grid->model()->index(grid->model()->rowCount() - 1, name).data().toString().toStdString();
    sortSection =
        grid->horizontalHeader()->isSortIndicatorShown() ? grid->horizontalHeader()->sortIndicatorSection() : -1;
    sortOrder = grid->horizontalHeader()->sortIndicatorOrder();
    EXPECT_EQ(sortSection, name);
    qttest::SaveScreenshot(*w, "screen-sorted");
    done = true;
    w->close();
    return true;
  });
  plugin_->CallStrings("criaProdDesp", {"2026", "1", "0001", "Material de Escritório", "1", "001", "D", "BRV10000"});
  ASSERT_TRUE(done);
  EXPECT_EQ(findTitle, "Procurar");
  ASSERT_EQ(found.size(), 2u);
  // ANOTACOES was typed and the names must hold anotações, so only a search that ignores case and
  // accents passes.
  for (const std::string& f : found) EXPECT_NE(f.find("anotações"), std::string::npos) << f;
  EXPECT_NE(found[0], found[1]);  // the second press went on to the next one
  EXPECT_FALSE(findShot.empty());
  EXPECT_EQ(sortTitle, "Ordenar por");
  EXPECT_FALSE(sortShot.empty());
  EXPECT_EQ(sortOrder, Qt::DescendingOrder);
  // Descending order puts the greater name first. std::string compares UTF-8 bytes and follows no
  // language's rules, so an accented letter ranks above every ASCII one.
  EXPECT_GT(firstName, lastName);
}

}  // namespace
