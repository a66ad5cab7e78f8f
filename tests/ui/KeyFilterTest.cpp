// Typing into edits: the order of OnKeyPress and the control's own filter,
// the spin edit's numeric filter and limits, the masked edit, MaxLength,
// AutoSelect and paste; and one table of editing keys run through every
// holder of the editing engine (the boxes and the grid's open cell).

#include <functional>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/SpinEdit.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UserInput.h"
#include "UiFixture.h"

using namespace platform::ui;

namespace {

// Drives text boxes and a grid cell through simulated keystrokes and pastes, then checks the text,
// caret, selection, clipboard and events that result. The Typing tests use a form of differently
// configured boxes and look at one rule at a time. The EditingKeys test wraps three boxes and a
// grid cell in one common interface and runs a single table of cases through each, so a row must
// hold for all four. Bringing the focus to a box by typing selects its text, which is why set-up
// code focuses first and selects afterwards. The last tests check search folding and keystroke
// parsing without a form.
class BoxForm : public Form {
 public:
  // The boxes differ on purpose: speAno has limits and a length, medMask has a mask, medPlain is a
  // masked edit without one, and edtVersao is a plain edit. edtOther is mainly a place to park the
  // focus.
  BoxForm() : Form("frmBoxes") {
    speAno = Create<SpinEdit>(this, "speAno");
    speAno->SetMinValue(1990);
    speAno->SetMaxValue(2999);
    speAno->SetMaxLength(4);
    speAno->SetText("");
    medMask = Create<MaskEdit>(this, "medMask");
    // The mask has four places and upper-cases what is typed. Its blank is a space, so "AB1" is
    // shown as "AB1 ".
    medMask->SetEditMask(">aaaa;0; ");
    medMask->SetMaxLength(4);
    medPlain = Create<MaskEdit>(this, "medPlain");
    medPlain->SetMaxLength(4);
    edtVersao = Create<Edit>(this, "edtVersao");
    edtOther = Create<Edit>(this, "edtOther");
  }
  SpinEdit* speAno;
  MaskEdit *medMask, *medPlain;
  Edit *edtVersao, *edtOther;
};

class Typing : public uitest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    f = app().CreateForm<BoxForm>();
    f->Show();
    // With the focus parked elsewhere, the first input to another box makes that box take the
    // focus, and so select its whole text.
    f->SetFocus(f->edtOther);
  }
  BoxForm* f = nullptr;
};

TEST_F(Typing, SpinEditOwnFilterLetsDigitsLeadingMinusAndControlKeys) {
  // The letters and the comma are dropped, leaving "-123". That is below the minimum of 1990, yet
  // it stays: the limits are not applied while typing.
  UserInput::Type(*f->speAno, "-1a2,3e");
  EXPECT_EQ(f->speAno->Text(), "-123");
  UserInput::Type(*f->speAno, "-");  // "-" only at the start
  EXPECT_EQ(f->speAno->Text(), "-123");
  UserInput::Key(*f->speAno, KeyStroke::Of(Key::Backspace));
  EXPECT_EQ(f->speAno->Text(), "-12");
  // Enter carries character 13, which must not end up in the text.
  UserInput::Key(*f->speAno, KeyStroke::Of(Key::Enter));
  EXPECT_EQ(f->speAno->Text(), "-12");
}

TEST_F(Typing, OnKeyPressRunsBeforeTheOwnFilter) {
  std::string seen;
  // Like the year box: discard ",", "e", "E", "+", "-"; and map "x" to "5"
  // to show that what the handler leaves is what the own filter judges.
  f->speAno->OnKeyPress = [&seen](Control&, char32_t& key) {
    seen += static_cast<char>(key);
    // Setting key to 0 discards the keystroke; any other value goes on to the control's own
    // filter.
    if (key == U',' || key == U'e' || key == U'E' || key == U'+' || key == U'-') key = 0;
    if (key == U'x') key = U'5';
  };
  // Step by step: "-" is zeroed by the handler, "2" passes, "x" becomes "5", "0" passes, "q" is
  // refused by the filter and "1" passes. The result "2501" just fills the MaxLength of 4.
  UserInput::Type(*f->speAno, "-2x0q1");
  EXPECT_EQ(seen, "-2x0q1");             // the handler saw every key, the refused ones too
  EXPECT_EQ(f->speAno->Text(), "2501");  // "-" by the handler, "q" by the own filter
}

