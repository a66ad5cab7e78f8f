// The planner's tools on the product grid, through the driver on the real
// screen: blocks copied and pasted and saved row by row, refused blocks,
// a refused save in the middle, spread, fill, adjust, undo, find, sort and
// the spreadsheet export.

#include <fstream>
#include <iterator>

#include "SessionFixture.h"

namespace acceptance {
namespace {

// Drives the grid's tools by keys, popup items and dialogs, then compares what the grid shows with
// the SetProdDesp calls the server received, since a tool has to change both alike. Edits go out
// row by row, each delta naming the months that changed with old and new value. Refused blocks,
// searches, sorts and copies must leave the call list empty. State, events and replies are read by
// the command's place in the list, counted from 1, so a new command shifts the ids after it. Rows
// count from 0 throughout.
class GridToolsTest : public SessionFixture {
 protected:
  static json Clipboard(const std::string& text) { return Cmd("clipboard", {{"text", text}}); }
  static json Menu(const std::string& item) { return Cmd("popup", {{"control", "dbgPadrao"}, {"item", item}}); }
  // Selects the rectangle between two corner cells, both included: rows 0 to 1 and JAN to FEV make
  // four cells.
  static json Bloco(int row, const std::string& field, int toRow, const std::string& toField) {
    return Cmd("cells",
               {{"grid", "dbgPadrao"}, {"row", row}, {"field", field}, {"toRow", toRow}, {"toField", toField}});
  }
  // With an empty value Celula moves the cursor and leaves the cell alone; the tests that expect
  // no save rely on this.
  static json Ir(int row, const std::string& field) { return Celula(row, field, ""); }
  static json ColarBloco() { return Tecla("dbgPadrao", "Ctrl+V"); }
  // Gives the twelve months of a row as the grid words them, from JAN at index 0. They are taken
  // by position, columns 9 to 20 of the display, so a field added before them in the dataset needs
  // new bounds here.
  static std::vector<std::string> Mostrado(const drivertest::HostRun& run, int stateId, int row) {
    const json& d = Form(run, stateId)["datasets"]["cdsProdDesp"]["display"][row];
    std::vector<std::string> months;
    for (int i = 9; i < 21; ++i) months.push_back(d[i]);
    return months;
  }
};

constexpr const char* kJan = "VRORCAMENTOJAN";
constexpr const char* kFev = "VRORCAMENTOFEV";
constexpr const char* kMar = "VRORCAMENTOMAR";
constexpr const char* kNov = "VRORCAMENTONOV";

TEST_F(GridToolsTest, ABlockFromASpreadsheetIsPastedAndSavedRowByRow) {
  // Tabs part the columns and line ends the rows; the line end after the last row adds no further
  // row. The quotes around "7,5" are dropped, and in 1.234,5 the dot groups thousands, giving
  // 1234.5.
  const auto run =
      Sessao({Abrir(), Clipboard("10\t20\t30\r\n1.234,5\t\t\"7,5\"\r\n"), Ir(0, kJan), ColarBloco(),  // 2..4
              Estado(), Bloco(0, kJan, 1, kFev), Tecla("dbgPadrao", "Ctrl+C"),                        // 5..7
              Cmd("clipboard"), Estado(), Fechar()});                                                 // 8, 9
  EXPECT_EQ(run.Reply(4)["completed"], true) << run.Dump();
  auto r0 = Mostrado(run, 5, 0), r1 = Mostrado(run, 5, 1);
  EXPECT_EQ(std::vector<std::string>(r0.begin(), r0.begin() + 4),
            (std::vector<std::string>{"10,00", "20,00", "30,00", "0,00"}));
  // The empty middle cell is pasted, not skipped: FEV goes from 0 to null and shows as an empty
  // text.
  EXPECT_EQ(std::vector<std::string>(r1.begin(), r1.begin() + 3), (std::vector<std::string>{"1.234,50", "", "7,50"}));
  // One call for each pasted row, with its three months together in one delta.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->10,VRORCAMENTOFEV 0->20,"
            "VRORCAMENTOMAR 0->30)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000002,VRORCAMENTOJAN 0->1234.5,VRORCAMENTOFEV 0->null,"
            "VRORCAMENTOMAR 0->7.5)],\"N\")");
  // A block copied back as the grid shows it.
  EXPECT_EQ(run.Reply(8)["text"], "10,00\t20,00\r\n1.234,50\t\r\n");
  // The selection is still there after the copy.
  const json& sel = Form(run, 9)["grids"]["dbgPadrao"]["selection"];
  EXPECT_EQ(sel, (json{{"row", 0}, {"field", kJan}, {"toRow", 1}, {"toField", kFev}}));
}

TEST_F(GridToolsTest, ABlockThatDoesNotFitOrHoldsABadValueChangesNothing) {
  // One paste to refuse: the clipboard text, the cell it starts from and the full message
  // expected.
  struct Caso {
    const char* bloco;
    int row;
    const char* field;
    const char* mensagem;
  };
  // The message names the cell at fault, not the start of the block: in the second case the paste
  // starts at row 1, and its second line is row 2, product 1.01.003. There 12.50 fails because a
  // dot is no decimal mark. The last two overrun the grid: from row 1 there are two rows for three
  // lines, and from NOV two months for three columns.
  const Caso casos[] = {
      {"1\t2\nx\t3\n", 0, kJan, "Código 1.01.002, JAN: 'x' não é um valor numérico válido"},
      {"1\n12.50\n", 1, kFev, "Código 1.01.003, FEV: '12.50' não é um valor numérico válido"},
      {"5\t-1\n", 0, kNov, "Código 1.01.001, DEZ: O valor -1 não está no intervalo de 0 a 999999999."},
      {"1\n2\n3\n", 1, kJan,
       "Colar: o bloco de 3 linhas a partir de Código 1.01.002 passa da última linha da grade."},
      {"1\t2\t3\n", 0, kNov,
       "Colar: o bloco de 3 colunas a partir de NOV passa da última coluna que pode ser alterada (DEZ)."},
  };
  // The cases share one session, which works because a refused paste leaves nothing behind for the
  // next.
  std::vector<json> comandos{Abrir()};
  std::vector<int> ids;
  for (const Caso& c : casos) {
    comandos.push_back(Clipboard(c.bloco));
    comandos.push_back(Ir(c.row, c.field));
    comandos.push_back(ColarBloco());
    // The opening is command 1, so the size of the list after the push is the id of the paste: 4,
    // 7, 10, 13 and 16.
    ids.push_back(static_cast<int>(comandos.size()));
  }
  comandos.push_back(Estado());
  const int estado = static_cast<int>(comandos.size());
  comandos.push_back(Fechar());
  const auto run = Sessao(comandos);
  for (std::size_t i = 0; i < std::size(casos); ++i)
    EXPECT_EQ(Eventos(run, ids[i]), std::string("message(error,\"") + casos[i].mensagem + "\")") << casos[i].bloco;
  // In the first case the line before the bad one, "1\t2", was good. Zeros in row 0 show that the
  // whole block is checked before a cell is written.
  for (int r = 0; r < 3; ++r)
    for (const std::string& v : Mostrado(run, estado, r)) EXPECT_EQ(v, "0,00") << "row " << r;
  EXPECT_EQ(Chamadas("SetProdDesp"), "");
}

TEST_F(GridToolsTest, ASaveRefusedInTheMiddleStopsThePasteAndSaysHowManyRowsWereSaved) {
  int n = 0;
  // The first row's save is accepted and the second refused; the check on n at the end shows that
  // no third call was made.
  Responder("SetProdDesp", [&n](const std::vector<Variant>&) {
    return ++n == 2 ? Reply::Refused(2, "Produto 000002 foi alterado por outro usuário. Recarregue os dados.")
                    : Reply::Accepted();
  });
  const auto run = Sessao({Abrir(), Clipboard("1\n2\n3\n"), Ir(0, kJan), ColarBloco(), Estado(), Fechar()});
  const std::string eventos = Eventos(run, 4);
  EXPECT_NE(eventos.find("message(error,\"Produto 000002 foi alterado por outro usuário. Recarregue os dados.\n"
                         "1 linha foi salva antes deste erro; as demais não foram alteradas.\")"),
            std::string::npos)
      << eventos;
  // The row saved before the refusal keeps its value; nothing is rolled back.
  EXPECT_EQ(Mostrado(run, 5, 0)[0], "1,00");
  EXPECT_EQ(Mostrado(run, 5, 2)[0], "0,00") << "the rows after the refusal are not touched";
  EXPECT_EQ(n, 2);
}

// Answers an open input dialog: puts the text in and presses OK.
json Digitado(const std::string& text) { return Cmd("answer", {{"button", "OK"}, {"text", text}}); }

TEST_F(GridToolsTest, SpreadFillAdjustAndUndoGoThroughTheSave) {
  // The tools run one after another in one session because each works on what the last left, and
  // the two undos need that history.
  const auto run = Sessao({Abrir(), Ir(0, kJan), Menu("Distribuir valor anual..."), Digitado("100"),  // 2..4
                           Estado(),                                                                  // 5
                           Celula(1, kMar, "5"), Tecla("dbgPadrao", "Enter"),                         // 6, 7
                           Menu("Copiar para os meses seguintes"), Estado(),                          // 8, 9
                           Bloco(0, kJan, 1, kMar), Menu("Ajustar em %..."), Digitado("10"),          // 10..12
                           Estado(),                                                                  // 13
                           Menu("Desfazer"), Estado(), Tecla("dbgPadrao", "Ctrl+Z"), Estado(),        // 14..17
                           Fechar()});
  // The amount is asked in an input dialog, in cents over the twelve months.
  EXPECT_NE(Eventos(run, 4).find("input"), std::string::npos) << TodosEventos(run);
  // 100,00 is 10000 cents, and 10000 / 12 is 833 with 4 left over. The last four months take one
  // cent more each: 8 x 8,33 + 4 x 8,34 = 100,00, so the total is exact.
  std::vector<std::string> spread(8, "8,33");
  spread.insert(spread.end(), 4, "8,34");
  EXPECT_EQ(Mostrado(run, 5, 0), spread);
  // The fill starts from the current month, MAR, and runs to DEZ, ten cells with MAR itself; JAN
  // and FEV before it stay.
  std::vector<std::string> filled{"0,00", "0,00"};
  filled.insert(filled.end(), 10, "5,00");
  EXPECT_EQ(Mostrado(run, 9, 1), filled);
  // 10% on the block: 8,33 -> 9,16 and 5,00 -> 5,50; the cells outside stay.
  const auto r0 = Mostrado(run, 13, 0), r1 = Mostrado(run, 13, 1);
  // 8,33 plus 10% is 9,163, rounded to cents. The fourth month lies outside the block and keeps
  // 8,33.
  EXPECT_EQ(std::vector<std::string>(r0.begin(), r0.begin() + 4),
            (std::vector<std::string>{"9,16", "9,16", "9,16", "8,33"}));
  EXPECT_EQ(std::vector<std::string>(r1.begin(), r1.begin() + 4),
            (std::vector<std::string>{"0,00", "0,00", "5,50", "5,00"}));
  // Stays null if the popup has no such item, and the check of the hint then fails.
  json desfazer;
  for (const json& item : Form(run, 13)["controls"]["dbgPadrao"]["popup"])
    if (item["caption"] == "Desfazer") desfazer = item;
  EXPECT_EQ(desfazer["hint"], "Desfazer ajuste de 10% em 2 linhas");
  // One undo takes the adjust back from both rows, each saved; the next
  // takes back the fill of row 2.
  EXPECT_EQ(Mostrado(run, 15, 0), spread);
  EXPECT_EQ(Mostrado(run, 15, 1), filled);
  // What remains is the value typed in MAR before the fill, as typing is a step of its own.
  std::vector<std::string> typed(12, "0,00");
  typed[2] = "5,00";
  EXPECT_EQ(Mostrado(run, 17, 0), spread);
  EXPECT_EQ(Mostrado(run, 17, 1), typed);
  const std::string calls = Chamadas("SetProdDesp");
  // Undo is saved as an ordinary change from the adjusted value back to the old one. JAN and FEV
  // of this row were 0 and stayed 0 under the percentage, so the delta leaves them out.
  EXPECT_NE(calls.find("update(CDPRODUTO=000002,VRORCAMENTOMAR 5.5->5)"), std::string::npos) << calls;
  EXPECT_NE(calls.find("update(CDPRODUTO=000001,VRORCAMENTOJAN 9.16->8.33,VRORCAMENTOFEV 9.16->8.33,"
                       "VRORCAMENTOMAR 9.16->8.33)"),
            std::string::npos)
      << calls;
  // Spread 1, typed value 1, fill 1, adjust 2, first undo 2, second undo 1.
  EXPECT_EQ(server.Calls("SetProdDesp").size(), 8u);
}

TEST_F(GridToolsTest, FindWrapsAndSortKeepsTheCurrentRowAndTheChangeLog) {
  const auto run = Sessao({Abrir(), Clicar("sbtProcurar"), Colar("edtProcurar", "CANETA"),       // 2, 3
                           Clicar("btnProximo"), Estado(),                                       // 4, 5
                           Colar("edtProcurar", "1.01.00"), Clicar("btnProximo"),                // 6, 7
                           Clicar("btnProximo"), Estado(),                                       // 8, 9
                           Colar("edtProcurar", "tesoura"), Clicar("btnProximo"), Botao("OK"),   // 10..12
                           Clicar("btnFechar"),                                                  // 13
                           Linha(1), Clicar("sbtOrdenar"), Cmd("pick", {{"row", 3}}), Estado(),  // 14..17
                           Fechar()});
  EXPECT_EQ(Form(run, 5)["grids"]["dbgPadrao"]["row"], 1) << "\"Caneta azul\", case and accents aside";
  // "1.01.00" is part of all three codes, so each click goes on by one row: from 1 to 2, then
  // round to 0.
  EXPECT_EQ(Form(run, 9)["grids"]["dbgPadrao"]["row"], 0) << "wrapped past the end";
  EXPECT_NE(TodosEventos(run).find("dialog(information,\"Nenhuma linha contém \"tesoura\".\",OK)"), std::string::npos)
      << TodosEventos(run);
  // By product name, descending: the current row moves with its product.
  const json& ds = Form(run, 17)["datasets"]["cdsProdDesp"];
  // The place of the code within a display row is found by the field's name.
  std::size_t code = 0;
  for (std::size_t i = 0; i < ds["fields"].size(); ++i)
    if (ds["fields"][i] == "CDARVPROD") code = i;
  std::vector<std::string> codes;
  for (const json& row : ds["display"]) codes.push_back(row[code]);
  // Resma de papel A4, Grampeador, Caneta azul.
  EXPECT_EQ(codes, (std::vector<std::string>{"1.01.001", "1.01.003", "1.01.002"}));
  // Caneta azul was current at row 1 and is the last name in descending order, so the cursor
  // follows it to row 2.
  EXPECT_EQ(Form(run, 17)["grids"]["dbgPadrao"]["row"], 2) << "the current product stays current";
  // Sorting must not count as an edit, or the next save would have something to send.
  EXPECT_EQ(ds["changeCount"], 0);
  EXPECT_EQ(Chamadas("SetProdDesp"), "");
}

// A click on a column's title (the driver's `sort`, as the browser sends
// it): sorts by that column, a second click reverses, and the grid reports
// the sort its title shows.
TEST_F(GridToolsTest, ATitleClickSortsAndASecondClickReverses) {
  // Both clicks send the same command; the direction comes from the sort the grid already has.
  const json byName = {{"grid", "dbgPadrao"}, {"field", "NMPRODUTO"}};
  const auto run = Sessao({Abrir(), Linha(1), Cmd("sort", byName), Estado(),                      // 2..4
                           Cmd("sort", byName), Estado(),                                         // 5, 6
                           Cmd("sort", {{"grid", "dbgPadrao"}, {"field", "NAOHA"}}), Fechar()});  // 7, 8
  // Reads the product codes of the state with this id in display order, so a sort is checked as
  // one list.
  auto codes = [&](int id) {
    const json& ds = Form(run, id)["datasets"]["cdsProdDesp"];
    std::size_t code = 0;
    for (std::size_t i = 0; i < ds["fields"].size(); ++i)
      if (ds["fields"][i] == "CDARVPROD") code = i;
    std::vector<std::string> out;
    for (const json& row : ds["display"]) out.push_back(row[code]);
    return out;
  };
  // Caneta azul, Grampeador, Resma de papel A4; then the other way round.
  EXPECT_EQ(codes(4), (std::vector<std::string>{"1.01.002", "1.01.003", "1.01.001"}));
  EXPECT_EQ(Form(run, 4)["grids"]["dbgPadrao"]["sorted"], json({{"field", "NMPRODUTO"}, {"descending", false}}));
  EXPECT_EQ(codes(6), (std::vector<std::string>{"1.01.001", "1.01.003", "1.01.002"}));
  EXPECT_EQ(Form(run, 6)["grids"]["dbgPadrao"]["sorted"], json({{"field", "NMPRODUTO"}, {"descending", true}}));
  // A column the grid lacks is answered with a failure, not passed over in silence.
  EXPECT_EQ(run.Reply(7)["ok"], false) << "a column the grid does not show";
  EXPECT_EQ(Chamadas("SetProdDesp"), "");
}

TEST_F(GridToolsTest, TheExportIsASpreadsheetFileWithTheTotalsLast) {
  const std::string path = dir.Path() + "/orcamento.csv";
  // Linha(1) leaves the edited row before the export starts, so the typed value is already posted.
  const auto run = Sessao({Abrir(), Celula(0, kJan, "1234,5"), Linha(1),                                  // 2, 3
                           Menu("Exportar para planilha..."), Cmd("file", {{"path", path}}), Fechar()});  // 4..6
  EXPECT_NE(Eventos(run, 5).find("filedialog"), std::string::npos) << TodosEventos(run);
  // The name suggested is the item's: year, version, branch, expense type.
  EXPECT_NE(run.Dump().find("\"suggested\":\"orcamento-2009-v3-filial-0001-despesa-001.csv\""), std::string::npos)
      << run.Dump();
  // Binary mode keeps the line ends and the first three bytes as they were written, and both are
  // checked below.
  std::ifstream in(path, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(csv.empty()) << run.Dump();
  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of names such
  // as "Código".
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  std::vector<std::string> lines;
  // Starts after the three bytes of the mark and cuts at each \r\n, which is left out of the line.
  for (std::size_t at = 3; at < csv.size();) {
    const std::size_t end = csv.find("\r\n", at);
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  // One line of titles, three products and the totals.
  ASSERT_EQ(lines.size(), 5u) << csv;
  EXPECT_EQ(lines[0].rfind("Código;Nome;JAN;", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(";JAN;FEV;"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("1.01.001;Resma de papel A4;", 0), 0u) << lines[1];
  // The typed 1234,5 is written as the grid shows it, with grouping and two decimals, and the
  // untouched FEV comes right after it.
  EXPECT_NE(lines[1].find(";1.234,50;0,00;"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[4].rfind("Total;;", 0), 0u) << lines[4];
  // Searched for anywhere in the line, so the check does not depend on the column.
  EXPECT_NE(lines[4].find("2.469,06"), std::string::npos) << "the totals with the typed value: " << lines[4];
  EXPECT_FALSE(std::ifstream(path + ".tmp").good()) << "no temporary file left";
}

TEST_F(GridToolsTest, WhereTheMonthsCannotBeChangedPasteIsRefusedAndCopyWorks) {
  const auto run = Sessao({Abrir({.status = "E"}), Estado(), Clipboard("1\t2\n"), Ir(0, kJan), ColarBloco(),  // 2..5
                           Tecla("dbgPadrao", "Ctrl+C"), Cmd("clipboard"), Fechar()});                        // 6, 7
  // Copying and exporting only read the grid, so these two stay enabled; the rest of the popup
  // must be off.
  for (const json& item : Form(run, 2)["controls"]["dbgPadrao"]["popup"]) {
    const bool always = item["caption"] == "Copiar" || item["caption"] == "Exportar para planilha...";
    EXPECT_EQ(item["enabled"], always) << item.dump();
  }
  // The paste key is answered with a message, unlike the search keys, which do nothing when their
  // item is disabled.
  EXPECT_EQ(Eventos(run, 5), "message(error,\"Os valores desta grade não podem ser alterados aqui.\")");
  // The text placed for the paste, "1\t2", is gone, which proves that the copy took place. A
  // single cell comes with a line end and no tab.
  EXPECT_EQ(run.Reply(7)["text"], "0,00\r\n");
  EXPECT_EQ(Chamadas("SetProdDesp"), "");
}

}  // namespace
}  // namespace acceptance
