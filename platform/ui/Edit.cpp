/*
 * Turns key strokes, typed characters and clipboard text into changes of a one-line box's text,
 * selection and undo history. The virtual Typed and Erased work out a new TextState, and ApplyEdit
 * records the undo step and stores the text. TextChanged uses ownEdit_ to tell the box's own
 * edits, which bring their selection in pendingSelection_, from text set outside, which clears the
 * history.
 */
#include "platform/ui/Edit.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/ControlClasses.h"

namespace platform::ui {

namespace {

// The letter is given in upper case, as the key codes have it. Shift is not looked at, so
// Ctrl+Shift+A matches as well.
bool IsLetter(const KeyStroke& s, char letter) {
  return s.key == static_cast<Key>(letter) && s.shift.ctrl && !s.shift.alt;
}

}  // namespace

Edit::Edit(Form* form, Control* parent, std::string name) : Control(form, parent, std::move(name)) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 121, 21);
}

std::string Edit::SelectedText() const {
  return Slice(ShownText(), selection_.Start(), selection_.End());
}

void Edit::SetSelection(TextSelection selection) {
  // Clamped before the comparison, so a request past the end that lands on the current selection
  // notifies nobody.
  selection.Clamp(CharCount(ShownText()));
  if (selection == selection_) return;
  selection_ = selection;
  Notify(Property::Selection);
}

void Edit::Select(int start, int length) {
  undo_.Break();
  const int size = CharCount(ShownText());
  // The start is clamped first so that the length counts from a real position: in a 10-character
  // text, Select(20, -3) gives the pair 10, 7. An end outside the text is left to SetSelection.
  start = std::clamp(start, 0, size);
  SetSelection({start, start + length});
}

void Edit::SelectAll() {
  undo_.Break();
  SetSelection(TextSelection::All(CharCount(ShownText())));
}

bool Edit::AllSelected() const {
  const int size = CharCount(ShownText());
  return size > 0 && selection_.Start() == 0 && selection_.End() == size;
}

int Edit::CaretAfterSetText() const { return CharCount(ShownText()); }

void Edit::DoEnter() {
  if (autoSelect_) SelectAll();
  Control::DoEnter();
}

void Edit::DoExit() {
  undo_.Break();
  Control::DoExit();
}

void Edit::TextChanged() {
  if (ownEdit_) {
    // Reset before anything is notified, so a text that a handler sets from here on counts as
    // coming from outside.
    ownEdit_ = false;
    SetSelection(pendingSelection_);
  } else {
    undo_.Clear();
    SetSelection(TextSelection::At(CaretAfterSetText()));
  }
  // The base runs last, so whatever it triggers sees a selection that fits the new text.
  Control::TextChanged();
}

void Edit::ApplyEdit(const TextState& after, bool typing, bool fromUndo) {
  const TextState before = CurrentState();
  const std::string value = ValueOfShown(after.text);
  if (value == Text()) {  // only the caret moved (a mask's literal, a refused blank)
    SetSelection(after.selection);
    return;
  }
  // Reached only when the stored value changes, so a mere caret move leaves no undo step. An undo
  // is not recorded itself, so repeated undoing goes further back.
  if (!fromUndo) undo_.Record(before, typing);
  ownEdit_ = true;
  // Flag and selection must both be set before StoreText, because TextChanged picks them up.
  pendingSelection_ = after.selection;
  StoreText(value);
  ownEdit_ = false;
}

std::optional<TextState> Edit::Typed(const TextState& before, char32_t ch) const {
  return TypedOver(before, std::u32string(1, ch), MaxLength());
}

std::optional<TextState> Edit::Erased(const TextState& before, bool forward) const {
  return ErasedFrom(before, forward);
}

// A handler can drop the character by setting it to 0. The range check follows FilterKey so that
// it judges the final character. True means Typed accepted it, even if ApplyEdit then only moved
// the caret.
bool Edit::TypeOne(char32_t ch) {
  if (OnKeyPress) OnKeyPress(*this, ch);
  if (ch == 0) return false;
  FilterKey(ch);
  if (ch == 0 || ch < 32 || ch == 127) return false;
  auto typed = Typed(CurrentState(), ch);
  if (!typed) return false;
  ApplyEdit(*typed, true);
  return true;
}

