// The pick lists Pesquisar and PesquisaLista, and the search button that
// uses them.

#include "HouseFixture.h"
#include "platform/data/DataSource.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/UiError.h"
#include "platform/ui/UserInput.h"
#include "services/Pesquisa.h"
#include "services/TBtnPesquisa.h"

using namespace services;
using platform::data::ClientDataSet;
using platform::data::DataSource;
using platform::ui::app;

namespace {

// Checks the pick lists in three steps: queue the user's answer on the scripted front end, make
// the call, then inspect the log, the recorded request and the dataset position. The answer has to
// be queued before the call, because the list asks for it while the call runs. The first fixture
// calls the list functions directly on a data source. The second builds a form with a search
// button and goes through its click, which adds the event handlers and the filling of the
// associated box.
class PickLists : public housetest::HouseFixture {
 protected:
  ClientDataSet ds{"cdsPesqFilial"};
  DataSource dts{"dtsPesqFilial"};
  void SetUp() override {
    // This override replaces the one of the base, which must still run first to reset the
    // application and install the front end.
    HouseFixture::SetUp();
    dts.SetDataSet(&ds);
  }
};

TEST_F(PickLists, PesquisarShowsVisibleFieldsAndMovesToThePick) {
  housetest::FillBranches(ds, {{"0001", "Matriz"}, {"0002", "Centro"}, {"0003", "Norte"}});
  // Picks count from zero, so 2 is the third row, "0003".
  fe.PickNext(2);
  // The text before the bar is the window title; the text after it is shown when there is nothing
  // to list.
  EXPECT_TRUE(Pesquisar(&dts, "Filial|Não há filial cadastrada.", false, true));
  EXPECT_EQ(ds.FieldByName("CDFILIAL").AsString(), "0003");
  EXPECT_EQ(fe.LogText(), "picklist(\"Filial\",3)");
  const auto& request = fe.PickLists().back();
  EXPECT_FALSE(request.multi);
  EXPECT_EQ(request.emptyText, "Não há filial cadastrada.");
  ASSERT_EQ(request.columns.size(), 2u) << "the hidden field is left out";
  EXPECT_EQ(request.columns[0].title, "Código");
  EXPECT_EQ(request.columns[1].title, "Nome");
  // The column width is the size of the field, 30 for NMFILIAL.
  EXPECT_EQ(request.columns[1].width, 30);
  ASSERT_EQ(request.rows.size(), 3u);
  // Rows hold the visible fields only, in column order, so the "N" of the hidden field does not
  // appear.
  EXPECT_EQ(request.rows[1], (std::vector<std::string>{"0002", "Centro"}));
}

TEST_F(PickLists, PesquisarCancelLeavesTheDatasetWhereItWas) {
  housetest::FillBranches(ds, {{"0001", "Matriz"}, {"0002", "Centro"}});
  // Starts away from the first row, so a list that reads through the rows and does not return to
  // the old one would be noticed.
  ds.Last();
  fe.CancelNextPick();
  EXPECT_FALSE(Pesquisar(&dts, "Filial|Não há filial cadastrada.", false, true));
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(PickLists, PesquisarOnAnEmptyOrClosedListShowsTheEmptyText) {
  // Closed dataset first, then open and empty: both count as empty.
  EXPECT_FALSE(Pesquisar(&dts, "Versão|Não há versão cadastrada.", false, true));
  // Filling with no rows creates the fields and opens the dataset, which gives the open but empty
  // case.
  housetest::FillBranches(ds, {});
  EXPECT_FALSE(Pesquisar(&dts, "Versão|Não há versão cadastrada.", false, true));
  EXPECT_EQ(fe.LogText(),
            "message(error,\"Não há versão cadastrada.\")\n"
            "message(error,\"Não há versão cadastrada.\")");
  fe.ClearLog();
  // Without the flag nothing is shown; without a text neither.
  EXPECT_FALSE(Pesquisar(&dts, "Versão|Não há versão cadastrada.", false, false));
  EXPECT_FALSE(Pesquisar(&dts, "Versão", false, true));
  EXPECT_TRUE(fe.log().empty());
}

TEST_F(PickLists, PesquisarWithoutDataSourceIsAnError) {
  EXPECT_THROW(Pesquisar(nullptr, "x|y", false, true), platform::ui::UiError);
  // A data source with no dataset attached is refused just like a null one, and not treated as an
  // empty list.
  DataSource bare("dtsNada");
  EXPECT_THROW(Pesquisar(&bare, "x|y", false, true), platform::ui::UiError);
}

TEST_F(PickLists, PesquisaListaWritesTheMarkedKeysJoinedByCommas) {
  housetest::FillBranches(ds, {{"0001", "Matriz"}, {"0002", "Centro"}, {"0003", "Norte"}});
  // MoveTo counts from zero and RecNo from one, so this is the record 2 that is checked after the
  // call.
  ds.MoveTo(1);
  // "T" matches no branch code, so no row may start out marked.
  std::string list = "T";
  // The rows are marked in the order 2, 0, but the keys come back in dataset order: "0001,0003".
  fe.MultiPickNext(std::vector<std::size_t>{2, 0});
  EXPECT_TRUE(PesquisaLista(&dts, "CDFILIAL", "Lista de Filiais", false, list));
  EXPECT_EQ(list, "0001,0003");
  EXPECT_EQ(ds.RecNo(), 2) << "the dataset does not move";
  EXPECT_EQ(fe.LogText(), "multipick(\"Lista de Filiais\",3)");
  EXPECT_TRUE(fe.PickLists().back().multi);
  EXPECT_TRUE(fe.PickLists().back().preselected.empty());

  // Opened again, the listed keys start marked. Nothing marked gives "".
  fe.MultiPickNext(std::vector<std::size_t>{});
  EXPECT_TRUE(PesquisaLista(&dts, "CDFILIAL", "Lista de Filiais", false, list));
  // The list still held "0001,0003" when the window opened, which marks rows 0 and 2. It is
  // overwritten only after the choice.
  EXPECT_EQ(fe.PickLists().back().preselected, (std::vector<std::size_t>{0, 2}));
  // Confirming with nothing marked is a valid answer: the call returns true and clears the list,
  // unlike a cancel.
  EXPECT_EQ(list, "");
}

TEST_F(PickLists, PesquisaListaCancelOrEmptyLeavesTheListUnchanged) {
  housetest::FillBranches(ds, {{"0001", "Matriz"}});
  std::string list = "0001,0003";
  // No value at all stands for a cancel; an empty vector would mean confirming with no marks.
  fe.MultiPickNext(std::nullopt);
  EXPECT_FALSE(PesquisaLista(&dts, "CDFILIAL", "Lista de Filiais", false, list));
  EXPECT_EQ(list, "0001,0003");
  ds.EmptyDataSet();
  EXPECT_FALSE(PesquisaLista(&dts, "CDFILIAL", "Lista de Filiais|Nenhuma filial", false, list));
  EXPECT_EQ(list, "0001,0003");
  // The message comes from the empty dataset alone; the cancel before it adds none.
  EXPECT_EQ(fe.LogLines("message(").size(), 1u);
  // The key field is checked even when there are no rows, so a wrong field name fails instead of
  // passing for an empty list.
  EXPECT_THROW(PesquisaLista(&dts, "CDNADA", "x", false, list), platform::data::DataError);
}

// Sets up a form with the button wired to a box and a data source. The dataset has no fields and
// is closed until a test or a handler fills it, so each test decides what the list finds.
class SearchButton : public housetest::HouseFixture {
 protected:
  void SetUp() override {
    HouseFixture::SetUp();
    form = app().CreateForm<platform::ui::Form>("frmBusca");
    edt = form->Create<platform::ui::Edit>(nullptr, "medCdFilial");
    other = form->Create<platform::ui::Edit>(nullptr, "edtOutro");
    btn = form->Create<TBtnPesquisa>(nullptr, "btnPesqFilial");
    ds = form->CreateDataSet("cdsPesqFilial");
    dts = form->CreateDataSource("dtsPesqFilial", ds);
    btn->Associate = edt;
    btn->Title = "Filial";
    btn->DataSource = dts;
    btn->EmptyError = "Não há filial cadastrada.";
  }
  // Clicks inside Dispatch, as a user action would run. The result is false only if the action was
  // ended early, so a true after a refusal or a cancel shows that both are normal outcomes.
  bool ClickIt() {
    return app().Dispatch([&] { btn->Click(); });
  }

  // The form creates the controls and data objects below; the fixture only points to them and must
  // not delete them.
  platform::ui::Form* form = nullptr;
  platform::ui::Edit* edt = nullptr;
  // A second box, unrelated to the button, that can hold the focus while the button is clicked.
  platform::ui::Edit* other = nullptr;
  TBtnPesquisa* btn = nullptr;
  ClientDataSet* ds = nullptr;
  DataSource* dts = nullptr;
};

TEST_F(SearchButton, PickFillsTheAssociateThenRunsOnAfterPesq) {
  housetest::FillBranches(*ds, {{"0001", "Matriz"}, {"0002", "Centro"}});
  std::string trace;
  btn->OnBeforePesq = [&](platform::ui::Control& s, bool& allow) {
    trace += "before:" + s.Name() + (allow ? ":allowed " : ":refused ");
  };
  // Reading the box inside the handler proves the order: "0002" is already in place when
  // OnAfterPesq runs.
  btn->OnAfterPesq = [&](platform::ui::Control&) { trace += "after:" + edt->Text(); };
  fe.PickNext(1);
  EXPECT_TRUE(ClickIt());
  EXPECT_EQ(trace, "before:btnPesqFilial:allowed after:0002");
  EXPECT_EQ(fe.LogText(), "picklist(\"Filial\",2)");
  EXPECT_EQ(fe.PickLists().back().emptyText, "Não há filial cadastrada.");

  // Cancel: no OnAfterPesq, the box keeps its text.
  trace.clear();
  // No answer is queued this time, which the scripted front end takes as a cancel.
  EXPECT_TRUE(ClickIt());
  EXPECT_EQ(trace, "before:btnPesqFilial:allowed ");
  EXPECT_EQ(edt->Text(), "0002");
}

TEST_F(SearchButton, OnBeforePesqCanRefuse) {
  housetest::FillBranches(*ds, {{"0001", "Matriz"}});
  bool after = false;
  // The flag arrives as true, so a handler that does not touch it lets the search go on; setting
  // it to false stops the search before a list is shown.
  btn->OnBeforePesq = [](platform::ui::Control&, bool& allow) { allow = false; };
  btn->OnAfterPesq = [&](platform::ui::Control&) { after = true; };
  EXPECT_TRUE(ClickIt());
  EXPECT_TRUE(fe.log().empty());
  EXPECT_FALSE(after);
}

TEST_F(SearchButton, OnBeforePesqCanFillTheListFirst) {
  // The dataset is still closed at the click, so the button must look at it only after this
  // handler has run; otherwise it would report an empty list.
  btn->OnBeforePesq = [&](platform::ui::Control&, bool&) { housetest::FillBranches(*ds, {{"0007", "Sul"}}); };
  fe.PickNext(0);
  EXPECT_TRUE(ClickIt());
  EXPECT_EQ(edt->Text(), "0007");
}

TEST_F(SearchButton, EmptyListShowsEmptyError) {
  housetest::FillBranches(*ds, {});
  bool after = false;
  btn->OnAfterPesq = [&](platform::ui::Control&) { after = true; };
  // The empty list is reported as a message, yet the action itself runs to its end.
  EXPECT_TRUE(ClickIt());
  EXPECT_EQ(fe.LogText(), "message(error,\"Não há filial cadastrada.\")");
  EXPECT_FALSE(after);
}

TEST_F(SearchButton, AssociateThatIsNoBoxIsLeftAlone) {
  housetest::FillBranches(*ds, {{"0001", "Matriz"}});
  // The button serves as its own associate, a control that is not an edit box. The pick must not
  // write "0001" into its caption, though OnAfterPesq still runs.
  btn->Associate = btn;
  btn->SetCaption("...");
  bool after = false;
  btn->OnAfterPesq = [&](platform::ui::Control&) { after = true; };
  fe.PickNext(0);
  EXPECT_TRUE(ClickIt());
  EXPECT_TRUE(after);
  EXPECT_EQ(btn->Caption(), "...");
}

TEST_F(SearchButton, BoundOnClickRunsAlone) {
  housetest::FillBranches(*ds, {{"0001", "Matriz"}});
  std::string trace;
  btn->OnBeforePesq = [&](platform::ui::Control&, bool&) { trace += "before "; };
  // A bound OnClick takes the place of the whole search, so neither OnBeforePesq nor the list may
  // follow.
  btn->OnClick = [&](platform::ui::Control&) { trace += "click"; };
  EXPECT_TRUE(ClickIt());
  EXPECT_EQ(trace, "click");
  EXPECT_TRUE(fe.log().empty()) << "no list of its own";
}

TEST_F(SearchButton, ClickLeavesTheFocusWhereItWas) {
  housetest::FillBranches(*ds, {{"0001", "Matriz"}});
  std::string trace;
  other->OnExit = [&](platform::ui::Control&) { trace += "exit "; };
  form->SetActiveControl(other);
  // The callback runs while the form is shown modally, so it has to be registered before ShowModal
  // and must close the form to let that call return.
  fe.OnModalNext([&](platform::ui::Form&) {
    fe.PickNext(0);
    // Goes through simulated user input instead of calling Click directly, since focus changes
    // belong to that path.
    EXPECT_TRUE(platform::ui::UserInput::Click(*btn));
    EXPECT_EQ(form->ActiveControl(), other);
    // Checked before Close, so that an exit caused by closing the form cannot disturb the result.
    EXPECT_EQ(trace, "") << "the focused box heard no exit";
    form->Close();
  });
  form->ShowModal();
  EXPECT_FALSE(btn->TakesFocus());
  EXPECT_EQ(btn->Kind(), "TBtnPesquisa");
  EXPECT_EQ(edt->Text(), "0001");
}

}  // namespace