TEST_F(Typing, SpinEditValueLimitsAndStepKeys) {
  EXPECT_EQ(f->speAno->Value(), 1990);  // empty text reads as MinValue
  // SetValue clamps at once, here 5000 to 2999, whereas SetText stores what it is given until the
  // box is left.
  f->speAno->SetValue(5000);
  EXPECT_EQ(f->speAno->Text(), "2999");
  f->speAno->SetText("2009");
  f->SetFocus(f->speAno);
  UserInput::Key(*f->speAno, KeyStroke::Of(Key::Up));
  EXPECT_EQ(f->speAno->Text(), "2010");
  UserInput::Key(*f->speAno, KeyStroke::Of(Key::Down));
  UserInput::Key(*f->speAno, KeyStroke::Of(Key::Down));
  EXPECT_EQ(f->speAno->Text(), "2008");

  // Leaving the box puts an out-of-range text back in range, after OnExit.
  std::string atExit;
  f->speAno->OnExit = [&atExit](Control& s) { atExit = s.Text(); };
  f->speAno->SetText("1234");
  f->SetFocus(f->edtOther);
  // The handler still sees the raw "1234"; only after it returns is the text raised to the
  // minimum, 1990.
  EXPECT_EQ(atExit, "1234");
  EXPECT_EQ(f->speAno->Text(), "1990");
  // An empty box stays empty.
  f->speAno->SetText("");
  f->SetFocus(f->speAno);
  f->SetFocus(f->edtOther);
  EXPECT_EQ(f->speAno->Text(), "");
}

TEST_F(Typing, MaskForcesUpperCaseAndTakesUpToFourLettersOrDigits) {
  int changes = 0;
  f->medMask->OnChange = [&changes](Control&) { ++changes; };
  // "-" and the space are refused, "a", "b" and "c" are upper-cased, and after "AB1C" the four
  // places are full, so "9" and "z" are dropped. Refused characters fire no OnChange.
  UserInput::Type(*f->medMask, "ab-1 c9z");
  EXPECT_EQ(f->medMask->Text(), "AB1C");
  EXPECT_EQ(changes, 4);  // one per accepted character
  UserInput::Key(*f->medMask, KeyStroke::Of(Key::Backspace));
  EXPECT_EQ(f->medMask->Text(), "AB1");
  // Text() leaves out the unfilled place, while EditText() shows it as the mask's blank.
  EXPECT_EQ(f->medMask->EditText(), "AB1 ");
  // A paste passes no key filter but still goes through the mask.
  UserInput::SetText(*f->medMask, "x0y");
  EXPECT_EQ(f->medMask->Text(), "X0Y");
}

TEST_F(Typing, MaskEditWithoutMaskIsAnEditWithMaxLength) {
  // Without a mask the "-" is an ordinary character and takes one of the four places.
  UserInput::Type(*f->medPlain, "ab-cdef");
  EXPECT_EQ(f->medPlain->Text(), "ab-c");
  // A paste is cut at MaxLength too; a programmatic SetText is not.
  UserInput::SetText(*f->medPlain, "123456");
  EXPECT_EQ(f->medPlain->Text(), "1234");
  f->medPlain->SetText("123456");
  EXPECT_EQ(f->medPlain->Text(), "123456");
}

