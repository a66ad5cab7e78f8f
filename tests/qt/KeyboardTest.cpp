// The desktop's keyboard conventions in the Qt front end: F10 and a lone Alt
// take the keyboard to the menu bar, Alt with an entry's underlined letter
// opens or chooses it (a form's own "&" where it declares one, else a
// letter the bar gives), Escape leaves the bar; Escape in every dialog acts
// as its Cancel or Close, never as another answer.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QPointer>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QtTestSupport.h"
#include "TestForm.h"
#include "frontends/qt/FormWindow.h"
#include "frontends/qt/QtFrontEnd.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"

using namespace platform::ui;
using frontends::qt::FormWindow;

namespace {

class KeyboardTest : public qttest::QtFixture {
 protected:
  FormWindow& Open(qttest::TestForm*& form) {
    form = app().CreateForm<qttest::TestForm>();
    form->Show();
    FormWindow* w = fe().WindowOf(*form);
    EXPECT_NE(w, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(w));  // no window manager: best effort
    return *w;
  }
  // Clicks a grid cell, so that the grid holds the focus in the model.
  static QTableView* FocusGrid(FormWindow& w) {
    auto* grid = w.findChild<QTableView*>("dbgPadrao");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 2)).center());
    return grid;
  }
  // The keys of a lone Alt, as the display sends them.
  static void LoneAlt(QWindow* window) {
    QTest::keyPress(window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(window, Qt::Key_Alt, Qt::NoModifier);
  }
};

TEST_F(KeyboardTest, F10AndALoneAltTakeTheKeyboardToTheMenuBarAndEscapeBack) {
  qttest::TestForm* form;
  FormWindow& w = Open(form);
  form->Load(20);
  auto* bar = w.findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  struct Case {
    const char* name;
    std::function<void(QWindow*)> press;
  };
  const Case cases[] = {
      {"F10", [](QWindow* window) { QTest::keyClick(window, Qt::Key_F10); }},
      {"Alt", [](QWindow* window) { LoneAlt(window); }},
  };
  for (const Case& c : cases) {
    QTableView* grid = FocusGrid(w);
    ASSERT_EQ(form->ActiveControl(), form->dbg);
    c.press(w.windowHandle());
    // The first entry is highlighted; its drop-down menu may open with it.
    QAction* first = bar->actions().value(0);
    EXPECT_TRUE(qttest::WaitUntil(
        [&] {
          return bar->activeAction() == first &&
                 (QApplication::focusWidget() == bar || QApplication::activePopupWidget() == first->menu());
        },
        2000))
        << c.name;
    // Escape closes the menu, then leaves the bar.
    for (int i = 0; i < 3 && QApplication::focusWidget() != grid; ++i) {
      QWidget* popup = QApplication::activePopupWidget();
      QTest::keyClick(popup ? popup->windowHandle() : w.windowHandle(), Qt::Key_Escape);
      qttest::WaitUntil([&] { return QApplication::focusWidget() == grid; }, 300);
    }
    EXPECT_EQ(QApplication::focusWidget(), grid) << c.name;
    EXPECT_EQ(bar->activeAction(), nullptr) << c.name;
    EXPECT_EQ(form->ActiveControl(), form->dbg) << c.name;
    // Keys reach the model again.
    QTest::keyClick(w.windowHandle(), Qt::Key_7);
    EXPECT_TRUE(form->dbg->EditorActive()) << c.name;
    QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
  }
}

TEST_F(KeyboardTest, AltWithAnEntrysLetterOpensOrChoosesIt) {
  qttest::TestForm* form;
  FormWindow& w = Open(form);
  // A bar entry whose caption declares no accelerator gets one of its own
  // letters; a declared one stays.
  auto* ordenar = form->Create<MenuItem>(form, "mnuOrdenar");
  ordenar->SetCaption("Ordenar");
  int sorted = 0;
  ordenar->OnClick = [&](Control&) { ++sorted; };
  auto* bar = w.findChild<QMenuBar*>();
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[0]->text(), QString("&Arquivo"));
  EXPECT_EQ(bar->actions()[1]->text(), QString("&Ordenar"));
  FocusGrid(w);

  QTest::keyClick(w.windowHandle(), Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(qttest::WaitUntil(
      [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->title() == QString("&Arquivo");
      },
      2000));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(qttest::WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000));

  QTest::keyClick(w.windowHandle(), Qt::Key_O, Qt::AltModifier);
  EXPECT_TRUE(qttest::WaitUntil([&] { return sorted == 1; }, 2000));
  EXPECT_EQ(form->ActiveControl(), form->dbg);
}

