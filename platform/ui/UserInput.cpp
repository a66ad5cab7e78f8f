/*
 * Turns one user action into checks followed by a dispatched action. The checks run first, outside
 * Dispatch, so a refusal reaches the caller as InputRefused with nothing changed. Inside the
 * dispatched action the control usually takes the focus, and the action ends quietly when the
 * focus lands elsewhere. Typing dispatches character by character and looks at the state again
 * between characters, since the handling of one can change what the next would meet.
 */
#include "platform/ui/UserInput.h"

#include "platform/data/ClientDataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/GridTools.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/UiError.h"

namespace platform::ui {

void UserInput::RequireActive(const Control& control) {
  Form* form = control.OwnerForm();
  // A control without a form is refused too, which lets the callers use OwnerForm() without a null
  // check afterwards.
  if (!form || form != app().ActiveForm()) throw InputRefused("'" + control.Name() + "' is not on the active form");
}

void UserInput::RequireUsable(const Control& control) {
  RequireActive(control);
  // The form itself needs only to be active; the visible and enabled checks are for the controls
  // on it.
  if (&control == control.OwnerForm()) return;
  if (!control.EffectivelyVisible()) throw InputRefused("'" + control.Name() + "' is hidden");
  if (!control.EffectivelyEnabled()) throw InputRefused("'" + control.Name() + "' is disabled");
}

bool UserInput::TakeFocus(Control& control) {
  // True means the action may go on, not that the control has the focus: one that does not take it
  // passes as well.
  if (!control.TakesFocus() || control.Focused()) return true;
  // Focused() is asked again after SetFocus, because only a control that really holds the focus
  // may receive the input.
  return control.OwnerForm()->SetFocus(&control) && control.Focused();
}

bool UserInput::Key(Control& control, const KeyStroke& stroke) {
  if (auto* edit = dynamic_cast<Edit*>(&control); edit && !control.EffectivelyEnabled()) {
    RequireActive(control);
    if (!control.EffectivelyVisible()) throw InputRefused("'" + control.Name() + "' is hidden");
    bool handled = false;
    bool ok = app().Dispatch([&] { handled = edit->SelectionKey(stroke); });
    // Thrown after Dispatch has returned, so that it reaches the caller as a refusal. When the
    // dispatch itself failed, handled may be false for that reason, and the result is false
    // instead.
    if (!handled && ok) throw InputRefused("'" + control.Name() + "' is disabled");
    return ok;
  }
  RequireUsable(control);
  return app().Dispatch([&] {
    if (!TakeFocus(control)) return;
    // The form sees the key before the control; a key it handles goes no further.
    if (Form* form = control.OwnerForm(); form && form->FormKey(stroke)) return;
    control.HandleKey(stroke);
  });
}

bool UserInput::Type(Control& control, std::string_view text) {
  RequireUsable(control);
  bool all = true;
  for (char32_t c : DecodeUtf8(text)) {
    try {
      // An earlier character may have disabled the control or changed the active form. The rest is
      // then dropped with false, not an exception, as part of the text has already been delivered:
      // if the "b" of "abc" disables the box, "c" is not sent.
      RequireUsable(control);
    } catch (const InputRefused&) {
      return false;
    }
    if (!Key(control, KeyStroke::Char(c))) all = false;
  }
  return all;
}

bool UserInput::SetText(Control& control, const std::string& text) {
  RequireUsable(control);
  return app().Dispatch([&] {
    if (!TakeFocus(control)) return;
    if (control.ReadOnly()) return;
    std::string t = text;
    if (control.MaxLength() > 0) {
      std::u32string cps = DecodeUtf8(t);
      // The limit counts characters, not UTF-8 bytes: "ação" is 4 characters in 6 bytes, and a
      // limit of 3 leaves "açã". A limit of 0 or less cuts nothing.
      if (static_cast<int>(cps.size()) > control.MaxLength()) {
        cps.resize(static_cast<std::size_t>(control.MaxLength()));
        t = EncodeUtf8(cps);
      }
    }
    control.SetText(t);
  });
}

bool UserInput::Click(Control& control) {
  RequireUsable(control);
  return app().Dispatch([&] {
    // Read before TakeFocus changes it: only a click that brings the focus moves the caret to the
    // end, while a box that already had it keeps its caret.
    const bool hadFocus = control.Focused();
    if (!TakeFocus(control)) return;
    if (auto* edit = dynamic_cast<Edit*>(&control); edit && !hadFocus) edit->CaretToEnd();
    control.Click();
  });
}

bool UserInput::Select(Control& control, int start, int length) {
  auto* edit = dynamic_cast<Edit*>(&control);
  if (!edit) throw InputRefused("'" + control.Name() + "' is no text box");
  // Not RequireUsable, which would refuse the disabled box that may still be selected in.
  RequireActive(control);
  if (!control.EffectivelyVisible()) throw InputRefused("'" + control.Name() + "' is hidden");
  return app().Dispatch([&] {
    if (control.CanFocus() && !TakeFocus(control)) return;
    edit->Select(start, length);
  });
}

bool UserInput::Focus(Control& control) {
  RequireUsable(control);
  if (!control.CanFocus()) throw InputRefused("'" + control.Name() + "' cannot take the focus");
  // The result tells whether the dispatch completed; what SetFocus returned is not passed on.
  return app().Dispatch([&] { control.OwnerForm()->SetFocus(&control); });
}

bool UserInput::GridCell(DataGrid& grid, int row, const std::string& fieldName, std::string_view text) {
  RequireUsable(grid);
  bool known = false;
  for (const GridColumn& c : grid.DisplayColumns())
    if (c.fieldName == fieldName) known = true;
  if (!known) throw InputRefused("grid '" + grid.Name() + "' shows no field '" + fieldName + "'");
  auto* ds = grid.DataSet();
  // Rows count from 0: a set of 5 records accepts 0 to 4, and an empty one refuses every row.
  if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount())
    throw InputRefused("grid '" + grid.Name() + "' has no row " + std::to_string(row));
  // Tells a move that was made from a dispatch that completed but stopped early for want of the
  // focus; without it the text would be typed into whatever cell was current.
  bool placed = false;
  bool ok = app().Dispatch([&] {
    if (!TakeFocus(grid)) return;
    grid.ClearBlock();
    grid.SelectRow(row);
    grid.SelectField(fieldName);
    placed = true;
  });
  if (!ok || !placed) return false;
  bool all = true;
  for (char32_t c : DecodeUtf8(text)) {
    // Typing stops once a character's handling has taken the focus off the grid. A failed
    // character alone does not stop it, but makes the result false.
    if (!grid.Focused()) return false;
    if (!app().Dispatch([&] { grid.HandleKey(KeyStroke::Char(c)); })) all = false;
  }
  return all;
}