TEST_F(Typing, FocusArrivalSelectsAllSoTypingReplaces) {
  f->edtVersao->SetText("12");
  UserInput::Type(*f->edtVersao, "3");  // takes the focus: all selected
  EXPECT_EQ(f->edtVersao->Text(), "3");
  UserInput::Type(*f->edtVersao, "4");  // now the caret is at the end
  EXPECT_EQ(f->edtVersao->Text(), "34");
  f->SetFocus(f->edtOther);
  // The key brings the focus back from edtOther, which selects "34" again. One Backspace therefore
  // clears both characters instead of only the "4".
  UserInput::Key(*f->edtVersao, KeyStroke::Of(Key::Backspace));  // clears the selection
  EXPECT_EQ(f->edtVersao->Text(), "");
}

TEST_F(Typing, PasteSkipsKeyFiltersAndFiresOnChange) {
  int presses = 0, changes = 0;
  f->edtVersao->OnKeyPress = [&presses](Control&, char32_t& key) {
    ++presses;
    if (key < U'0' || key > U'9') key = 0;
  };
  f->edtVersao->OnChange = [&changes](Control&) { ++changes; };
  UserInput::Type(*f->edtVersao, "1a.");
  EXPECT_EQ(f->edtVersao->Text(), "1");
  // The refused "a" and "." count as presses as well; only the accepted "1" counts as a change.
  EXPECT_EQ(presses, 3);
  EXPECT_EQ(changes, 1);
  // UserInput::SetText replaces the whole text without calling OnKeyPress. A Ctrl+V keystroke is
  // different: its characters do go through the key filters, as the table of editing keys shows.
  EXPECT_TRUE(UserInput::SetText(*f->edtVersao, "abc"));
  EXPECT_EQ(f->edtVersao->Text(), "abc");
  EXPECT_EQ(presses, 3);
  EXPECT_EQ(changes, 2);
  f->edtVersao->SetText("abc");  // same text: no change event
  EXPECT_EQ(changes, 2);
  f->edtVersao->SetReadOnly(true);
  UserInput::Type(*f->edtVersao, "9");
  EXPECT_EQ(f->edtVersao->Text(), "abc");
}

TEST_F(Typing, AMaskTypesAtTheCaretSkipsLiteralsAndErasingLeavesThem) {
  auto* code = f->Create<MaskEdit>(f, "medCodigo");
  // Each 9 takes a digit, the dots are literals and "_" marks a blank.
  code->SetEditMask("9.99.999;1;_");
  UserInput::Type(*code, "10100");
  // The five digits fill positions 0, 2, 3, 5 and 6, stepping over the dots at 1 and 4. The caret
  // ends at 7, the one place left.
  EXPECT_EQ(code->EditText(), "1.01.00_");
  EXPECT_EQ(code->SelStart(), 7);
  // A typo in the middle: Backspace blanks the digit before the caret and
  // leaves the literals; typing there puts one back and the caret skips
  // the literal after it.
  code->Select(4, 0);
  UserInput::Key(*code, KeyStroke::Of(Key::Backspace));
  EXPECT_EQ(code->EditText(), "1.0_.00_");
  EXPECT_EQ(code->SelStart(), 3);
  UserInput::Type(*code, "2");
  EXPECT_EQ(code->EditText(), "1.02.00_");
  EXPECT_EQ(code->SelStart(), 5) << "past the literal";
  // A character the mask refuses at the caret is dropped; Delete blanks.
  UserInput::Type(*code, "x");
  EXPECT_EQ(code->EditText(), "1.02.00_");
  // The caret is at 5, so Delete blanks the digit there and the "0" after it stays in place
  // instead of moving left.
  UserInput::Key(*code, KeyStroke::Of(Key::Delete));
  EXPECT_EQ(code->EditText(), "1.02._0_");
  // A click puts the caret where typing goes on: at the first blank.
  f->SetFocus(f->edtOther);
  UserInput::Click(*code);
  // Positions 5 and 7 are both blank; the click chooses the first. Nothing is selected, so the "9"
  // fills that place and does not replace the code.
  EXPECT_EQ(code->SelStart(), 5);
  EXPECT_EQ(code->SelLength(), 0);
  UserInput::Type(*code, "9");
  EXPECT_EQ(code->EditText(), "1.02.90_");
  // A paste of a whole code, literals included, over everything.
  f->Create<Edit>(f, "x");
  app().SetClipboardText("2.10.300");
  UserInput::Key(*code, *KeyStroke::Parse("Ctrl+A"));
  UserInput::Key(*code, *KeyStroke::Parse("Ctrl+V"));
  // Text() keeps the dots for this mask, so the pasted code comes back in full.
  EXPECT_EQ(code->Text(), "2.10.300");
}

