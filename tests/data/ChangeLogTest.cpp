/*
 * Checks the log of unsaved row changes that a ClientDataSet keeps between a load and a save. The
 * tests change rows, then compare the log as one line of text, its count, the raw delta packet or
 * the rows themselves. Old values in the log are those of the base, which a load sets and a merge
 * moves forward; cancelling the updates goes back to it. The later tests cover marks for saves
 * still under way, reordered views and rows reused at the end.
 */
#include <gtest/gtest.h>

#include "ProdDespFixture.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/PacketCodec.h"

using namespace platform::data;
using testdata::DeltaText;

namespace {

// Gives each test five loaded rows and an empty log. The field pointers are looked up once and
// stay in use after a test calls SetData again.
class ChangeLog : public ::testing::Test {
 protected:
  void SetUp() override {
    testdata::DefineProdDesp(ds);
    ds.SetData(Variant(testdata::ProdDespPacket(5)));  // products 10..14
    jan = &ds.FieldByName("VRORCAMENTOJAN");
    fev = &ds.FieldByName("VRORCAMENTOFEV");
  }
  // The index is a position in the current view, not a product: once product 12 is deleted, index
  // 3 is product 14. The cursor stays on the edited row, and some tests go on from there.
  void EditRow(int index, Field* f, double v) {
    ds.MoveTo(index);
    ds.Edit();
    f->SetAsFloat(v);
    ds.Post();
  }
  ClientDataSet ds{"cdsProdDesp"};
  Field* jan = nullptr;
  Field* fev = nullptr;
};

}  // namespace

TEST_F(ChangeLog, UpdatesDeletesInsertsInOrderOfFirstChange) {
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(DeltaText(ds), "");
  EditRow(0, jan, 100);
  ds.MoveTo(1);
  ds.Delete();  // product 11
  ds.Append();
  ds.FieldByName("CDPRODUTO").SetAsString("12");
  // Only the value held at Post counts, so the insert is logged as 15 and 12 leaves no trace.
  ds.FieldByName("CDPRODUTO").SetAsString("15");
  ds.Post();
  EXPECT_EQ(DeltaText(ds), "update(CDPRODUTO=10,VRORCAMENTOJAN 0->100) delete(CDPRODUTO=11) insert(CDPRODUTO=15)");
  EXPECT_EQ(ds.ChangeCount(), 3);
  const Variant delta = ds.Delta();
  const Packet& d = delta.asPacket();
  EXPECT_TRUE(d.isDelta);
  EXPECT_EQ(d.fields.size(), 21u);
  // Position 9 is VRORCAMENTOJAN. The delta rows are indexed by field position, though the text
  // shows only the fields that changed.
  EXPECT_EQ(d.delta[0].oldValues[9], Variant(0.0));
  EXPECT_EQ(d.delta[0].newValues[9], Variant(100.0));
}

TEST_F(ChangeLog, RowChangedSeveralTimesAppearsOnceWithOriginalOld) {
  EditRow(2, jan, 100);
  EditRow(3, jan, 1);
  // Product 12 keeps its first place in the log although 13 changed in between, and its January
  // value goes 0, 100, 200 but is logged as 0->200.
  EditRow(2, fev, 50);
  EditRow(2, jan, 200);
  EXPECT_EQ(DeltaText(ds),
            "update(CDPRODUTO=12,VRORCAMENTOJAN 0->200,VRORCAMENTOFEV 0->50) "
            "update(CDPRODUTO=13,VRORCAMENTOJAN 0->1)");
  EXPECT_EQ(ds.ChangeCount(), 2);
}

