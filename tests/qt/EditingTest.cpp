// Editing in the Qt windows as in any desktop program, over the synthetic
// form: the boxes show the model's caret and selection exactly, after keys
// and after the mouse; the system clipboard copies and pastes through the
// boxes' key filters and masks; a disabled box can be selected and copied
// but not changed; the grid's cell editor shows and takes its caret in the
// middle of a number; pages and scroll bars follow the grid's own layout;
// pick-list filters ignore case and accents.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "QtTestSupport.h"
#include "TestForm.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/GridView.h"
#include "frontends/qt/PickListDialog.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopupMenu.h"

using namespace platform::ui;
using frontends::qt::FormWindow;
using frontends::qt::GridView;

namespace {

// What a box shows, as the model counts it: anchor and caret.
struct Shown {
  int anchor;
  int caret;
  friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << "{" << s.anchor << "," << s.caret << "}"; }

Shown ShownIn(QLineEdit* box) {
  const int caret = box->cursorPosition();
  if (!box->hasSelectedText()) return {caret, caret};
  const int start = box->selectionStart();
  const int end = start + static_cast<int>(box->selectedText().size());
  return {caret == start ? end : start, caret};
}

Shown ModelOf(const Edit& edit) { return {edit.Selection().anchor, edit.Selection().caret}; }

// A point of the box where a press puts the caret before character pos.
QPoint PointBefore(QLineEdit* box, int pos) {
  const int y = box->height() / 2;
  for (int x = 0; x < box->width(); ++x)
    if (box->cursorPositionAt(QPoint(x, y)) == pos) return {x, y};
  ADD_FAILURE() << "no point of the box puts the caret at " << pos;
  return {0, y};
}

void Drag(QWidget* target, QPoint from, QPoint to) {
  QTest::mousePress(target, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(target->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QTest::mouseRelease(target, Qt::LeftButton, {}, to);
}

// Key events carrying each character (QTest's own typing takes ASCII only).
void TypeInto(QWidget* target, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(target, &release);
  }
}

class BoxEditingTest : public qttest::QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    if (IsSkipped()) return;
    form = app().CreateForm<qttest::TestForm>();
    form->Show();
    window = fe().WindowOf(*form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Keys go to the focus widget, which exists once the window is active:
    // on a loaded machine that comes some time after it is exposed.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    spe = Box("speAno");
    ver = Box("edtVersao");
    med = Box("medCdFilial");
    ASSERT_TRUE(spe && ver && med);
  }
  QLineEdit* Box(const char* name) { return window->findChild<QLineEdit*>(name); }
  static void Ctrl(QWidget* w, Qt::Key key) { QTest::keyClick(w, key, Qt::ControlModifier); }
  // Keys go to the widget Qt's focus is on, as a person's would.
  static QWidget* Focused() { return QApplication::focusWidget(); }

  qttest::TestForm* form = nullptr;
  FormWindow* window = nullptr;
  QLineEdit* spe = nullptr;
  QLineEdit* ver = nullptr;
  QLineEdit* med = nullptr;
};

TEST_F(BoxEditingTest, BoxShowsTheModelsCaretAndSelectionAfterKeys) {
  // A click places the caret where it lands and selects nothing.
  QTest::mouseClick(spe, Qt::LeftButton, {}, PointBefore(spe, 2));
  ASSERT_EQ(form->ActiveControl(), form->speAno);
  EXPECT_EQ(ModelOf(*form->speAno), (Shown{2, 2}));
  EXPECT_EQ(ShownIn(spe), (Shown{2, 2}));

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    Shown expected;
  };
  const Step steps[] = {
      {Qt::Key_End, {}, {4, 4}},
      {Qt::Key_Left, Qt::ShiftModifier, {4, 3}},
      {Qt::Key_Home, Qt::ShiftModifier, {4, 0}},
      {Qt::Key_Right, {}, {4, 4}},  // collapses to the selection's end
      {Qt::Key_Left, {}, {3, 3}},
      {Qt::Key_Right, Qt::ShiftModifier, {3, 4}},
      {Qt::Key_A, Qt::ControlModifier, {0, 4}},
  };
  for (const Step& s : steps) {
    QTest::keyClick(Focused(), s.key, s.mods);
    EXPECT_EQ(ModelOf(*form->speAno), s.expected) << QKeySequence(s.key | s.mods).toString().toStdString();
    EXPECT_EQ(ShownIn(spe), s.expected) << QKeySequence(s.key | s.mods).toString().toStdString();
  }
  // Typing replaces the selection; Ctrl+Z takes the typing back.
  QTest::keyClicks(Focused(), "2031");
  EXPECT_EQ(form->speAno->Text(), "2031");
  EXPECT_EQ(spe->text(), QString("2031"));
  Ctrl(Focused(), Qt::Key_Z);
  EXPECT_EQ(spe->text(), QString("2009"));
  EXPECT_EQ(ShownIn(spe), ModelOf(*form->speAno));

