// Typing as on any desktop, through the driver on the real screen: the
// caret and the selection of the filter boxes, the clipboard through their
// key filters, undo, and the grid's cell editor, Tab wrap and the number
// rules of the month cells.

#include "SessionFixture.h"

namespace acceptance {
namespace {

// Each test queues a full list of driver commands, has Sessao run them as one session, and then
// checks the replies by their position in that list, counted from 1. Opening the screen is command
// 1, so inserting or removing a command shifts the numbers used in the checks after it. The box
// tests read text and selection from a state snapshot. The grid tests also compare the SetProdDesp
// calls, which show what an edit really saved.
class KeyboardTest : public SessionFixture {
 protected:
  // The empty caller name opens the screen with its filter boxes enabled, which the typing cases
  // need. A plain Abrir() leaves them disabled.
  static json Avulso() { return Abrir({.tela = ""}); }
  // A negative length selects backwards from start: 3 with -2 covers offsets 1 and 2, and is
  // reported as selStart 1 and selLength 2.
  static json Selecionar(const std::string& control, int start, int length) {
    return Cmd("select", {{"control", control}, {"start", start}, {"length", length}});
  }
  // With a text the command fills the clipboard. Sent without one, as Cmd("clipboard"), it returns
  // the current text in its reply.
  static json Clipboard(const std::string& text) { return Cmd("clipboard", {{"text", text}}); }
};

// One case: a box set to `inicio` (as a paste would), then the steps;
// what the box holds after them.
struct Caso {
  const char* nome;
  // Serves both as the target of the initial Colar and as the key under "controls" in the
  // snapshot.
  const char* caixa;
  const char* inicio;
  std::vector<json> passos;
  const char* texto;
  // Zero-based offset of the caret, or of the left end when something is selected, whichever way
  // the selection was made.
  int selStart;
  int selLength;
};

// The cases share one session, so focus and clipboard carry over from one to the next. That is why
// each paste case sets its own clipboard, and the first two cases focus another box before
// entering the one under test.
TEST_F(KeyboardTest, TheTableOfKeystrokesInTheFilterBoxes) {
  // The third case, traced: the click puts the caret at 4 in "2009", two Lefts bring it to 2,
  // Backspace removes the first "0" and leaves "209" with the caret at 1, and typing "1" gives
  // "2109" with the caret at 2. Undoing the paste at Home must also bring the caret back to 0, not
  // only the text.
  const std::vector<Caso> casos = {
      {"entering by focus selects all and typing replaces it",
       "speAno",
       "2009",
       {Foco("edtVersao"), Foco("speAno"), Digitar("speAno", "2011")},
       "2011",
       4,
       0},
      {"a click puts the caret at the end, nothing selected",
       "edtVersao",
       "3",
       {Foco("speAno"), Clicar("edtVersao")},
       "3",
       1,
       0},
      {"Left, Home and typing in the middle",
       "speAno",
       "2009",
       {Clicar("speAno"), Tecla("speAno", "Left"), Tecla("speAno", "Left"), Tecla("speAno", "Backspace"),
        Digitar("speAno", "1")},
       "2109",
       2,
       0},
      {"Shift+Left extends, typing replaces the selection",
       "speAno",
       "2009",
       {Clicar("speAno"), Tecla("speAno", "Shift+Left"), Tecla("speAno", "Shift+Left"), Digitar("speAno", "1")},
       "201",
       3,
       0},
      {"Shift+Home selects to the start",
       "edtVersao",
       "123",
       {Clicar("edtVersao"), Tecla("edtVersao", "Left"), Tecla("edtVersao", "Shift+Home")},
       "123",
       0,
       2},
      {"Delete at the caret and on a selection",
       "edtVersao",
       "1234",
       {Clicar("edtVersao"), Tecla("edtVersao", "Home"), Tecla("edtVersao", "Delete"), Selecionar("edtVersao", 1, 2),
        Tecla("edtVersao", "Delete")},
       "2",
       1,
       0},
      {"Ctrl+A then typing replaces all",
       "medCdFilial",
       "0001",
       {Clicar("medCdFilial"), Tecla("medCdFilial", "Ctrl+A"), Digitar("medCdFilial", "12")},
       "12",
       2,
       0},
      {"paste goes through the version box's key filter",
       "edtVersao",
       "",
       {Clipboard("1a.-2 x3"), Clicar("edtVersao"), Tecla("edtVersao", "Ctrl+V")},
       "123",
       3,
       0},
      {"paste into the middle, over a selection",
       "edtVersao",
       "1299",
       {Clipboard("34"), Selecionar("edtVersao", 2, 2), Tecla("edtVersao", "Ctrl+V")},
       "1234",
       4,
       0},
      {"paste of a year drops what the year box refuses",
       "speAno",
       "",
       {Clipboard("2,0e1-3"), Clicar("speAno"), Tecla("speAno", "Ctrl+V")},
       "2013",
       4,
       0},
      {"a paste into the branch box behaves as typing it",
       "medCdFilial",
       "",
       {Clipboard("  12 "), Clicar("medCdFilial"), Tecla("medCdFilial", "Ctrl+V")},
       "  12",
       4,
       0},
      {"Ctrl+X cuts, Ctrl+V puts it back elsewhere",
       "edtVersao",
       "123",
       {Selecionar("edtVersao", 0, 1), Tecla("edtVersao", "Ctrl+X"), Tecla("edtVersao", "End"),
        Tecla("edtVersao", "Ctrl+V")},
       "231",
       3,
       0},
      {"Ctrl+Z takes back the last run of typing",
       "edtVersao",
       "12",
       {Clicar("edtVersao"), Digitar("edtVersao", "345"), Tecla("edtVersao", "Ctrl+Z")},
       "12",
       2,
       0},
      {"Ctrl+Z takes back a paste as one step",
       "speAno",
       "2009",
       {Clipboard("99"), Clicar("speAno"), Tecla("speAno", "Home"), Tecla("speAno", "Ctrl+V"),
        Tecla("speAno", "Ctrl+Z")},
       "2009",
       0,
       0},
      {"a selection made by dragging backwards", "speAno", "2009", {Selecionar("speAno", 3, -2)}, "2009", 1, 2},
  };
  std::vector<json> comandos{Avulso()};
  // Runs parallel to casos: entry i is the reply number of the snapshot taken after case i.
  std::vector<int> estados;
  for (const Caso& c : casos) {
    // Setting the text first makes each case independent of what the previous one left in the same
    // box.
    comandos.push_back(Colar(c.caixa, c.inicio));
    for (const json& p : c.passos) comandos.push_back(p);
    comandos.push_back(Estado());
    // Taken after the push, the size is the snapshot's own number counted from 1. The first case
    // has three steps, so the opening is 1, Colar 2, the steps 3 to 5 and the snapshot 6.
    estados.push_back(static_cast<int>(comandos.size()));
  }
  comandos.push_back(Fechar());
  const auto run = Sessao(comandos, false);
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const Caso& c = casos[i];
    const json& box = Form(run, estados[i])["controls"][c.caixa];
    // One session answers for the whole table, so the case name is what tells a failure apart.
    // EXPECT lets the remaining cases still be checked.
    EXPECT_EQ(box["text"], c.texto) << c.nome;
    EXPECT_EQ(box["selStart"], c.selStart) << c.nome;
    EXPECT_EQ(box["selLength"], c.selLength) << c.nome;
  }
}

// Selecting and copying must work on the disabled box, while Backspace and typing must be refused
// in their replies and not just have no effect.
TEST_F(KeyboardTest, ADisabledBoxSelectsAndCopiesButTakesNoChange) {
  // Embedded: the year box shows the item's year and is disabled.
  const auto run = Sessao({Abrir(), Selecionar("speAno", 0, 2), Tecla("speAno", "Ctrl+C"), Cmd("clipboard"),
                           Tecla("speAno", "Backspace"), Digitar("speAno", "7"), Estado(), Fechar()},
                          false);
  EXPECT_TRUE(run.Reply(2)["ok"]) << run.Dump();
  // Offsets 0 and 1 of "2009" were selected, so the copy holds "20".
  EXPECT_EQ(run.Reply(4)["text"], "20");
  EXPECT_FALSE(run.Reply(5)["ok"]);
  EXPECT_FALSE(run.Reply(6)["ok"]);
  // The snapshot comes after both refused keys, so it proves that they disturbed neither the text
  // nor the selection.
  const json& box = Form(run, 7)["controls"]["speAno"];
  EXPECT_EQ(box["text"], "2009");
  EXPECT_EQ(box["selStart"], 0);
  EXPECT_EQ(box["selLength"], 2);
}

// These names address a cell in the commands and are compared with the grid's "field". In the
// dataset's rows January is index 9 and December index 20.
constexpr const char* kJan = "VRORCAMENTOJAN";
constexpr const char* kDez = "VRORCAMENTODEZ";

// Traced: "12x5" leaves the caret at 4, Left moves it to 3, Backspace removes the "x" and leaves
// "125" with the caret at 2, and Shift+Home then selects the two characters before it.
TEST_F(KeyboardTest, TheCellEditorHasACaretAndATypoIsMendedInTheMiddle) {
  const auto run = Sessao({Abrir(), Celula(0, kJan, "12x5"), Tecla("dbgPadrao", "Left"), Estado(),       // 2..4
                           Tecla("dbgPadrao", "Backspace"), Tecla("dbgPadrao", "Shift+Home"), Estado(),  // 5..7
                           Tecla("dbgPadrao", "End"), Tecla("dbgPadrao", "Enter"), Estado(),             // 8..10
                           Linha(1), Tecla("dbgPadrao", "F2"), Digitar("dbgPadrao", "0"), Estado(),      // 11..14
                           Tecla("dbgPadrao", "Escape"), Tecla("dbgPadrao", "Escape"), Fechar()});
  const json& g4 = Form(run, 4)["grids"]["dbgPadrao"];
  EXPECT_EQ(g4["editText"], "12x5");
  EXPECT_EQ(g4["selStart"], 3);
  const json& g7 = Form(run, 7)["grids"]["dbgPadrao"];
  EXPECT_EQ(g7["editText"], "125");
  EXPECT_EQ(g7["selStart"], 0);
  EXPECT_EQ(g7["selLength"], 2);
  // Index 9 counts dataset fields, not grid columns: nine fields come before January, though the
  // grid shows only two columns ahead of it.
  EXPECT_EQ(Form(run, 10)["datasets"]["cdsProdDesp"]["display"][0][9], "125,00");
  // F2 opens the editor on the cell's text with the caret at the end.
  EXPECT_EQ(Form(run, 14)["grids"]["dbgPadrao"]["editText"], "00");
  // A single call shows that the edit begun in the second row was dropped by the Escapes and never
  // saved.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->125)],\"N\")");
}

// A comma starts the decimals, at most two of them, and a point is accepted only before a group of
// three digits. So "1.234" is 1234, while "12.50" is refused instead of being read as 12.5 or
// 1250.
TEST_F(KeyboardTest, MonthValuesAreReadByOneRuleAndARefusalKeepsTheTypedText) {
  struct Numero {
    const char* digitado;
    const char* mostrado;  // what the cell shows once posted; nullptr: refused
    // Set only where mostrado is null; it is the exact text of the error.
    const char* mensagem;
  };
  // The order matters: the values go into the same cell one after another, so each saved delta
  // starts from the last accepted value.
  const Numero numeros[] = {
      {"1.234", "1.234,00", nullptr},
      {"1.234.567,89", "1.234.567,89", nullptr},
      {"12,5", "12,50", nullptr},
      {"12.50", nullptr, "'12.50' não é um valor numérico válido"},
      {"1234.56", nullptr, "'1234.56' não é um valor numérico válido"},
      {"1.2.3", nullptr, "'1.2.3' não é um valor numérico válido"},
      {"1,2,3", nullptr, "'1,2,3' não é um valor numérico válido"},
      {"1,239", nullptr, "'1,239' tem mais de 2 casas decimais"},
  };
  std::vector<json> comandos{Abrir()};
  std::vector<std::pair<int, int>> ids;  // enter, state
  for (const Numero& n : numeros) {
    comandos.push_back(Celula(0, kJan, n.digitado));
    comandos.push_back(Tecla("dbgPadrao", "Enter"));
    // Each round takes five commands. In the first one Celula is 2, Enter 3, the snapshot 4 and
    // the Escapes 5 and 6, so the pair stored is (3, 4).
    const int enter = static_cast<int>(comandos.size());
    comandos.push_back(Estado());
    ids.emplace_back(enter, static_cast<int>(comandos.size()));
    // A refused value leaves the editor open and the row in edit state. The Escapes abandon both
    // before the next value is typed, and must come after the snapshot that checks them.
    comandos.push_back(Tecla("dbgPadrao", "Escape"));
    comandos.push_back(Tecla("dbgPadrao", "Escape"));
  }
  comandos.push_back(Fechar());
  const auto run = Sessao(comandos);
  std::string salvos;
  for (std::size_t i = 0; i < std::size(numeros); ++i) {
    const Numero& n = numeros[i];
    const json& grid = Form(run, ids[i].second)["grids"]["dbgPadrao"];
    const json& ds = Form(run, ids[i].second)["datasets"]["cdsProdDesp"];
    if (n.mostrado) {
      EXPECT_EQ(Eventos(run, ids[i].first).find("message"), std::string::npos) << n.digitado;
      EXPECT_EQ(ds["display"][0][9], n.mostrado) << n.digitado;
      EXPECT_EQ(ds["state"], "browse") << n.digitado;
    } else {
      // The comparison covers the complete event text of the Enter, so it also rules out a server
      // call beside the message.
      EXPECT_EQ(Eventos(run, ids[i].first), std::string("message(error,\"") + n.mensagem + "\")") << n.digitado;
      EXPECT_EQ(grid["editText"], n.digitado) << "the cell keeps the typed text";
      EXPECT_EQ(ds["state"], "edit") << "nothing is posted: " << n.digitado;
    }
  }
  // Only the three accepted values were saved, one after the other.
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->1234)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 1234->1234567.89)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 1234567.89->12.5)],\"N\")");
}

