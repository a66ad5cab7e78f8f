// brv-admin's actuals on both engines: imported once, imported again
// without a change, exported back byte for byte, faulty files refused whole,
// every import and export audited.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/admin/AdminSupport.h"

namespace admintest {
namespace {

using servertest::Backend;
using servertest::TestDatabase;

// The first four columns are the key of a row, the other twelve its months. The line break is
// included, so rows can be appended directly.
const std::string kHeader =
    "NRANOORCAOP;CDFILIAL;CDDESPPREV;CDPRODUTO;VRREALJAN;VRREALFEV;VRREALMAR;VRREALABR;VRREALMAI;VRREALJUN;"
    "VRREALJUL;VRREALAGO;VRREALSET;VRREALOUT;VRREALNOV;VRREALDEZ\n";

// Each test gets a new database holding only the reference data that actuals point to: branches,
// expense types, products and which product is offered under which expense type. No budget
// versions or items are loaded, so the tests also show that actuals import without them.
class ActualsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so db is not used while still null.
    if (!servertest::backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    ASSERT_EQ(admin({"init"}).status, 0);
    // The order matters: product-expenses ties products to expense types, so it comes after both.
    for (const std::string k : {"branches", "expenses", "products", "product-expenses"}) {
      Outcome o = admin({"import", k, dataFile(k + ".csv")});
      ASSERT_EQ(o.status, 0) << k << ": " << o.err;
    }
  }
  Outcome admin(std::vector<std::string> args) { return runAdmin(db->url(), std::move(args)); }
  // The table name is pasted into the statement, so pass only fixed names.
  std::int64_t count(const std::string& table) { return db->sql("SELECT COUNT(*) FROM " + table).rows[0][0].toInt(); }
  // The audit records of `method`, as "operator detail" lines.
  std::string audits(const std::string& method) {
    // Ordered by record number, so a test can compare the whole history as one text; it is empty
    // when the method left no record.
    std::string out;
    for (const auto& r :
         db->sql("SELECT CDOPERADOR, DSDETALHE FROM AUDITORIA WHERE NMMETODO = ? ORDER BY NRAUDITORIA", {method}).rows)
      out += r[0].toString() + " " + r[1].toString() + "\n";
    return out;
  }

  std::unique_ptr<TestDatabase> db;
};

// The steps build on each other: the five rows of the first import are what the later imports
// compare with and what the exports write.
TEST_P(ActualsTest, ImportedOnceThenUnchangedAndExportedBackByteForByte) {
  const std::string file = dataFile("actuals.csv");
  Outcome first = admin({"import", "actuals", file});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "5 inserted, 0 updated, 0 unchanged\n");
  EXPECT_EQ(db->sql("SELECT VRREALMAR, VRREALDEZ FROM REALIZADO WHERE NRANOORCAOP = '2025' AND CDFILIAL = '0101' "
                    "AND CDDESPPREV = '201' AND CDPRODUTO = 'P100'")
                .rows.at(0)[0]
                .toFloat(),
            1200.75);
  Outcome again = admin({"import", "actuals", file});
  EXPECT_EQ(again.out, "0 inserted, 0 updated, 5 unchanged\n") << again.err;
  // Still a single line after two imports: the one that changed nothing left no record.
  EXPECT_EQ(audits("import actuals"), "admin:test " + file + ": 5 inserted, 0 updated, 0 unchanged\n");

  Outcome all = admin({"export", "actuals"});
  ASSERT_EQ(all.status, 0) << all.err;
  // Without --output the rows go to the standard output and the count to the error output, so the
  // text can be compared with the file as it stands.
  EXPECT_EQ(all.out, readFile(file));
  EXPECT_EQ(all.err, "5 rows exported\n");
  // One year, in pt-BR numbers, to a file: imports back unchanged too.
  const std::string part = db->dir() + "/part.csv";
  ASSERT_EQ(admin({"export", "actuals", "--year", "2025", "--numbers", "pt-BR", "--output", part}).status, 0);
  const std::string text = readFile(part);
  // The same March value that was read as 1200.75 above, now with a decimal comma.
  EXPECT_NE(text.find(";1200,75;"), std::string::npos) << text;
  EXPECT_EQ(text.find("2026;"), std::string::npos) << text;
  // The file has to be read with the number format it was written in. Four of the five rows belong
  // to 2025, hence 4 unchanged.
  Outcome back = admin({"import", "actuals", part, "--numbers", "pt-BR"});
  EXPECT_EQ(back.out, "0 inserted, 0 updated, 4 unchanged\n") << back.err;
  // Exports are recorded even though they change no data; the detail names the output path only
  // when there is one.
  EXPECT_EQ(audits("export actuals"),
            "admin:test every year: 5 rows\nadmin:test year 2025: 4 rows to " + part + "\n");

