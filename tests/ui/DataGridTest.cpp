// The data grid driving a client dataset: edit on typing, post on Enter and
// on a row move, cancel on Escape, refused inserts, range errors, deletes.

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/Abort.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/UiError.h"
#include "platform/ui/UserInput.h"
#include "UiFixture.h"

using namespace platform::ui;
using platform::data::ClientDataSet;
using platform::data::DataSetState;
using platform::data::DescribeDelta;
using platform::data::FieldType;
using platform::data::Packet;
using platform::data::Variant;

namespace {

// Drives a grid bound to a client dataset with simulated input, and checks the cell editor, the
// dataset state and the logged changes. Typed text stays in the cell editor, with the dataset in
// Edit, until Enter, a row move, loss of focus or a post from elsewhere assigns it to the field. A
// post then records the change, which Delta shows as text. Each Grid test starts on three rows
// with keys 10 to 12 and values 100, 200 and 300, and the later tests put GridTools on top for
// pasting and for undoing replaced rows.
class GridForm : public Form {
 public:
  GridForm() : Form("frmGrid") {
    cds = CreateDataSet("cdsProdDesp");
    cds->AddStringField("CDPRODUTO", 10);
    cds->AddStringField("NMPRODUTO", 50);
    auto* jan = cds->AddFloatField("VRORCAMENTOJAN");
    jan->SetDisplayFormat("#,##0.00");
    // Only the upper limit is set here, but a lower one applies as well: the range test has -5
    // refused and 0 accepted.
    jan->SetMaxValue(999999999);
    dts = CreateDataSource("dtsPadrao", cds);
    dbg = Create<DataGrid>(this, "dbgPadrao");
    dbg->SetDataSource(dts);
    // The true after the width makes this column read-only, while the next one takes typing.
    // NMPRODUTO gets no column, and several tests rely on that.
    dbg->AddColumn({"CDPRODUTO", {"Código", taCenter}, 100, true, taDefault, true});
    dbg->AddColumn({"VRORCAMENTOJAN", {"JAN", taCenter}, 45, false, taLeftJustify, true});
    edt = Create<Edit>(this, "edtOther");
  }
  void Load(int rows) {
    Packet p;
    // Names and types repeat the fields added in the constructor and have to be kept in step with
    // them; each row below lists its values in this order.
    p.fields = {{"CDPRODUTO", FieldType::String, 10},
                {"NMPRODUTO", FieldType::String, 50},
                {"VRORCAMENTOJAN", FieldType::Float, 0}};
    for (int i = 0; i < rows; ++i)
      p.rows.push_back(
          {Variant(std::to_string(10 + i)), Variant("Produto " + std::to_string(i)), Variant(100.0 * (i + 1))});
    // Replaces all rows and leaves no logged changes, so a test that loads again counts changes
    // from zero.
    cds->SetData(Variant(p));
  }
  // The key field names the row in the text, as in "update(CDPRODUTO=11,VRORCAMENTOJAN
  // 200->15.5)".
  std::string Delta() const { return DescribeDelta(cds->Delta().asPacket(), "CDPRODUTO"); }

  ClientDataSet* cds;
  platform::data::DataSource* dts;
  DataGrid* dbg;
  Edit* edt;
};

class Grid : public uitest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    f = app().CreateForm<GridForm>();
    f->Load(3);
    // Attached after Load, so the trace holds only what the test itself sets off.
    f->cds->OnBeforeEdit = [this](ClientDataSet&) { events.Add("beforeEdit"); };
    f->cds->OnAfterPost = [this](ClientDataSet&) { events.Add("afterPost"); };
    f->Show();
  }
  // The result is false when the key's action was refused or failed, as for Insert under a
  // refusing handler or Enter on a value out of range.
  bool Key(Key k, ShiftState s = {}) { return UserInput::Key(*f->dbg, KeyStroke::Of(k, s)); }
  // Moves to the row, counted from 0, and types into the float column; row 1 is the one with key
  // 11.
  bool Cell(int row, const char* text) { return UserInput::GridCell(*f->dbg, row, "VRORCAMENTOJAN", text); }
  GridForm* f = nullptr;
  uitest::Trace events;
};