  // Tab into a box selects all of it (the mask box: its blanks too); Shift+Tab
  // back selects all of the first again; the selection shows in Qt.
  QTest::keyClick(Focused(), Qt::Key_Tab);
  ASSERT_EQ(form->ActiveControl(), form->medCdFilial);
  EXPECT_EQ(ShownIn(med), (Shown{0, 4}));
  QTest::keyClick(Focused(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(form->ActiveControl(), form->speAno);
  EXPECT_EQ(spe->selectedText(), QString("2009"));
  // The other box keeps its own selection when the focus has left it.
  EXPECT_EQ(ShownIn(med), ModelOf(*form->medCdFilial));
}

TEST_F(BoxEditingTest, MousePressPlacesTheCaretDragSelectsDoubleClickSelectsAll) {
  form->speAno->SetText("2026");
  Drag(spe, PointBefore(spe, 1), PointBefore(spe, 3));
  EXPECT_EQ(form->ActiveControl(), form->speAno);
  EXPECT_EQ(ModelOf(*form->speAno), (Shown{1, 3}));
  EXPECT_EQ(ShownIn(spe), (Shown{1, 3}));
  EXPECT_EQ(spe->selectedText(), QString("02"));
  // Backwards: the caret at the left end.
  Drag(spe, PointBefore(spe, 4), PointBefore(spe, 2));
  EXPECT_EQ(ShownIn(spe), (Shown{4, 2}));
  EXPECT_EQ(ModelOf(*form->speAno), (Shown{4, 2}));
  QTest::mouseDClick(spe, Qt::LeftButton, {}, PointBefore(spe, 1));
  EXPECT_EQ(ShownIn(spe), (Shown{0, 4}));
  // A typo in the middle mended where it is.
  QTest::mouseClick(spe, Qt::LeftButton, {}, PointBefore(spe, 3));
  QTest::keyClick(Focused(), Qt::Key_Backspace);
  QTest::keyClicks(Focused(), "3");
  EXPECT_EQ(form->speAno->Text(), "2036");
  EXPECT_EQ(ShownIn(spe), (Shown{3, 3}));

  // The mask box, empty: a click anywhere in its blanks puts the caret
  // where typing begins.
  QTest::mouseClick(med, Qt::LeftButton, {}, QPoint(med->width() - 4, med->height() / 2));
  EXPECT_EQ(ShownIn(med), (Shown{0, 0}));
  QTest::keyClicks(Focused(), "ab");
  EXPECT_EQ(form->medCdFilial->Text(), "AB");
  QTest::mouseClick(med, Qt::LeftButton, {}, QPoint(med->width() - 4, med->height() / 2));
  EXPECT_EQ(ShownIn(med), (Shown{2, 2}));
}

TEST_F(BoxEditingTest, ClipboardPastesThroughTheKeyFilterAndTheMask) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The version box, enabled, takes only digits (as the screen's filter).
  form->edtVersao->SetEnabled(true);
  form->edtVersao->OnKeyPress = [](Control&, char32_t& ch) {
    if (ch >= 32 && (ch < U'0' || ch > U'9')) ch = 0;
  };
  struct Case {
    const char* box;
    const char* clipboard;
    const char* text;  // the box's value after Ctrl+A, Ctrl+V; nullptr: as typing it gives
  };
  const Case cases[] = {
      {"edtVersao", "1a2", "12"},
      {"edtVersao", "7\n8", "7"},        // the first line only
      {"medCdFilial", "ab-12", "AB12"},  // upper case, '-' refused
      {"medCdFilial", "  12 ", nullptr},
  };
  for (const Case& c : cases) {
    QLineEdit* box = Box(c.box);
    auto* edit = form->Find<Edit>(c.box);
    QTest::mouseClick(box, Qt::LeftButton);
    std::string expected = c.text ? c.text : "";
    if (!c.text) {
      Ctrl(Focused(), Qt::Key_A);
      QTest::keyClicks(Focused(), QString::fromUtf8(c.clipboard));
      expected = edit->Text();
      QTest::keyClicks(Focused(), "zz");
    }
    clipboard->setText(QString::fromUtf8(c.clipboard));
    Ctrl(Focused(), Qt::Key_A);
    Ctrl(Focused(), Qt::Key_V);
    EXPECT_EQ(edit->Text(), expected) << c.box << " <- " << c.clipboard;
    EXPECT_EQ(box->text().toStdString(), edit->ShownText()) << c.box << " <- " << c.clipboard;
    EXPECT_EQ(ShownIn(box), ModelOf(*edit)) << c.box << " <- " << c.clipboard;
  }
  // Copy and cut put the selection on the system clipboard; Shift+Insert
  // pastes it back at the caret.
  QTest::mouseClick(spe, Qt::LeftButton);
  QTest::keyClick(Focused(), Qt::Key_Home);
  QTest::keyClick(Focused(), Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(Focused(), Qt::Key_Right, Qt::ShiftModifier);
  Ctrl(Focused(), Qt::Key_C);
  EXPECT_EQ(clipboard->text(), QString("20"));
  Ctrl(Focused(), Qt::Key_X);
  EXPECT_EQ(form->speAno->Text(), "09");
  QTest::keyClick(Focused(), Qt::Key_End);
  QTest::keyClick(Focused(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(form->speAno->Text(), "0920");
  EXPECT_EQ(spe->text(), QString("0920"));
}

TEST_F(BoxEditingTest, DisabledBoxSelectsAndCopiesButNeverChanges) {
  form->edtVersao->SetText("17");
  form->speAno->SetFocus();
  QTest::mouseDClick(ver, Qt::LeftButton, {}, PointBefore(ver, 1));
  EXPECT_EQ(ShownIn(ver), (Shown{0, 2}));
  EXPECT_EQ(form->ActiveControl(), form->speAno);  // the focus stays
  QGuiApplication::clipboard()->setText("x");
  Ctrl(Focused(), Qt::Key_C);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("17"));
  EXPECT_TRUE(ver->isReadOnly());

  // Its context menu copies too; the changing steps are disabled.
  std::map<std::string, bool> items;
  Drag(ver, PointBefore(ver, 0), PointBefore(ver, 1));
  QGuiApplication::clipboard()->setText("x");
  qttest::WhenReady("the context menu", [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return false;
    QAction* copy = nullptr;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      items[a->text().toStdString()] = a->isEnabled();
      if (a->text() == "Copiar") copy = a;
    }
    if (copy) copy->trigger();
    menu->close();
    return true;
  });
  QContextMenuEvent context(QContextMenuEvent::Mouse, PointBefore(ver, 1), ver->mapToGlobal(PointBefore(ver, 1)));
  QApplication::sendEvent(ver, &context);
  const std::map<std::string, bool> expected = {{"Desfazer", false},
                                                {"Recortar", false},
                                                {"Copiar", true},
                                                {"Colar", false},
                                                {"Selecionar tudo", true}};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("1"));
  EXPECT_EQ(form->edtVersao->Text(), "17");
}

// A control with a context menu of its own shows it on a right click, in
// place of the edit steps; the chosen item runs in the model.
TEST_F(BoxEditingTest, OwnContextMenuShowsItsItemsAndRunsTheChosenOne) {
  PopupMenu menu;
  menu.Add({"Limpar", nullptr, nullptr, [&] { form->speAno->SetText(""); }});
  menu.Add({"Nada", [] { return false; }, nullptr, [] {}});
  form->speAno->SetPopup(&menu);
  std::vector<std::pair<std::string, bool>> items;
  qttest::WhenReady("the context menu", [&] {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown) return false;
    QAction* clear = nullptr;
    for (QAction* a : shown->actions()) {
      items.emplace_back(a->text().toStdString(), a->isEnabled());
      if (a->text() == "Limpar") clear = a;
    }
    if (clear) clear->trigger();
    shown->close();
    return true;
  });
  QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(4, 4), spe->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(spe, &context);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"Limpar", true}, {"Nada", false}}));
  EXPECT_EQ(form->speAno->Text(), "");
  EXPECT_EQ(spe->text(), QString());
  form->speAno->SetPopup(nullptr);
}

