// brv-admin on both engines: the test set imported, imported again and
// exported back; faulty files; operators and their logins; the audit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "server/SqliteDatabase.h"
#include "tests/admin/AdminSupport.h"

namespace admintest {
namespace {

using servertest::Backend;
using servertest::Client;
using servertest::json;
using servertest::TestDatabase;

// Every test runs once per engine, GetParam() naming the engine. Each run gets a database of its
// own with the schema already set up by "init", so a test may count rows and audit records without
// seeing those of another test.
class AdminTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Without its engine the test is skipped before `db` is made. A skip or a failed assertion here
  // keeps the test body from running, so the bodies use `db` without checking it for null.
  void SetUp() override {
    if (!servertest::backendAvailable(GetParam())) GTEST_SKIP() << "BRV_TEST_PG_URL is not set";
    db = std::make_unique<TestDatabase>(GetParam());
    ASSERT_EQ(admin({"init"}).status, 0);
  }
  // `secrets` are the answers to the password prompts, in the order they are asked; without them a
  // command that needs a password has to be given a file.
  Outcome admin(std::vector<std::string> args, std::vector<std::string> secrets = {}) {
    return runAdmin(db->url(), std::move(args), std::move(secrets));
  }
  // `kinds` is the number of leading entries of setKinds() to import. Later kinds refer to rows of
  // earlier ones, so the order counts, and a short prefix leaves room for a test to bring its own
  // files. A failed assertion here ends only this helper, not the calling test.
  void importSet(std::size_t kinds = 7) {
    for (std::size_t i = 0; i < kinds; ++i) {
      const auto& k = setKinds()[i];
      Outcome o = admin({"import", k, dataFile(k + ".csv")});
      ASSERT_EQ(o.status, 0) << k << ": " << o.err;
    }
  }
  // The table name goes into the statement as it is, so pass a literal name. COUNT(*) gives one
  // row even for an empty table, which is why rows[0][0] needs no check.
  std::int64_t count(const std::string& table) { return db->sql("SELECT COUNT(*) FROM " + table).rows[0][0].toInt(); }
  // An operator with a password from a file and rights on `branches`.
  void addOperator(const std::string& code, const std::string& password, std::vector<std::string> branches) {
    // One file per code, so that two operators of one test do not share a password file.
    const std::string file = db->dir() + "/pw-" + code;
    // The line ends in a newline as an editor would leave it; the logins in the tests send the
    // password without it.
    writeFile(file, password + "\n");
    ASSERT_EQ(admin({"operator", "add", code, "--name", "Operadora " + code, "--password-file", file}).status, 0);
    // The branches become the command line itself: {"0101", "0103"} for 0500 turns into grant 0500
    // 0101 0103. The vector is taken by value, so the caller's list stays as it was.
    branches.insert(branches.begin(), {"grant", code});
    ASSERT_EQ(admin(branches).status, 0);
  }

  // Made in SetUp and released with the fixture; null in a skipped test.
  std::unique_ptr<TestDatabase> db;
};

// Goes through the whole cycle on one database: a first import that writes, a second that must
// find nothing to do, then two exports, one compared with the source file and one imported again.
TEST_P(AdminTest, TheSetImportsOnceThenChangesNothingAndExportsBackAsItWasRead) {
  importSet();
  // Ten product lines in all; the total lines of the file are not stored as rows of this table.
  EXPECT_EQ(count("PRODITEMORCAOP"), 10);
  // The stored totals are the sums of the imported rows.
  auto t = db->sql("SELECT VRTOTALJAN, VRTOTALMAI FROM ITEMORCAMENTO WHERE CDFILIAL = '0101' AND CDDESPPREV = '201'");
  // Compared within 1e-9 because a sum of decimal fractions is not exact in binary. P100 gives 150
  // of the 259.35, the other two products of the item the remaining 109.35.
  EXPECT_NEAR(t.rows[0][0].toFloat(), 259.35, 1e-9);
  EXPECT_NEAR(t.rows[0][1].toFloat(), 3734.5, 1e-9);
  // Counted after the first import, which writes records of its own; only the repeated imports
  // below must add none.
  const auto audits = count("AUDITORIA");
  for (const auto& k : setKinds()) {
    Outcome o = admin({"import", k, dataFile(k + ".csv")});
    EXPECT_EQ(o.status, 0) << o.err;
    // rfind with position 0 matches only at the start of the text. The unchanged count differs
    // from kind to kind, so it is left out of the comparison.
    EXPECT_EQ(o.out.rfind("0 inserted, 0 updated, ", 0), 0u) << k << ": " << o.out;
  }
  EXPECT_EQ(count("AUDITORIA"), audits) << "an import that changes nothing leaves no record";
  EXPECT_EQ(totalsFaults(db->url()), "");

  Outcome e = admin({"export", "budget", "--year", "2026", "--version", "1"});
  ASSERT_EQ(e.status, 0) << e.err;
  // The comparison is byte for byte, so row order, number format and the total lines of the export
  // must all match the source file.
  EXPECT_EQ(e.out, readFile(dataFile("rows.csv")));
  // One branch and expense, in pt-BR numbers, imports back unchanged too.
  const std::string part = db->dir() + "/part.csv";
  // The file is written with decimal commas, so the import below has to be given the same
  // --numbers pt-BR to read it.
  ASSERT_EQ(admin({"export", "budget", "--year", "2026", "--version", "1", "--expense", "201", "--branch", "0101",
                   "--numbers", "pt-BR", "--output", part})
                .status,
            0);
  // 1234.5 comes out as 1234,5: a decimal comma, but no dot between the thousands.
  EXPECT_NE(readFile(part).find(";1234,5;"), std::string::npos);
  Outcome back = admin({"import", "rows", part, "--numbers", "pt-BR"});
  // Three product lines are counted for this item; its total line is read but does not enter the
  // counts.
  EXPECT_EQ(back.out, "0 inserted, 0 updated, 3 unchanged\n") << back.err;
  EXPECT_EQ(totalsFaults(db->url()), "");
}

// Codes and names that a spreadsheet would run as formulas: the export
// writes them with the leading apostrophe (one more before a text that
// begins with one), the import takes it off, and so the export imports back
// byte for byte. Numbers are written as they are.
TEST_P(AdminTest, FormulaTextsAreExportedWithTheMarkAndImportBackUnchanged) {
  // Only the first two kinds, then versions and items by name: the product table stays empty, so
  // that after the import below it holds the products of the cases and no others.
  importSet(2);
  for (const char* k : {"versions", "items"})
    ASSERT_EQ(admin({"import", k, dataFile(std::string(k) + ".csv")}).status, 0);
  // `stored` is the text as the database keeps it, `written` the field as it stands in the CSV
  // file, quotes included.
  struct Case {
    std::string stored, written;
  };
  // A field that holds the separator is quoted as well, with the mark inside the quotes: =A;B is
  // written "'=A;B". As a code, -5 is a text and gets the mark although it looks like a number,
  // while P100 and 150 begin with nothing that needs one.
  const std::vector<Case> cases = {
      {"=1+1", "'=1+1"},     {"+cmd|A0", "'+cmd|A0"}, {"-2+3", "'-2+3"}, {"@SUM(A1)", "'@SUM(A1)"},
      {"=A;B", "\"'=A;B\""}, {"'citado", "''citado"}, {"'", "''"},       {"-5", "'-5"},
      {"P100", "P100"},      {"150", "150"},
  };
  std::string products = "CDPRODUTO;CDARVPROD;NMPRODUTO\n", offered = "CDDESPPREV;CDPRODUTO\n";
  // Keeps the header with its newline, so the built file has the same columns in the same order as
  // the test set.
  std::string rows = readFile(dataFile("rows.csv")).substr(0, readFile(dataFile("rows.csv")).find('\n') + 1);
  int total = 0;
  // Case i gets line number and January value i + 1 and the tree code 9.01.00i. The first one
  // gives product '=1+1 with tree code 9.01.000 and the row 2026;1;0101;201;'=1+1;1;1;0 and so on.
  // Ten cases are the limit: an eleventh would give 9.01.0010, which no longer fits the tree-code
  // mask 9.99.999.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    products += cases[i].written + ";9.01.00" + std::to_string(i) + ";" + cases[i].written + "\n";
    offered += "201;" + cases[i].written + "\n";
    rows += "2026;1;0101;201;" + cases[i].written + ";" + n + ";" + n + ";0;0;0;0;0;0;0;0;0;0;0\n";
    total += static_cast<int>(i + 1);
  }
  // The item's total line has an empty product and line number. Its January is 1 + 2 + ... + 10 =
  // 55; any other sum would make the import refuse the file.
  rows += "2026;1;0101;201;;;" + std::to_string(total) + ";0;0;0;0;0;0;0;0;0;0;0\n";
  const std::string productsFile = db->dir() + "/formula-products.csv", rowsFile = db->dir() + "/formula-rows.csv";
  const std::string offeredFile = db->dir() + "/formula-offered.csv";
  writeFile(productsFile, products);
  writeFile(offeredFile, offered);
  writeFile(rowsFile, rows);
  // The order is needed: an offer names a product, and a row is refused when its product does not
  // exist or is not offered under its expense type.
  ASSERT_EQ(admin({"import", "products", productsFile}).status, 0);
  ASSERT_EQ(admin({"import", "product-expenses", offeredFile}).status, 0);
  Outcome in = admin({"import", "rows", rowsFile});
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(totalsFaults(db->url()), "");