TEST_F(Grid, TypingEditsTheCellAndEnterPosts) {
  EXPECT_TRUE(Cell(1, "15,5"));
  EXPECT_EQ(events.Take(), "beforeEdit");  // once, at the first character
  EXPECT_EQ(f->cds->State(), DataSetState::Edit);
  EXPECT_EQ(f->dbg->EditorText(), "15,5");
  // While the editor is open the cell shows the raw text; after the post the display format turns
  // 15.5 into "15,50". The comma is the decimal sign on screen, the point in the delta.
  EXPECT_EQ(f->dbg->CellText(1, "VRORCAMENTOJAN"), "15,5");
  EXPECT_DOUBLE_EQ(f->cds->FieldByName("VRORCAMENTOJAN").AsFloat(), 200);  // not assigned yet
  EXPECT_TRUE(Key(Key::Enter));
  EXPECT_EQ(events.Take(), "afterPost");
  EXPECT_EQ(f->cds->State(), DataSetState::Browse);
  EXPECT_EQ(f->Delta(), "update(CDPRODUTO=11,VRORCAMENTOJAN 200->15.5)");
  EXPECT_EQ(f->dbg->CellText(1, "VRORCAMENTOJAN"), "15,50");
}

TEST_F(Grid, MovingToAnotherRowPostsFirst) {
  Cell(0, "7");
  // The post comes before the move, so the value lands in the row that was typed into. GridRow and
  // the Up key further down must keep to the same order.
  EXPECT_TRUE(Key(Key::Down));
  EXPECT_EQ(events.Take(), "beforeEdit afterPost");
  EXPECT_EQ(f->dbg->Row(), 1);
  Cell(1, "8");
  EXPECT_TRUE(UserInput::GridRow(*f->dbg, 2));
  EXPECT_EQ(f->dbg->Row(), 2);
  Cell(2, "9");
  Key(Key::Up);
  EXPECT_EQ(f->Delta(),
            "update(CDPRODUTO=10,VRORCAMENTOJAN 100->7) update(CDPRODUTO=11,VRORCAMENTOJAN 200->8) "
            "update(CDPRODUTO=12,VRORCAMENTOJAN 300->9)");
  // Leaving the grid assigns the cell text but does not post.
  Cell(0, "1");
  EXPECT_TRUE(UserInput::Focus(*f->edt));
  EXPECT_EQ(f->cds->State(), DataSetState::Edit);
  EXPECT_DOUBLE_EQ(f->cds->FieldByName("VRORCAMENTOJAN").AsFloat(), 1);
}

TEST_F(Grid, EscapeDropsTheCellTextThenCancelsTheRow) {
  Cell(0, "999");
  // The first Escape closes the editor but leaves the row in Edit; the second cancels the row, so
  // no change is logged and the cell shows "100,00" again.
  EXPECT_TRUE(Key(Key::Escape));
  EXPECT_FALSE(f->dbg->EditorActive());
  EXPECT_EQ(f->cds->State(), DataSetState::Edit);
  EXPECT_TRUE(Key(Key::Escape));
  EXPECT_EQ(f->cds->State(), DataSetState::Browse);
  EXPECT_EQ(f->cds->ChangeCount(), 0);
  EXPECT_EQ(f->dbg->CellText(0, "VRORCAMENTOJAN"), "100,00");
}

TEST_F(Grid, InsertRefusedBySilentAbortLeavesBrowse) {
  int inserts = 0;
  // Counts before it refuses, so the number stands for requests to insert, not for rows added.
  f->cds->OnBeforeInsert = [&](ClientDataSet&) {
    ++inserts;
    SilentAbort();
  };
  EXPECT_FALSE(Key(Key::Insert));
  f->dbg->SelectRow(2);
  EXPECT_FALSE(Key(Key::Down));  // Down on the last row asks for a new row too
  EXPECT_EQ(inserts, 2);
  EXPECT_EQ(f->cds->State(), DataSetState::Browse);
  EXPECT_EQ(f->cds->RecordCount(), 3);
  EXPECT_TRUE(fe.log().empty());  // silent
}

