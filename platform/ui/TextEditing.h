#pragma once
// What every one-line text box shares: the caret and selection over the
// text it shows (counted in characters, not bytes), the plain editing
// steps, and the text folding of search boxes. The editing engine
// (EditingEngine.h) that Edit, MaskEdit, SpinEdit and the grid's cell
// editor hold builds on it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/UiTypes.h"

namespace platform::ui {

// The selection runs from the anchor to the caret; an empty one is the
// caret alone.
struct TextSelection {
  int anchor = 0;
  int caret = 0;

  int Start() const { return anchor < caret ? anchor : caret; }
  int End() const { return anchor < caret ? caret : anchor; }
  int Length() const { return End() - Start(); }
  bool Empty() const { return anchor == caret; }
  static TextSelection At(int position) { return {position, position}; }
  static TextSelection All(int size) { return {0, size}; }
  // Keeps both ends inside a text of size characters.
  void Clamp(int size);
  // Left, Right, Home and End move the caret (extend: the anchor stays, as
  // with Shift). Left or Right without extend over a selection collapse it
  // to its start or end. false for any other key.
  bool Move(Key key, bool extend, int size);
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// A text with its selection: one state of a box.
struct TextState {
  std::string text;  // as shown (UTF-8)
  TextSelection selection;
  friend bool operator==(const TextState&, const TextState&) = default;
};

// Plain editing on code points: the text with [start, end) replaced by
// with. Positions are clamped.
std::u32string ReplaceRange(const std::u32string& text, int start, int end, const std::u32string& with);
// The plain steps of a one-line box on a text state. TypedOver: `with`
// replaces the selection and the caret follows it; nullopt when that would
// make the text longer than maxLength characters (0: no limit).
// ErasedFrom: Backspace (forward false) or Delete erase the selection, or
// else the character before or after the caret; nullopt at the edge.
std::optional<TextState> TypedOver(const TextState& before, std::u32string_view with, int maxLength = 0);
std::optional<TextState> ErasedFrom(const TextState& before, bool forward);
// The characters of text in [start, end), as UTF-8.
std::string Slice(std::string_view text, int start, int end);
// The number of characters of a UTF-8 text.
int CharCount(std::string_view text);
// The first line of a pasted text (a one-line box takes no line breaks).
std::string FirstLine(std::string_view text);

// Search-box folding: lower case, accents dropped ("São" -> "sao",
// "ESCRITÓRIO" -> "escritorio"), for Latin-1 and Latin Extended-A letters.
std::string FoldForSearch(std::string_view text);
// filter is empty, or its folded text occurs in the folded text.
bool MatchesFilter(std::string_view text, std::string_view filter);

}  // namespace platform::ui