  // Stored without the mark.
  auto stored = db->sql("SELECT p.CDPRODUTO, p.NMPRODUTO FROM PRODUTO p ORDER BY p.CDARVPROD");
  // The tree codes rise with the case index, so sorting by them puts row i beside case i. The size
  // is asserted first because the loop indexes the rows by case.
  ASSERT_EQ(stored.rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Code and name are read from separate columns of the file, so each must lose its mark.
    EXPECT_EQ(stored.rows[i][0].toString(), cases[i].stored) << cases[i].written;
    EXPECT_EQ(stored.rows[i][1].toString(), cases[i].stored) << cases[i].written;
  }
  // Written with it, exactly as the file was, and read back to the same rows.
  Outcome out = admin({"export", "budget", "--year", "2026", "--version", "1", "--branch", "0101"});
  ASSERT_EQ(out.status, 0) << out.err;
  // Compared with the text built above, so a mark left out, doubled or put outside the quotes
  // shows up here.
  EXPECT_EQ(out.out, rows);
  const std::string exported = db->dir() + "/exported.csv";
  writeFile(exported, out.out);
  // If the import took '=1+1 for a new code instead of =1+1, the product or line counts would
  // grow; the summary text alone does not cover the product table.
  const auto before = std::make_tuple(count("PRODITEMORCAOP"), count("PRODUTO"));
  Outcome back = admin({"import", "rows", exported});
  EXPECT_EQ(back.out, "0 inserted, 0 updated, " + std::to_string(cases.size()) + " unchanged\n") << back.err;
  EXPECT_EQ(before, std::make_tuple(count("PRODITEMORCAOP"), count("PRODUTO")));

  // The other sheets brv-admin writes: operators and the audit.
  const std::string pw = db->dir() + "/pw";
  writeFile(pw, "bastante-longa\n");
  ASSERT_EQ(admin({"operator", "add", "=1+1", "--name", "@SUM(A1)", "--password-file", pw}).status, 0);
  // The newline in front ties the match to the start of a line, so the code is seen to be the
  // first field with its mark.
  EXPECT_NE(admin({"operator", "list", "--csv"}).out.find("\n'=1+1;'@SUM(A1);enabled;0\n"), std::string::npos);
  const std::string audit = admin({"audit", "--csv"}).out;
  // An operator command has no budget item, so five key fields and 24 value fields stay empty
  // between the method and the detail. The detail is the operator code, with its mark.
  EXPECT_NE(audit.find(";operator add;;;;;;" + std::string(24, ';') + "'=1+1\n"), std::string::npos) << audit;
}