// Tab on December moves to January of the next row, since the code and name columns before it are
// read-only. Shift+Tab takes the same way back.
TEST_F(KeyboardTest, TabWrapsAcrossTheMonthsPostingTheRowAndTheGridMovesByRowsAndPages) {
  const auto run = Sessao({Abrir(), Celula(0, kDez, "7"), Tecla("dbgPadrao", "Tab"), Estado(),    // 2..4
                           Tecla("dbgPadrao", "Shift+Tab"), Estado(),                             // 5, 6
                           Tecla("dbgPadrao", "Ctrl+End"), Estado(),                              // 7, 8
                           Tecla("dbgPadrao", "Ctrl+Home"), Estado(),                             // 9, 10
                           Tecla("dbgPadrao", "PageDown"), Estado(),                              // 11, 12
                           Celula(2, kDez, ""), Tecla("dbgPadrao", "Tab"), Estado(), Fechar()});  // 13..15
  const json& g4 = Form(run, 4)["grids"]["dbgPadrao"];
  EXPECT_EQ(g4["row"], 1);
  EXPECT_EQ(g4["field"], kJan);
  // Reply 3 is the Tab itself, so the save must happen during that key and not at some later step.
  EXPECT_EQ(Eventos(run, 3).find("call(SetProdDesp)") != std::string::npos, true) << "the row left is posted";
  const json& g6 = Form(run, 6)["grids"]["dbgPadrao"];
  EXPECT_EQ(g6["row"], 0);
  EXPECT_EQ(g6["field"], kDez);
  // Rows count from 0, so 2 is the last of the three products.
  EXPECT_EQ(Form(run, 8)["grids"]["dbgPadrao"]["row"], 2);
  EXPECT_EQ(Form(run, 10)["grids"]["dbgPadrao"]["row"], 0);
  // Three rows fit in a page of this grid: PageDown goes to the last.
  EXPECT_GE(Form(run, 12)["grids"]["dbgPadrao"]["visibleRows"], 3);
  // PageDown started from row 0, where Ctrl+Home had left the grid.
  EXPECT_EQ(Form(run, 12)["grids"]["dbgPadrao"]["row"], 2);
  // At the last month of the last row Tab leaves the grid.
  EXPECT_NE(Form(run, 15)["focus"], "dbgPadrao");
  // The single entry shows that passing over cells without typing, including the last Tab out of
  // the grid, saves nothing.
  EXPECT_EQ(Chamadas("SetProdDesp"), "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTODEZ 0->7)],\"N\")");
}

