// The Qt front end over synthetic forms: windows mirror the model at once,
// input goes through the dispatcher (silent abort, error report), the grid
// shows the dataset without a widget per row and edits through the grid
// control, dialogs answer with Portuguese buttons, the menu follows the
// command state, modal loops end as the model says.

#include <QScrollBar>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <cctype>
#include <stdexcept>

#include "QtTestSupport.h"
#include "TestForm.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/PickListDialog.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Abort.h"
#include "platform/ui/Application.h"
#include "platform/ui/UserInput.h"

using namespace platform::ui;
using frontends::qt::FormWindow;
using qttest::QtFixture;

namespace {

template <class W>
W* Widget(FormWindow& window, const std::string& name) {
  return window.findChild<W*>(QString::fromStdString(name));
}

class FrontEndTest : public QtFixture {
 protected:
  // Shows a test form (not modal) and returns its window.
  FormWindow& Open(qttest::TestForm*& form, BorderStyle border = bsSingle) {
    form = app().CreateForm<qttest::TestForm>(border);
    form->Show();
    FormWindow* w = fe().WindowOf(*form);
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(w));  // no window manager: best effort
    return *w;
  }
  static QColor Base(QWidget* w) { return w->palette().color(QPalette::Base); }
  static QColor Face(QWidget* w) { return w->palette().color(QPalette::Window); }
};

TEST_F(FrontEndTest, WindowShowsTheFormAndFollowsEveryModelChange) {
  qttest::TestForm* form;
  FormWindow& w = Open(form);
  EXPECT_EQ(w.windowTitle(), QString("Produtos por Tipo de Despesa"));
  // Single border: fixed size, the client area as designed below the menu.
  auto* content = Widget<QWidget>(w, "clientArea");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->size(), QSize(700, 420));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());

  auto* spe = Widget<QLineEdit>(w, "speAno");
  auto* ver = Widget<QLineEdit>(w, "edtVersao");
  auto* med = Widget<QLineEdit>(w, "medCdFilial");
  auto* gravar = Widget<QPushButton>(w, "sbtGravar");
  auto* grb = Widget<QGroupBox>(w, "grbAcao");
  auto* rbt = Widget<QRadioButton>(w, "rbtReplicar");
  ASSERT_TRUE(spe && ver && med && gravar && grb && rbt);
  EXPECT_EQ(spe->geometry(), QRect(34, 6, 57, 21));
  EXPECT_EQ(spe->text(), QString("2009"));
  EXPECT_EQ(Base(spe), QColor(0xFF, 0xFF, 0xE1));  // clInfoBk
  EXPECT_EQ(Base(ver), QColor(0xD4, 0xD0, 0xC8));  // clInactiveBorder
  // Disabled: grey text and no caret, yet a live widget (the mouse selects).
  EXPECT_TRUE(ver->isReadOnly());
  EXPECT_EQ(ver->palette().color(QPalette::Active, QPalette::Text),
            QApplication::palette(ver).color(QPalette::Disabled, QPalette::Text));
  EXPECT_EQ(med->text(), QString("    "));  // empty mask positions show blanks
  EXPECT_EQ(gravar->text(), QString("Gravar "));
  EXPECT_EQ(gravar->toolTip(), QString("Gravar "));
  EXPECT_TRUE(gravar->font().bold());
  EXPECT_TRUE(gravar->isFlat());
  EXPECT_EQ(grb->title(), QString("Ação"));
  EXPECT_EQ(rbt->parentWidget(), grb);
  EXPECT_TRUE(rbt->isChecked());

  // Changes in the model show at once, without waiting for an event.
  form->sbtGravar->SetEnabled(false);
  form->edtVersao->SetEnabled(true);
  form->edtVersao->SetColor(clWindow);
  form->speAno->SetText("2026");
  form->grbAcao->SetVisible(false);
  form->rbtApagar->SetChecked(true);
  form->SetCaption("Outro título");
  form->sbtGravar->SetBounds(230, 5, 90, 24);
  EXPECT_FALSE(gravar->isEnabled());
  EXPECT_FALSE(ver->isReadOnly());
  EXPECT_EQ(ver->palette().color(QPalette::Active, QPalette::Text),
            QApplication::palette(ver).color(QPalette::Active, QPalette::Text));
  EXPECT_EQ(Base(ver), QColor(Qt::white));
  EXPECT_EQ(spe->text(), QString("2026"));
  EXPECT_TRUE(grb->isHidden());
  EXPECT_FALSE(rbt->isChecked());
  EXPECT_EQ(w.windowTitle(), QString("Outro título"));
  EXPECT_EQ(gravar->geometry(), QRect(230, 5, 90, 24));
  qttest::SaveScreenshot(w, "synthetic-form");
}