TEST_F(Grid, InsertedRowLeftEmptyIsDropped) {
  f->dbg->SelectRow(2);
  EXPECT_TRUE(Key(Key::Down));
  EXPECT_EQ(f->cds->State(), DataSetState::Insert);
  EXPECT_EQ(f->cds->RecordCount(), 4);
  // The empty new row is removed instead of posted, which takes the count from 4 back to 3.
  EXPECT_TRUE(Key(Key::Down));  // no second append from an empty new row
  EXPECT_EQ(f->cds->State(), DataSetState::Browse);
  EXPECT_EQ(f->cds->RecordCount(), 3);
}

TEST_F(Grid, CellsThatTakeNoTyping) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  std::vector<Case> cases = {
      {"read-only column", [this] { f->dbg->SelectField("CDPRODUTO"); }},
      {"editing off", [this] { f->dbg->SetOption(dgEditing, false); }},
      {"read-only field", [this] { f->cds->FieldByName("VRORCAMENTOJAN").SetReadOnly(true); }},
      {"read-only grid", [this] { f->dbg->SetReadOnly(true); }},
  };
  for (auto& c : cases) {
    // Each turn first restores every setting the cases touch, so that only the one made by prepare
    // can stop the typing.
    f->dbg->SetOption(dgEditing, true);
    f->dbg->SetReadOnly(false);
    f->cds->FieldByName("VRORCAMENTOJAN").SetReadOnly(false);
    f->dbg->SelectField("VRORCAMENTOJAN");
    c.prepare();
    // Sent as plain typing and not through Cell, which would move to the float column and undo the
    // first case.
    UserInput::Type(*f->dbg, "5");
    EXPECT_EQ(f->cds->State(), DataSetState::Browse) << c.what;
    EXPECT_FALSE(f->dbg->EditorActive()) << c.what;
    EXPECT_EQ(events.Take(), "") << c.what;
  }
  EXPECT_THROW(UserInput::GridCell(*f->dbg, 0, "NMPRODUTO", "x"), InputRefused);  // no column
  // The rows run from 0 to 2, so 3 is the first index past the end.
  EXPECT_THROW(UserInput::GridCell(*f->dbg, 3, "VRORCAMENTOJAN", "x"), InputRefused);
}

TEST_F(Grid, RangeErrorIsReportedAndTheRowStaysInEditWithTheOldValue) {
  // One value below the range and one just above its maximum of 999999999.
  for (const char* bad : {"-5", "1000000000"}) {
    Cell(0, bad);
    EXPECT_FALSE(Key(Key::Enter)) << bad;
    EXPECT_EQ(f->cds->State(), DataSetState::Edit) << bad;
    EXPECT_DOUBLE_EQ(f->cds->FieldByName("VRORCAMENTOJAN").AsFloat(), 100) << bad;
    EXPECT_TRUE(f->dbg->EditorActive()) << bad;
    EXPECT_EQ(f->dbg->EditorText(), bad) << "the cell keeps the typed text to be mended";
    // Exactly one message is wanted, and the check has to stop the test on an empty log, since
    // back() is read next.
    ASSERT_EQ(fe.LogLines("message(error").size(), 1u) << bad;
    EXPECT_NE(fe.log().back().find("intervalo"), std::string::npos) << fe.log().back();
    // Without this the second value would find two error lines and fail the count.
    fe.ClearLog();
    // Closes the editor with the refused text; the row itself is still in Edit when the next value
    // is typed.
    Key(Key::Escape);
  }
  // The limits themselves pass.
  Cell(0, "999999999");
  EXPECT_TRUE(Key(Key::Enter));
  Cell(1, "0");
  EXPECT_TRUE(Key(Key::Enter));
  EXPECT_TRUE(fe.log().empty());
}

