#include "platform/ui/EditingEngine.h"

#include "platform/ui/Application.h"

namespace platform::ui {

namespace {

// How a shortcut wants a modifier: up, down or either.
enum class Mod { Up, Down, Any };

struct Shortcut {
  Key key;
  Mod ctrl, shift, alt;
  EditStep step;
};

constexpr Key Letter(char c) { return static_cast<Key>(c); }

// The shortcut table of every one-line box, first match wins.
constexpr Shortcut kShortcuts[] = {
    {Key::Left, Mod::Up, Mod::Any, Mod::Any, EditStep::MoveCaret},
    {Key::Right, Mod::Up, Mod::Any, Mod::Any, EditStep::MoveCaret},
    {Key::Home, Mod::Any, Mod::Any, Mod::Any, EditStep::MoveCaret},
    {Key::End, Mod::Any, Mod::Any, Mod::Any, EditStep::MoveCaret},
    {Letter('A'), Mod::Down, Mod::Any, Mod::Up, EditStep::SelectAll},
    {Letter('C'), Mod::Down, Mod::Any, Mod::Up, EditStep::Copy},
    {Key::Insert, Mod::Down, Mod::Up, Mod::Any, EditStep::Copy},
    {Letter('X'), Mod::Down, Mod::Up, Mod::Up, EditStep::Cut},
    {Key::Delete, Mod::Up, Mod::Down, Mod::Any, EditStep::Cut},
    {Letter('V'), Mod::Down, Mod::Up, Mod::Up, EditStep::Paste},
    {Key::Insert, Mod::Up, Mod::Down, Mod::Any, EditStep::Paste},
    {Letter('Z'), Mod::Down, Mod::Up, Mod::Up, EditStep::Undo},
    {Key::Delete, Mod::Up, Mod::Up, Mod::Any, EditStep::EraseForward},
};

bool Matches(Mod want, bool down) { return want == Mod::Any || (want == Mod::Down) == down; }

bool ChangesNothing(EditStep step) {
  return step == EditStep::MoveCaret || step == EditStep::SelectAll || step == EditStep::Copy;
}

}  // namespace

// One change of the text: the state before it. A run of typing, and the
// characters of one paste, merge into one step.
class EditingEngine::Change : public UndoCommand {
 public:
  Change(EditingEngine& engine, ChangeKind kind, TextState before)
      : engine_(engine), kind_(kind), before_(std::move(before)) {}
  void Undo() override { engine_.Restore(before_); }
  bool MergeWith(const UndoCommand& next) override {
    const auto* change = dynamic_cast<const Change*>(&next);
    return change && kind_ != ChangeKind::Erasing && change->kind_ == kind_;
  }

