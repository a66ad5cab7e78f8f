/*
 * Checks what a DataSource passes on from its dataset: state changes to a callback, data changes
 * to another, and finer notices to registered observers. An observer that writes each notice to a
 * log shows whether a view would redraw one row or everything. The last test covers a dataset
 * destroyed before its source.
 */
#include <gtest/gtest.h>

#include <utility>

#include "ProdDespFixture.h"
#include "platform/data/DataSource.h"

using namespace platform::data;

namespace {

// A grid view's record of what it was told.
struct ViewLog : DataSetObserver {
  // Notices since the last Take(), parted by spaces; "scroll0>3" holds the old and the new row
  // index.
  std::string log;
  void Add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
  void StateChanged() override { Add("state"); }
  void RecordChanged(int row) override { Add("row" + std::to_string(row)); }
  void DataSetChanged() override { Add("reset"); }
  void Scrolled(int a, int b) override { Add("scroll" + std::to_string(a) + ">" + std::to_string(b)); }
  void FieldLayoutChanged() override { Add("layout"); }
  std::string Take() { return std::exchange(log, ""); }
};

}  // namespace

TEST(DataSource, StateChangeOnEveryChangeOfState) {
  ClientDataSet ds("cdsProdDesp");
  testdata::DefineProdDesp(ds);
  DataSource src("dtsPadrao");
  EXPECT_EQ(src.State(), DataSetState::Inactive);
  std::string states;
  src.OnStateChange = [&](DataSource& s) {
    switch (s.State()) {
      case DataSetState::Inactive: states += "-"; break;
      case DataSetState::Browse: states += "B"; break;
      case DataSetState::Edit: states += "E"; break;
      case DataSetState::Insert: states += "I"; break;
    }
  };
  src.SetDataSet(&ds);
  EXPECT_EQ(src.DataSet(), &ds);
  EXPECT_EQ(states, "");  // still inactive
  ds.SetData(Variant(testdata::ProdDespPacket(2)));
  ds.Edit();
  ds.FieldByName("VRORCAMENTOJAN").SetAsFloat(1);
  ds.Post();
  ds.Edit();
  ds.Cancel();
  ds.Append();
  ds.Cancel();
  ds.Close();
  ds.Open();
  // SetData() opens the dataset and gives the first B, then each edit, post, cancel, append, close
  // and open adds one letter. Assigning a field adds none.
  EXPECT_EQ(states, "BEBEBIB-B");
  src.SetDataSet(nullptr);
  EXPECT_EQ(states, "BEBEBIB-B-");
}

TEST(DataSource, FieldEditIsARowNotificationNotAReset) {
  ClientDataSet ds("cdsProdDesp");
  testdata::DefineProdDesp(ds);
  ds.SetData(Variant(testdata::ProdDespPacket(5)));
  DataSource src("dtsPadrao");
  src.SetDataSet(&ds);
  ViewLog grid;
  src.AddObserver(&grid);
  const Field* changed = nullptr;
  int dataChanges = 0;
  src.OnDataChange = [&](DataSource&, const Field* f) {
    changed = f;
    ++dataChanges;
  };
  ds.MoveTo(3);
  EXPECT_EQ(grid.Take(), "scroll0>3");
  ds.Edit();
  ds.FieldByName("VRORCAMENTOFEV").SetAsFloat(10);
  EXPECT_EQ(changed, &ds.FieldByName("VRORCAMENTOFEV"));
  ds.Post();
  // Editing and posting touch row 3 alone, so a view can redraw one row. A removed row shifts
  // those below it and gives a reset instead.
  EXPECT_EQ(grid.Take(), "state row3 state row3");
  // A null field means that the change is not tied to a single field.
  EXPECT_EQ(changed, nullptr);
  ds.Delete();
  EXPECT_EQ(grid.Take(), "reset");
  ds.FieldByName("NMPRODUTO").SetDisplayLabel("Nome");
  EXPECT_EQ(grid.Take(), "layout");
  EXPECT_GT(dataChanges, 0);

  // Bulk work while controls are disabled: one reset at the end.
  ds.DisableControls();
  // Four rows are edited and posted here without a notice to the observer.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    ds.Edit();
    ds.FieldByName("VRORCAMENTOJAN").SetAsFloat(1);
    ds.Post();
  }
  EXPECT_EQ(grid.Take(), "");
  ds.EnableControls();
  EXPECT_EQ(grid.Take(), "reset");
  // The grid is declared after the source and so destroyed before it; it must be taken off the
  // list first.
  src.RemoveObserver(&grid);
}

TEST(DataSource, OutlivingItsDataset) {
  DataSource src("dtsVersao");
  ViewLog grid;
  src.AddObserver(&grid);
  {
    ClientDataSet ds("cdsVersao");
    ds.AddStringField("CDVERSAOORCA", 40);
    ds.Open();
    src.SetDataSet(&ds);
    // Drops the notices of attaching, so that only those of the dataset's destruction are
    // compared.
    grid.Take();
  }
  // The source has let go of the destroyed dataset and reports itself inactive.
  EXPECT_EQ(src.DataSet(), nullptr);
  EXPECT_EQ(src.State(), DataSetState::Inactive);
  EXPECT_EQ(grid.Take(), "reset state");
}
