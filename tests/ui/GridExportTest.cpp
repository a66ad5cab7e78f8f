// The grid's spreadsheet export: texts a spreadsheet would take for a
// formula are written with the leading apostrophe, numbers as the grid
// shows them, and every cell reads back to the text the grid shows.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/SpreadsheetText.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridTools.h"
#include "UiFixture.h"

using namespace platform::ui;
using platform::data::ClientDataSet;
using platform::data::FieldType;
using platform::data::GuardSpreadsheetText;
using platform::data::Packet;
using platform::data::UnguardSpreadsheetText;
using platform::data::Variant;

namespace {

class ExportForm : public Form {
 public:
  ExportForm() : Form("frmExport") {
    cds = CreateDataSet("cdsProdDesp");
    cds->AddStringField("CDPRODUTO", 10);
    cds->AddStringField("NMPRODUTO", 50);
    cds->AddIntegerField("NRPRODITEMORCAOP");
    cds->AddFloatField("VRORCAMENTOJAN")->SetDisplayFormat("#,##0.00");
    dbg = Create<DataGrid>(this, "dbgPadrao");
    dbg->SetDataSource(CreateDataSource("dtsPadrao", cds));
    dbg->AddColumn({"CDPRODUTO", {"Código", taCenter}, 100, true, taDefault, true});
    dbg->AddColumn({"NMPRODUTO", {"Nome", taCenter}, 200, true, taDefault, true});
    dbg->AddColumn({"NRPRODITEMORCAOP", {"Seq", taCenter}, 40, true, taDefault, true});
    dbg->AddColumn({"VRORCAMENTOJAN", {"JAN", taCenter}, 45, false, taLeftJustify, true});

    totals = CreateDataSet("cdsTotal");
    totals->AddFloatField("VRTOTALJAN")->SetDisplayFormat("#,##0.00");
    dbgTotal = Create<DataGrid>(this, "dbgTotal");
    dbgTotal->SetDataSource(CreateDataSource("dtsTotal", totals));
    dbgTotal->AddColumn({"VRTOTALJAN", {"JAN", taCenter}, 45, true, taDefault, true});
  }

  ClientDataSet* cds;
  ClientDataSet* totals;
  DataGrid* dbg;
  DataGrid* dbgTotal;
};

// The cells of a file written by the export (';' between cells, CR LF at
// the end of a line, quotes as the export writes them), as they stand in it.
std::vector<std::vector<std::string>> ReadCells(const std::string& text) {
  std::vector<std::vector<std::string>> lines(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == ';') {
      lines.back().push_back(std::move(cell));
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      lines.back().push_back(std::move(cell));
      cell.clear();
      lines.emplace_back();
    } else {
      cell += c;
    }
  }
  lines.pop_back();  // after the last line end
  return lines;
}

class GridExport : public uitest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    dir = std::filesystem::temp_directory_path() / ("brv-grid-export-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    f = app().CreateForm<ExportForm>();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    UiFixture::TearDown();
  }
  std::string Export() {
    GridTools tools(*f->dbg);
    tools.SetTotalsGrid(f->dbgTotal);
    const std::string path = (dir / "planilha.csv").string();
    tools.ExportTo(path);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir;
  ExportForm* f = nullptr;
};