TEST_F(Typing, TheSignOfASpinEditOnlyAtTheStartAndOnlyOnce) {
  UserInput::Type(*f->speAno, "12");
  f->speAno->Select(1, 0);
  // The text is shorter than MaxLength in all these steps, so a refused "-" is the work of the
  // sign rule and not of the length limit.
  UserInput::Type(*f->speAno, "-");
  EXPECT_EQ(f->speAno->Text(), "12");
  f->speAno->Select(0, 0);
  UserInput::Type(*f->speAno, "-");
  EXPECT_EQ(f->speAno->Text(), "-12");
  f->speAno->Select(0, 0);
  // The caret is at the start, but a sign already follows it, so a second one would give "--12".
  UserInput::Type(*f->speAno, "-");
  EXPECT_EQ(f->speAno->Text(), "-12");
  f->speAno->Select(0, 1);  // over the sign: replaces it
  UserInput::Type(*f->speAno, "-");
  EXPECT_EQ(f->speAno->Text(), "-12");
}

TEST_F(Typing, ShortcutsNeverTypeAndAReadOnlyBoxCopiesButNeverChanges) {
  int changes = 0;
  f->edtVersao->OnChange = [&changes](Control&) { ++changes; };
  f->edtVersao->SetText("abc");
  // SetText from code fires OnChange too, so the count starts again here.
  changes = 0;
  f->edtVersao->SetReadOnly(true);
  // The order matters: Ctrl+A makes the selection that Ctrl+C copies, and the later keys would
  // cut, replace or erase it if the box could be changed.
  for (const char* key : {"Ctrl+A", "Ctrl+C", "Ctrl+X", "Ctrl+V", "Ctrl+Z", "Delete", "Backspace", "x"})
    UserInput::Key(*f->edtVersao, *KeyStroke::Parse(key));
  EXPECT_EQ(f->edtVersao->Text(), "abc");
  EXPECT_EQ(app().ClipboardText(), "abc");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(f->edtVersao->SelLength(), 3) << "the selection stays";
  f->edtVersao->SetReadOnly(false);
  // This cuts the selection still standing from Ctrl+A. The cut and its undo are the two changes
  // counted below.
  UserInput::Key(*f->edtVersao, *KeyStroke::Parse("Ctrl+X"));
  EXPECT_EQ(f->edtVersao->Text(), "");
  UserInput::Key(*f->edtVersao, *KeyStroke::Parse("Ctrl+Z"));
  EXPECT_EQ(f->edtVersao->Text(), "abc");
  EXPECT_EQ(changes, 2);
}

// Every holder of the editing engine side by side: the three boxes and
// the grid's cell, which edits one text field. OnKeyPress of each drops
// '0', so a paste that skipped the key filters would show it.
class HolderForm : public Form {
 public:
  HolderForm() : Form("frmHolders") {
    edt = Create<Edit>(this, "edtTexto");
    med = Create<MaskEdit>(this, "medTexto");
    spe = Create<SpinEdit>(this, "speTexto");  // no limits: MinValue = MaxValue
    cds = CreateDataSet("cdsTexto");
    cds->AddStringField("TEXTO", 20);
    dbg = Create<DataGrid>(this, "dbgTexto");
    dbg->SetDataSource(CreateDataSource("dtsTexto", cds));
    dbg->AddColumn({"TEXTO", {"Texto", taLeftJustify}, 100, false, taDefault, true});
    // The list type is spelled out because the four pointers have different types, from which a
    // plain braced list could not deduce one.
    for (Control* c : std::initializer_list<Control*>{edt, med, spe, dbg})
      c->OnKeyPress = [](Control&, char32_t& key) {
        if (key == U'0') key = 0;
      };
  }
  // Replaces the data with a single row, so the grid has exactly one cell to edit.
  void Load(const std::string& text) {
    platform::data::Packet p;
    p.fields = {{"TEXTO", platform::data::FieldType::String, 20}};
    p.rows = {{platform::data::Variant(text)}};
    cds->SetData(platform::data::Variant(p));
  }
  Edit* edt;
  MaskEdit* med;
  SpinEdit* spe;
  platform::data::ClientDataSet* cds;
  DataGrid* dbg;
};