// Escape in each dialog, pressed in the dialog's window as the display
// sends it, gives the answer of its Cancel or Close.
TEST_F(KeyboardTest, EscapeInEveryDialogIsItsCancelOrClose) {
  qttest::TestForm* form;
  Open(form);
  PickListRequest list;
  list.title = "Filial";
  list.columns = {{"Código", 4}, {"Nome", 30}};
  list.rows = {{"0001", "Matriz"}, {"0002", "Filial"}};
  struct Case {
    const char* dialog;
    std::function<std::string()> run;  // the answer, as text
    std::string escaped;
  };
  const Case cases[] = {
      {"confirmation Sim|Não",
       [] {
         return std::to_string(app().MessageDlg("Confirma exclusão?", mtConfirmation, {mbYes, mbNo}));
       },
       std::to_string(mrNo)},
      {"confirmation Sim|Não|Cancelar",
       [] {
         return std::to_string(app().MessageDlg("Salvar?", mtConfirmation, {mbYes, mbNo, mbCancel}));
       },
       std::to_string(mrCancel)},
      {"box OK|Cancelar", [] { return std::to_string(app().MessageBox("Replicar?", "Replica", MB_OKCANCEL)); },
       std::to_string(IDCANCEL)},
      {"box Sim|Não", [] { return std::to_string(app().MessageBox("Redefinir?", "Redefinir", MB_YESNO)); },
       std::to_string(IDNO)},
      {"message OK",
       [] {
         app().ShowMessage(mtInformation, "Concluído.");
         return std::string("closed");
       },
       "closed"},
      {"input", [] { return app().InputQuery("Distribuir valor anual", "Valor:", "12").value_or("(cancelled)"); },
       "(cancelled)"},
      {"pick list", [&] { return app().PickList(list) ? std::string("picked") : "(cancelled)"; }, "(cancelled)"},
      {"multi-pick list",
       [&] {
         PickListRequest multi = list;
         multi.multi = true;
         return app().MultiPickList(multi) ? std::string("picked") : "(cancelled)";
       },
       "(cancelled)"},
      {"file",
       [] {
         return app().FileDialog({FileDialogRequest::Mode::Save, "Exportar", "", "a.csv"}).value_or("(cancelled)");
       },
       "(cancelled)"},
      {"form with Fechar",
       [] {
         auto* d = app().CreateForm<Form>("frmDialogo");
         d->SetBorderStyle(bsDialog);
         d->SetClientWidth(200);
         d->SetClientHeight(80);
         auto* ok = d->Create<Button>(d, "btnOk");
         ok->SetBounds(8, 40, 75, 25);
         ok->SetCaption("OK");
         ok->SetModalResult(mrOk);
         auto* fechar = d->Create<Button>(d, "btnFechar");
         fechar->SetBounds(100, 40, 75, 25);
         fechar->SetCaption("Fechar");
         fechar->SetModalResult(mrCancel);
         d->SetActiveControl(ok);
         const ModalResult r = d->ShowModal();
         app().ReleaseForm(d);
         return std::to_string(r);
       },
       std::to_string(mrCancel)},
  };
  for (const Case& c : cases) {
    bool pressed = false;
    qttest::WhenReady(std::string("the dialog ") + c.dialog, [&] {
      QWidget* d = QApplication::activeModalWidget();
      if (!d || !d->isVisible() || !d->windowHandle() || !QApplication::focusWidget()) return false;
      QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
      pressed = true;
      // A dialog Escape left open would hold the test: closed as a failure.
      auto ticks = std::make_shared<int>(0);
      qttest::WhenReady(std::string("the dialog to close: ") + c.dialog,
                        [d = QPointer<QWidget>(d), ticks, name = std::string(c.dialog)] {
                          if (!d || !d->isVisible()) return true;
                          if (++*ticks < 100) return false;
                          ADD_FAILURE() << "Escape left the dialog open: " << name;
                          d->close();
                          return true;
                        });
      return true;
    });
    EXPECT_EQ(c.run(), c.escaped) << c.dialog;
    EXPECT_TRUE(pressed) << c.dialog;
  }
}

}  // namespace