// Changes one value in a copy of the test set and checks that the update reaches the row, the
// stored item total and the audit, and nothing more.
TEST_P(AdminTest, AChangedValueIsUpdatedWithItsItemTotalAndOneAuditRecord) {
  importSet();
  std::string text = readFile(dataFile("rows.csv"));
  // P100 of 0101/201: January 150 -> 200, and its item's total with it.
  const std::string from = "2026;1;0101;201;P100;1;150;", to = "2026;1;0101;201;P100;1;200;";
  // The total line has to follow, since an import whose total differs from the sum of its lines is
  // refused: 259.35 + (200 - 150) = 309.35.
  const std::string totalFrom = "2026;1;0101;201;;;259.35;", totalTo = "2026;1;0101;201;;;309.35;";
  // If the test set no longer holds this text, find gives npos and replace throws out_of_range, so
  // the test cannot go on with an unchanged file by mistake.
  text.replace(text.find(from), from.size(), to);
  text.replace(text.find(totalFrom), totalFrom.size(), totalTo);
  const std::string file = db->dir() + "/changed.csv";
  writeFile(file, text);
  const auto audits = count("AUDITORIA");
  Outcome o = admin({"import", "rows", file});
  // The ten rows are all accounted for, the one changed line and nine others. The changed total
  // line is not an update of its own.
  EXPECT_EQ(o.out, "0 inserted, 1 updated, 9 unchanged\n") << o.err;
  EXPECT_NEAR(db->sql("SELECT VRTOTALJAN FROM ITEMORCAMENTO WHERE CDFILIAL = '0101' AND CDDESPPREV = '201'")
                  .rows[0][0]
                  .toFloat(),
              309.35, 1e-9);
  // The import writes one record with the counts of the whole file, whose text is looked for
  // below.
  EXPECT_EQ(count("AUDITORIA"), audits + 1);
  EXPECT_EQ(totalsFaults(db->url()), "");
  EXPECT_NE(admin({"audit"}).out.find("import rows  " + file + ": 0 inserted, 1 updated, 9 unchanged"),
            std::string::npos);
}