// A post that the grid does not start itself (a command button that takes
// no focus, the dataset's own code) still takes the text in the cell editor,
// before the dataset's before-post; a text the field refuses stops the post.
TEST_F(Grid, APostFromElsewhereTakesTheCellEditorText) {
  // Reads the field and not the editor, so "beforePost 42" proves that the cell text was assigned
  // before this handler ran.
  f->cds->OnBeforePost = [this](ClientDataSet& ds) {
    events.Add("beforePost " + ds.FieldByName("VRORCAMENTOJAN").AsString());
  };
  Cell(1, "42");
  // Throws away the "beforeEdit" of the typing, leaving only the events of the post to compare.
  events.Take();
  f->cds->Post();
  EXPECT_EQ(events.Take(), "beforePost 42 afterPost");
  EXPECT_FALSE(f->dbg->EditorActive());
  EXPECT_EQ(f->Delta(), "update(CDPRODUTO=11,VRORCAMENTOJAN 200->42)");

  Cell(2, "-5");
  events.Take();
  // Post called from code passes the error to its caller, whereas Enter in the grid reports it and
  // returns false. The text is refused before the handler runs, so the trace stays empty and the
  // field keeps 300.
  EXPECT_ANY_THROW(f->cds->Post());
  EXPECT_EQ(events.Take(), "");
  EXPECT_EQ(f->cds->State(), DataSetState::Edit);
  EXPECT_DOUBLE_EQ(f->cds->FieldByName("VRORCAMENTOJAN").AsFloat(), 300);
}

TEST_F(Grid, WithNoCellThatTakesTypingTabWalksTheColumnsAndLeaves) {
  // With this option Tab moves between the cells. The grid has two columns, so from index 0 the
  // first Tab reaches the float column and the second has nowhere left to go.
  f->dbg->SetOption(dgTabs, true);
  f->dbg->SetReadOnly(true);
  f->SetFocus(f->dbg);
  f->dbg->SetSelectedIndex(0);
  Key(Key::Tab);
  EXPECT_EQ(f->dbg->SelectedFieldName(), "VRORCAMENTOJAN");
  EXPECT_TRUE(f->dbg->Focused());
  Key(Key::Tab);
  EXPECT_FALSE(f->dbg->Focused()) << "from the last column Tab leaves the grid";
  EXPECT_EQ(f->dbg->Row(), 0) << "no row wrap without cells to type into";
}

// A long paste shows the progress window while its rows are posted; a
// short one does not. Quoted cells, CR LF and a trailing line end are read
// as spreadsheets write them.
TEST_F(Grid, ALongPasteShowsItsProgressAndEveryRowIsPostedOnce) {
  GridTools tools(*f->dbg);
  // The limit itself and one row more: the window may appear only for the second.
  for (int rows : {GridTools::kProgressRows, GridTools::kProgressRows + 1}) {
    f->Load(rows);
    fe.ClearLog();
    events.Take();
    std::string block;
    // Row r gets the quoted text "r,5", so row 2 becomes 2.5. Unquoted reading would trip over the
    // quotes, and the line end after the last row must not count as one more row.
    for (int r = 0; r < rows; ++r) block += "\"" + std::to_string(r) + ",5\"\r\n";
    // The empty text changes nothing; it only puts the grid on the cell where the paste starts.
    UserInput::GridCell(*f->dbg, 0, "VRORCAMENTOJAN", "");
    tools.Paste(block);
    const bool shown = !fe.LogLines("progress(1").empty();
    EXPECT_EQ(shown, rows > GridTools::kProgressRows) << rows;
    EXPECT_EQ(f->cds->ChangeCount(), rows);
    // The last row shows that the lines kept their order and none was skipped: its value is its
    // index plus 0.5.
    EXPECT_DOUBLE_EQ(f->cds->FieldByName("VRORCAMENTOJAN").ValueAt(rows - 1).toFloat(), rows - 1 + 0.5);
    const std::string posts = events.Take();
    std::size_t count = 0;
    // The trace also holds the "beforeEdit" entries, so the posts are counted by searching for
    // their word.
    for (std::size_t at = posts.find("afterPost"); at != std::string::npos; at = posts.find("afterPost", at + 1))
      ++count;
    EXPECT_EQ(count, static_cast<std::size_t>(rows));
  }
}