TEST_F(GridExport, FormulaTextsGetTheMarkNumbersStayAndEveryCellReadsBackAsShown) {
  struct Case {
    std::string name;     // the product's name as the grid shows it
    std::string written;  // its cell in the file
    std::int64_t sequence;
    double january;
    std::string numbers;  // the Seq and JAN cells in the file
  };
  const std::vector<Case> cases = {
      {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"", 1, 1234.5, "1;1.234,50"},
      {"=1+1", "'=1+1", 2, 0, "2;0,00"},
      {"+cmd|'/c calc'!A0", "'+cmd|'/c calc'!A0", 3, -5, "3;-5,00"},
      {"-2+3", "'-2+3", -5, -1234.5, "-5;-1.234,50"},
      {"@SUM(A1)", "'@SUM(A1)", 5, 10.1, "5;10,10"},
      {"\tcalc", "'\tcalc", 6, 1, "6;1,00"},
      {"\rcalc", "\"'\rcalc\"", 7, 1, "7;1,00"},
      {"Papel A4", "Papel A4", 8, 1, "8;1,00"},
      {"'citado", "''citado", 9, 1, "9;1,00"},
      {"'", "''", 10, 1, "10;1,00"},
      {"-5", "'-5", 11, 1, "11;1,00"},
      {"150", "150", 12, 1, "12;1,00"},
  };
  Packet p;
  p.fields = {{"CDPRODUTO", FieldType::String, 10},
              {"NMPRODUTO", FieldType::String, 50},
              {"NRPRODITEMORCAOP", FieldType::Integer, 0},
              {"VRORCAMENTOJAN", FieldType::Float, 0}};
  for (std::size_t i = 0; i < cases.size(); ++i)
    p.rows.push_back({Variant(i == 1 ? std::string("=A1") : "P" + std::to_string(i)), Variant(cases[i].name),
                      Variant(cases[i].sequence), Variant(cases[i].january)});
  f->cds->SetData(Variant(p));
  Packet t;
  t.fields = {{"VRTOTALJAN", FieldType::Float, 0}};
  t.rows.push_back({Variant(-1234.5)});
  f->totals->SetData(Variant(t));

  const std::string csv = Export();
  ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  std::string expected =
      "\xEF\xBB\xBF"
      "Código;Nome;Seq;JAN\r\n";
  for (std::size_t i = 0; i < cases.size(); ++i)
    expected += (i == 1 ? std::string("'=A1") : "P" + std::to_string(i)) + ";" + cases[i].written + ";" +
                cases[i].numbers + "\r\n";
  expected += "Total;;;-1.234,50\r\n";
  EXPECT_EQ(csv, expected);

  // Read back: the texts without their mark, the numbers as they are, give
  // exactly what the grid shows.
  const auto lines = ReadCells(csv.substr(3));
  ASSERT_EQ(lines.size(), cases.size() + 2) << csv;
  const std::vector<std::string> fields = {"CDPRODUTO", "NMPRODUTO", "NRPRODITEMORCAOP", "VRORCAMENTOJAN"};
  for (std::size_t r = 0; r < cases.size(); ++r) {
    ASSERT_EQ(lines[r + 1].size(), fields.size()) << r;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const std::string shown = f->dbg->CellText(static_cast<int>(r), fields[c]);
      const std::string read = c < 2 ? UnguardSpreadsheetText(lines[r + 1][c]) : lines[r + 1][c];
      EXPECT_EQ(read, shown) << cases[r].written << " column " << fields[c];
    }
  }
  EXPECT_EQ(f->dbg->CellText(2, "VRORCAMENTOJAN"), "-5,00") << "a negative number is shown, and written, as is";
}

// The mark is taken off only where the writer put it: every text goes and
// comes back the same, and a text that never went through the writer is
// left as it is.
TEST(SpreadsheetText, TheMarkGoesOnAndComesOffExactly) {
  const std::vector<std::string> texts = {"",   "'",    "''",   "'=",   "=",    "+1",  "-",   "@x",
                                          "\t", "\r\n", "'abc", "''=x", "abc'", " =x", "1.5", "Ação"};
  for (const auto& t : texts) EXPECT_EQ(UnguardSpreadsheetText(GuardSpreadsheetText(t)), t) << t;
  struct Read {
    std::string cell, text;
  };
  const std::vector<Read> hand = {{"'abc", "'abc"}, {"'", "'"},   {"'=1", "=1"},
                                  {"''x", "'x"},    {"'1", "'1"}, {"x'=", "x'="}};
  for (const auto& h : hand) EXPECT_EQ(UnguardSpreadsheetText(h.cell), h.text) << h.cell;
}

}  // namespace