class CellEditingTest : public BoxEditingTest {
 protected:
  void SetUp() override {
    BoxEditingTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    form->Load(200);
    view = window->findChild<GridView*>("dbgPadrao");
    ASSERT_NE(view, nullptr);
  }
  QRect CellRect(int row, int col) { return view->visualRect(view->model()->index(row, col)); }
  void ClickCell(int row, int col) {
    view->scrollTo(view->model()->index(row, col));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellRect(row, col).center());
  }
  // A point of the open editor's cell before character pos of its text (the
  // text starts 2 pixels inside the cell).
  QPoint EditorPoint(int pos) {
    const QString text = QString::fromStdString(form->dbg->EditorText());
    const QRect cell = CellRect(form->dbg->Row(), form->dbg->SelectedIndex());
    return {cell.left() + 2 + QFontMetrics(view->font()).horizontalAdvance(text.left(pos)), cell.center().y()};
  }
  // The columns of the editor cell painted in the highlight colour.
  std::vector<int> HighlightedColumns() {
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = CellRect(form->dbg->Row(), form->dbg->SelectedIndex());
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    std::vector<int> xs;
    for (int x = cell.left(); x <= cell.right(); ++x)
      if (image.pixelColor(x, cell.center().y() + 4) == highlight) xs.push_back(x);
    return xs;
  }
  GridView* view = nullptr;
};