TEST_F(ChangeLog, InsertedThenEditedIsOneInsertAndInsertedThenDeletedVanishes) {
  ds.Append();
  ds.FieldByName("CDPRODUTO").SetAsString("20");
  ds.Post();
  ds.Edit();
  jan->SetAsFloat(5);
  ds.Post();
  ds.Append();
  ds.FieldByName("CDPRODUTO").SetAsString("21");
  ds.Post();
  // Product 21 was never in the base, so nothing remains to be deleted there and its insert is
  // dropped.
  ds.Delete();
  EXPECT_EQ(DeltaText(ds), "insert(CDPRODUTO=20)");
  EXPECT_EQ(ds.Delta().asPacket().delta[0].newValues[9], Variant(5.0));
  EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(ChangeLog, UpdatedThenDeletedIsADeleteOfTheOriginal) {
  EditRow(4, jan, 9);
  // EditRow left the cursor on product 14. The old value logged is the base's 0, not the 9 posted
  // just before.
  ds.Delete();
  EXPECT_EQ(DeltaText(ds), "delete(CDPRODUTO=14)");
  EXPECT_EQ(ds.Delta().asPacket().delta[0].oldValues[9], Variant(0.0));
}

TEST_F(ChangeLog, UnchangedPostLogsNothingAndCancelledEditNeither) {
  // After the load the cursor is already on the first row, so no MoveTo is needed.
  ds.Edit();
  jan->SetAsFloat(0);  // same value
  ds.Post();
  ds.Edit();
  jan->SetAsFloat(3);
  ds.Cancel();
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(jan->AsFloat(), 0);
}

TEST_F(ChangeLog, MergeMakesChangesTheNewBase) {
  EditRow(0, jan, 100);
  ds.MoveTo(1);
  ds.Delete();
  ds.MergeChangeLog();
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(DeltaText(ds), "");
  EXPECT_EQ(ds.RecordCount(), 4);
  // The merge made 100 the base, so this change is logged from 100 and not from the 0 first
  // loaded.
  EditRow(0, jan, 150);
  EXPECT_EQ(DeltaText(ds), "update(CDPRODUTO=10,VRORCAMENTOJAN 100->150)");
  ds.MoveTo(0);
  EXPECT_EQ(ds.RowStatus(), UpdateStatus::Modified);
}

TEST_F(ChangeLog, FailedDeliveryKeepsOlderChangesForTheNextDelta) {
  EditRow(0, jan, 100);
  // The save of the first change failed: no merge. The next post adds to it.
  EditRow(1, jan, 7);
  EXPECT_EQ(DeltaText(ds), "update(CDPRODUTO=10,VRORCAMENTOJAN 0->100) update(CDPRODUTO=11,VRORCAMENTOJAN 0->7)");
}

// A save whose reply came late: only what it carried becomes the base.
TEST_F(ChangeLog, MergingAMarkKeepsTheChangesMadeSince) {
  EditRow(0, jan, 100);
  EditRow(1, jan, 7);
  ds.MoveTo(2);
  ds.Delete();  // product 12
  // The mark covers 10 at 100, 11 at 7 and the delete of 12. Merging it later makes just these the
  // base, so product 10 is left with 100->150 and the delete of 11 carries 7 as its old value.
  const ClientDataSet::LogMark sent = ds.MarkChangeLog();
  EditRow(0, jan, 150);  // changed again after the save was sent
  EditRow(3, fev, 5);    // a new change (product 14)
  ds.MoveTo(1);
  ds.Delete();  // product 11, saved before as 7
  ds.MergeChangeLog(sent);
  EXPECT_EQ(DeltaText(ds),
            "update(CDPRODUTO=10,VRORCAMENTOJAN 100->150) delete(CDPRODUTO=11) "
            "update(CDPRODUTO=14,VRORCAMENTOFEV 0->5)");
  const Variant delta = ds.Delta();
  EXPECT_EQ(delta.asPacket().delta[1].oldValues[9], Variant(7.0)) << "the delete of the values saved";
  ds.MoveTo(0);
  EXPECT_EQ(ds.RowStatus(), UpdateStatus::Modified);

  // Merged twice, or after the log was merged or the data replaced: nothing.
  ds.MergeChangeLog(sent);
  EXPECT_EQ(ds.ChangeCount(), 3);
  const ClientDataSet::LogMark all = ds.MarkChangeLog();
  ds.MergeChangeLog(all);
  EXPECT_EQ(ds.ChangeCount(), 0);
  EditRow(0, jan, 1);
  // This mark belongs to the log that SetData drops. Merging it must not touch the new change,
  // which stays 0->2.
  const ClientDataSet::LogMark stale = ds.MarkChangeLog();
  ds.SetData(Variant(testdata::ProdDespPacket(5)));
  EditRow(0, jan, 2);
  ds.MergeChangeLog(stale);
  EXPECT_EQ(DeltaText(ds), "update(CDPRODUTO=10,VRORCAMENTOJAN 0->2)");
}

TEST_F(ChangeLog, AMarkedInsertDeletedSinceIsADeleteOfWhatWasSent) {
  ds.Append();
  ds.FieldByName("CDPRODUTO").SetAsString("15");
  ds.Post();
  const ClientDataSet::LogMark sent = ds.MarkChangeLog();
  ds.Last();
  ds.Delete();
  // Insert and delete cancel out while nothing is known to be saved. Once the mark is merged the
  // row counts as saved, so a delete is needed to remove it there too.
  EXPECT_EQ(DeltaText(ds), "");
  ds.MergeChangeLog(sent);
  EXPECT_EQ(DeltaText(ds), "delete(CDPRODUTO=15)");
}

TEST_F(ChangeLog, CancelUpdatesRestoresTheLoadedData) {
  const Variant loaded = ds.Data();
  EditRow(0, jan, 100);
  ds.MoveTo(1);
  ds.Delete();
  ds.Append();
  ds.FieldByName("CDPRODUTO").SetAsString("30");
  ds.Post();
  ds.CancelUpdates();
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(ds.RecordCount(), 5);
  // The deleted row comes back at the end; compare as sets of product codes.
  std::string codes;
  for (ds.First(); !ds.Eof(); ds.Next()) codes += ds.FieldByName("CDPRODUTO").AsString() + " ";
  EXPECT_EQ(codes, "10 12 13 14 11 ");
  // The loop ran to the end, so the cursor must return to product 10 before its value is read.
  ds.First();
  EXPECT_EQ(jan->AsFloat(), 0);
}

TEST_F(ChangeLog, SetDataAndEmptyDataSetDropTheLog) {
  EditRow(0, jan, 100);
  ds.SetData(Variant(testdata::ProdDespPacket(2)));
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_EQ(ds.RecordCount(), 2);
  // A fresh change, so that EmptyDataSet also has a log to drop.
  EditRow(0, jan, 1);
  ds.EmptyDataSet();
  EXPECT_EQ(ds.ChangeCount(), 0);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.State(), DataSetState::Browse);
}

