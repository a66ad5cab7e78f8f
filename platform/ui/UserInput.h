#pragma once
// UserInput: the entry points through which every front end delivers what
// its user does, so that the driver, Qt and the tests behave alike. Each
// runs its action through Application::Dispatch and returns whether it
// completed (false: an error was reported or the action was silently
// aborted). Each throws InputRefused, before anything runs, when the input
// cannot happen: the control's form is not the active form, or a click on
// a disabled or hidden control.

#include <string>
#include <string_view>

#include "platform/ui/KeyStroke.h"

namespace platform::ui {

class Control;
class DataGrid;
class Form;

class UserInput {
 public:
  // One key press in a control. The control takes the focus first (when it
  // can and does not have it); when the focus does not land there, the key
  // is not delivered. Throws InputRefused for a disabled or hidden control,
  // except that a disabled text box takes the keys that change nothing
  // (caret moves, selecting, copying: Edit::SelectionKey) without the focus.
  static bool Key(Control& control, const KeyStroke& stroke);
  // Selects text in a box as a mouse press or drag does: the box takes the
  // focus first when it can (a click does not select the whole text, as
  // the focus arriving by Tab does), then the selection runs from start over
  // length characters (the caret at start + length). A disabled box is
  // selected without the focus. Throws InputRefused for a control that is
  // no text box, or hidden.
  static bool Select(Control& control, int start, int length);
  // Key for each character of the UTF-8 text, each its own action; goes on
  // after a failed one; true when all completed.
  static bool Type(Control& control, std::string_view text);
  // Replaces the text as a paste would: no key filter, OnChange fires; cut
  // at MaxLength, refused by a read-only box. The control takes the focus
  // first, as for Key.
  static bool SetText(Control& control, const std::string& text);
  // A click: a control that takes the focus gets it first (no click when
  // the focus does not land there); flat and search buttons, menu items
  // leave it where it is; a text box gets the caret at the end of its text
  // (nothing selected). Throws InputRefused when disabled or hidden.
  static bool Click(Control& control);
  // Moves the focus. Throws InputRefused when the control cannot take it.
  static bool Focus(Control& control);
  // Focus to the grid, move to row (an edited row is posted first), make
  // the field's column current, then type text into the cell, each
  // character its own action. Throws InputRefused for an unknown field or
  // a row out of range.
  static bool GridCell(DataGrid& grid, int row, const std::string& fieldName, std::string_view text);
  // Moves the grid to a row (an edited row is posted first).
  static bool GridRow(DataGrid& grid, int row);
  // Selects a block of cells from (row, field) to (toRow, toField), as a
  // drag or Shift+click does; the current cell moves to (row, field).
  // Throws InputRefused for an unknown field or a row out of range.
  static bool GridCells(DataGrid& grid, int row, const std::string& field, int toRow, const std::string& toField);
  // A click on a grid's column title: its tools sort by that display
  // column, a second click reverses (nothing without tools).
  static bool GridTitleClick(DataGrid& grid, int displayColumn);
  // Chooses an item of the control's context menu by its caption (a
  // right-click, then a click on the item). Throws InputRefused when the
  // control has no menu, or the item is missing or disabled.
  static bool Popup(Control& control, const std::string& caption);
  // Selects in the grid's open cell editor, as a click or drag in it does
  // (the caret at start + length); nothing when no editor is open.
  static bool GridEditorSelect(DataGrid& grid, int start, int length);
  // Closes the form as its close button would (Form::Close).
  static bool CloseForm(Form& form);

 private:
  static void RequireActive(const Control& control);
  static void RequireUsable(const Control& control);
  static bool TakeFocus(Control& control);
};

}  // namespace platform::ui
