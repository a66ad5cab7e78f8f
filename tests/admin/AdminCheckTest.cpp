// brv-admin check on both engines: the imported set holds together; each
// kind of damage to the totals (a total changed, rows changed, added or
// removed behind them) is named with its item and month, and --repair mends
// it with one audit record, after which nothing is found.

#include <gtest/gtest.h>

#include "server/Schema.h"
#include "tests/admin/AdminSupport.h"

namespace admintest {
namespace {

using servertest::Backend;
using servertest::TestDatabase;

// Each test starts from a new database with the whole test set imported, budget rows and totals
// included. Damage is then done by plain SQL, which goes round the import that keeps the totals in
// step.
class AdminCheckTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!servertest::backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    ASSERT_EQ(admin({"init"}).status, 0);
    // Each kind refers to earlier ones, so the order of setKinds has to be kept.
    for (const auto& k : setKinds()) ASSERT_EQ(admin({"import", k, dataFile(k + ".csv")}).status, 0) << k;
  }
  Outcome admin(std::vector<std::string> args) { return runAdmin(db->url(), std::move(args)); }
  // Counts the records of all methods, so compare it with a count taken just before the step under
  // test; the imports of SetUp have left their own.
  std::int64_t audits() { return db->sql("SELECT COUNT(*) FROM AUDITORIA").rows[0][0].toInt(); }

  std::unique_ptr<TestDatabase> db;
};

// The test set has four budget items: 0101/201, 0101/202, 0102/201 and 0103/202. Adding an item to
// the data changes this text and the summaries below.
const std::string kClean = "the totals of 4 budget items are the sums of their rows\n";