void Edit::KeyPressed(char32_t ch) {
  if (ReadOnly()) return;
  // Backspace has to be tested before the control character check, which would swallow it.
  if (ch == 8) {
    if (auto erased = Erased(CurrentState(), false)) ApplyEdit(*erased, false);
    return;
  }
  if (ch < 32 || ch == 127) return;
  if (auto typed = Typed(CurrentState(), ch)) ApplyEdit(*typed, true);
}

void Edit::CopySelection() const {
  if (selection_.Empty()) return;
  app().SetClipboardText(SelectedText());
}

bool Edit::CutSelection() {
  if (ReadOnly() || selection_.Empty()) return false;
  // Must come before the erasing, which removes the selected text.
  CopySelection();
  auto erased = Erased(CurrentState(), false);
  if (!erased) return false;
  ApplyEdit(*erased, false);
  return true;
}

bool Edit::Paste() { return Paste(app().ClipboardText()); }

bool Edit::Paste(std::string_view text) {
  if (ReadOnly()) return false;
  bool any = false;
  // One undo step for the whole paste: a run of typing of its own.
  undo_.Break();
  undo_.Record(CurrentState(), true);
  for (char32_t c : DecodeUtf8(FirstLine(text)))
    if (TypeOne(c)) any = true;
  undo_.Break();
  // No character was accepted, so the step entered above is taken out; left in, it would make the
  // next Undo change nothing.
  if (!any) undo_.Take();
  return any;
}

bool Edit::Undo() {
  if (ReadOnly()) return false;
  auto step = undo_.Take();
  if (!step) return false;
  ApplyEdit(*step, false, true);
  return true;
}

bool Edit::SelectionKey(const KeyStroke& stroke) {
  const int size = CharCount(ShownText());
  // With Ctrl held, only Home and End count as caret moves here.
  if (!stroke.shift.ctrl || stroke.key == Key::Home || stroke.key == Key::End) {
    TextSelection sel = selection_;
    if (sel.Move(stroke.key, stroke.shift.shift, size)) {
      // Ends the typing run, so text typed before and after the move is undone separately.
      undo_.Break();
      SetSelection(sel);
      return true;
    }
  }
  if (IsLetter(stroke, 'A')) {
    SelectAll();
    return true;
  }
  if (IsLetter(stroke, 'C') || (stroke.key == Key::Insert && stroke.shift.ctrl && !stroke.shift.shift)) {
    CopySelection();
    return true;
  }
  return false;
}

// A recognised stroke becomes Key::None even when a read-only box refuses the change, so only the
// others reach the base class.
void Edit::KeyDown(Key& key, ShiftState shift) {
  KeyStroke stroke = KeyStroke::Of(key, shift);
  if (SelectionKey(stroke)) {
    key = Key::None;
    return;
  }
  const bool ctrlOnly = shift.ctrl && !shift.alt && !shift.shift;
  if ((ctrlOnly && key == static_cast<Key>('X')) || (key == Key::Delete && shift.shift && !shift.ctrl)) {
    key = Key::None;
    CutSelection();
    return;
  }
  if ((ctrlOnly && key == static_cast<Key>('V')) || (key == Key::Insert && shift.shift && !shift.ctrl)) {
    key = Key::None;
    Paste();
    return;
  }
  if (ctrlOnly && key == static_cast<Key>('Z')) {
    key = Key::None;
    Undo();
    return;
  }
  if (key == Key::Delete && !shift.ctrl && !shift.shift) {
    key = Key::None;
    if (ReadOnly()) return;
    if (auto erased = Erased(CurrentState(), true)) ApplyEdit(*erased, false);
    return;
  }
  Control::KeyDown(key, shift);
}

void Edit::DescribeClass(ControlClasses& classes) {
  classes.Declare<Edit>("TEdit", "TControl").Property<Edit>("AutoSelect", [](Edit& e, const PropertyValue& v) {
    e.SetAutoSelect(v.Boolean());
  });
}

}  // namespace platform::ui