// An import is all or nothing. Each case checks the exit status, the message with its place in the
// file, and that neither data nor an audit record was written.
TEST_P(AdminTest, AFaultyFileNamesLineAndColumnAndWritesNothing) {
  // The first six kinds supply the branches, products, offers and budget items that the faulty
  // rows are checked against.
  importSet(6);
  const std::string rowsHeader =
      "NRANOORCAOP;CDVERSORCAOP;CDFILIAL;CDDESPPREV;CDPRODUTO;VRORCAMENTOJAN;VRORCAMENTOFEV;VRORCAMENTOMAR;"
      "VRORCAMENTOABR;VRORCAMENTOMAI;VRORCAMENTOJUN;VRORCAMENTOJUL;VRORCAMENTOAGO;VRORCAMENTOSET;VRORCAMENTOOUT;"
      "VRORCAMENTONOV;VRORCAMENTODEZ\n";
  const std::string good = "2026;1;0101;201;P100;1;2;3;4;5;6;7;8;9;10;11;12\n";
  // `message` is only a part of the expected error, without the folder in front of the file name.
  struct Case {
    std::string kind, text, message;
  };
  const std::vector<Case> cases = {
      {"rows", "NRANOORCAOP;CDVERSORCAOP;CDFILAL\n2026;1;0101\n", "f.csv:1: column CDFILAL: unknown column for rows"},
      {"branches", "CDFILIAL\n0104\n", "f.csv:1: column NMFILIAL: missing from the header"},
      {"rows", rowsHeader + good + "2026;1;0101;201;P101;1;12,5;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column VRORCAMENTOFEV: \"12,5\" is no number"},
      {"rows", rowsHeader + good + "2026;1;0101;201;P999;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column CDPRODUTO: product P999 does not exist"},
      {"rows", rowsHeader + "2026;1;0104;201;P100;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:2: column CDDESPPREV: budget item 2026/1/0104/201 does not exist"},
      {"rows", rowsHeader + good + "2026;1;0101;201;P101;1;2;3;4;5;6;7;8;9;10;11;1000000000\n",
       "f.csv:3: column VRORCAMENTODEZ: \"1000000000\" is outside 0 to 999999999"},
      {"branches", "CDFILIAL;NMFILIAL\n0104;Nova\n01050;Longa\n",
       "f.csv:3: column CDFILIAL: \"01050\" is not 4 characters long"},
      {"products", "CDPRODUTO;CDARVPROD;NMPRODUTO\nP300;3.01.001;Novo\nP301;3.1.1;Outro\n",
       "f.csv:3: column CDARVPROD: \"3.1.1\" does not fit the tree-code mask 9.99.999"},
      {"products", "CDPRODUTO;CDARVPROD;NMPRODUTO\nP300;1.01.001;Novo\n",
       "f.csv:2: column CDARVPROD: already used by another row"},
      {"rows", rowsHeader + good + good,
       "f.csv:3: the same key as line 2: NRANOORCAOP 2026, CDVERSORCAOP 1, CDFILIAL 0101, CDDESPPREV 201, "
       "CDPRODUTO P100"},
      {"branches",
       "CDFILIAL;NMFILIAL\n0104;Nova\n0105;Inv\xff"
       "lida\n",
       "f.csv:3: not UTF-8: save the file as UTF-8"},
      {"branches", "CDFILIAL;NMFILIAL\n0104;Escrit\xf3rio\n", "f.csv:2: not UTF-8: save the file as UTF-8"},
      {"branches", "", "f.csv:0: empty file: its first line names the columns"},
      {"branches", "\n;;\n", "f.csv:0: empty file"},
      {"branches", "CDFILIAL\tNMFILIAL\n0104\tNova\n",
       "f.csv:1: the header has one column: is the separator ';'? (it holds tabs"},
      {"branches", "CDFILIAL,NMFILIAL\n0104,Nova,Centro\n",
       "f.csv:2: 3 fields where the header has 2 (',' separates the fields here"},
      // Plain numbers by default: what looks written the pt-BR way is refused.
      {"rows", rowsHeader + good + "2026;1;0101;201;P101;1.234;2.500;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column VRORCAMENTOJAN: \"1.234\" has three decimals: if it is written the pt-BR way (1.234,5), "
       "give --numbers pt-BR; --numbers plain takes it as written"},
      {"rows", rowsHeader + good + "2026;1;0101;201;P101;1;2.500;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column VRORCAMENTOFEV: \"2.500\" has three decimals"},
      {"rows", rowsHeader + good + "2026;1;0101;201;P101;1.234.567;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column VRORCAMENTOJAN: \"1.234.567\" is no number (it has dots between thousands): if it is "
       "written the pt-BR way (1.234,5), give --numbers pt-BR"},
      // A product the expense type does not offer (P200 is offered under 202).
      {"rows", rowsHeader + good + "2026;1;0101;201;P200;1;2;3;4;5;6;7;8;9;10;11;12\n",
       "f.csv:3: column CDPRODUTO: product P200 is not offered under expense type 201"},
      {"branches", "CDFILIAL;NMFILIAL\n0104;\"Aberta\n", "f.csv:2: unterminated quote"},
      {"versions", "CDANOVERORCA;CDVERSAOORCA;NRMESINIVERORC;DATAINI;DATAFIN\n2027;1;13;2027-02-30;\n",
       "f.csv:2: column NRMESINIVERORC: \"13\" is no month"},
      {"rows",
       "NRANOORCAOP;CDVERSORCAOP;CDFILIAL;CDDESPPREV;CDPRODUTO;NRPRODITEMORCAOP;VRORCAMENTOJAN;VRORCAMENTOFEV;"
       "VRORCAMENTOMAR;VRORCAMENTOABR;VRORCAMENTOMAI;VRORCAMENTOJUN;VRORCAMENTOJUL;VRORCAMENTOAGO;VRORCAMENTOSET;"
       "VRORCAMENTOOUT;VRORCAMENTONOV;VRORCAMENTODEZ\n2026;1;0101;201;P100;1;1;2;3;4;5;6;7;8;9;10;11;12\n"
       "2026;1;0101;201;;;1;2;3;4;5;6;7;8;9;10;11;13\n",
       "f.csv:3: column VRORCAMENTODEZ: the item's total 13 is not the sum 12 of its lines"},
  };
  const std::string file = db->dir() + "/f.csv";
  for (const auto& c : cases) {
    // Taken anew for each case and including the audit table, since a refused import leaves no
    // record.
    const auto before = std::make_tuple(count("FILIAL"), count("PRODUTO"), count("VERSAOORCA"),
                                        count("PRODITEMORCAOP"), count("AUDITORIA"));
    writeFile(file, c.text);
    // Messages name the file as it was given: ".../f.csv:LINE: ...".
    Outcome o = admin({"import", c.kind, file});
    EXPECT_EQ(o.status, 1) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << "expected: " << c.message << "\ngot: " << o.err;
    EXPECT_NE(o.err.find("nothing imported"), std::string::npos);
    EXPECT_EQ(before, std::make_tuple(count("FILIAL"), count("PRODUTO"), count("VERSAOORCA"), count("PRODITEMORCAOP"),
                                      count("AUDITORIA")))
        << c.message;
  }

  // What is not a mistake: a spreadsheet's trailing separators and lines of
  // nothing but separators, and three decimals when --numbers plain says so.
  writeFile(file, "CDFILIAL;NMFILIAL;;\n0104;Nova;;\n;;;\n0105;Outra;\n;;\n");
  Outcome trailing = admin({"import", "branches", file});
  // Only 0104 and 0105 count. The row of 0105 has three fields under a header of four, and passes
  // because the fields beyond the two named columns are empty.
  EXPECT_EQ(trailing.out, "2 inserted, 0 updated, 0 unchanged\n") << trailing.err;
  writeFile(file, rowsHeader + "2026;1;0101;201;P100;1.234;2;3;4;5;6;7;8;9;10;11;12\n");
  // The same 1.234 that was refused above is accepted once the number format is given explicitly.
  Outcome plain = admin({"import", "rows", file, "--numbers", "plain"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NEAR(db->sql("SELECT VRORCAMENTOJAN FROM PRODITEMORCAOP WHERE CDFILIAL = '0101' AND CDPRODUTO = 'P100'")
                  .rows[0][0]
                  .toFloat(),
              1.234, 1e-9);
  // The file had no total line, yet the stored item total agrees with the new row: the import
  // works it out from the lines.
  EXPECT_EQ(totalsFaults(db->url()), "");
}

// Follows one operator through login, disabling, enabling, a new password and a revoked branch,
// with the server and brv-admin working on the same database.
TEST_P(AdminTest, AnOperatorLogsInWithItsBranchesUntilDisabled) {
  importSet();
  addOperator("0500", "senha-da-maria", {"0101", "0103"});
  // The server side opens the test's own database through the factory, so what brv-admin changes
  // is what the sessions see.
  servertest::Harness h(db->factory());
  auto c = h.client(false);
  ASSERT_TRUE(c->login("senha-da-maria", "0500").contains("result"));
  // The pick list holds the operator's branches only.
  EXPECT_EQ(servertest::render(c->value("getPesqFilial", {"T", "T"})[2], {"CDFILIAL"}), "0101|0103");
  EXPECT_EQ(servertest::rows(
                c->value("GetProdDesp", servertest::prodDespArgs("2026", "1", "0101", "201", "GET"))[2][0])
                .size(),
            3u);

  // Done while `c` is still logged in, so the next call shows what happens to a session that was
  // opened before.
  ASSERT_EQ(admin({"operator", "disable", "0500"}).status, 0);
  json r = c->request("getPesqFilial", {"T", "T"});
  // Two different codes: -32002 for a call on the session that was open, -32001 for a new login
  // that is refused.
  EXPECT_EQ(r["error"]["code"], -32002) << r.dump();
  EXPECT_TRUE(c->closeRequested()) << "the open connection ends at its next call";
  EXPECT_EQ(h.client(false)->login("senha-da-maria", "0500")["error"]["code"], -32001);
  // Disabling keeps the rights: the two branches are still there when the operator is enabled
  // again.
  EXPECT_NE(admin({"operator", "list"}).out.find("0500  Operadora 0500  disabled  2 branches"), std::string::npos);

  // Needed before the password check: a disabled operator is refused with -32001 too, so the
  // refusal of the old password would prove nothing.
  ASSERT_EQ(admin({"operator", "enable", "0500"}).status, 0);
  // A new password typed twice on the terminal; the old one stops working.
  ASSERT_EQ(admin({"operator", "passwd", "0500"}, {"outra-senha-1", "outra-senha-1"}).status, 0);
  EXPECT_EQ(h.client(false)->login("senha-da-maria", "0500")["error"]["code"], -32001);
  EXPECT_TRUE(h.client(false)->login("outra-senha-1", "0500").contains("result"));
  ASSERT_EQ(admin({"revoke", "0500", "0103"}).status, 0);
  // The whole output is compared, so a right on 0103 that survived the revoke would show.
  EXPECT_EQ(admin({"rights", "0500"}).out, "0101  Loja Centro\n");
}

// The exit status is 0 for success and for help, 1 when a well-formed command is refused, 2 when
// the command line itself is wrong.
TEST_P(AdminTest, WrongCommandLinesAndRefusalsHaveTheirExitStatus) {
  importSet(1);
  const std::string pw = db->dir() + "/pw";
  writeFile(pw, "bastante-longa\n");
  // Five characters, under the minimum of eight.
  writeFile(db->dir() + "/short", "curta\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> secrets;
    int status;
    std::string message;
  };
  // The cases run in this order on one database and build on each other. The failed attempts to
  // add 0600 must leave no operator behind, or the later add would not succeed; that add then
  // makes the next one fail with "exists already" and gives the grant cases an operator to work
  // on.
  const std::vector<Case> cases = {
      {{}, {}, 2, "usage: brv-admin"},
      {{"bogus"}, {}, 2, "unknown command bogus"},
      {{"operator", "--help"}, {}, 0, "operator add CODE --name NAME"},
      {{"operator", "add", "0600", "--password-file", pw}, {}, 2, "--name NAME is needed"},
      {{"operator", "add", "0600", "--name", "Ana"}, {}, 2, "give --password-file FILE"},
      {{"operator", "add", "0600", "--name", "Ana"}, {"uma-senha-boa", "outra-senha"}, 1, "the two passwords differ"},
      {{"operator", "add", "0600", "--name", "Ana", "--password-file", db->dir() + "/short"},
       {},
       1,
       "at least 8 characters"},
      {{"operator", "add", "0600", "--name", "Ana", "--password-file", pw}, {}, 0, "operator 0600 added"},
      {{"operator", "add", "0600", "--name", "Ana", "--password-file", pw}, {}, 1, "exists already"},
      {{"operator", "disable", "0999"}, {}, 1, "no operator 0999"},
      {{"grant", "0600", "0999"}, {}, 1, "no branch 0999"},
      {{"grant", "0600"}, {}, 2, "expected an operator code and branches"},
      {{"import", "nokind", pw}, {}, 2, "unknown kind nokind"},
      {{"import", "rows", db->dir() + "/missing.csv"}, {}, 1, "cannot be read"},
      {{"export", "budget", "--year", "2026"}, {}, 2, "--year YYYY and --version N are needed"},
      {{"audit", "--prune-before", "2026-02-30"}, {}, 2, "no such date"},
      {{"audit", "--colour"}, {}, 2, "unknown option --colour"},
      {{"check", "--help"}, {}, 0, "usage: brv-admin check [--repair]"},
      {{"check", "now"}, {}, 2, "expected no positional argument"},
      {{"check", "--fix"}, {}, 2, "unknown option --fix"},
  };
  for (const auto& c : cases) {
    Outcome o = admin(c.args, c.secrets);
    // The command line put together again, to tell in a failure message which case it was.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(o.status, c.status) << shown << o.err;
    // Both streams are searched together, so a case need not say whether its text is a result, a
    // help text or an error.
    EXPECT_NE((o.out + o.err).find(c.message), std::string::npos) << shown << "\n" << o.out << o.err;
  }
  // The password never shows in the output or the audit.
  EXPECT_EQ(admin({"audit", "--csv"}).out.find("bastante-longa"), std::string::npos);
}

// Two changes made through the server, a save and a REDEFINE, are looked up in the audit as text
// and as CSV; then pruning is tried on the real clock.
TEST_P(AdminTest, SavesAreAuditedWithTheirMonthsAndPruningRemovesRecords) {
  importSet();
  addOperator("0500", "senha-da-maria", {"0101"});
  servertest::Harness h(db->factory());
  auto c = h.client(false);
  ASSERT_TRUE(c->login("senha-da-maria", "0500").contains("result"));
  json loaded = c->value("GetProdDesp", servertest::prodDespArgs("2026", "1", "0101", "201", "GET"))[2][0];
  // The change below is made to row 0 and looked up in the audit as P100, so the first row has to
  // be that product.
  ASSERT_EQ(servertest::cell(loaded, 0, "CDPRODUTO"), "P100");
  json delta = servertest::updateDelta(loaded, 0, {{"VRORCAMENTOJAN", 777.0}});
  // The first element of the reply is the return code, 0 for success.
  ASSERT_EQ(c->value("SetProdDesp", {" ", delta, "N"})[0], 0);
  // REDEFINE keeps each row's values in the audit before it zeroes them.
  ASSERT_EQ(c->value("GetProdDesp", servertest::prodDespArgs("2026", "1", "0101", "201", "REDEFINE"))[0], 0);

  Outcome text = admin({"audit", "--product", "P100", "--operator", "0500"});
  // A month is shown as old->new under its short name, here January from the imported 150 to the
  // saved 777.
  EXPECT_NE(text.out.find("0500  SetProdDesp  item 2026/1/0101/201  product P100  JAN 150->777\n"), std::string::npos)
      << text.out;
  // REDEFINE ran after the save, so its old January value is 777 and not 150; the dash stands
  // where the new value would be.
  EXPECT_NE(text.out.find("0500  GetProdDesp  item 2026/1/0101/201  product P100  JAN 777->-"), std::string::npos)
      << text.out;
  Outcome csvOut = admin({"audit", "--branch", "0101", "--csv", "--from", "2000-01-01"});
  // The CSV form starts with a line of column names. The text form has none, which is why an empty
  // result below is an empty string.
  EXPECT_EQ(csvOut.out.rfind("DTAUDITORIA;CDOPERADOR;NMMETODO;", 0), 0u);
  // The values follow the product, beginning with the old January value 150.
  EXPECT_NE(csvOut.out.find(";0500;SetProdDesp;2026;1;0101;201;P100;150;"), std::string::npos) << csvOut.out;
  EXPECT_EQ(admin({"audit", "--to", "2000-01-01"}).out, "");

  // On the system clock too: an old date prunes (and is recorded), a later
  // one is refused and removes nothing, today's records included.
  const auto all = count("AUDITORIA");
  EXPECT_EQ(admin({"audit", "--prune-before", "2000-01-01"}).out, "0 audit records removed\n");
  // A prune that removes nothing is recorded all the same, hence one more.
  EXPECT_EQ(count("AUDITORIA"), all + 1);
  Outcome later = admin({"audit", "--prune-before", "2999-01-01"});
  EXPECT_EQ(later.status, 1);
  EXPECT_NE(later.err.find("refused"), std::string::npos) << later.err;
  // Still one more and not two: the refused prune neither removed nor recorded anything.
  EXPECT_EQ(count("AUDITORIA"), all + 1);
}

// A prune removes only the records older than its date, and only a date at
// least the kept days before today; a later one is refused and removes
// nothing. The prune leaves its own record, written with the removal.
TEST_P(AdminTest, APruneKeepsTheRecentDaysAndLeavesItsOwnRecord) {
  using namespace std::chrono;
  // Read once and used for every date of the test, so that a run across midnight does not move the
  // limits between two checks.
  const sys_days today = floor<days>(system_clock::now());
  // Gives the date `back` days before today as YYYY-MM-DD, zero-padded, so that comparing two of
  // them as text also orders them by time.
  auto day = [&](int back) {
    const year_month_day d{today - days(back)};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return std::string(buf);
  };
  // Gives the audit records from the real clock beside the dated ones inserted below; no prune may
  // take them.
  importSet(1);  // records of today
  // Older records, as the server wrote them (days back, time of day).
  const std::vector<std::pair<int, std::string>> old = {{400, "10:00:00.000"}, {366, "23:59:59.999"},
                                                        {365, "00:00:00.000"}, {365, "23:59:59.999"},
                                                        {364, "08:30:00.000"}, {1, "12:00:00.000"},
                                                        {0, "00:00:01.000"}};
  // The times sit on both sides of the 365-day limit: 366 days back at 23:59:59.999 is the last
  // moment that may go, 365 days back at 00:00:00.000 the first that must stay.
  for (const auto& [back, time] : old)
    db->sql("INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMMETODO) VALUES (?, ?, ?)",
            {day(back) + "T" + time + "Z", "0500", "SetProdDesp"});
  // Hands runAdmin a clock fixed to `today`, so the command measures the kept days from the same
  // day as the expectations do.
  auto prune = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"audit", "--prune-before"});
    return runAdmin(db->url(), args, {}, [&] { return today; });
  };
  // Ordered by record number, that is, in the order of writing and not of time: a record written
  // last is last here, whatever its date.
  auto stamps = [&] {
    std::vector<std::string> s;
    for (const auto& r : db->sql("SELECT DTAUDITORIA FROM AUDITORIA ORDER BY NRAUDITORIA").rows)
      s.push_back(r[0].toString());
    return s;
  };

  struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The first five are well-formed but too late a date, status 1. With 365 kept days, day 364 is
  // one day too late; with 30 kept days, day 29 is. The last three give a date old enough in
  // itself, so their status 2 comes from the value of --keep-days alone.
  const std::vector<Refusal> refusals = {
      {{"2100-01-01"}, 1, "the date can be " + day(365) + " at the latest; nothing removed"},
      {{day(0)}, 1, "keeps the last 365 days"},
      {{day(364)}, 1, "the date can be " + day(365) + " at the latest"},
      {{day(29), "--keep-days", "30"}, 1, "the date can be " + day(30) + " at the latest"},
      {{day(0), "--keep-days", "1"}, 1, "the date can be " + day(1) + " at the latest"},
      {{day(400), "--keep-days", "0"}, 2, "--keep-days N takes whole days from 1"},
      {{day(400), "--keep-days", "-3"}, 2, "--keep-days N takes whole days from 1"},
      {{day(400), "--keep-days", "many"}, 2, "--keep-days N takes whole days from 1"},
  };
  const auto before = stamps();
  for (const auto& r : refusals) {
    Outcome o = prune(r.args);
    EXPECT_EQ(o.status, r.status) << r.args[0] << " " << o.err;
    EXPECT_NE(o.err.find(r.message), std::string::npos) << r.args[0] << "\n" << o.err;
    // Comparing the stamps and not their number also catches one record removed while another was
    // added.
    EXPECT_EQ(stamps(), before) << r.args[0] << ": nothing removed, nothing recorded";
  }
  EXPECT_EQ(admin({"audit", "--keep-days", "30"}).status, 2) << "--keep-days only with --prune-before";

  // The oldest date allowed by default: the two records before it go.
  Outcome first = prune({day(365)});
  ASSERT_EQ(first.status, 0) << first.err;
  // The records of 400 and 366 days back.
  EXPECT_EQ(first.out, "2 audit records removed\n");
  std::vector<std::string> kept(before.begin(), before.end());
  // Works out the survivors independently by comparing text. A stamp of the limit day begins with
  // the date and is longer, so it sorts after the bare date and is kept, even at 00:00:00.000.
  kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const std::string& s) { return s < day(365); }),
             kept.end());
  ASSERT_EQ(kept.size(), before.size() - 2);
  auto now = stamps();
  ASSERT_EQ(now.size(), kept.size() + 1) << "the prune's own record";
  // Without its last entry, the prune's own record, the table must equal the expected survivors in
  // content and order.
  EXPECT_EQ(std::vector<std::string>(now.begin(), now.end() - 1), kept);
  EXPECT_GE(now.back(), day(0)) << "recorded now: " << now.back();
  // Descending by record number, so the first row is the record just written.
  auto record = db->sql("SELECT CDOPERADOR, NMMETODO, DSDETALHE FROM AUDITORIA ORDER BY NRAUDITORIA DESC").rows[0];
  // The administrator's name under which runAdmin calls the command.
  EXPECT_EQ(record[0].toString(), "admin:test");
  EXPECT_EQ(record[1].toString(), "audit prune");
  EXPECT_EQ(record[2].toString(), "records before " + day(365) + ": 2 removed (365 days kept)");

  // The fewest kept days: yesterday's and today's records stay.
  Outcome second = prune({day(1), "--keep-days", "1"});
  ASSERT_EQ(second.status, 0) << second.err;
  // Both records of 365 days back and the one of 364. The one of yesterday at 12:00 lies after the
  // limit of yesterday at midnight and stays.
  EXPECT_EQ(second.out, "3 audit records removed\n");
  for (const auto& s : stamps()) EXPECT_GE(s, day(1)) << "only the older records go";
  // Three fewer and one more, the second prune's own record.
  EXPECT_EQ(count("AUDITORIA"), static_cast<std::int64_t>(now.size()) - 3 + 1);
  EXPECT_NE(admin({"audit", "--operator", "admin:test"})
                .out.find("audit prune  records before " + day(1) + ": 3 removed (1 days kept)"),
            std::string::npos);
}