TEST_P(AdminCheckTest, ACleanDatabaseReportsNothing) {
  Outcome o = admin({"check"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kClean);
  const auto before = audits();
  Outcome r = admin({"check", "--repair"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kClean);
  EXPECT_EQ(audits(), before) << "a repair that mends nothing leaves no record";
}

TEST_P(AdminCheckTest, EachDamageIsNamedByItemAndMonthAndMendedOnce) {
  // Every month of 0103/202 set to 0 but June, as if its rows had gone.
  std::string allButJune;
  // Builds the assignments of an UPDATE, such as "VRTOTALJAN = 0, VRTOTALFEV = 0", with June left
  // out so that one month still differs once the rows are gone.
  for (const char* m : server::schema::kMonths)
    if (std::string(m) != "JUN") allButJune += std::string(allButJune.empty() ? "" : ", ") + "VRTOTAL" + m + " = 0";
  // One kind of damage and the texts expected for it: the statements that cause it, the report
  // lines in the order of check, the closing summary, and the detail of the audit record after the
  // repair.
  struct Case {
    std::string what;
    std::vector<std::string> damage;
    std::vector<std::string> lines;  // "item KEY  MONTH  stored X  sum of its rows Y"
    std::string summary, detail;
  };
  // Begins with a blank because it is appended straight to an UPDATE.
  const std::string i0101 = " WHERE CDFILIAL = '0101' AND CDDESPPREV = '201'";
  // The cases share one database and run in this order, so each relies on the repair before it. A
  // repair rewrites the totals and leaves the rows alone: the December row set to 5 stays, and its
  // total goes from 99.25 to 104.25. An item without rows has the sum 0, so June of 0103/202 goes
  // from 3734.5 to 0. The last case differs by only 0.004, which a comparison rounded to cents
  // would miss.
  const std::vector<Case> cases = {
      {"a total changed",
       {"UPDATE ITEMORCAMENTO SET VRTOTALMAR = 1" + i0101},
       {"item 2026/1/0101/201  MAR  stored 1  sum of its rows 1234.5"},
       "1 differing total in 1 of 4 budget items",
       "1 total of 1 budget item mended: 2026/1/0101/201 MAR 1->1234.5"},
      {"a row changed behind its totals",
       {"UPDATE PRODITEMORCAOP SET VRORCAMENTODEZ = 5 WHERE CDFILIAL = '0102' AND CDPRODUTO = 'P100'"},
       {"item 2026/1/0102/201  DEZ  stored 99.25  sum of its rows 104.25"},
       "1 differing total in 1 of 4 budget items",
       "1 total of 1 budget item mended: 2026/1/0102/201 DEZ 99.25->104.25"},
      {"a row added behind its totals",
       {"INSERT INTO PRODITEMORCAOP (NRANOORCAOP, CDVERSORCAOP, CDFILIAL, CDDESPPREV, CDPRODUTO, NRPRODITEMORCAOP, "
        "VRORCAMENTOJAN) VALUES ('2026', 1, '0102', '201', 'P102', 3, 7)"},
       {"item 2026/1/0102/201  JAN  stored 1333.75  sum of its rows 1340.75"},
       "1 differing total in 1 of 4 budget items",
       "1 total of 1 budget item mended: 2026/1/0102/201 JAN 1333.75->1340.75"},
      {"the rows of an item removed, and another item's totals",
       {"DELETE FROM PRODITEMORCAOP WHERE CDFILIAL = '0103'",
        "UPDATE ITEMORCAMENTO SET " + allButJune + " WHERE CDFILIAL = '0103'",
        "UPDATE ITEMORCAMENTO SET VRTOTALJAN = 0, VRTOTALFEV = 0 WHERE CDFILIAL = '0101' AND CDDESPPREV = '202'"},
       {"item 2026/1/0101/202  JAN  stored 0  sum of its rows 2599.25",
        "item 2026/1/0101/202  FEV  stored 0  sum of its rows 10.1",
        "item 2026/1/0103/202  JUN  stored 3734.5  sum of its rows 0"},
       "3 differing totals in 2 of 4 budget items",
       "3 totals of 2 budget items mended: 2026/1/0101/202 JAN 0->2599.25 FEV 0->10.1; 2026/1/0103/202 JUN "
       "3734.5->0"},
      {"a cent",
       {"UPDATE ITEMORCAMENTO SET VRTOTALFEV = VRTOTALFEV + 0.01" + i0101},
       {"item 2026/1/0101/201  FEV  stored 99.26  sum of its rows 99.25"},
       "1 differing total in 1 of 4 budget items",
       "1 total of 1 budget item mended: 2026/1/0101/201 FEV 99.26->99.25"},
      // Totals are kept in whole cents: a part of a cent is set by hand.
      {"less than half a cent",
       {"UPDATE ITEMORCAMENTO SET VRTOTALJAN = 259.354" + i0101},
       {"item 2026/1/0101/201  JAN  stored 259.354  sum of its rows 259.35"},
       "1 differing total in 1 of 4 budget items",
       "1 total of 1 budget item mended: 2026/1/0101/201 JAN 259.354->259.35"},
  };
  for (const auto& c : cases) {
    for (const auto& s : c.damage) db->sql(s);
    std::string found, mended;
    // The repair prints the same lines as the check, each with "mended" added, so both texts are
    // built from one list.
    for (const auto& l : c.lines) {
      found += l + "\n";
      mended += l + "  mended\n";
    }
    Outcome o = admin({"check"});
    if (c.lines.empty()) {
      EXPECT_EQ(o.status, 0) << c.what;
      EXPECT_EQ(o.out, kClean) << c.what;
      continue;
    }
    // Differences give status 1 as long as they are only reported; the repair below ends with 0.
    EXPECT_EQ(o.status, 1) << c.what;
    EXPECT_EQ(o.out, found + c.summary + "; brv-admin check --repair mends them\n") << c.what;

    // Taken after the plain check, so the difference counts only what the repair records.
    const auto before = audits();
    Outcome r = admin({"check", "--repair"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    // The closing line shares its start with the audit detail: the part before the first colon,
    // such as "1 total of 1 budget item mended".
    EXPECT_EQ(r.out, mended + c.detail.substr(0, c.detail.find(':')) + ": now the sums of their rows\n") << c.what;
    // ASSERT, so that the newest record read next is known to be the repair's.
    ASSERT_EQ(audits(), before + 1) << c.what << ": one record of the repair";
    auto record = db->sql("SELECT CDOPERADOR, NMMETODO, DSDETALHE FROM AUDITORIA ORDER BY NRAUDITORIA DESC").rows[0];
    EXPECT_EQ(record[0].toString() + " " + record[1].toString(), "admin:test check repair") << c.what;
    EXPECT_EQ(record[2].toString(), c.detail) << c.what;

    // Also the starting point of the next case, whose expected counts hold only if nothing is left
    // over from this one.
    Outcome again = admin({"check"});
    EXPECT_EQ(again.status, 0) << c.what << ": " << again.out;
    EXPECT_EQ(again.out, kClean) << c.what;
  }
  // The mended totals are what the server serves and the export writes: the
  // export's totals lines pass the import's own check of them.
  const std::string file = db->dir() + "/after.csv";
  Outcome e = admin({"export", "budget", "--year", "2026", "--version", "1", "--output", file});
  ASSERT_EQ(e.status, 0) << e.err;
  Outcome back = admin({"import", "rows", file});
  EXPECT_EQ(back.status, 0) << back.err;
  // Only the start is compared: nothing may be inserted or updated, while the number of unchanged
  // rows is left open, since the cases above added and deleted rows.
  EXPECT_EQ(back.out.rfind("0 inserted, 0 updated, ", 0), 0u) << back.out;
}

// New rows of a file that leaves their numbers out are numbered after the
// highest of their item, and the import keeps every item's totals the sums
// of its rows.
TEST_P(AdminCheckTest, NewRowsWithoutNumbersAreNumberedAfterTheirItemsAndTheTotalsHold) {
  // The header leaves out NRPRODITEMORCAOP, so the import has to choose the numbers itself.
  std::string rows = "NRANOORCAOP;CDVERSORCAOP;CDFILIAL;CDDESPPREV;CDPRODUTO";
  for (const char* m : server::schema::kMonths) rows += std::string(";VRORCAMENTO") + m;
  // The leading line break ends the header. P102 and P201 are new to their items; P100 is already
  // there, and its December goes from 0 to 1, which makes it the one updated row.
  rows +=
      "\n2026;1;0102;201;P102;5;0;0;0;0;0;0;0;0;0;0;0.5\n"
      "2026;1;0103;202;P201;0;0;0;0;0;0;0;0;0;0;0;7.25\n"
      "2026;1;0102;201;P100;1234.5;99.25;1234.5;150;150;0;10.1;0;2500;10.1;0;1\n";
  const std::string file = db->dir() + "/numbered.csv";
  writeFile(file, rows);
  Outcome o = admin({"import", "rows", file});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2 inserted, 1 updated, 0 unchanged\n");
  std::string numbers;
  // Sorted by number within each item, so the text shows the numbering itself. P201 gets 3, after
  // P202 with 2: a new row follows the highest number and not the order of the products, and
  // existing rows keep theirs.
  for (const auto& r : db->sql("SELECT CDFILIAL, CDDESPPREV, CDPRODUTO, NRPRODITEMORCAOP FROM PRODITEMORCAOP WHERE "
                               "CDFILIAL IN ('0102', '0103') ORDER BY CDFILIAL, CDDESPPREV, NRPRODITEMORCAOP")
                           .rows)
    numbers +=
        r[0].toString() + "/" + r[1].toString() + " " + r[2].toString() + " " + std::to_string(r[3].toInt()) + "|";
  EXPECT_EQ(numbers,
            "0102/201 P100 1|0102/201 P101 2|0102/201 P102 3|0103/202 P200 1|0103/202 P202 2|0103/202 P201 3|");
  // Runs brv-admin check over all items, so a total left behind in any month would show here.
  EXPECT_EQ(totalsFaults(db->url()), "");
  // Branch 0102 has a single item, so the first row is the right one. The tolerance allows for
  // floating-point sums; the message gives the arithmetic: old total, less the old P100 value,
  // plus its new one, plus P102.
  EXPECT_NEAR(db->sql("SELECT VRTOTALDEZ FROM ITEMORCAMENTO WHERE CDFILIAL = '0102'").rows[0][0].toFloat(), 100.75,
              1e-9)
      << "99.25 - 0 + 1 + 0.5";
}

// Both engines must give the same texts and numbers, since the expected values above are not split
// by engine.
INSTANTIATE_TEST_SUITE_P(Engines, AdminCheckTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return servertest::backendName(info.param); });

}  // namespace
}  // namespace admintest
