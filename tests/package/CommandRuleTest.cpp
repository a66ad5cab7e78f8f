// The command rule: which menu items and buttons are enabled for the state
// of the product list, the loaded version, the item's status and the mode.

#include "ScreenFixture.h"
#include "platform/ui/UserInput.h"

namespace screentest {
namespace {

namespace ui = platform::ui;
using platform::data::DataSetState;

using CommandRuleTest = ScreenFixture;

// Opens the screen on prepared server data and compares the enabled commands, joined by
// Habilitados into one string, with the expected list. The data lives in the fixture's dados and
// must be set before Abrir, which loads the screen and then runs the given lambda on the form. The
// table covers the rule's outcome for each state; the later tests cover the moments at which it
// runs: after loading, when an edit starts or ends, and on entering the grid.
TEST_F(CommandRuleTest, TheTableOfCommands) {
  struct Case {
    const char* what;
    const char* tela;
    bool editando;
    bool vazio;
    // Numeric here, but matched against the version box as text: the row with 3 and "03" counts as
    // not the latest. Without a value no version is the latest.
    std::optional<double> maiorVersao;
    const char* versao;  // the version box
    std::optional<std::string> status;
    const char* expected;
  };
  const char* embutido = "BRV10000";
  const char* avulso = "ORIGEM";
  // Editing leaves confirm and cancel alone, even on a closed item. Otherwise status E or A closes
  // the item, while a lower-case e does not. btnReplicar belongs to the standalone screen and is
  // enabled in each of its rows except the editing one; sbtGravar belongs to the embedded screen
  // and needs rows, the latest version and an open item.
  const Case cases[] = {
      {"embedded, rows, latest, open", embutido, false, false, 3, "3", "D",
       "mnuAlterar mnuExcluir mnuProcurar mnuVerificar sbtGravar btnRedefinir sbtAtualizaGrade"},
      {"standalone, rows, latest, open", avulso, false, false, 3, "3", "D",
       "mnuAlterar mnuExcluir mnuProcurar mnuVerificar btnRedefinir btnReplicar sbtAtualizaGrade"},
      {"embedded, editing", embutido, true, false, 3, "3", "D", "mnuConfirmar mnuCancelar"},
      {"standalone, editing", avulso, true, false, 3, "3", "D", "mnuConfirmar mnuCancelar"},
      {"embedded, editing a closed item", embutido, true, false, 3, "3", "A", "mnuConfirmar mnuCancelar"},
      {"embedded, empty", embutido, false, true, 3, "3", "D", "mnuVerificar sbtAtualizaGrade"},
      {"standalone, empty", avulso, false, true, 3, "3", "D", "mnuVerificar btnReplicar sbtAtualizaGrade"},
      {"embedded, not the latest version", embutido, false, false, 4, "3", "D", "mnuVerificar"},
      {"standalone, not the latest version", avulso, false, false, 4, "3", "D", "mnuVerificar btnReplicar"},
      {"embedded, leading zero is not the latest", embutido, false, false, 3, "03", "D", "mnuVerificar"},
      {"embedded, no latest-version row", embutido, false, false, std::nullopt, "3", "D", "mnuVerificar"},
      {"embedded, closed E", embutido, false, false, 3, "3", "E", ""},
      {"embedded, closed A", embutido, false, false, 3, "3", "A", ""},
      {"standalone, closed E", avulso, false, false, 3, "3", "E", "btnReplicar"},
      {"embedded, lower-case e is open", embutido, false, false, 3, "3", "e",
       "mnuAlterar mnuExcluir mnuProcurar mnuVerificar sbtGravar btnRedefinir sbtAtualizaGrade"},
      {"embedded, no branch budget row is open", embutido, false, false, 3, "3", std::nullopt,
       "mnuAlterar mnuExcluir mnuProcurar mnuVerificar sbtGravar btnRedefinir sbtAtualizaGrade"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The lock covers the change of dados and is released before Abrir, so it is not held while
      // the screen loads from that data.
      std::lock_guard<std::mutex> lock(mutex);
      // Starting from defaults keeps an emptied product list of one case out of the next.
      dados = DadosServidor{};
      if (c.vazio) dados.produtos.clear();
      dados.maiorVersao = c.maiorVersao;
      dados.status = c.status;
    }
    // The caller passes the open status D in each case, so a closed item can come from the
    // server's data alone.
    Abrir({.versao = c.versao, .status = "D", .tela = c.tela}, [&](TfrmProdDesp& f) {
      if (c.editando) {
        // A failed ASSERT in here leaves just the lambda; the loop still goes on to the next case.
        ASSERT_TRUE(ui::app().Dispatch([&] { f.cdsProdDesp->Edit(); }));
        ASSERT_EQ(f.cdsProdDesp->State(), DataSetState::Edit);
      }
      EXPECT_EQ(Habilitados(f), c.expected);
      // These two stay disabled in all rows of the table, whatever the state.
      EXPECT_FALSE(f.sbtImprimir->Enabled());
      EXPECT_FALSE(f.sbtIncluir->Enabled());
      EXPECT_EQ(Cli_Brv10395::stIDITEMORCAMENTO, c.status.value_or(""));
      // Drops the edit, since closing the form with a row in edit would post and save it.
      if (c.editando) f.cdsProdDesp->Cancel();
    });
  }
}

TEST_F(CommandRuleTest, TheLoadedStatusReplacesTheCallersAndTheGridEditingStays) {
  dados.status = "E";
  Abrir({.status = "D"}, [&](TfrmProdDesp& f) {
    EXPECT_EQ(Cli_Brv10395::stIDITEMORCAMENTO, "E");
    EXPECT_EQ(Habilitados(f), "");
    // Set up with the caller's open status, the grid still edits.
    EXPECT_TRUE(f.dbgPadrao->Options().Has(ui::dgEditing));
  });
}

TEST_F(CommandRuleTest, EditStartAndPostAndCancelReEvaluateTheCommands) {
  Abrir({}, [&](TfrmProdDesp& f) {
    // Taken as the baseline, so that both ways out of an edit, cancelling and posting, must
    // restore exactly this list.
    const std::string browsing = Habilitados(f);
    EXPECT_TRUE(ui::UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "5"));
    EXPECT_EQ(Habilitados(f), "mnuConfirmar mnuCancelar");
    EXPECT_TRUE(ui::UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Escape)));
    EXPECT_TRUE(ui::UserInput::Key(*f.dbgPadrao, ui::KeyStroke::Of(ui::Key::Escape)));
    EXPECT_EQ(f.cdsProdDesp->State(), DataSetState::Browse);
    EXPECT_EQ(Habilitados(f), browsing);
    // The base form's confirm command posts through its button.
    EXPECT_TRUE(ui::UserInput::GridCell(*f.dbgPadrao, 0, "VRORCAMENTOJAN", "5"));
    EXPECT_TRUE(ui::UserInput::Click(*f.sbtConfirmar));
    EXPECT_EQ(f.cdsProdDesp->State(), DataSetState::Browse);
    EXPECT_EQ(Habilitados(f), browsing);
  });
}

TEST_F(CommandRuleTest, EnteringTheGridRunsTheRuleAgain) {
  Abrir({}, [&](TfrmProdDesp& f) {
    EXPECT_TRUE(f.sbtGravar->Enabled());
    f.edtVersao->SetText("2");  // no longer the latest version; no rule yet
    EXPECT_TRUE(f.sbtGravar->Enabled());
    // The handler is called by hand below, so it has to be assigned. The result equals the table's
    // embedded row for a version that is not the latest.
    ASSERT_TRUE(f.dbgPadrao->OnEnter);
    f.dbgPadrao->OnEnter(*f.dbgPadrao);
    EXPECT_EQ(Habilitados(f), "mnuVerificar");
  });
}

}  // namespace
}  // namespace screentest