TEST_F(FrontEndTest, SizeableFormFollowsTheWindowSize) {
  qttest::TestForm* form;
  FormWindow& w = Open(form, bsSizeable);
  EXPECT_NE(w.minimumSize(), w.maximumSize());
  auto* content = Widget<QWidget>(w, "clientArea");
  const int menu = w.height() - content->height();
  w.resize(800, 500);
  QTest::qWait(20);
  EXPECT_EQ(form->ClientWidth(), 800);
  EXPECT_EQ(form->ClientHeight(), 500 - menu);
}

TEST_F(FrontEndTest, KeysAndClicksReachTheModelThroughTheDispatcher) {
  qttest::TestForm* form;
  FormWindow& w = Open(form);
  auto* med = Widget<QLineEdit>(w, "medCdFilial");
  auto* spe = Widget<QLineEdit>(w, "speAno");

  // A click gives the model focus; Qt's focus follows.
  QTest::mouseClick(med, Qt::LeftButton);
  EXPECT_EQ(form->ActiveControl(), form->medCdFilial);
  EXPECT_EQ(QApplication::focusWidget(), med);
  // Typing passes the mask: upper case, at most four.
  QTest::keyClicks(med, "ab12x");
  EXPECT_EQ(form->medCdFilial->Text(), "AB12");
  EXPECT_EQ(med->text(), QString("AB12"));
  // A key whose handler aborts silently changes nothing and shows nothing.
  int keys = 0;
  form->speAno->OnKeyPress = [&](Control&, char32_t& ch) {
    ++keys;
    if (ch == U'7') SilentAbort();
  };
  QTest::mouseClick(spe, Qt::LeftButton);
  QTest::keyClick(spe, Qt::Key_A, Qt::ControlModifier);  // a shortcut: no key press
  QTest::keyClicks(spe, "2017");
  EXPECT_EQ(form->speAno->Text(), "201");
  EXPECT_EQ(keys, 4);
  EXPECT_EQ(qttest::ActiveMessageBox(), nullptr);

  // Tab moves the focus in the model's tab order; an exit handler's error
  // is reported by the standard error report and the focus stays.
  form->medCdFilial->OnExit = [](Control&) { throw std::runtime_error("Filial deve ser informada."); };
  QTest::mouseClick(med, Qt::LeftButton);
  std::string text, buttons;
  qttest::AnswerMessageBox("OK", &text, &buttons);
  QTest::keyClick(med, Qt::Key_Tab);
  EXPECT_EQ(text, "Filial deve ser informada.");
  EXPECT_EQ(buttons, "OK");
  EXPECT_EQ(form->ActiveControl(), form->medCdFilial);

  // Radio buttons check only through the model.
  int clicks = 0;
  form->rbtApagar->OnClick = [&](Control&) { ++clicks; };
  form->medCdFilial->OnExit = nullptr;
  QTest::mouseClick(Widget<QRadioButton>(w, "rbtApagar"), Qt::LeftButton);
  EXPECT_TRUE(form->rbtApagar->Checked());
  EXPECT_FALSE(form->rbtReplicar->Checked());
  EXPECT_FALSE(Widget<QRadioButton>(w, "rbtReplicar")->isChecked());
  EXPECT_EQ(clicks, 1);

  // A flat button clicks without taking the focus; a disabled one not at all.
  int saves = 0;
  form->sbtGravar->OnClick = [&](Control&) { ++saves; };
  Control* before = form->ActiveControl();
  QTest::mouseClick(Widget<QPushButton>(w, "sbtGravar"), Qt::LeftButton);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(form->ActiveControl(), before);
  form->sbtGravar->SetEnabled(false);
  QTest::mouseClick(Widget<QPushButton>(w, "sbtGravar"), Qt::LeftButton);
  EXPECT_EQ(saves, 1);
}