// One holder as the table drives it.
struct Holder {
  const char* name;
  // Receives the keystrokes. For the cell this is the grid itself, not its open editor.
  Control* control;
  // Puts text in with that selection, with nothing to undo yet.
  std::function<void(const std::string& text, int start, int length)> start;
  // Reads the text as shown during editing, which for the cell is the editor's text and not the
  // field's value.
  std::function<std::string()> text;
  std::function<TextSelection()> selection;
};

// One row reads as: start state, keys, expected state. Positions count from 0. For example "1234"
// with start 1 and length 2 has "23" selected; typing "5" gives "154" with the caret at 2 and
// nothing selected.
struct KeyCase {
  const char* what;
  const char* text;  // the holder's text and selection first
  int start, length;
  const char* clipboard;
  std::vector<const char*> keys;  // KeyStroke::Parse names, one stroke each
  const char* after;
  int selStart, selLength;
  const char* clipboardAfter;  // nullptr: as it was
};

class EditingKeys : public uitest::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    f = app().CreateForm<HolderForm>();
    f->Show();
  }
  // Takes any box derived from Edit, so one set of functions serves the plain, masked and spin
  // edits.
  Holder BoxHolder(const char* name, Edit* box) {
    return {name, box,
            [box](const std::string& text, int start, int length) {
              // Focus comes first because its arrival selects the whole text and would overwrite
              // the selection set below.
              UserInput::Focus(*box);
              box->SetText(text);
              box->Select(start, length);
            },
            [box] { return box->ShownText(); }, [box] { return box->Selection(); }};
  }
  Holder CellHolder() {
    DataGrid* g = f->dbg;
    return {"grid cell", g,
            [this, g](const std::string& text, int start, int length) {
              f->Load(text);
              UserInput::Focus(*g);
              // F2 opens the cell's editor, which must be active before a selection can be set in
              // it. A failed ASSERT leaves only this lambda, so the caller still goes on to the
              // keys and checks of that case.
              ASSERT_TRUE(UserInput::Key(*g, KeyStroke::Of(Key::F2)));
              ASSERT_TRUE(g->EditorActive());
              g->SelectInEditor(start, length);
            },
            [g] { return g->EditorText(); }, [g] { return g->EditorSelection(); }};
  }
  HolderForm* f = nullptr;
};