TEST_F(CellEditingTest, CellEditorCaretInTheMiddleOfANumberMendsATypo) {
  ClickCell(2, 2);
  QTest::keyClicks(view, "1294,50");  // meant 1234,50
  ASSERT_TRUE(form->dbg->EditorActive());
  for (int i = 0; i < 4; ++i) QTest::keyClick(view, Qt::Key_Left);
  EXPECT_EQ(form->dbg->EditorSelection(), TextSelection::At(3));
  QTest::keyClick(view, Qt::Key_Backspace);
  QTest::keyClicks(view, "3");
  EXPECT_EQ(form->dbg->EditorText(), "1234,50");
  EXPECT_EQ(form->dbg->EditorSelection(), TextSelection::At(3));
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_DOUBLE_EQ(form->jan->AsFloat(), 1234.5);

  // F2 opens the editor on the cell's text with the caret at the end; a
  // click in it moves the caret, a drag selects and the selection is
  // painted there, nowhere else.
  QTest::keyClick(view, Qt::Key_F2);
  ASSERT_TRUE(form->dbg->EditorActive());
  const int size = CharCount(form->dbg->EditorText());
  EXPECT_EQ(form->dbg->EditorSelection(), TextSelection::At(size));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, EditorPoint(1));
  EXPECT_EQ(form->dbg->EditorSelection(), TextSelection::At(1));
  EXPECT_TRUE(HighlightedColumns().empty());
  Drag(view->viewport(), EditorPoint(1), EditorPoint(3));
  EXPECT_EQ(form->dbg->EditorSelection(), (TextSelection{1, 3}));
  const std::vector<int> marked = HighlightedColumns();
  ASSERT_FALSE(marked.empty());
  EXPECT_GE(marked.front(), EditorPoint(1).x() - 1);
  EXPECT_LE(marked.back(), EditorPoint(3).x() + 1);
  // Ctrl+C copies the editor's selection; typing replaces it.
  Ctrl(view, Qt::Key_C);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), form->dbg->EditorText().substr(1, 2));
  QTest::keyClicks(view, "9");
  EXPECT_EQ(CharCount(form->dbg->EditorText()), size - 1);
  EXPECT_EQ(form->dbg->EditorSelection(), TextSelection::At(2));
}