TEST_F(Grid, HandlersRunFirstAndMayDiscardTheKey) {
  // The key comes by reference: setting it to 0 drops the character before it can open the editor.
  // OnKeyDown does the same with Key::None.
  f->dbg->OnKeyPress = [](Control&, char32_t& key) {
    if (key == U'x') key = 0;
  };
  // The type is written out in full because the fixture's own Key function hides the short name
  // here.
  f->dbg->OnKeyDown = [](Control&, platform::ui::Key& key, ShiftState) {
    if (key == platform::ui::Key::Down) key = platform::ui::Key::None;
  };
  Cell(0, "x");
  EXPECT_EQ(f->cds->State(), DataSetState::Browse);
  Key(Key::Down);
  EXPECT_EQ(f->dbg->Row(), 0);
}

TEST_F(Grid, CtrlDeleteAsksFirst) {
  // The answer has to be queued before the key is sent, since the question comes up while the key
  // is being handled.
  fe.AnswerNext(mrCancel);
  // True even though the user cancels: the key was handled, only the delete was not carried out.
  EXPECT_TRUE(Key(Key::Delete, {.ctrl = true}));
  EXPECT_EQ(f->cds->RecordCount(), 3);
  EXPECT_EQ(fe.log().back(), "dialog(confirmation,\"Excluir registro?\")");
  fe.AnswerNext(mrOk);
  EXPECT_TRUE(Key(Key::Delete, {.ctrl = true}));
  EXPECT_EQ(f->cds->RecordCount(), 2);
  EXPECT_TRUE(Key(Key::Delete));  // without Ctrl nothing happens
  EXPECT_EQ(f->cds->RecordCount(), 2);
}

TEST_F(Grid, ColumnsTitlesAndRemoval) {
  EXPECT_EQ(f->dbg->TitleText(f->dbg->Columns()[0]), "Código");
  f->cds->FieldByName("CDPRODUTO").SetDisplayLabel("Codigo");
  // With no caption of its own, the column takes its title from the field's display label.
  GridColumn noCaption{"CDPRODUTO", {}, 64, false, taDefault, true};
  EXPECT_EQ(f->dbg->TitleText(noCaption), "Codigo");
  EXPECT_TRUE(f->dbg->RemoveColumn("VRORCAMENTOJAN"));
  EXPECT_FALSE(f->dbg->RemoveColumn("VRORCAMENTOJAN"));
  ASSERT_EQ(f->dbg->DisplayColumns().size(), 1u);
  f->dbg->ClearColumns();  // no list: one column per visible field
  EXPECT_EQ(f->dbg->DisplayColumns().size(), 3u);
  // A row past the end is an error here, not a move to the last row.
  EXPECT_THROW(f->dbg->SelectRow(7), UiError);
}

}  // namespace

// An action that replaces the rows, as one step: its undo puts each row
// still there back by key, posted one by one; a failed post keeps the step
// for the rows not yet put back.
class ReplacedRows : public Grid {
 protected:
  // Goes through SetData, so the changes logged before are gone and a later Delta shows only what
  // the undo posted.
  void Replace(const std::vector<std::pair<const char*, double>>& rows) {
    Packet p;
    p.fields = {{"CDPRODUTO", FieldType::String, 10},
                {"NMPRODUTO", FieldType::String, 50},
                {"VRORCAMENTOJAN", FieldType::Float, 0}};
    for (const auto& [key, value] : rows) p.rows.push_back({Variant(key), Variant("Produto"), Variant(value)});
    f->cds->SetData(Variant(p));
  }
  // Lists the rows in dataset order with unformatted values, as in "10=100 11=200".
  std::string Rows() const {
    std::string out;
    for (int r = 0; r < f->cds->RecordCount(); ++r)
      out += (r ? " " : "") + f->cds->FieldByName("CDPRODUTO").ValueAt(r).toString() + "=" +
             f->cds->FieldByName("VRORCAMENTOJAN").ValueAt(r).toString();
    return out;
  }
};