TEST_F(FrontEndTest, MenuFollowsItsItemsAndClicksThem) {
  qttest::TestForm* form;
  FormWindow& w = Open(form);
  auto* bar = w.findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  // The menu is drawn in the form's window, never handed to a desktop's
  // global menu (which Qt would look for on the session bus).
  EXPECT_FALSE(bar->isNativeMenuBar());
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions().front()->text(), QString("&Arquivo"));
  auto* incluir = w.findChild<QAction*>("mnuIncluir");
  ASSERT_NE(incluir, nullptr);
  EXPECT_FALSE(incluir->isEnabled());
  int clicks = 0;
  form->mnuIncluir->OnClick = [&](Control&) { ++clicks; };
  form->mnuIncluir->SetEnabled(true);
  EXPECT_TRUE(incluir->isEnabled());
  incluir->trigger();
  EXPECT_EQ(clicks, 1);
  form->mnuIncluir->SetCaption("Incluir registro");
  EXPECT_EQ(incluir->text(), QString("Incluir registro"));
}

class GridTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    if (IsSkipped()) return;
    window = &Open(form);
    form->Load(10000);
    view = Widget<QTableView>(*window, "dbgPadrao");
    ASSERT_NE(view, nullptr);
  }
  void ClickCell(int row, int col) {
    view->scrollTo(view->model()->index(row, col));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, col)).center());
  }
  QString Cell(int row, int col) { return view->model()->index(row, col).data().toString(); }

  qttest::TestForm* form = nullptr;
  FormWindow* window = nullptr;
  QTableView* view = nullptr;
};

TEST_F(GridTest, ShowsTenThousandRowsWithTheGridsColumnsAndTexts) {
  EXPECT_EQ(view->model()->rowCount(), 10000);
  EXPECT_EQ(view->model()->columnCount(), 4);
  // No widget per row: the view's own parts only.
  EXPECT_LT(view->findChildren<QWidget*>().size(), 40);
  EXPECT_EQ(Cell(0, 0), QString("1.00.000"));  // edit mask
  EXPECT_EQ(Cell(0, 2), QString("1.234,56"));  // display format, pt-BR
  EXPECT_EQ(Cell(9999, 2), QString("12.345.600,00"));
  auto* m = view->model();
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QString("Código"));
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QString("Nome"));  // field label
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QString("JAN"));
  EXPECT_TRUE(m->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHCenter);
  EXPECT_TRUE(m->index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft);
  EXPECT_EQ(view->columnWidth(0), 100);
  EXPECT_EQ(view->columnWidth(1), 250);
  // The declared width is the least; the column widens to its widest value
  // in sight, and further as wider rows come into sight.
  EXPECT_GE(view->columnWidth(2), 60);
  auto fits = [&](int row) {
    return view->columnWidth(2) >= QFontMetrics(view->font()).horizontalAdvance(Cell(row, 2)) + 3;
  };
  EXPECT_TRUE(fits(0));
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());  // as a drag of the bar would
  EXPECT_TRUE(fits(9999)) << view->columnWidth(2) << " px for " << Cell(9999, 2).toStdString();

  // The current row follows the dataset, and the view scrolls to it.
  form->cds->MoveTo(9000);
  EXPECT_EQ(view->currentIndex().row(), 9000);
  EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(view->currentIndex())));
  EXPECT_EQ(m->headerData(9000, Qt::Vertical).toString(), QString(">"));
  qttest::SaveScreenshot(*window, "synthetic-grid");
}