TEST_F(ChangeLog, DataShowsStoredValuesNotAPendingEdit) {
  ds.Edit();
  jan->SetAsFloat(55);
  EXPECT_EQ(ds.Data().asPacket().rows[0][9], Variant(0.0));
  EXPECT_EQ(jan->ValueAt(0), Variant(55.0));  // the grid sees the buffer
  ds.Post();
  EXPECT_EQ(ds.Data().asPacket().rows[0][9], Variant(55.0));
  ds.Append();  // not part of the data until posted
  EXPECT_EQ(ds.Data().asPacket().rows.size(), 5u);
  // A row posted with no field set is still stored, which takes the count from 5 to 6.
  ds.Post();
  EXPECT_EQ(ds.Data().asPacket().rows.size(), 6u);
}

TEST_F(ChangeLog, DeltaSurvivesTheCodec) {
  EditRow(0, jan, 100.5);
  ds.MoveTo(2);
  ds.Delete();
  const Variant delta = ds.Delta();
  const Packet& d = delta.asPacket();
  Packet back = packetFromText(packetToText(d));
  // Compares the whole packet; the description below is then built from the decoded copy alone.
  EXPECT_EQ(back, d);
  EXPECT_EQ(DescribeDelta(back, "CDPRODUTO"), "update(CDPRODUTO=10,VRORCAMENTOJAN 0->100.5) delete(CDPRODUTO=12)");
}

TEST(DescribeDelta, NullsKeyChangesAndMissingKey) {
  Packet d;
  d.isDelta = true;
  d.fields = {{"K", FieldType::String, 4}, {"V", FieldType::Float, 0}};
  d.delta.push_back({DeltaRow::Op::Update, {Variant("1"), Variant()}, {Variant("2"), Variant(3.0)}});
  // The row is named by its old key, 1, and the key's own change is listed as well. With an
  // unknown key field that part is left out and no error is raised.
  EXPECT_EQ(DescribeDelta(d, "K"), "update(K=1,K 1->2,V null->3)");
  EXPECT_EQ(DescribeDelta(d, "NOKEY"), "update(K 1->2,V null->3)");
}