// The same key does two things: with no editor open, Ctrl+V writes the whole cell and saves it,
// while inside the editor it only inserts text that still needs Enter.
TEST_F(KeyboardTest, ACellIsCopiedAndPastedIntoAnotherAndTheEditorPastesItsClipboard) {
  // Celula with a text leaves the editor open and Linha(1) posts it by leaving the row. With an
  // empty text it only moves to the cell, which is how the block paste is reached.
  const auto run = Sessao({Abrir(), Celula(0, kJan, "1234,5"), Linha(1),  // 2, 3
                           Cmd("cell", {{"grid", "dbgPadrao"}, {"row", 0}, {"field", kJan}, {"text", ""}}),
                           Tecla("dbgPadrao", "Ctrl+C"), Cmd("clipboard"),                         // 5, 6
                           Celula(1, kDez, ""), Tecla("dbgPadrao", "Ctrl+V"), Estado(),            // 7..9
                           Clipboard("7,25"), Celula(2, kJan, "1"), Tecla("dbgPadrao", "Ctrl+V"),  // 10..12
                           Estado(), Tecla("dbgPadrao", "Enter"), Estado(), Fechar()});            // 13..15
  // The copy takes the text as displayed, "1.234,50" and not the typed "1234,5", and ends it with
  // a line break as a one-cell block.
  EXPECT_EQ(run.Reply(6)["text"], "1.234,50\r\n");
  // Outside the editor a paste is a block: the row is posted and saved at once.
  EXPECT_EQ(Form(run, 9)["grids"]["dbgPadrao"]["editText"], nullptr);
  EXPECT_EQ(Form(run, 9)["datasets"]["cdsProdDesp"]["display"][1][20], "1.234,50");
  // In the editor it goes in at the caret.
  EXPECT_EQ(Form(run, 13)["grids"]["dbgPadrao"]["editText"], "17,25");
  // The typed "1" left the caret at 1, so pasting "7,25" made "17,25", which Enter then posted.
  EXPECT_EQ(Form(run, 15)["datasets"]["cdsProdDesp"]["display"][2][9], "17,25");
  EXPECT_EQ(Chamadas("SetProdDesp"),
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000001,VRORCAMENTOJAN 0->1234.5)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000002,VRORCAMENTODEZ 0->1234.5)],\"N\") "
            "SetProdDesp(\" \",&delta[update(CDPRODUTO=000003,VRORCAMENTOJAN 0->17.25)],\"N\")");
}

}  // namespace
}  // namespace acceptance