TEST_F(GridTest, TypingEditsAMonthCellEnterPostsEscapeCancels) {
  std::vector<std::string> posted;
  form->cds->OnAfterPost = [&](platform::data::ClientDataSet& ds) {
    posted.push_back(ds.FieldByName("CDARVPROD").AsString());
  };
  ClickCell(2, 2);
  EXPECT_EQ(form->dbg->Row(), 2);
  EXPECT_EQ(form->dbg->SelectedFieldName(), "VRORCAMENTOJAN");
  EXPECT_EQ(form->ActiveControl(), form->dbg);
  QTest::keyClicks(view, "250,5");
  EXPECT_TRUE(form->dbg->EditorActive());
  EXPECT_EQ(Cell(2, 2), QString("250,5"));  // the editor's text shows in the cell
  EXPECT_EQ(view->model()->headerData(2, Qt::Vertical).toString(), QString("I"));
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(form->cds->State(), platform::data::DataSetState::Browse);
  EXPECT_DOUBLE_EQ(form->jan->AsFloat(), 250.5);
  EXPECT_EQ(Cell(2, 2), QString("250,50"));
  EXPECT_EQ(posted, std::vector<std::string>{"100002"});

  // A move to another row posts the edited one.
  QTest::keyClicks(view, "7");
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(form->dbg->Row(), 3);
  EXPECT_EQ(Cell(2, 2), QString("7,00"));
  EXPECT_EQ(posted.size(), 2u);

  // Escape drops the editor text, a second Escape the row's edit.
  QTest::keyClicks(view, "99");
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(form->dbg->EditorActive());
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_EQ(form->cds->State(), platform::data::DataSetState::Browse);
  EXPECT_EQ(Cell(3, 2), QString("4.938,24"));
  EXPECT_EQ(posted.size(), 2u);

  // Read-only columns take no typing.
  ClickCell(4, 0);
  QTest::keyClicks(view, "9");
  EXPECT_FALSE(form->dbg->EditorActive());
  EXPECT_EQ(form->cds->State(), platform::data::DataSetState::Browse);
}

// A value wider than its column widens the column (never drawn smaller or
// cut), and the column keeps that width.
TEST_F(GridTest, AColumnWidensToItsWidestValue) {
  const int declared = view->columnWidth(2);
  auto fits = [&](int row, int col) {
    const QString text = Cell(row, col);
    return QFontMetrics(view->font()).horizontalAdvance(text) + 3 <= view->columnWidth(col);
  };
  ClickCell(2, 2);
  QTest::keyClicks(view, "123456789,25");
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_EQ(Cell(2, 2), QString("123.456.789,25"));
  EXPECT_TRUE(fits(2, 2)) << view->columnWidth(2) << " px for " << Cell(2, 2).toStdString();
  EXPECT_GE(view->columnWidth(2), declared);
  for (int c = 0; c < view->model()->columnCount(); ++c)
    for (int r = 0; r < 50; ++r) EXPECT_TRUE(fits(r, c)) << "row " << r << ", column " << c;
}

TEST_F(GridTest, ValueOutOfRangeIsReportedAndTheOldValueStays) {
  ClickCell(0, 2);
  std::string text;
  qttest::AnswerMessageBox("OK", &text);
  QTest::keyClicks(view, "-5");
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_NE(text.find("999999999"), std::string::npos) << text;
  EXPECT_DOUBLE_EQ(form->cds->FieldByName("VRORCAMENTOJAN").AsFloat(), 1234.56);
  // The cell keeps what was typed, so it can be mended; Escape drops it,
  // a second Escape the row's edit.
  ASSERT_TRUE(form->dbg->EditorActive());
  EXPECT_EQ(form->dbg->EditorText(), "-5");
  QTest::keyClick(view, Qt::Key_Escape);
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_EQ(form->cds->State(), platform::data::DataSetState::Browse);
}

TEST_F(GridTest, PageDownMovesAPageOfRows) {
  ClickCell(0, 2);
  QTest::keyClick(view, Qt::Key_PageDown);
  const int page = form->dbg->Row();
  EXPECT_GT(page, 5);
  EXPECT_EQ(view->currentIndex().row(), page);
  QTest::keyClick(view, Qt::Key_PageUp);
  EXPECT_EQ(form->dbg->Row(), 0);
}

using DialogTest = FrontEndTest;

// Qt's own texts (standard buttons, as a file dialog shows them) are the
// screen's language, not English.
TEST_F(DialogTest, QtsOwnTextsArePortuguese) {
  QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QString("Cancelar"));
  EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove('&'), QString("Salvar"));
}