// A sorted grid reorders the rows as a view: the values, the change log and
// the current row stay; an order that is no permutation is refused.
TEST_F(ChangeLog, ReorderKeepsTheLogTheValuesAndTheCurrentRow) {
  EditRow(1, jan, 5);
  ds.MoveTo(3);
  const std::string before = DeltaText(ds);
  // Each entry is the old position of the row shown there. The current row, product 13, moves from
  // 3 to 1, and product 11 with its logged change from 1 to 3.
  ds.Reorder({4, 3, 2, 1, 0});
  std::vector<std::string> codes;
  for (int r = 0; r < ds.RecordCount(); ++r) codes.push_back(ds.FieldByName("CDPRODUTO").ValueAt(r).toString());
  EXPECT_EQ(codes, (std::vector<std::string>{"14", "13", "12", "11", "10"}));
  EXPECT_EQ(ds.CurrentIndex(), 1);
  EXPECT_EQ(ds.FieldByName("CDPRODUTO").AsString(), "13");
  EXPECT_EQ(DeltaText(ds), before);
  EXPECT_EQ(jan->ValueAt(3).toFloat(), 5);
  // The row moved keeps its change: editing it again still logs one update.
  EditRow(3, jan, 6);
  EXPECT_EQ(DeltaText(ds), "update(CDPRODUTO=11,VRORCAMENTOJAN 0->6)");
  // One entry short, 0 given twice, and 5 out of range for five rows.
  for (const std::vector<int>& bad : {std::vector<int>{0, 1, 2, 3}, {0, 0, 1, 2, 3}, {0, 1, 2, 3, 5}})
    EXPECT_THROW(ds.Reorder(bad), DataError);
  // During an edit even a valid order is refused.
  ds.Edit();
  EXPECT_THROW(ds.Reorder({0, 1, 2, 3, 4}), DataError);
}

// Rows appended and removed at the end keep their own place, values and
// status, also where a removed row's storage stays unused behind them.
TEST_F(ChangeLog, RowsAppendedAndRemovedAtTheEndKeepPlaceStatusAndLog) {
  // RowStatus speaks for the current row only, so this walks the cursor over the rows and then
  // puts it back.
  auto rows = [&] {
    std::string out;
    const int current = ds.CurrentIndex();
    for (int r = 0; r < ds.RecordCount(); ++r) {
      ds.MoveTo(r);
      const UpdateStatus s = ds.RowStatus();
      out += ds.FieldByName("CDPRODUTO").AsString() + (s == UpdateStatus::Inserted   ? "i "
                                                       : s == UpdateStatus::Modified ? "m "
                                                                                     : " ");
    }
    if (current >= 0) ds.MoveTo(current);
    return out;
  };
  auto append = [&](const std::string& code, bool post) {
    ds.Append();
    ds.FieldByName("CDPRODUTO").SetAsString(code);
    if (post) ds.Post();
    else ds.Cancel();
  };
  ds.Last();
  ds.Delete();  // product 14, the last row
  append("15", true);
  // The cancelled append must leave neither a row nor a log entry behind, and must not disturb 15
  // before it.
  append("16", false);
  EditRow(3, jan, 7);
  EXPECT_EQ(rows(), "10 11 12 13m 15i ");
  EXPECT_EQ(DeltaText(ds), "delete(CDPRODUTO=14) insert(CDPRODUTO=15) update(CDPRODUTO=13,VRORCAMENTOJAN 0->7)");
  const Packet data = ds.Data().asPacket();
  ASSERT_EQ(data.rows.size(), 5u);
  EXPECT_EQ(data.rows[4][ds.FieldByName("CDPRODUTO").Index()], Variant("15"));

  ds.MergeChangeLog();
  EXPECT_EQ(rows(), "10 11 12 13 15 ");
  ds.Last();
  ds.Delete();  // product 15
  append("17", true);
  // Cancelling goes back to the merged state: 15 returns in place of 17 and product 10 to 0, while
  // product 13 keeps the 7 that was merged.
  EditRow(0, jan, 1);
  ds.CancelUpdates();
  EXPECT_EQ(rows(), "10 11 12 13 15 ");
  EXPECT_EQ(jan->ValueAt(0).toFloat(), 0);
  EXPECT_EQ(jan->ValueAt(3).toFloat(), 7);
  EXPECT_EQ(ds.ChangeCount(), 0);
}