TEST_F(EditingKeys, OneTableOfKeysThroughEveryHolderOfTheEngine) {
  // The texts are made of digits because every row also runs through the spin edit, whose filter
  // drops letters. "0" appears only where its removal is the point: pasting "5060" after "1234"
  // adds just "56". The undo rows fix what one step is: a run of typing, a paste, a cut or a
  // single erase.
  const KeyCase cases[] = {
      {"typing goes in at the caret", "1234", 2, 0, "", {"5", "6"}, "125634", 4, 0, nullptr},
      {"typing replaces the selection", "1234", 1, 2, "", {"5"}, "154", 2, 0, nullptr},
      {"Backspace and Delete at the caret", "1234", 2, 0, "", {"Backspace", "Delete"}, "14", 1, 0, nullptr},
      {"Delete and Backspace erase a selection",
       "12345",
       1,
       2,
       "",
       {"Delete", "Shift+Right", "Backspace"},
       "15",
       1,
       0,
       nullptr},
      {"Left, Home, Right and End move the caret",
       "1234",
       2,
       0,
       "",
       {"Left", "Home", "Right", "End", "Left"},
       "1234",
       3,
       0,
       nullptr},
      {"Shift with Right and End extends", "1234", 2, 0, "", {"Shift+Right", "Shift+End"}, "1234", 2, 2, nullptr},
      {"Shift+Home selects back to the start", "1234", 3, 0, "", {"Shift+Home"}, "1234", 0, 3, nullptr},
      {"Left over a selection goes to its start", "1234", 1, 2, "", {"Left"}, "1234", 1, 0, nullptr},
      {"Right over a selection goes to its end", "1234", 1, 2, "", {"Right"}, "1234", 3, 0, nullptr},
      {"Ctrl+A selects everything, typing replaces it", "1234", 1, 0, "", {"Ctrl+A", "5"}, "5", 1, 0, nullptr},
      {"Ctrl+C copies the selection", "1234", 1, 2, "9", {"Ctrl+C"}, "1234", 1, 2, "23"},
      {"Ctrl+Insert copies the selection", "1234", 1, 2, "9", {"Ctrl+Insert"}, "1234", 1, 2, "23"},
      {"a copy of nothing leaves the clipboard", "1234", 1, 0, "9", {"Ctrl+C", "Ctrl+Insert"}, "1234", 1, 0, "9"},
      {"Ctrl+X cuts the selection", "1234", 1, 2, "9", {"Ctrl+X"}, "14", 1, 0, "23"},
      {"Shift+Delete cuts the selection", "1234", 1, 2, "9", {"Shift+Delete"}, "14", 1, 0, "23"},
      {"Ctrl+V pastes at the caret", "1234", 2, 0, "56", {"Ctrl+V"}, "125634", 4, 0, nullptr},
      {"Shift+Insert pastes over the selection", "1234", 1, 2, "5", {"Shift+Insert"}, "154", 2, 0, nullptr},
      {"a paste takes the clipboard's first line", "1234", 4, 0, "56\r\n78", {"Ctrl+V"}, "123456", 6, 0, nullptr},
      {"a paste goes through the key filters", "1234", 4, 0, "5060", {"Ctrl+V"}, "123456", 6, 0, nullptr},
      {"a paste the filters refuse changes nothing", "1234", 1, 2, "00", {"Ctrl+V"}, "1234", 1, 2, nullptr},
      {"Ctrl+Z takes back a run of typing", "12", 2, 0, "", {"3", "4", "Ctrl+Z"}, "12", 2, 0, nullptr},
      {"a caret move ends the run of typing",
       "12",
       2,
       0,
       "",
       {"3", "Left", "Right", "4", "Ctrl+Z"},
       "123",
       3,
       0,
       nullptr},
      {"each run is a step of its own",
       "12",
       2,
       0,
       "",
       {"3", "Left", "Right", "4", "Ctrl+Z", "Ctrl+Z"},
       "12",
       2,
       0,
       nullptr},
      {"Ctrl+Z takes back a paste as one step", "12", 2, 0, "345", {"Ctrl+V", "Ctrl+Z"}, "12", 2, 0, nullptr},
      {"typing after a paste is a step of its own", "12", 2, 0, "34", {"Ctrl+V", "5", "Ctrl+Z"}, "1234", 4, 0, nullptr},
      {"Ctrl+Z takes back a cut", "1234", 1, 2, "", {"Ctrl+X", "Ctrl+Z"}, "1234", 1, 2, "23"},
      {"each erase is a step of its own", "1234", 4, 0, "", {"Backspace", "Backspace", "Ctrl+Z"}, "123", 3, 0, nullptr},
      {"a text put in from outside is not undone", "1234", 4, 0, "", {"Ctrl+Z"}, "1234", 4, 0, nullptr},
  };
  const Holder holders[] = {BoxHolder("Edit", f->edt), BoxHolder("MaskEdit", f->med), BoxHolder("SpinEdit", f->spe),
                            CellHolder()};
  for (const Holder& h : holders) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string(h.name) + ": " + c.what);
      // Text, selection and undo history are set anew for each case, so no row depends on the one
      // before it.
      h.start(c.text, c.start, c.length);
      app().SetClipboardText(c.clipboard);
      // Each key must be reported as handled, even one with no effect, such as Ctrl+C without a
      // selection or Ctrl+Z with nothing to undo.
      for (const char* key : c.keys) EXPECT_TRUE(UserInput::Key(*h.control, *KeyStroke::Parse(key))) << key;
      EXPECT_EQ(h.text(), c.after);
      // Start() is the lower end whichever way the selection was made: Shift+Home from 3 gives
      // start 0 and length 3.
      EXPECT_EQ(h.selection().Start(), c.selStart);
      EXPECT_EQ(h.selection().Length(), c.selLength);
      // When the row names no clipboard result, the clipboard must still hold what was put there
      // before the keys.
      EXPECT_EQ(app().ClipboardText(), c.clipboardAfter ? c.clipboardAfter : c.clipboard);
    }
  }
}

