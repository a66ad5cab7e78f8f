// Typing into edits: the order of OnKeyPress and the control's own filter,
// the spin edit's numeric filter and limits, the masked edit, MaxLength,
// AutoSelect and paste.

#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/SpinEdit.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UserInput.h"
#include "UiFixture.h"

using namespace platform::ui;

namespace {

class BoxForm : public Form {
 public:
  BoxForm() : Form("frmBoxes") {
    speAno = Create<SpinEdit>(this, "speAno");
    speAno->SetMinValue(1990);
    speAno->SetMaxValue(2999);
    speAno->SetMaxLength(4);
    speAno->SetText("");
    medMask = Create<MaskEdit>(this, "medMask");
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
    f->SetFocus(f->edtOther);
  }
  BoxForm* f = nullptr;
};

TEST_F(Typing, SpinEditOwnFilterLetsDigitsLeadingMinusAndControlKeys) {
  UserInput::Type(*f->speAno, "-1a2,3e");
  EXPECT_EQ(f->speAno->Text(), "-123");
  UserInput::Type(*f->speAno, "-");  // "-" only at the start
  EXPECT_EQ(f->speAno->Text(), "-123");
  UserInput::Key(*f->speAno, KeyStroke::Of(Key::Backspace));
  EXPECT_EQ(f->speAno->Text(), "-12");
  UserInput::Key(*f->speAno, KeyStroke::Of(Key::Enter));
  EXPECT_EQ(f->speAno->Text(), "-12");
}

TEST_F(Typing, OnKeyPressRunsBeforeTheOwnFilter) {
  std::string seen;
  // Like the year box: discard ",", "e", "E", "+", "-"; and map "x" to "5"
  // to show that what the handler leaves is what the own filter judges.
  f->speAno->OnKeyPress = [&seen](Control&, char32_t& key) {
    seen += static_cast<char>(key);
    if (key == U',' || key == U'e' || key == U'E' || key == U'+' || key == U'-') key = 0;
    if (key == U'x') key = U'5';
  };
  UserInput::Type(*f->speAno, "-2x0q1");
  EXPECT_EQ(seen, "-2x0q1");  // the handler saw every key, the refused ones too
  EXPECT_EQ(f->speAno->Text(), "2501");  // "-" by the handler, "q" by the own filter
}

TEST_F(Typing, SpinEditValueLimitsAndStepKeys) {
  EXPECT_EQ(f->speAno->Value(), 1990);  // empty text reads as MinValue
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
  UserInput::Type(*f->medMask, "ab-1 c9z");
  EXPECT_EQ(f->medMask->Text(), "AB1C");
  EXPECT_EQ(changes, 4);  // one per accepted character
  UserInput::Key(*f->medMask, KeyStroke::Of(Key::Backspace));
  EXPECT_EQ(f->medMask->Text(), "AB1");
  EXPECT_EQ(f->medMask->EditText(), "AB1 ");
  // A paste passes no key filter but still goes through the mask.
  UserInput::SetText(*f->medMask, "x0y");
  EXPECT_EQ(f->medMask->Text(), "X0Y");
}

TEST_F(Typing, MaskEditWithoutMaskIsAnEditWithMaxLength) {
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
  EXPECT_EQ(presses, 3);
  EXPECT_EQ(changes, 1);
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
  code->SetEditMask("9.99.999;1;_");
  UserInput::Type(*code, "10100");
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
  UserInput::Key(*code, KeyStroke::Of(Key::Delete));
  EXPECT_EQ(code->EditText(), "1.02._0_");
  // A click puts the caret where typing goes on: at the first blank.
  f->SetFocus(f->edtOther);
  UserInput::Click(*code);
  EXPECT_EQ(code->SelStart(), 5);
  EXPECT_EQ(code->SelLength(), 0);
  UserInput::Type(*code, "9");
  EXPECT_EQ(code->EditText(), "1.02.90_");
  // A paste of a whole code, literals included, over everything.
  f->Create<Edit>(f, "x");
  app().SetClipboardText("2.10.300");
  UserInput::Key(*code, *KeyStroke::Parse("Ctrl+A"));
  UserInput::Key(*code, *KeyStroke::Parse("Ctrl+V"));
  EXPECT_EQ(code->Text(), "2.10.300");
}

TEST_F(Typing, TheSignOfASpinEditOnlyAtTheStartAndOnlyOnce) {
  UserInput::Type(*f->speAno, "12");
  f->speAno->Select(1, 0);
  UserInput::Type(*f->speAno, "-");
  EXPECT_EQ(f->speAno->Text(), "12");
  f->speAno->Select(0, 0);
  UserInput::Type(*f->speAno, "-");
  EXPECT_EQ(f->speAno->Text(), "-12");
  f->speAno->Select(0, 0);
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
  changes = 0;
  f->edtVersao->SetReadOnly(true);
  for (const char* key : {"Ctrl+A", "Ctrl+C", "Ctrl+X", "Ctrl+V", "Ctrl+Z", "Delete", "Backspace", "x"})
    UserInput::Key(*f->edtVersao, *KeyStroke::Parse(key));
  EXPECT_EQ(f->edtVersao->Text(), "abc");
  EXPECT_EQ(app().ClipboardText(), "abc");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(f->edtVersao->SelLength(), 3) << "the selection stays";
  f->edtVersao->SetReadOnly(false);
  UserInput::Key(*f->edtVersao, *KeyStroke::Parse("Ctrl+X"));
  EXPECT_EQ(f->edtVersao->Text(), "");
  UserInput::Key(*f->edtVersao, *KeyStroke::Parse("Ctrl+Z"));
  EXPECT_EQ(f->edtVersao->Text(), "abc");
  EXPECT_EQ(changes, 2);
}

TEST(SearchFolding, CaseAndAccentsAreIgnored) {
  EXPECT_EQ(FoldForSearch("São Paulo"), "sao paulo");
  EXPECT_EQ(FoldForSearch("ESCRITÓRIO Ç àéîõü ß"), "escritorio c aeiou s");
  struct Case {
    const char* text;
    const char* filter;
    bool match;
  };
  for (const Case& c : {Case{"São Paulo", "sao", true}, {"Escritório", "escritorio", true},
                        {"Escritório", "ESCRITÓ", true}, {"Matriz", "", true}, {"Matriz", "z ", false},
                        {"Açúcar", "acucar", true}, {"Centro", "norte", false}})
    EXPECT_EQ(MatchesFilter(c.text, c.filter), c.match) << c.text << " / " << c.filter;
}

TEST(KeyStrokeParse, NamesCharactersAndModifiers) {
  struct Case {
    const char* text;
    Key key;
    char32_t ch;
    bool ctrl, shift;
  };
  const Case cases[] = {
      {"a", Key('A'), U'a', false, false},     {"7", Key('7'), U'7', false, false},
      {"ç", Key::Other, U'ç', false, false},   {",", Key::Other, U',', false, false},
      {"Enter", Key::Enter, 13, false, false}, {"Backspace", Key::Backspace, 8, false, false},
      {"Escape", Key::Escape, 27, false, false}, {"Tab", Key::Tab, 0, false, false},
      {"Delete", Key::Delete, 0, false, false}, {"Ctrl+Delete", Key::Delete, 0, true, false},
      {"Shift+Tab", Key::Tab, 0, false, true},  {"down", Key::Down, 0, false, false},
  };
  for (const Case& c : cases) {
    auto s = KeyStroke::Parse(c.text);
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->key, c.key) << c.text;
    EXPECT_EQ(s->ch, c.ch) << c.text;
    EXPECT_EQ(s->shift.ctrl, c.ctrl) << c.text;
    EXPECT_EQ(s->shift.shift, c.shift) << c.text;
  }
  EXPECT_FALSE(KeyStroke::Parse(""));
  EXPECT_FALSE(KeyStroke::Parse("Bogus"));
  EXPECT_EQ(KeyStroke::Parse("Ctrl+Delete")->ToString(), "Ctrl+Delete");
}

}  // namespace
