// The grid's block tools in the Qt windows, over the synthetic form with
// the grid's tools installed: Shift+click, a drag and Shift+arrows select a
// block shown exactly as the model holds it; a click on a column title
// sorts and a second one reverses, the title showing the direction; the
// keyboard opens the context menu where the work is; the input dialog and
// the file dialog answer the tools that ask.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "QtTestSupport.h"
#include "TestForm.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/GridView.h"
#include "frontends/qt/InputDialogs.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Application.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/UserInput.h"

using namespace platform::ui;
using frontends::qt::FormWindow;
using frontends::qt::GridView;

namespace {

constexpr int kName = 1, kJan = 2, kFev = 3;  // display columns of the test form's grid

class GridToolsTest : public qttest::QtFixture {
 public:  // the cases' steps act through the helpers
  void SetUp() override {
    QtFixture::SetUp();
    if (IsSkipped()) return;
    form = app().CreateForm<qttest::TestForm>();
    tools = std::make_unique<GridTools>(*form->dbg);
    form->Load(12);
    form->Show();
    window = fe().WindowOf(*form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    view = window->findChild<GridView*>("dbgPadrao");
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    tools.reset();
    QtFixture::TearDown();
  }
  QRect CellRect(int row, int col) { return view->visualRect(view->model()->index(row, col)); }
  QPoint CellPoint(int row, int col) { return CellRect(row, col).center(); }
  void ClickCell(int row, int col, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, CellPoint(row, col));
  }
  void Drag(int row, int col, int toRow, int toCol) {
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, CellPoint(row, col));
    const QPoint to = CellPoint(toRow, toCol);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(vp->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
  }
  // The cells painted in the highlight colour, as a block would hold them.
  std::vector<std::pair<int, int>> PaintedCells() {
    const QImage image = view->viewport()->grab().toImage();
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    std::vector<std::pair<int, int>> cells;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < view->model()->columnCount(); ++c) {
        const QPoint corner = CellRect(r, c).topLeft() + QPoint(1, 1);
        if (image.pixelColor(corner) == highlight) cells.emplace_back(r, c);
      }
    return cells;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int r = 0; r < view->model()->rowCount(); ++r)
      names.push_back(view->model()->index(r, kName).data().toString().toStdString());
    return names;
  }
  void ClickTitle(int col) {
    QHeaderView* header = view->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }
  double Jan() { return form->jan->AsFloat(); }
  double Fev() { return form->fev->AsFloat(); }

  qttest::TestForm* form = nullptr;
  std::unique_ptr<GridTools> tools;
  FormWindow* window = nullptr;
  GridView* view = nullptr;
};

TEST_F(GridToolsTest, ShiftClickDragAndShiftArrowsSelectTheBlockThatIsPainted) {
  struct Case {
    const char* how;
    std::function<void(GridToolsTest&)> select;
    CellBlock block;
    std::pair<int, int> current;
  };
  const Case cases[] = {
      {"Shift+click",
       [](GridToolsTest& t) {
         t.ClickCell(2, kJan);
         t.ClickCell(4, kFev, Qt::ShiftModifier);
       },
       {2, kJan, 4, kFev},
       {2, kJan}},
      {"drag upwards", [](GridToolsTest& t) { t.Drag(5, kFev, 1, kName); }, {1, kName, 5, kFev}, {5, kFev}},
      {"Shift+arrows",
       [](GridToolsTest& t) {
         t.ClickCell(1, kJan);
         QTest::keyClick(t.view, Qt::Key_Down, Qt::ShiftModifier);
         QTest::keyClick(t.view, Qt::Key_Down, Qt::ShiftModifier);
         QTest::keyClick(t.view, Qt::Key_Right, Qt::ShiftModifier);
       },
       {1, kJan, 3, kFev},
       {3, kFev}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ClickCell(7, 0);  // a plain click drops any block
    ASSERT_FALSE(form->dbg->Block());
    c.select(*this);
    ASSERT_TRUE(form->dbg->Block());
    EXPECT_EQ(*form->dbg->Block(), c.block);
    EXPECT_EQ(std::make_pair(form->dbg->Row(), form->dbg->SelectedIndex()), c.current);
    std::vector<std::pair<int, int>> expected;
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < view->model()->columnCount(); ++col)
        if (c.block.Contains(r, col)) expected.emplace_back(r, col);
    EXPECT_EQ(PaintedCells(), expected);
  }
  // A plain move drops the block, and the painting goes with it.
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_FALSE(form->dbg->Block());
  EXPECT_EQ(PaintedCells(), (std::vector<std::pair<int, int>>{{4, kFev}}));
}