TEST_F(CellEditingTest, PagesAreTheGridsOwnRowsAndTheCurrentCellStaysInView) {
  ClickCell(0, 2);
  const int page = form->dbg->VisibleRows();
  // The rows a page moves are the rows the view shows whole.
  EXPECT_EQ(view->viewport()->height() / DataGrid::kRowHeight, page);
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(form->dbg->Row(), page);
  QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(form->dbg->Row(), 199);
  EXPECT_EQ(view->currentIndex().row(), 199);
  EXPECT_TRUE(view->viewport()->rect().contains(CellRect(199, 2)));
  QTest::keyClick(view, Qt::Key_PageUp);
  EXPECT_EQ(form->dbg->Row(), 199 - page);
  EXPECT_TRUE(view->viewport()->rect().contains(CellRect(199 - page, 2)));
  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(form->dbg->Row(), 0);
  EXPECT_TRUE(view->viewport()->rect().contains(CellRect(0, 2)));
}

TEST_F(CellEditingTest, ScrollBarsShowWhenRowsOrColumnsDoNotFit) {
  qttest::Pump();
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
  form->Load(3);
  qttest::Pump();
  EXPECT_FALSE(view->verticalScrollBar()->isVisible());
  GridColumn wide = form->dbg->Columns()[1];
  wide.width = 900;
  form->dbg->SetColumn(1, wide);
  qttest::Pump();
  EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
  // A cell beyond the right edge comes into view when it becomes current.
  ClickCell(0, 2);
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_TRUE(view->viewport()->rect().contains(CellRect(0, 3)));
}

TEST_F(CellEditingTest, AGridWiderThanItsWindowKeepsItsScrollBarInSight) {
  form->dbg->SetBounds(0, 40, 900, 380);  // the client area is 700 wide
  qttest::Pump();
  EXPECT_EQ(view->width(), 700);
  QScrollBar* bar = view->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const QRect inWindow(bar->mapTo(window, QPoint(0, 0)), bar->size());
  EXPECT_TRUE(window->rect().contains(inWindow)) << inWindow.x() << "+" << inWindow.width();
  // Back inside: the grid's own size again.
  form->dbg->SetBounds(0, 40, 600, 380);
  EXPECT_EQ(view->width(), 600);
}

PickListRequest Places() {
  PickListRequest r;
  r.title = "Filial";
  r.columns = {{"Código", 4}, {"Nome", 30}};
  r.rows = {{"0001", "Matriz São Paulo"}, {"0002", "Filial Brasília"}, {"0003", "Escritório Recife"}};
  return r;
}

TEST_F(BoxEditingTest, PickListFilterIgnoresCaseAndAccents) {
  struct Case {
    const char* typed;
    std::optional<std::size_t> picked;  // the first row left, picked with Enter
  };
  const Case cases[] = {{"sao", 0}, {"BRASILIA", 1}, {"escritorio", 2}, {"são p", 0}, {"porto", std::nullopt}};
  for (const Case& c : cases) {
    int left = -1;
    qttest::WhenReady("the pick list", [&] {
      auto* d = qobject_cast<frontends::qt::PickListDialog*>(QApplication::activeModalWidget());
      if (!d) return false;
      TypeInto(&d->FilterBox(), QString::fromUtf8(c.typed));
      left = d->List().model()->rowCount();
      QTest::keyClick(&d->FilterBox(), Qt::Key_Return);
      if (d->isVisible()) d->reject();
      return true;
    });
    EXPECT_EQ(app().PickList(Places()), c.picked) << c.typed;
    EXPECT_EQ(left, c.picked ? 1 : 0) << c.typed;
  }
}

TEST_F(BoxEditingTest, MultiPickOpenedAgainShowsTheEarlierPicksMarked) {
  PickListRequest r = Places();
  r.preselected = {1, 2};
  std::vector<bool> marked;
  int current = -1;
  qttest::WhenReady("the multi-pick list", [&] {
    auto* d = qobject_cast<frontends::qt::PickListDialog*>(QApplication::activeModalWidget());
    if (!d) return false;
    const QAbstractItemModel* m = d->List().model();
    for (int row = 0; row < m->rowCount(); ++row)
      marked.push_back(m->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked);
    current = d->List().currentIndex().row();
    QTest::keyClick(&d->List(), Qt::Key_Return);  // confirmed as it stands
    return true;
  });
  EXPECT_EQ(app().MultiPickList(r), (std::optional<std::vector<std::size_t>>{{1, 2}}));
  EXPECT_EQ(marked, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(current, 1);
}

}  // namespace
