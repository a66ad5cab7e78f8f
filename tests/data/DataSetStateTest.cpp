/*
 * Drives ClientDataSet through its states Inactive, Browse, Edit and Insert and checks what each
 * call leaves behind: current row, row count, change count and the events fired on the way. The
 * fixture loads three rows, keeps a pointer to one float field and then hooks an EventTrace, so a
 * test can compare the order of events and the state at each one as a single string. Tests on an
 * unfilled dataset build their own. Before-handlers can refuse an action by throwing, while
 * After-handlers run once the action stands, and several tests rest on that split.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "ProdDespFixture.h"
#include "platform/data/ClientDataSet.h"

using namespace platform::data;
using testdata::DefineProdDesp;
using testdata::ProdDespPacket;

namespace {

// Records every event of a dataset in order, with the state it ran in.
struct EventTrace {
  // The handlers capture this object's address and append here, so an attached trace must stay
  // where it is and not be copied or moved.
  std::string log;
  void Attach(ClientDataSet& ds) {
    // Takes an event name and returns the handler for it. The name is kept as a bare pointer,
    // which holds because the callers pass string literals.
    auto rec = [this](const char* name) {
      return [this, name](ClientDataSet& d) {
        if (!log.empty()) log += ' ';
        log += name;
        // The state is read when the event fires, not when the handler is attached, so one Edit
        // logs "BeforeEdit/B AfterEdit/E". Inactive falls into the last branch and gives "/-".
        log += d.State() == DataSetState::Browse   ? "/B"
               : d.State() == DataSetState::Edit   ? "/E"
               : d.State() == DataSetState::Insert ? "/I"
                                                   : "/-";
      };
    };
    // Each event holds one handler. A test that assigns its own handler later takes that event out
    // of the trace.
    ds.OnBeforeInsert = rec("BeforeInsert");
    ds.OnAfterInsert = rec("AfterInsert");
    ds.OnBeforeEdit = rec("BeforeEdit");
    ds.OnAfterEdit = rec("AfterEdit");
    ds.OnBeforePost = rec("BeforePost");
    ds.OnAfterPost = rec("AfterPost");
    ds.OnBeforeCancel = rec("BeforeCancel");
    ds.OnAfterCancel = rec("AfterCancel");
    ds.OnBeforeDelete = rec("BeforeDelete");
    ds.OnAfterDelete = rec("AfterDelete");
    ds.OnBeforeScroll = rec("BeforeScroll");
    ds.OnAfterScroll = rec("AfterScroll");
    ds.OnAfterOpen = rec("AfterOpen");
    ds.OnAfterClose = rec("AfterClose");
  }
  // Returns the log and empties it, so each check covers just the events since the previous call.
  // Tests also call it and ignore the result to drop the events of their setup steps.
  std::string Take() { return std::exchange(log, ""); }
};

class DataSetStates : public ::testing::Test {
 protected:
  // The order matters: the fields are defined before the rows that fill them, and the trace comes
  // last so that the events of loading stay out of the log. SetData leaves the dataset open in
  // Browse on the first row.
  void SetUp() override {
    DefineProdDesp(ds);
    ds.SetData(Variant(ProdDespPacket(3)));
    // The field belongs to the dataset and reads whichever row is current, so one lookup serves
    // the whole test.
    jan = &ds.FieldByName("VRORCAMENTOJAN");
    trace.Attach(ds);
  }
  ClientDataSet ds{"cdsProdDesp"};
  Field* jan = nullptr;
  EventTrace trace;
};

}  // namespace

TEST(DataSet, OpenWithoutDataGivesEmptyDatasetOfItsFields) {
  ClientDataSet ds("cdsTotalMes");
  ds.AddFloatField("VRTOTALJAN");
  EXPECT_EQ(ds.State(), DataSetState::Inactive);
  EXPECT_FALSE(ds.Active());
  EXPECT_TRUE(ds.Data().isNull());
  ds.Open();
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_TRUE(ds.IsEmpty());
  // RecNo counts from 1 and CurrentIndex from 0, so without a row they give 0 and -1.
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_EQ(ds.CurrentIndex(), -1);
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  // Once open, the dataset yields a packet even without rows, and it carries the field
  // definitions. Before opening, Data was null.
  EXPECT_EQ(ds.Data().asPacket().fields.size(), 1u);
  EXPECT_TRUE(ds.FieldByName("VRTOTALJAN").IsNull());
  EXPECT_THROW(ds.AddFloatField("X"), DataError);  // fields are fixed while open
  ds.Close();
  EXPECT_EQ(ds.State(), DataSetState::Inactive);
}

// The trace of six looks is browse "-", edit "E", cancelled "-", append "E", insert "E", closed
// "-".
TEST_F(DataSetStates, IsEditingInEditAndInsertOnly) {
  std::string seen;
  auto look = [&] { seen += ds.IsEditing() ? "E" : "-"; };
  look();  // browse
  ds.Edit();
  look();
  ds.Cancel();
  look();
  ds.Append();
  look();
  ds.Cancel();
  ds.Insert();
  look();
  ds.Cancel();
  ds.Close();
  look();  // inactive
  EXPECT_EQ(seen, "-E-EE-");
}

TEST(DataSet, FieldLookup) {
  ClientDataSet ds("cdsProdDesp");
  DefineProdDesp(ds);
  EXPECT_EQ(ds.FieldCount(), 21);
  EXPECT_EQ(ds.Fields()[8]->FieldName(), "NMPRODUTO");
  // FindField answers an unknown name with null, while FieldByName throws, so its result can be
  // used without a check.
  EXPECT_EQ(ds.FindField("NOPE"), nullptr);
  try {
    ds.FieldByName("NOPE");
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Campo 'NOPE' não encontrado");
  }
  EXPECT_EQ(ds.FieldByName("CDDESPPREV").DisplayLabel(), "CDDESPPREV");
  // The dataset has not been opened here, so it is the duplicate name that is refused and not a
  // change to fixed fields.
  EXPECT_THROW(ds.AddStringField("CDDESPPREV", 3), DataError);
}

TEST_F(DataSetStates, NavigationAndFlags) {
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_TRUE(ds.Bof());
  std::string codes;
  // The loop ends because Next on the last row sets Eof without leaving the row. RecNo is
  // therefore still 3 afterwards, and the following Prior lands on index 1.
  for (ds.First(); !ds.Eof(); ds.Next()) codes += ds.FieldByName("CDPRODUTO").AsString() + ",";
  EXPECT_EQ(codes, "10,11,12,");
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Prior();
  EXPECT_EQ(ds.CurrentIndex(), 1);
  EXPECT_FALSE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  ds.MoveTo(0);
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.CurrentIndex(), 0);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 3);
  // Valid indexes for three rows are 0 to 2.
  EXPECT_THROW(ds.MoveTo(3), DataError);
  EXPECT_TRUE(ds.Locate("CDPRODUTO", "11"));
  EXPECT_EQ(ds.CurrentIndex(), 1);
  // A failed Locate keeps the current row, so the index stays at the earlier match.
  EXPECT_FALSE(ds.Locate("CDPRODUTO", "99"));
  EXPECT_EQ(ds.CurrentIndex(), 1);
  trace.Take();
  ds.MoveTo(1);  // no move, no scroll events
  EXPECT_EQ(trace.Take(), "");
  ds.MoveTo(2);
  EXPECT_EQ(trace.Take(), "BeforeScroll/B AfterScroll/B");
}

TEST_F(DataSetStates, EventOrderOfEditPostCancelInsertDelete) {
  ds.Edit();
  EXPECT_EQ(trace.Take(), "BeforeEdit/B AfterEdit/E");
  jan->SetAsFloat(100);
  ds.Post();
  EXPECT_EQ(trace.Take(), "BeforePost/E AfterPost/B");
  ds.Edit();
  jan->SetAsFloat(5);
  ds.Cancel();
  EXPECT_EQ(trace.Take(), "BeforeEdit/B AfterEdit/E BeforeCancel/E AfterCancel/B");
  // Cancel goes back to the last posted value, 100, and not to the value loaded at the start.
  EXPECT_EQ(jan->AsFloat(), 100);
  ds.Append();
  // Both Before events run in Browse, before the new row exists, and both After events run in
  // Insert.
  EXPECT_EQ(trace.Take(), "BeforeInsert/B BeforeScroll/B AfterInsert/I AfterScroll/I");
  // The new row is counted before it is posted, and Cancel takes it out again, back to 3.
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(ds.RecNo(), 4);
  ds.Cancel();
  EXPECT_EQ(trace.Take(), "BeforeCancel/I AfterCancel/B");
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Delete();
  EXPECT_EQ(trace.Take(), "BeforeDelete/B BeforeScroll/B AfterDelete/B AfterScroll/B");
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.Close();
  EXPECT_EQ(trace.Take(), "AfterClose/-");
  ds.Open();
  // Reopening reports AfterScroll without a BeforeScroll, as there was no row to leave.
  EXPECT_EQ(trace.Take(), "AfterOpen/B AfterScroll/B");
}

TEST_F(DataSetStates, AfterPostSeesFinalState) {
  std::string seen;
  ds.OnAfterPost = [&](ClientDataSet& d) {
    seen = std::to_string(d.ChangeCount()) + " " + std::to_string(d.RecNo()) + " " +
           d.FieldByName("VRORCAMENTOJAN").AsString() + (d.State() == DataSetState::Browse ? " browse" : " other");
  };
  ds.MoveTo(1);
  ds.Edit();
  jan->SetAsFloat(42);
  ds.Post();
  // Reads as one change, record 2 (index 1), value 42, Browse: the handler sees the post already
  // complete.
  EXPECT_EQ(seen, "1 2 42 browse");
}

TEST_F(DataSetStates, ThrowingBeforeHandlerLeavesEverythingAsItWas) {
  auto thrower = [](ClientDataSet&) { throw std::runtime_error("não"); };
  // Kept to compare with the data at the end, after every refused action.
  const Variant before = ds.Data();
  ds.MoveTo(1);

  ds.OnBeforeEdit = thrower;
  EXPECT_THROW(ds.Edit(), std::runtime_error);
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  ds.OnBeforeEdit = nullptr;

  ds.Edit();
  jan->SetAsFloat(7);
  ds.OnBeforePost = thrower;
  EXPECT_THROW(ds.Post(), std::runtime_error);
  EXPECT_EQ(ds.State(), DataSetState::Edit);
  EXPECT_EQ(jan->AsFloat(), 7);  // the edit buffer is kept
  EXPECT_EQ(ds.ChangeCount(), 0);
  // The Before-Post handler still throws at this point, yet the later Cancel succeeds, so
  // cancelling does not go through Post.
  ds.OnBeforeCancel = thrower;
  EXPECT_THROW(ds.Cancel(), std::runtime_error);
  EXPECT_EQ(ds.State(), DataSetState::Edit);
  ds.OnBeforeCancel = nullptr;
  ds.Cancel();
  ds.OnBeforePost = nullptr;

  // From here the throwing handlers pile up. Append, Insert and Delete meet their own Before event
  // ahead of any scroll event, and BeforeScroll is set last for the sake of Next.
  ds.OnBeforeInsert = thrower;
  EXPECT_THROW(ds.Append(), std::runtime_error);
  EXPECT_THROW(ds.Insert(), std::runtime_error);
  ds.OnBeforeDelete = thrower;
  EXPECT_THROW(ds.Delete(), std::runtime_error);
  ds.OnBeforeScroll = thrower;
  EXPECT_THROW(ds.Next(), std::runtime_error);

  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_EQ(ds.CurrentIndex(), 1);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(ds.Data(), before);
}

TEST_F(DataSetStates, InsertWhileEditingPostsFirst) {
  // Replaces the trace's own handler and writes straight into its log, so the text lands in
  // sequence after the Post events. Throwing then refuses the insert.
  ds.OnBeforeInsert = [this](ClientDataSet& d) {
    trace.log += " [state " + std::string(d.State() == DataSetState::Browse ? "B" : "?") + " changes " +
                 std::to_string(d.ChangeCount()) + "]";
    throw std::runtime_error("inserção recusada");
  };
  ds.MoveTo(1);
  ds.Edit();
  jan->SetAsFloat(100);
  trace.Take();
  EXPECT_THROW(ds.Append(), std::runtime_error);
  // The edited row is posted before BeforeInsert runs, so refusing the insert does not undo the
  // post: the change stays counted and the row stays current.
  EXPECT_EQ(trace.Take(), "BeforePost/E AfterPost/B [state B changes 1]");
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_EQ(ds.CurrentIndex(), 1);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(testdata::DeltaText(ds), "update(CDPRODUTO=11,VRORCAMENTOJAN 0->100)");
}

TEST_F(DataSetStates, MovingSettlesTheEditedRow) {
  ds.Edit();
  jan->SetAsFloat(1);
  ds.Next();  // modified: posted
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_EQ(ds.ChangeCount(), 1);
  ds.Edit();
  // Drops the BeforeEdit and AfterEdit entries, leaving just what Next causes.
  trace.Take();
  ds.Next();  // unmodified: cancelled
  EXPECT_EQ(trace.Take(), "BeforeCancel/E AfterCancel/B BeforeScroll/B AfterScroll/B");
  EXPECT_EQ(ds.ChangeCount(), 1);
  ds.Append();
  ds.First();  // an untouched new row goes away
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(DataSetStates, StateErrors) {
  try {
    jan->SetAsFloat(1);
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Dataset não está em modo de edição ou inserção.");
  }
  try {
    ds.Post();
    FAIL();
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "Dataset não está em modo de edição ou inserção.");
  }
  ds.Cancel();  // browse: nothing to cancel
  EXPECT_EQ(trace.Take(), "");
  ds.Close();
  EXPECT_THROW(ds.Edit(), DataError);
  EXPECT_THROW(ds.Next(), DataError);
  // Reading a field of a closed dataset gives null, while editing or moving throws.
  EXPECT_TRUE(jan->IsNull());
  // Close dropped the loaded rows, so the dataset reopens empty and Delete has no row to work on.
  ds.Open();
  EXPECT_THROW(ds.Delete(), DataError);  // empty
}

// Code that adds to a total can call Edit without first testing for a row: with none present, Edit
// goes to Insert, and 0 + 100 is posted as the first record.
TEST(DataSet, EditOnEmptyDatasetStartsANewRow) {
  ClientDataSet tot("cdsTotalMes");
  auto* t = tot.AddFloatField("VRTOTALJAN");
  tot.Open();
  tot.Edit();
  EXPECT_EQ(tot.State(), DataSetState::Insert);
  EXPECT_EQ(t->AsFloat(), 0.0);  // a new row reads as 0
  t->SetAsFloat(t->AsFloat() + 100);
  tot.Post();
  EXPECT_EQ(tot.RecordCount(), 1);
  EXPECT_EQ(t->AsFloat(), 100);
}

TEST_F(DataSetStates, InsertPutsTheRowBeforeTheCurrentOne) {
  ds.MoveTo(1);
  ds.Insert();
  ds.FieldByName("CDPRODUTO").SetAsString("99");
  ds.Post();
  EXPECT_EQ(ds.CurrentIndex(), 1);
  // ValueAt reads another row by index without moving. The old row "11" has been pushed from index
  // 1 to 2.
  EXPECT_EQ(ds.FieldByName("CDPRODUTO").ValueAt(2).toString(), "11");
  EXPECT_EQ(ds.FieldByName("CDPRODUTO").AsString(), "99");
  EXPECT_EQ(ds.RowStatus(), UpdateStatus::Inserted);
  // Deleting the inserted row makes the one after it current.
  ds.Delete();  // current: "11"
  EXPECT_EQ(ds.FieldByName("CDPRODUTO").AsString(), "11");
}

// An exception from an After handler comes too late to undo anything: the caller gets it, but the
// value 3 is posted and counted as a change.
TEST_F(DataSetStates, AfterHandlerExceptionReachesCallerWithFinalState) {
  ds.OnAfterPost = [](ClientDataSet&) { throw std::runtime_error("servidor recusou"); };
  ds.Edit();
  jan->SetAsFloat(3);
  EXPECT_THROW(ds.Post(), std::runtime_error);
  EXPECT_EQ(ds.State(), DataSetState::Browse);
  EXPECT_EQ(jan->AsFloat(), 3);
  EXPECT_EQ(ds.ChangeCount(), 1);
}