TEST_F(DialogTest, MessageDialogsAndBoxesUsePortugueseButtons) {
  qttest::TestForm* form;
  Open(form);
  std::string text, buttons;
  qttest::AnswerMessageBox("Não", &text, &buttons);
  EXPECT_EQ(app().MessageDlg("Confirma exclusão?", mtConfirmation, {mbYes, mbNo}), mrNo);
  EXPECT_EQ(text, "Confirma exclusão?");
  EXPECT_EQ(buttons, "Sim|Não");

  qttest::AnswerMessageBox("Cancelar", &text, &buttons);
  EXPECT_EQ(app().MessageBox("Replicação concluída.", "Replica", MB_OKCANCEL | MB_ICONINFORMATION), IDCANCEL);
  EXPECT_EQ(buttons, "OK|Cancelar");

  qttest::AnswerMessageBox("OK", &text, &buttons);
  app().ShowMessage(mtError, "Versão deve ser informada");
  EXPECT_EQ(text, "Versão deve ser informada");
  EXPECT_EQ(buttons, "OK");
}

PickListRequest Branches() {
  PickListRequest r;
  r.title = "Filial|Não há filial cadastrada.";
  r.emptyText = "Não há filial cadastrada.";
  r.columns = {{"Código", 4}, {"Nome", 30}};
  r.rows = {{"0001", "Matriz São Paulo"}, {"0002", "Filial Brasília"}, {"0003", "Filial Recife"}};
  return r;
}

TEST_F(DialogTest, PickListFiltersAndPicksByKeyboard) {
  qttest::TestForm* form;
  Open(form);
  std::string title;
  qttest::WhenReady("the pick list", [&] {
    auto* d = qobject_cast<frontends::qt::PickListDialog*>(QApplication::activeModalWidget());
    if (!d) return false;
    title = d->windowTitle().toStdString();
    QTest::keyClicks(&d->FilterBox(), "fil");  // Brasília and Recife stay
    QTest::keyClick(&d->FilterBox(), Qt::Key_Down);
    QTest::keyClick(&d->FilterBox(), Qt::Key_Return);
    return true;
  });
  EXPECT_EQ(app().PickList(Branches()), std::optional<std::size_t>(2));
  EXPECT_EQ(title, "Filial");

  qttest::WhenReady("the pick list to cancel", [&] {
    auto* d = qobject_cast<frontends::qt::PickListDialog*>(QApplication::activeModalWidget());
    if (!d) return false;
    QTest::keyClick(&d->FilterBox(), Qt::Key_Escape);
    return true;
  });
  EXPECT_EQ(app().PickList(Branches()), std::nullopt);

  // No rows: the empty text instead of the list.
  PickListRequest empty = Branches();
  empty.rows.clear();
  std::string text;
  qttest::AnswerMessageBox("OK", &text);
  EXPECT_EQ(app().PickList(empty), std::nullopt);
  EXPECT_EQ(text, "Não há filial cadastrada.");
}

TEST_F(DialogTest, MultiPickMarksRowsWithCheckBoxes) {
  qttest::TestForm* form;
  Open(form);
  qttest::WhenReady("the multi-pick list", [&] {
    auto* d = qobject_cast<frontends::qt::PickListDialog*>(QApplication::activeModalWidget());
    if (!d) return false;
    QTableView& list = d->List();
    QTest::keyClick(&list, Qt::Key_Space);  // unmark the preselected first row
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Space);
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Space);
    QTest::keyClick(&list, Qt::Key_Return);
    return true;
  });
  PickListRequest r = Branches();
  r.preselected = {0};
  auto picked = app().MultiPickList(r);
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, (std::vector<std::size_t>{1, 2}));
}

TEST_F(DialogTest, ProgressWindowShowsItsTextWhileACallRuns) {
  qttest::TestForm* form;
  Open(form);
  app().ShowProgress(1, "Atualizando dados no servidor...");
  EXPECT_TRUE(fe().ProgressVisible());
  QWidget* found = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "progressWindow" && top->isVisible()) found = top;
  ASSERT_NE(found, nullptr);
  bool hasText = false;
  for (QLabel* l : found->findChildren<QLabel*>())
    if (l->text() == QString("Atualizando dados no servidor...")) hasText = true;
  EXPECT_TRUE(hasText);
  qttest::SaveScreenshot(*found, "progress-window");
  app().HideProgress();
  EXPECT_FALSE(fe().ProgressVisible());
}

