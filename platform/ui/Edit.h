#pragma once
// Edit: a one-line text box with a caret and a selection.
//
// Positions count characters of the text the box shows (ShownText: the
// text; a masked edit's edit text with its blanks and literals).
//
// Keys (HandleKey) are those of the editing engine it holds
// (EditingEngine.h): typing (after OnKeyPress and the own filter; MaxLength,
// 0 = none, limits it), erasing, caret moves and selecting, Ctrl+A, copy,
// cut, paste (each character through OnKeyPress, the own filter and the
// mask exactly as if typed) and Ctrl+Z (a run of typing counts as one).
// After each change of the text OnChange fires. A ReadOnly box takes no
// change but lets the caret move, select and copy; a disabled one does the
// same through SelectionKey (the front ends call it; no events run).
// With AutoSelect (the default) the whole text is selected when the focus
// arrives (Tab, Shift+Tab, a programmatic focus), so typing replaces it; a
// click places the caret instead (UserInput::Select). A text set from
// outside (SetText) puts the caret at its end and clears the undo history.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Control.h"
#include "platform/ui/EditingEngine.h"

namespace platform::ui {

class ControlClasses;

class Edit : public Control, private EditingEngine::Holder {
 public:
  // Its form-description class and the properties it reads (ControlClasses).
  static void DescribeClass(ControlClasses& classes);
  Edit(Form* form, Control* parent, std::string name);
  std::string Kind() const override { return "TEdit"; }
  bool HasText() const override { return true; }
  bool TakesFocus() const override { return true; }

  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool on) { autoSelect_ = on; }

  // What the box shows; positions count in it.
  virtual std::string ShownText() const { return Text(); }
  const TextSelection& Selection() const { return engine_.Selection(); }
  int SelStart() const { return Selection().Start(); }
  int SelLength() const { return Selection().Length(); }
  std::string SelectedText() const;
  // Selects from start over length characters (negative: backwards); the
  // caret ends at start + length. Clamped to the shown text.
  void Select(int start, int length);
  void SelectAll();
  // The caret where typing goes on, nothing selected: after the text (a
  // masked edit: at its first blank).
  void CaretToEnd() { Select(CaretAfterSetText(), 0); }
  // The whole of a non-empty text is selected.
  bool AllSelected() const;

  // The editing steps behind the keys, for the front ends' menus. Each
  // refused (false, nothing changes) on a read-only box.
  void CopySelection() const { engine_.Copy(); }
  bool CutSelection() { return engine_.Cut(); }
  bool Paste() { return engine_.PasteClipboard(); }
  bool Paste(std::string_view text) { return engine_.Paste(text); }
  bool Undo() { return engine_.Undo(); }
  // Caret moves, Ctrl+A and copy: the keys that change nothing. true when
  // the stroke was one of them (it was carried out). For a box that cannot
  // take the focus (disabled), where HandleKey is never called.
  bool SelectionKey(const KeyStroke& stroke) { return engine_.SelectionKey(stroke); }

 protected:
  void KeyDown(Key& key, ShiftState shift) override;
  void KeyPressed(char32_t ch) override;
  void DoEnter() override;
  void DoExit() override;
  void TextChanged() override;

  // The shown text after typing ch over the selection of before, with the
  // new caret; nullopt when the box refuses ch there. Default: replace the
  // selection, honouring MaxLength.
  virtual std::optional<TextState> Typed(const TextState& before, char32_t ch) const;
  // The shown text after erasing the selection of before or, when it is
  // empty, one character before (forward: after) the caret.
  virtual std::optional<TextState> Erased(const TextState& before, bool forward) const;
  // The text to store for a shown text (a masked edit drops its blanks).
  virtual std::string ValueOfShown(const std::string& shown) const { return shown; }
  // Where the caret goes when the text was set from outside.
  virtual int CaretAfterSetText() const;

 private:
  // EditingEngine::Holder
  std::string EditedText() const final { return ShownText(); }
  bool TakesChanges() const final { return !ReadOnly(); }
  bool WouldChange(const std::string& shown) const final { return ValueOfShown(shown) != Text(); }
  void StoreEdit(const TextState& after) final;
  void SelectionMoved() final { Notify(Property::Selection); }
  void FilterPasted(char32_t& ch) final { PassKeyFilters(ch); }
  std::optional<TextState> TypedIn(const TextState& before, char32_t ch) const final { return Typed(before, ch); }
  std::optional<TextState> ErasedIn(const TextState& before, bool forward) const final {
    return Erased(before, forward);
  }

  bool autoSelect_ = true;
  EditingEngine engine_{*this};
  bool ownEdit_ = false;  // the text being stored comes from the box itself
  TextSelection pendingSelection_;
};

}  // namespace platform::ui