TEST(SearchFolding, CaseAndAccentsAreIgnored) {
  EXPECT_EQ(FoldForSearch("São Paulo"), "sao paulo");
  // Folding works on whole characters, not bytes, and "ß" becomes a single "s".
  EXPECT_EQ(FoldForSearch("ESCRITÓRIO Ç àéîõü ß"), "escritorio c aeiou s");
  struct Case {
    const char* text;
    const char* filter;
    bool match;
  };
  // An empty filter matches any text. Spaces in the filter count: "z " does not match "Matriz"
  // although that ends in "z".
  for (const Case& c : {Case{"São Paulo", "sao", true},
                        {"Escritório", "escritorio", true},
                        {"Escritório", "ESCRITÓ", true},
                        {"Matriz", "", true},
                        {"Matriz", "z ", false},
                        {"Açúcar", "acucar", true},
                        {"Centro", "norte", false}})
    EXPECT_EQ(MatchesFilter(c.text, c.filter), c.match) << c.text << " / " << c.filter;
}

TEST(KeyStrokeParse, NamesCharactersAndModifiers) {
  struct Case {
    const char* text;
    Key key;
    // The character the stroke types, or 0 for keys such as Tab, Delete and Down that carry none.
    char32_t ch;
    bool ctrl, shift;
  };
  // A letter's key code is the capital while ch keeps the case as written, so "a" gives Key('A')
  // with U'a'. Characters without a key of their own give Key::Other. Key names are read without
  // regard to case, as "down" shows.
  const Case cases[] = {
      {"a", Key('A'), U'a', false, false},       {"7", Key('7'), U'7', false, false},
      {"ç", Key::Other, U'ç', false, false},     {",", Key::Other, U',', false, false},
      {"Enter", Key::Enter, 13, false, false},   {"Backspace", Key::Backspace, 8, false, false},
      {"Escape", Key::Escape, 27, false, false}, {"Tab", Key::Tab, 0, false, false},
      {"Delete", Key::Delete, 0, false, false},  {"Ctrl+Delete", Key::Delete, 0, true, false},
      {"Shift+Tab", Key::Tab, 0, false, true},   {"down", Key::Down, 0, false, false},
  };
  for (const Case& c : cases) {
    auto s = KeyStroke::Parse(c.text);
    // An ASSERT rather than an EXPECT, since the lines below dereference the result.
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->key, c.key) << c.text;
    EXPECT_EQ(s->ch, c.ch) << c.text;
    EXPECT_EQ(s->shift.ctrl, c.ctrl) << c.text;
    EXPECT_EQ(s->shift.shift, c.shift) << c.text;
  }
  // A name that cannot be parsed gives an empty result, so code that dereferences Parse()
  // directly, as the tests above do, must pass a valid name.
  EXPECT_FALSE(KeyStroke::Parse(""));
  EXPECT_FALSE(KeyStroke::Parse("Bogus"));
  EXPECT_EQ(KeyStroke::Parse("Ctrl+Delete")->ToString(), "Ctrl+Delete");
}

}  // namespace