// Keys typed while a call runs belong to the control that had the focus:
// the progress window blocks no window, and a key that reaches it (a
// window manager may give it the focus), shown or already hidden, goes on
// to that control. The keys take the way of a key from the display: into
// a window, then to its focused widget.
void TypeAroundTheProgressWindow(qttest::TestForm& form, FormWindow& w) {
  auto* med = Widget<QLineEdit>(w, "medCdFilial");
  QTest::mouseClick(med, Qt::LeftButton);
  ASSERT_EQ(form.ActiveControl(), form.medCdFilial);
  app().ShowProgress(1, "Gravando...");
  QWidget* progress = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == "progressWindow" && top->isVisible()) progress = top;
  ASSERT_NE(progress, nullptr);
  ASSERT_NE(progress->windowHandle(), nullptr);
  ASSERT_NE(w.windowHandle(), nullptr);
  struct Case {
    QWindow* window;
    char key;
    bool progressShown;
  };
  const Case cases[] = {{w.windowHandle(), 'a', true},
                        {progress->windowHandle(), 'b', true},
                        {progress->windowHandle(), '1', false},
                        {w.windowHandle(), '2', false}};
  std::string typed;
  for (const Case& c : cases) {
    if (!c.progressShown) app().HideProgress();
    QTest::keyClick(c.window, c.key);
    typed += static_cast<char>(std::toupper(static_cast<unsigned char>(c.key)));
    EXPECT_EQ(form.medCdFilial->Text(), typed)
        << "the key " << c.key << " into " << c.window->objectName().toStdString();
  }
  EXPECT_EQ(med->text(), QString("AB12"));
  EXPECT_EQ(form.ActiveControl(), form.medCdFilial);
}

TEST_F(DialogTest, KeysTypedWhileTheProgressWindowShowsReachTheFocusedControl) {
  qttest::TestForm* form;
  FormWindow& w = Open(form);
  TypeAroundTheProgressWindow(*form, w);
  app().HideProgress();
  form->Close();

  // Over a form shown modally, as the screens are.
  auto* modal = app().CreateForm<qttest::TestForm>();
  auto* ok = modal->Create<Button>(modal, "btnOk");
  ok->SetCaption("OK");
  ok->SetModalResult(mrOk);
  bool typed = false;
  qttest::WhenReady("the modal window", [&] {
    FormWindow* mw = fe().WindowOf(*modal);
    if (!mw || !mw->isVisible()) return false;
    TypeAroundTheProgressWindow(*modal, *mw);
    app().HideProgress();
    typed = true;
    QTest::mouseClick(mw->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    return true;
  });
  EXPECT_EQ(modal->ShowModal(), mrOk);
  EXPECT_TRUE(typed);
}

using ModalTest = FrontEndTest;

TEST_F(ModalTest, ModalLoopEndsWithTheButtonsResultOrTheCloseButton) {
  auto* form = app().CreateForm<qttest::TestForm>();
  auto* ok = form->Create<Button>(form, "btnOk");
  ok->SetCaption("OK");
  ok->SetModalResult(mrOk);
  qttest::WhenReady("the modal window", [&] {
    FormWindow* w = fe().WindowOf(*form);
    if (!w || !w->isVisible()) return false;
    QTest::mouseClick(w->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    return true;
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_FALSE(fe().WindowOf(*form)->isVisible());

  // The window's close button closes through the form (OnClose may refuse).
  int closes = 0;
  form->OnClose = [&](Form&, CloseAction& a) {
    if (++closes == 1) a = caNone;
  };
  qttest::WhenReady("the modal window again", [&] {
    FormWindow* w = fe().WindowOf(*form);
    if (!w || !w->isVisible()) return false;
    w->close();  // refused
    EXPECT_TRUE(w->isVisible());
    w->close();
    return true;
  });
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(closes, 2);
}

}  // namespace