// The program itself names the administrator in its records: the user who
// called sudo, else the login user, with the account it ran as when that
// differs; and it takes a password on standard input (--password-file -).
TEST_P(AdminTest, TheProgramRecordsTheAdministratorAndReadsAPasswordFromStandardInput) {
  // `log` takes standard output and error of the last run; `input` is the file that serves as its
  // standard input.
  const std::string log = db->dir() + "/brv-admin.log", input = db->dir() + "/stdin";
  // Runs brv-admin with `sudoUser` as SUDO_USER ("" for none), `stdinText` on its input.
  auto run = [&](std::vector<std::string> args, const std::string& sudoUser, const std::string& stdinText) {
    // The program path goes first: it is argv[0] and also the path that is started.
    args.insert(args.begin(), {BRV_ADMIN_PATH, "--db", db->url()});
    // The pointers lead into the strings of `args`, so `args` must not change from here until the
    // program is started. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A copy of this process's environment without SUDO_USER, since a test run that was itself
    // started through sudo would otherwise put its own user into the records.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("SUDO_USER=", 0) != 0) env.emplace_back(*e);
    if (!sudoUser.empty()) env.push_back("SUDO_USER=" + sudoUser);
    // Built only when `env` is complete, because adding to a vector may move its strings and leave
    // earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // With an empty text the program meets the end of its input at once instead of waiting at a
    // terminal.
    writeFile(input, stdinText);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the log is opened as standard output: the actions run in the order they are
    // added, and standard error has to become a copy of the new output.
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    int status = -1;
    // If the program cannot be started, `status` stays -1, which does not count as a normal exit,
    // and the caller gets -1, as it does when the program dies by a signal.
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&files);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string account = pw->pw_name;
  // Null when the process has no login terminal, as in many automated runs; the account's name
  // then takes its place below.
  const char* login = ::getlogin();
  const std::string person = login && *login ? login : account;

  ASSERT_EQ(run({"audit", "--prune-before", "2000-01-01"}, "", ""), 0) << readFile(log);
  EXPECT_EQ(readFile(log), "0 audit records removed\n");
  // The password ends in a newline here and is used without it in the login at the end.
  ASSERT_EQ(run({"operator", "add", "0600", "--name", "Ana", "--password-file", "-"}, "maria",
                "senha-pela-entrada\n"),
            0)
      << readFile(log);
  EXPECT_EQ(run({"operator", "add", "0601", "--name", "Rui", "--password-file", "-"}, "maria", ""), 1);
  EXPECT_NE(readFile(log).find("no password on standard input"), std::string::npos) << readFile(log);

  auto r = db->sql("SELECT CDOPERADOR, NMMETODO, DSDETALHE FROM AUDITORIA ORDER BY NRAUDITORIA").rows;
  // Just the prune and the successful add: neither "init" nor the add that found no password left
  // a record.
  ASSERT_EQ(r.size(), 2u);
  // When the login user and the account are the same, the part in brackets is left out.
  EXPECT_EQ(r[0][0].toString(), "admin:" + person + (person == account ? "" : " (as " + account + ")"));
  EXPECT_EQ(r[0][2].toString(), "records before 2000-01-01: 0 removed (365 days kept)");
  // With SUDO_USER maria and the program running as root this reads admin:maria (as root).
  EXPECT_EQ(r[1][0].toString(), "admin:maria" + (account == "maria" ? std::string() : " (as " + account + ")"));
  EXPECT_EQ(r[1][1].toString(), "operator add");
  servertest::Harness h(db->factory());
  EXPECT_TRUE(h.client(false)->login("senha-pela-entrada", "0600").contains("result"));
}