TEST_F(GridToolsTest, TitleClickSortsASecondClickReversesAndTheCurrentRowStays) {
  ClickCell(5, kJan);
  const std::string current = Names()[5];
  std::vector<std::string> ascending = Names();
  std::stable_sort(ascending.begin(), ascending.end());
  ASSERT_NE(ascending, Names());  // "Produto 10" comes before "Produto 2"
  std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
  QHeaderView* header = view->horizontalHeader();
  EXPECT_FALSE(header->isSortIndicatorShown());

  for (const auto& [order, expected] :
       {std::pair{Qt::AscendingOrder, ascending}, std::pair{Qt::DescendingOrder, descending}}) {
    ClickTitle(kName);
    EXPECT_EQ(Names(), expected);
    ASSERT_TRUE(tools->Sorted());
    EXPECT_EQ(tools->Sorted()->first, kName);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), kName);
    EXPECT_EQ(header->sortIndicatorOrder(), order);
    // The current row is the same product, and the view shows it current.
    EXPECT_EQ(form->cds->FieldByName("NMPRODUTO").AsString(), current);
    EXPECT_EQ(view->currentIndex().row(), form->dbg->Row());
    EXPECT_EQ(Names()[static_cast<std::size_t>(form->dbg->Row())], current);
  }
}

// A right click makes the clicked cell current, as in a spreadsheet, so
// that the menu acts on its row; inside the selected block it keeps the
// block and the current cell.
TEST_F(GridToolsTest, ARightClickMakesTheClickedCellCurrentOutsideTheBlock) {
  auto rightClick = [&](int row, int col) {
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, CellPoint(row, col));
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, CellPoint(row, col));
  };
  ClickCell(1, kJan);
  rightClick(4, kFev);
  EXPECT_EQ(form->dbg->Row(), 4);
  EXPECT_EQ(form->dbg->SelectedFieldName(), "VRORCAMENTOFEV");
  ClickCell(2, kJan);
  ClickCell(3, kFev, Qt::ShiftModifier);
  rightClick(3, kJan);
  EXPECT_EQ(form->dbg->Row(), 2) << "inside the block";
  ASSERT_TRUE(form->dbg->Block().has_value());
  EXPECT_TRUE(form->dbg->Block()->Contains(3, kJan));
}

TEST_F(GridToolsTest, ShiftF10AndTheMenuKeyOpenTheMenuWhereTheWorkIs) {
  struct Shown {
    std::string name;
    std::vector<std::pair<std::string, bool>> items;
    QString undoTip;
    QPoint at;
  };
  // Opens the menu with a key in the widget that has Qt's focus, records
  // it and chooses an item (none: closes it).
  auto open = [&](Qt::Key key, Qt::KeyboardModifiers mods, const QString& choose) {
    Shown shown;
    qttest::WhenReady("the context menu", [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return false;
      shown.name = menu->objectName().toStdString();
      shown.at = menu->pos();
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        shown.items.emplace_back(a->text().toStdString(), a->isEnabled());
        if (a->text() == "Desfazer") shown.undoTip = a->toolTip();
        if (a->text() == choose) chosen = a;
      }
      if (chosen) chosen->trigger();
      menu->close();
      return true;
    });
    // On a loaded machine the window can take a moment to have the focus
    // again (after a menu closed or a click).
    if (!qttest::WaitUntil([] { return QApplication::focusWidget() != nullptr; })) {
      ADD_FAILURE() << "no widget has the focus for the key";
      return shown;
    }
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    qttest::Pump(10);
    return shown;
  };
  auto modelItems = [&] {
    std::vector<std::pair<std::string, bool>> items;
    for (const PopupItem& i : tools->Menu().Items()) items.emplace_back(i.caption, i.Enabled());
    return items;
  };

  ClickCell(3, kJan);
  const double jan = Jan();
  const double fev = Fev();
  ASSERT_NE(jan, fev);
  const QPoint cell = view->viewport()->mapToGlobal(CellRect(3, kJan).bottomLeft());
  // Shift+F10: the grid's menu below the current cell, as the model has
  // it: nothing to undo yet, so "Desfazer" shows disabled.
  const auto before = modelItems();
  ASSERT_NE(std::find(before.begin(), before.end(), std::pair<std::string, bool>{"Desfazer", false}), before.end());
  Shown first = open(Qt::Key_F10, Qt::ShiftModifier, "Copiar para os meses seguintes");
  EXPECT_EQ(first.name, "popupMenu");
  EXPECT_EQ(first.items, before);
  EXPECT_LE((first.at - cell).manhattanLength(), 8) << first.at.x() << "," << first.at.y();
  EXPECT_DOUBLE_EQ(Fev(), jan);  // the chosen item ran in the model

  // The Menu key: the undo step is enabled now, its tip names it, and
  // choosing it puts the month back.
  const auto after = modelItems();
  ASSERT_NE(after, before);
  const std::string undo = tools->UndoText();
  ASSERT_FALSE(undo.empty());
  Shown second = open(Qt::Key_Menu, {}, "Desfazer");
  EXPECT_EQ(second.items, after);
  EXPECT_EQ(second.undoTip.toStdString(), undo);
  EXPECT_DOUBLE_EQ(Fev(), fev);

  // In a box the keys open the box's edit steps at its caret.
  QTest::mouseClick(window->findChild<QLineEdit*>("speAno"), Qt::LeftButton);
  auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->objectName(), "speAno");
  const QRect caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  const QPoint caretAt = box->mapToGlobal(caret.bottomLeft());
  Shown third = open(Qt::Key_F10, Qt::ShiftModifier, "");
  EXPECT_EQ(third.name, "editMenu");
  EXPECT_LE((third.at - caretAt).manhattanLength(), 8) << third.at.x() << "," << third.at.y();
}