bool UserInput::GridRow(DataGrid& grid, int row) {
  RequireUsable(grid);
  auto* ds = grid.DataSet();
  if (!ds || !ds->Active() || row < 0 || row >= ds->RecordCount())
    throw InputRefused("grid '" + grid.Name() + "' has no row " + std::to_string(row));
  return app().Dispatch([&] {
    if (!TakeFocus(grid)) return;
    grid.SelectRow(row);
  });
}

bool UserInput::GridCells(DataGrid& grid, int row, const std::string& field, int toRow, const std::string& toField) {
  RequireUsable(grid);
  for (const std::string* f : {&field, &toField})
    if (grid.DisplayIndexOf(*f) < 0) throw InputRefused("grid '" + grid.Name() + "' shows no field '" + *f + "'");
  auto* ds = grid.DataSet();
  // Both ends are checked by themselves and need no order, so a block may run upwards, from row 7
  // to row 2.
  for (int r : {row, toRow})
    if (!ds || !ds->Active() || r < 0 || r >= ds->RecordCount())
      throw InputRefused("grid '" + grid.Name() + "' has no row " + std::to_string(r));
  return app().Dispatch([&] {
    if (!TakeFocus(grid)) return;
    grid.SelectBlock(row, field, toRow, toField);
  });
}

bool UserInput::GridTitleClick(DataGrid& grid, int displayColumn) {
  RequireUsable(grid);
  return app().Dispatch([&] {
    // Sorting leaves the focus where it is.
    if (GridTools* tools = grid.Tools()) tools->SortByTitle(displayColumn);
  });
}

bool UserInput::Popup(Control& control, const std::string& caption) {
  RequireUsable(control);
  PopupMenu* menu = control.Popup();
  if (!menu) throw InputRefused("'" + control.Name() + "' has no context menu");
  const PopupItem* item = menu->Find(caption);
  if (!item) throw InputRefused("the context menu of '" + control.Name() + "' has no item '" + caption + "'");
  if (!item->Enabled()) throw InputRefused("the item '" + caption + "' is disabled");
  return app().Dispatch([&] {
    if (control.TakesFocus() && !TakeFocus(control)) return;
    // The menu may change while its item runs: the action is copied first.
    auto action = item->action;
    if (action) action();
  });
}

bool UserInput::GridEditorSelect(DataGrid& grid, int start, int length) {
  RequireUsable(grid);
  return app().Dispatch([&] {
    if (!TakeFocus(grid)) return;
    grid.SelectInEditor(start, length);
  });
}

bool UserInput::CloseForm(Form& form) {
  RequireActive(form);
  return app().Dispatch([&] { form.Close(); });
}

}  // namespace platform::ui