 private:
  EditingEngine& engine_;
  ChangeKind kind_;
  TextState before_;
};

std::optional<TextState> EditingEngine::Holder::TypedIn(const TextState& before, char32_t ch) const {
  return TypedOver(before, std::u32string(1, ch));
}

std::optional<TextState> EditingEngine::Holder::ErasedIn(const TextState& before, bool forward) const {
  return ErasedFrom(before, forward);
}

std::optional<EditStep> EditingEngine::StepOf(const KeyStroke& stroke) {
  for (const Shortcut& s : kShortcuts)
    if (s.key == stroke.key && Matches(s.ctrl, stroke.shift.ctrl) && Matches(s.shift, stroke.shift.shift) &&
        Matches(s.alt, stroke.shift.alt))
      return s.step;
  return std::nullopt;
}

std::string EditingEngine::SelectedText() const {
  return Slice(holder_.EditedText(), selection_.Start(), selection_.End());
}

void EditingEngine::SetSelection(TextSelection selection) {
  selection.Clamp(CharCount(holder_.EditedText()));
  if (selection == selection_) return;
  selection_ = selection;
  holder_.SelectionMoved();
}

void EditingEngine::Select(TextSelection selection) {
  BreakRun();
  SetSelection(selection);
}

void EditingEngine::SelectAll() { Select(TextSelection::All(CharCount(holder_.EditedText()))); }

void EditingEngine::Reset(int caret) {
  undo_.Clear();
  SetSelection(TextSelection::At(caret));
}

void EditingEngine::BreakRun() { undo_.BreakRun(); }

bool EditingEngine::KeyDown(const KeyStroke& stroke) {
  if (holder_.KeepsKey(stroke)) return false;
  const auto step = StepOf(stroke);
  return step && Run(*step, stroke);
}

bool EditingEngine::SelectionKey(const KeyStroke& stroke) {
  if (holder_.KeepsKey(stroke)) return false;
  const auto step = StepOf(stroke);
  return step && ChangesNothing(*step) && Run(*step, stroke);
}

bool EditingEngine::Run(EditStep step, const KeyStroke& stroke) {
  switch (step) {
    case EditStep::MoveCaret: {
      TextSelection sel = selection_;
      sel.Move(stroke.key, stroke.shift.shift, CharCount(holder_.EditedText()));
      BreakRun();
      SetSelection(sel);
      break;
    }
    case EditStep::SelectAll: SelectAll(); break;
    case EditStep::Copy: Copy(); break;
    case EditStep::Cut: Cut(); break;
    case EditStep::Paste: PasteClipboard(); break;
    case EditStep::Undo: Undo(); break;
    case EditStep::EraseForward: EraseForward(); break;
  }
  return true;
}

void EditingEngine::Apply(const TextState& after, ChangeKind kind) {
  if (!holder_.WouldChange(after.text)) {  // only the caret moved (a mask's literal, a refused blank)
    SetSelection(after.selection);
    return;
  }
  undo_.Push(std::make_unique<Change>(*this, kind, State()));
  holder_.StoreEdit(after);
}

void EditingEngine::Restore(const TextState& state) {
  if (holder_.WouldChange(state.text)) holder_.StoreEdit(state);
  else SetSelection(state.selection);
}

void EditingEngine::CharTyped(char32_t ch) {
  if (!holder_.TakesChanges()) return;
  if (ch == 8) {
    if (auto erased = holder_.ErasedIn(State(), false)) Apply(*erased, ChangeKind::Erasing);
    return;
  }
  if (ch < 32 || ch == 127) return;
  if (auto typed = holder_.TypedIn(State(), ch)) Apply(*typed, ChangeKind::Typing);
}

bool EditingEngine::TypeOne(char32_t ch) {
  holder_.FilterPasted(ch);
  if (ch == 0 || ch < 32 || ch == 127) return false;
  auto typed = holder_.TypedIn(State(), ch);
  if (!typed) return false;
  Apply(*typed, ChangeKind::Pasting);
  return true;
}

void EditingEngine::Copy() const {
  if (selection_.Empty()) return;
  app().SetClipboardText(SelectedText());
}

bool EditingEngine::Cut() {
  if (!holder_.TakesChanges() || selection_.Empty()) return false;
  Copy();
  auto erased = holder_.ErasedIn(State(), false);
  if (!erased) return false;
  Apply(*erased, ChangeKind::Erasing);
  return true;
}

bool EditingEngine::PasteClipboard() { return Paste(app().ClipboardText()); }

bool EditingEngine::Paste(std::string_view text) {
  if (!holder_.TakesChanges()) return false;
  bool any = false;
  // One undo step for the whole paste: a run of its own.
  undo_.BreakRun();
  for (char32_t c : DecodeUtf8(FirstLine(text)))
    if (TypeOne(c)) any = true;
  undo_.BreakRun();
  return any;
}

bool EditingEngine::Undo() { return holder_.TakesChanges() && undo_.Undo(); }

bool EditingEngine::EraseForward() {
  if (!holder_.TakesChanges()) return false;
  auto erased = holder_.ErasedIn(State(), true);
  if (!erased) return false;
  Apply(*erased, ChangeKind::Erasing);
  return true;
}

}  // namespace platform::ui