// The modal dialog on screen now when it is a QDialog of that object name.
template <typename T>
T* ActiveDialog(const char* name) {
  auto* w = dynamic_cast<T*>(QApplication::activeModalWidget());
  return w && w->isVisible() && w->objectName() == name ? w : nullptr;
}

std::string Buttons(QWidget* dialog) {
  std::string out;
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->isVisible()) out += (out.empty() ? "" : "|") + b->text().toStdString();
  return out;
}

TEST_F(GridToolsTest, InputDialogAnswersTheSpreadOverTheMonths) {
  struct Case {
    const char* typed;
    Qt::Key answer;  // Return: OK by the keyboard; else a click on the button
    const char* button;
    double jan, fev;  // -1: unchanged
  };
  const Case cases[] = {
      {"100,01", Qt::Key_unknown, "OK", 50.00, 50.01},
      {"0,03", Qt::Key_Return, "", 0.01, 0.02},
      {"999", Qt::Key_unknown, "Cancelar", -1, -1},
  };
  ClickCell(4, kJan);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const double jan = Jan(), fev = Fev();
    std::string title, prompt, buttons;
    qttest::WhenReady("the input dialog", [&] {
      auto* d = ActiveDialog<frontends::qt::InputQueryDialog>("inputQuery");
      if (!d) return false;
      title = d->windowTitle().toStdString();
      prompt = d->findChild<QLabel*>("inputPrompt")->text().toStdString();
      buttons = Buttons(d);
      qttest::SaveScreenshot(*d, "dialog-input-query");
      QTest::keyClicks(&d->TextBox(), c.typed);
      if (c.answer != Qt::Key_unknown) {
        QTest::keyClick(&d->TextBox(), c.answer);
      } else {
        for (QPushButton* b : d->findChildren<QPushButton*>())
          if (b->text() == c.button) b->click();
      }
      return true;
    });
    fe().Deliver([&] { return UserInput::Popup(*form->dbg, "Distribuir valor anual..."); });
    EXPECT_EQ(title, "Distribuir valor anual");
    EXPECT_EQ(prompt.rfind("Valor anual de ", 0), 0u) << prompt;
    EXPECT_EQ(buttons, "OK|Cancelar");
    EXPECT_DOUBLE_EQ(Jan(), c.jan < 0 ? jan : c.jan);
    EXPECT_DOUBLE_EQ(Fev(), c.fev < 0 ? fev : c.fev);
  }
}

TEST_F(GridToolsTest, FileDialogSavesTheExportAndAsksBeforeReplacingAFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("planilha.csv");
  auto exportAs = [&](const QString& typed, const QString& replace, QFileDialog** seen) {
    qttest::WhenReady("the file dialog", [&, seen] {
      auto* d = ActiveDialog<QFileDialog>("fileDialog");
      if (!d) return false;
      *seen = d;
      qttest::SaveScreenshot(*d, "dialog-file");
      EXPECT_EQ(d->windowTitle(), "Exportar para planilha");
      EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_EQ(d->nameFilters(), QStringList{"Planilha CSV (*.csv)"});
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      EXPECT_EQ(name ? name->text() : QString(), "frmTeste.csv");
      if (name) name->setText(typed);
      QMetaObject::invokeMethod(d, "accept");
      if (!replace.isEmpty()) qttest::AnswerMessageBox(replace);
      return true;
    });
    fe().Deliver([&] { return UserInput::Popup(*form->dbg, "Exportar para planilha..."); });
  };
  auto firstLines = [&] {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    const QByteArray header = f.readLine();
    return (header + f.readLine()).toStdString();
  };
  QFileDialog* dialog = nullptr;
  // A name without extension gets the filter's.
  exportAs(dir.filePath("planilha"), "", &dialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(firstLines(),
            "\xEF\xBB\xBF"
            "Código;Nome;JAN;FEV\r\n1.00.000;Produto 0;1.234,56;0,00\r\n");

  // The same file again: asked first, and "Sim" replaces it.
  form->cds->MoveTo(0);
  form->cds->Edit();
  form->fev->SetAsFloat(7);
  form->cds->Post();
  exportAs(path, "Sim", &dialog);
  EXPECT_NE(firstLines().find("1.234,56;7,00"), std::string::npos) << firstLines();
}

}  // namespace