  // A changed value is updated, the rest kept.
  writeFile(part, kHeader + "2025;0102;201;P101;1;2;3;4;5;6;7;8;9;10;11;12,5\n");
  Outcome changed = admin({"import", "actuals", part, "--numbers", "pt-BR"});
  EXPECT_EQ(changed.out, "0 inserted, 1 updated, 0 unchanged\n") << changed.err;
  // The file held one row, yet five remain: an import merges by key and does not delete rows that
  // the file leaves out.
  EXPECT_EQ(count("REALIZADO"), 5);
  EXPECT_EQ(db->sql("SELECT VRREALDEZ FROM REALIZADO WHERE CDFILIAL = '0102'").rows.at(0)[0].toFloat(), 12.5);
}

TEST_P(ActualsTest, AFaultyFileNamesLineAndColumnAndWritesNothing) {
  // A valid row put before the faulty one in all cases but the first. If an import wrote rows as
  // it read them, this one would stay behind and the counts below would differ.
  const std::string good = "2025;0101;201;P100;1;2;3;4;5;6;7;8;9;10;11;12\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {"NRANOORCAOP;CDFILIAL;CDDESPPREV;CDPRODUTO;VRREALJAN\n2025;0101;201;P100;1\n",
       "f.csv:1: column VRREALFEV: missing from the header"},
      {kHeader + good + "25;0101;201;P101;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column NRANOORCAOP: \"25\" is no year"},
      {kHeader + good + "2025;0199;201;P101;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column CDFILIAL: branch 0199 does not exist"},
      {kHeader + good + "2025;0101;299;P101;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column CDDESPPREV: expense type 299 does not exist"},
      {kHeader + good + "2025;0101;201;P999;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column CDPRODUTO: product P999 does not exist"},
      {kHeader + good + "2025;0101;201;P200;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column CDPRODUTO: product P200 is not offered under expense type 201"},
      {kHeader + good + "2025;0101;201;P101;1;12,5;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column VRREALFEV: \"12,5\" is no number"},
      {kHeader + good + "2025;0101;201;P101;1;2;3;4;5;6;7;8;9;10;11;1000000000\n",
       "f.csv:3: column VRREALDEZ: \"1000000000\" is outside 0 to 999999999"},
      {kHeader + good + "2025;0101;201;P101;1.234;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column VRREALJAN: \"1.234\" has three decimals"},
      {kHeader + good + good,
       "f.csv:3: the same key as line 2: NRANOORCAOP 2025, CDFILIAL 0101, CDDESPPREV 201, CDPRODUTO P100"},
  };
  const std::string file = db->dir() + "/f.csv";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Both tables are counted, because a refused import must leave neither rows nor an audit
    // record.
    const auto before = std::make_tuple(count("REALIZADO"), count("AUDITORIA"));
    writeFile(file, c.text);
    Outcome o = admin({"import", "actuals", file});
    EXPECT_EQ(o.status, 1);
    // Cutting the five characters of f.csv leaves the folder with its slash; the message begins
    // with f.csv again, so the full path is expected.
    EXPECT_NE(o.err.find(file.substr(0, file.size() - 5) + c.message), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing imported"), std::string::npos);
    EXPECT_EQ(before, std::make_tuple(count("REALIZADO"), count("AUDITORIA")));
  }
}

// A wrong command line ends with status 2, apart from the 1 of a faulty file. A two-digit year, an
// option that the budget export takes but this one does not, and an unknown number format are each
// refused before anything is written or recorded.
TEST_P(ActualsTest, ExportCommandLinesAreChecked) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "actuals", "--year", "25"},
                                               std::vector<std::string>{"export", "actuals", "--version", "1"},
                                               std::vector<std::string>{"export", "actuals", "--numbers", "us"}}) {
    Outcome o = admin(args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(audits("export actuals"), "");
}

// Runs every test once per engine. The generated names become part of the test names, so they must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, ActualsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return servertest::backendName(info.param); });

}  // namespace
}  // namespace admintest
