#pragma once
// EditingEngine: the one line-editing engine that every text box holds
// (Edit, MaskEdit, SpinEdit) and the grid's open cell too. It keeps the
// caret and the selection over the text its holder shows, the undo history
// of the holder's own edits, and carries out the keys of a one-line box:
//   - a character that passed the holder's key filters replaces the
//     selection or goes in at the caret (the holder's Typed decides: a mask
//     overwrites, MaxLength refuses); Backspace and Delete erase the
//     selection or the character before / after the caret (Erased);
//   - the shortcut table (kShortcuts in EditingEngine.cpp): Left, Right,
//     Home, End move the caret, with Shift they extend the selection;
//     Ctrl+A selects everything; Ctrl+C (Ctrl+Insert) copies the selection,
//     Ctrl+X (Shift+Delete) cuts it, Ctrl+V (Shift+Insert) pastes the first
//     line of the clipboard, each character through the holder's key
//     filters and Typed exactly as if typed; Ctrl+Z takes back the last
//     change (a run of typing, or a paste, counts as one).
// The undo history is an UndoStack of the engine's own text commands: one
// per kind of change (typing and pasting merge into runs, an erase or a
// cut stands alone), the newest 100 kept.
// The engine never keeps a copy of the text: it reads the holder's
// ShownText and hands every change to the holder to store. A read-only
// holder takes no change; its caret still moves, selects and copies.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/KeyStroke.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UndoStack.h"

namespace platform::ui {

// The editing steps behind the shortcut keys.
enum class EditStep { MoveCaret, SelectAll, Copy, Cut, Paste, Undo, EraseForward };

class EditingEngine {
 public:
  // What a holder of the engine provides.
  class Holder {
   public:
    virtual ~Holder() = default;
    // The text as the box shows it; positions count in it.
    virtual std::string EditedText() const = 0;
    // Not read-only: the box takes changes.
    virtual bool TakesChanges() const = 0;
    // Whether storing shown would change what the box holds (a masked edit
    // compares the stored values).
    virtual bool WouldChange(const std::string& shown) const { return shown != EditedText(); }
    // Stores a change of the box's own: the text after it, and the
    // selection, which the holder passes to SetSelection once its text is
    // the new one (before its change event).
    virtual void StoreEdit(const TextState& after) = 0;
    // The selection moved (the text did not change).
    virtual void SelectionMoved() = 0;
    // One character of a paste, as the key filters of typing judge it
    // (OnKeyPress, then the box's own filter); 0 refuses it.
    virtual void FilterPasted(char32_t& ch) = 0;
    // The text after typing ch over the selection of before, with the new
    // caret; nullopt when the box refuses ch there. Default: replace the
    // selection (no length limit).
    virtual std::optional<TextState> TypedIn(const TextState& before, char32_t ch) const;
    // The text after erasing the selection of before or, when it is empty,
    // one character before (forward: after) the caret.
    virtual std::optional<TextState> ErasedIn(const TextState& before, bool forward) const;
    // Keys the holder takes for itself before the engine sees them (the
    // grid's cell: Left at the start of the text moves to another cell).
    virtual bool KeepsKey(const KeyStroke& /*stroke*/) const { return false; }
  };

  explicit EditingEngine(Holder& holder) : holder_(holder) {}
  EditingEngine(const EditingEngine&) = delete;
  EditingEngine& operator=(const EditingEngine&) = delete;

  // The shortcut a stroke means, or nullopt (see the header comment).
  static std::optional<EditStep> StepOf(const KeyStroke& stroke);

  const TextSelection& Selection() const { return selection_; }
  TextState State() const { return {holder_.EditedText(), selection_}; }
  std::string SelectedText() const;
  // A selection from outside (a click, a drag, Ctrl+A): ends a run of
  // typing. Clamped to the text; the holder hears of a real move.
  void Select(TextSelection selection);
  void SelectAll();
  // Sets the selection as it stands after a change (clamped; no break).
  void SetSelection(TextSelection selection);
  // A text set from outside: the history goes, the caret goes to caret.
  void Reset(int caret);
  // Ends a run of typing (the focus left, the caret moved).
  void BreakRun();

  // A key-down stroke; true when the engine took it (a shortcut, an erase
  // forward), the holder's own keys (KeepsKey) left aside.
  bool KeyDown(const KeyStroke& stroke);
  // The keys that change nothing (caret moves, Ctrl+A, copy); true when
  // the stroke was one of them and carried out. For a box that cannot take
  // the focus (disabled).
  bool SelectionKey(const KeyStroke& stroke);
  // A character that passed the key filters: Backspace erases, a printable
  // character is typed; control characters do nothing.
  void CharTyped(char32_t ch);

  // The editing steps, for the keys and the front ends' menus. Each false
  // (nothing changes) on a read-only holder.
  void Copy() const;
  bool Cut();
  bool Paste(std::string_view text);
  bool PasteClipboard();
  bool Undo();
  bool EraseForward();

 private:
  class Change;
  enum class ChangeKind { Typing, Pasting, Erasing };
  bool Run(EditStep step, const KeyStroke& stroke);
  // Stores an edit of the holder's own, recording undo unless it changes
  // nothing.
  void Apply(const TextState& after, ChangeKind kind);
  // Puts a state back (an undo): the text when it differs, the selection.
  void Restore(const TextState& state);
  bool TypeOne(char32_t ch);

  Holder& holder_;
  TextSelection selection_;
  UndoStack undo_{100};
};

}  // namespace platform::ui