TEST_F(ReplacedRows, OneUndoPutsBackTheRowsStillThereByKey) {
  GridTools tools(*f->dbg);
  ASSERT_EQ(Rows(), "10=100 11=200 12=300");
  // A typed value before: its step goes with the replaced rows.
  ASSERT_TRUE(Cell(0, "150"));
  // Posts the 150, so it belongs to the values that the undo has to bring back for key 10.
  ASSERT_TRUE(Key(Key::Down));
  // The new rows come in another order, lack 11 and add 13, so putting values back by position
  // would give wrong results.
  tools.ReplaceRows("Redefinir", "CDPRODUTO", [&] { Replace({{"12", 0}, {"10", 0}, {"13", 0}}); });
  EXPECT_EQ(tools.UndoText(), "Desfazer Redefinir");
  events.Take();
  EXPECT_TRUE(tools.Undo());
  // The new order stays; only 12 and 10 get their old values, and 13 keeps its 0.
  EXPECT_EQ(Rows(), "12=300 10=150 13=0") << "11 is gone, 13 new";
  EXPECT_EQ(events.Take(), "beforeEdit afterPost beforeEdit afterPost");
  EXPECT_EQ(f->Delta(), "update(CDPRODUTO=12,VRORCAMENTOJAN 0->300) update(CDPRODUTO=10,VRORCAMENTOJAN 0->150)");
  EXPECT_FALSE(tools.Undo()) << "one step, taken";
  EXPECT_EQ(Rows(), "12=300 10=150 13=0");

  // A replace that changes no value is no step; one that throws still is.
  struct Case {
    std::vector<std::pair<const char*, double>> rows;
    bool throws;
    const char* undoText;
  };
  // The first case drops 13 but leaves 12 and 10 at their values, so there is nothing to put back
  // and the undo text is empty. The second sets 12 from 300 to 1 and then fails.
  const Case cases[] = {{{{"12", 300}, {"10", 150}}, false, ""},
                        {{{"12", 1}, {"10", 150}}, true, "Desfazer Redefinir"}};
  for (const Case& c : cases) {
    auto replace = [&] {
      // The rows are replaced before the throw, so the change is real although the action failed,
      // and it must stay open to undo.
      Replace(c.rows);
      if (c.throws) throw UiError("reply lost");
    };
    if (c.throws) EXPECT_THROW(tools.ReplaceRows("Redefinir", "CDPRODUTO", replace), UiError);
    else tools.ReplaceRows("Redefinir", "CDPRODUTO", replace);
    EXPECT_EQ(tools.UndoText(), c.undoText) << c.throws;
  }
  EXPECT_TRUE(tools.Undo());
  EXPECT_EQ(Rows(), "12=300 10=150");
}

TEST_F(ReplacedRows, AnUndoStoppedByAFailedPostIsTakenAgainForTheRest) {
  GridTools tools(*f->dbg);
  tools.ReplaceRows("Redefinir", "CDPRODUTO", [&] { Replace({{"10", 0}, {"11", 0}, {"12", 0}}); });
  int posts = 0;
  // Runs after the post, so when the second call throws, row 11 already has its value.
  f->cds->OnAfterPost = [&](ClientDataSet&) {
    if (++posts == 2) throw UiError("save refused");
  };
  EXPECT_THROW(tools.Undo(), UiError);
  // Rows 10 and 11 are put back and 12 is not reached. The step stays for 12 alone, so the next
  // Undo makes the third and last post.
  EXPECT_EQ(Rows(), "10=100 11=200 12=0");
  EXPECT_EQ(tools.UndoText(), "Desfazer Redefinir");
  EXPECT_TRUE(tools.Undo());
  EXPECT_EQ(Rows(), "10=100 11=200 12=300");
  EXPECT_EQ(posts, 3) << "no row posted twice";
  EXPECT_FALSE(tools.Undo());
}