// On SQLite the copy must be a complete database that brv-admin can open by itself; on PostgreSQL
// the command refuses and names the tool to use.
TEST_P(AdminTest, BackupCopiesASqliteDatabaseReadableByItsOwnerOnly) {
  importSet();
  const std::string copy = db->dir() + "/copy.sqlite";
  Outcome o = admin({"backup", copy});
  if (GetParam() == Backend::Postgres) {
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("pg_dump"), std::string::npos);
    return;
  }
  ASSERT_EQ(o.status, 0) << o.err;
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The mask drops the file type from st_mode and leaves the permission bits; 0600 is read and
  // write for the owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the password hashes";
  // Opened through a URL of its own, so the export reads the copy and not the database it came
  // from.
  Outcome e = runAdmin("sqlite:" + copy, {"export", "budget", "--year", "2026", "--version", "1"});
  EXPECT_EQ(e.out, readFile(dataFile("rows.csv")));

  // A folder it cannot write in is named with the reason.
  struct Case {
    std::string target, message;
  };
  // The second target uses the finished copy, a plain file, as if it were a folder.
  std::vector<Case> cases = {
      {db->dir() + "/missing/copy.sqlite",
       "cannot write the backup in " + db->dir() + "/missing: the folder does not exist"},
      {copy + "/copy.sqlite", "cannot write the backup in " + copy + ": not a folder"},
  };
  // Root may write in a folder whatever its permission bits say, so this refusal can only be
  // brought about as another user.
  if (::geteuid() != 0) {
    const std::string locked = db->dir() + "/locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    // The folder has mode 0500, readable but not writable. The expected text stops in the middle
    // of the bracket, since what follows depends on the machine.
    cases.push_back(
        {locked + "/copy.sqlite", "cannot write the backup in " + locked + ": Permission denied (the folder is "});
  }
  for (const auto& c : cases) {
    Outcome refused = admin({"backup", c.target});
    EXPECT_EQ(refused.status, 1) << c.target;
    EXPECT_NE(refused.err.find(c.message), std::string::npos)
        << "expected: " << c.message << "\ngot: " << refused.err;
  }
}

// A backup taken while the server runs, a save after it, the server killed
// with that save still in its write-ahead log, then the backup restored:
// the database is the backup's, not the backup with the old log read back
// into it. The restore is refused while the server runs, and so is a
// backup that is not a sound database of this system.
TEST_P(AdminTest, ARestoreAfterACrashBringsBackTheBackupWithoutTheOldLog) {
  if (GetParam() != Backend::Sqlite) GTEST_SKIP() << "restore replaces SQLite files; PostgreSQL has pg_restore";
  importSet();
  addOperator("0500", "senha-da-maria", {"0101"});
  // The office's database: a file of its own, which this process keeps closed.
  const std::string file = db->dir() + "/office.sqlite", url = "sqlite:" + file;
  // The backup command makes the starting database, so it already holds the test set and operator
  // 0500, and the copy taken from it later has the login as well.
  ASSERT_EQ(admin({"backup", file}).status, 0);
  const std::string folder = db->dir() + "/backups", copy = folder + "/office-1.sqlite";
  std::filesystem::create_directory(folder);
  // January of the item's first row, P100, as the server gives it: 150 after the import, 777 after
  // the save. The two values tell the backup's state from the later one.
  auto january = [](servertest::LineClient& c) {
    json v = c.value("GetProdDesp", servertest::prodDespArgs("2026", "1", "0101", "201", "GET"));
    return servertest::cell(v[2][0], 0, "VRORCAMENTOJAN");
  };
  auto login = [](servertest::LineClient& c) {
    return c
        .call("login", {{"server", "brv10000.rdmCalcOrcaOper"}, {"operator", "0500"}, {"password", "senha-da-maria"}})
        .contains("result");
  };
  {
    // Port 0 lets the system pick a free port, which server.port() then gives; parallel runs do
    // not get in each other's way.
    servertest::ServerProcess server(db->dir(), {"--db", url, "--listen", "127.0.0.1:0", "--quiet"});
    ASSERT_GT(server.port(), 0) << server.log();
    servertest::LineClient c(server.port());
    ASSERT_TRUE(login(c)) << c.lastReply().dump();
    // Taken while the server has the database open, and before the save, so the copy holds January
    // 150.
    Outcome b = runAdmin(url, {"backup", copy});
    ASSERT_EQ(b.status, 0) << b.err;
    // A save after the backup, with its audit record.
    json loaded = c.value("GetProdDesp", servertest::prodDespArgs("2026", "1", "0101", "201", "GET"))[2][0];
    ASSERT_EQ(c.value("SetProdDesp", {" ", servertest::updateDelta(loaded, 0, {{"VRORCAMENTOJAN", 777.0}}), "N"})[0],
              0);
    ASSERT_EQ(january(c), 777.0);

    Outcome busy = runAdmin(url, {"restore", copy});
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("the database " + file + " is open in process "), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("stop it first"), std::string::npos) << busy.err;
    // Asked over the same connection as before, which shows that the refused restore did not
    // disturb the running server either.
    EXPECT_EQ(january(c), 777.0) << "nothing restored under the running server";

    // SIGKILL cannot be handled, so the server has no chance to close the database. An orderly
    // close would write the log into the database file and remove it, and there would be nothing
    // left to test.
    server.kill(SIGKILL);
    // The process must be gone before its files are looked at and before a restore can be
    // accepted.
    server.wait();
  }
  ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u) << "the crash left the log with the save";

  // Backups that are refused, the database left as it is.
  const std::string bad = folder + "/bad.sqlite";
  // `make` writes the faulty backup just before its case runs, since the cases share one path and
  // each replaces the file of the one before.
  struct Bad {
    std::string name, message;
    std::function<void()> make;
  };
  // From no file at all to a damaged one, each fault is one the earlier cases do not reach: not
  // SQLite, SQLite without this system's tables, the right tables with too high a version, and a
  // real backup with broken content.
  const std::vector<Bad> bads = {
      {"missing", "cannot read the backup " + folder + "/none.sqlite: No such file", [] {}},
      {"text", "is no usable SQLite database: file is not a database",
       [&] { writeFile(bad, "CDFILIAL;NMFILIAL\n"); }},
      {"foreign", "holds no budget database (it has no SCHEMAVERSAO table)",
       [&] {
         // The text file of the case before has to go first, or SQLite would open that instead of
         // creating a new database.
         std::remove(bad.c_str());
         server::SqliteDatabase other(bad);
         other.executeScript("CREATE TABLE CLIENTES (ID INTEGER)");
       }},
      {"newer", "has schema version 99, newer than this brv-admin's",
       [&] {
         std::filesystem::copy_file(copy, bad, std::filesystem::copy_options::overwrite_existing);
         // The object lives only inside the lambda, so the changed file is closed again before the
         // restore reads it.
         server::SqliteDatabase newer(bad);
         newer.execute("UPDATE SCHEMAVERSAO SET NRVERSAO = 99");
       }},
      {"torn", "nothing restored",
       [&] {
         std::filesystem::copy_file(copy, bad, std::filesystem::copy_options::overwrite_existing);
         std::string bytes = readFile(bad);
         // Overwrites bytes 8192 to 16383, or as many of them as the file has. The beginning with
         // the SQLite header stays whole, so the damage is found by checking the content and not
         // by failing to recognise the file.
         for (std::size_t i = 4096 * 2; i < 4096 * 4 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
         writeFile(bad, bytes);
       }},
  };
  // Merely opening the database and closing it again could fold the log into it, so equal bytes
  // show that a refused restore did not even do that.
  const auto walBefore = readFile(file + "-wal");
  for (const auto& b : bads) {
    b.make();
    Outcome o = runAdmin(url, {"restore", b.name == "missing" ? folder + "/none.sqlite" : bad});
    EXPECT_EQ(o.status, 1) << b.name << ": " << o.out;
    EXPECT_NE(o.err.find(b.message), std::string::npos) << b.name << ": " << o.err;
    EXPECT_EQ(readFile(file + "-wal"), walBefore) << b.name << ": the database and its log untouched";
    // No half-made file may stay beside the database after a refusal.
    EXPECT_FALSE(std::filesystem::exists(file + ".restoring")) << b.name;
  }

  Outcome r = runAdmin(url, {"restore", copy});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("restored " + file + " from " + copy + " (schema version "), std::string::npos) << r.out;
  // Both side files belong to the replaced database; SQLite would take a log left there as
  // belonging to the restored one.
  EXPECT_NE(r.out.find("removed the old log " + file + "-wal " + file + "-shm"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(file + "-shm"));
  // The backup's budget and records, and the restore's own.
  EXPECT_EQ(runAdmin(url, {"export", "budget", "--year", "2026", "--version", "1"}).out,
            readFile(dataFile("rows.csv")));
  EXPECT_EQ(totalsFaults(url), "");
  const std::string audit = runAdmin(url, {"audit"}).out;
  // The save's record was written after the backup, so it must be gone together with the value it
  // describes.
  EXPECT_EQ(audit.find("SetProdDesp"), std::string::npos) << "the save after the backup is gone:\n" << audit;
  // The restore is recorded in the restored database, after the replacement; a record in the old
  // one would have been lost with it.
  EXPECT_NE(audit.find("admin:test  restore  from " + copy + " (written "), std::string::npos) << audit;

  // The server opens it and serves the backup's value.
  servertest::ServerProcess again(db->dir(), {"--db", url, "--listen", "127.0.0.1:0", "--quiet"});
  ASSERT_GT(again.port(), 0) << again.log();
  servertest::LineClient c(again.port());
  ASSERT_TRUE(login(c));
  // The backup's January and not the 777 that stood in the old log.
  EXPECT_EQ(january(c), 150.0);
}

// Runs each test above on both engines, with the engine's name as suffix of the test name so that
// one engine can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Engines, AdminTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return servertest::backendName(info.param); });

}  // namespace
}  // namespace admintest
