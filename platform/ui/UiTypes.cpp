/*
 * Turns the user-interface enums into fixed text, and converts between dialog buttons, modal
 * results and the classic message box numbers. The functions keep no state and return string
 * literals or values, so callers have nothing to free. Separate functions give the driver's
 * English words and the Portuguese captions, so a caption can change without altering what the
 * driver reports. Flags become a button set, a button becomes a modal result, and a result becomes
 * a classic id.
 */
#include "platform/ui/UiTypes.h"

#include <cctype>

namespace platform::ui {

// The switch has no default label, so a compiler with enum warnings on can point out a newly added
// colour that has no name here. The return after it serves values outside the enumerators, which
// an unscoped enum can hold after a cast.
const char* ColorName(Color c) {
  switch (c) {
    case clDefault: return "clDefault";
    case clWindow: return "clWindow";
    case clBtnFace: return "clBtnFace";
    case clInfoBk: return "clInfoBk";
    case clInactiveBorder: return "clInactiveBorder";
    case clWhite: return "clWhite";
    case clBlack: return "clBlack";
  }
  return "clDefault";
}

const char* AlignName(Align a) {
  switch (a) {
    case alNone: return "none";
    case alTop: return "top";
    case alBottom: return "bottom";
    case alLeft: return "left";
    case alRight: return "right";
    case alClient: return "client";
  }
  // An out-of-range value reads as alNone, so callers get a usable string and never a null
  // pointer.
  return "none";
}

const char* BorderStyleName(BorderStyle b) {
  switch (b) {
    case bsNone: return "none";
    case bsSingle: return "single";
    case bsSizeable: return "sizeable";
    case bsDialog: return "dialog";
  }
  return "none";
}

const char* AlignmentName(Alignment a) {
  switch (a) {
    case taDefault: return "default";
    case taLeftJustify: return "left";
    case taRightJustify: return "right";
    case taCenter: return "center";
  }
  return "default";
}

// These words are not all usable as button names: "Abort", "Retry", "Ignore" and "None" have no
// MsgDlgBtn, and MsgDlgBtnFromName gives nullopt for them.
const char* ModalResultName(ModalResult r) {
  switch (r) {
    case mrNone: return "None";
    case mrOk: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "Abort";
    case mrRetry: return "Retry";
    case mrIgnore: return "Ignore";
    case mrYes: return "Yes";
    case mrNo: return "No";
  }
  return "None";
}

const char* MsgDlgTypeName(MsgDlgType t) {
  switch (t) {
    case mtWarning: return "warning";
    case mtError: return "error";
    case mtInformation: return "information";
    case mtConfirmation: return "confirmation";
  }
  return "information";
}

// The text is shown to users, so it is Portuguese and holds non-ASCII letters; this source must
// stay in the encoding the front ends expect. The fallback matches that of MsgDlgTypeName, so both
// treat an unknown kind as information.
const char* MsgDlgTypeCaption(MsgDlgType t) {
  switch (t) {
    case mtWarning: return "Aviso";
    case mtError: return "Erro";
    case mtInformation: return "Informação";
    case mtConfirmation: return "Confirmação";
  }
  return "Informação";
}

const char* MsgDlgBtnName(MsgDlgBtn b) {
  switch (b) {
    case mbYes: return "Yes";
    case mbNo: return "No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
  }
  return "OK";
}

const char* MsgDlgBtnCaption(MsgDlgBtn b) {
  switch (b) {
    case mbYes: return "Sim";
    case mbNo: return "Não";
    case mbOK: return "OK";
    case mbCancel: return "Cancelar";
  }
  return "OK";
}

// Inverse of MsgDlgBtnFromResult for the four buttons: mbNo gives mrNo, which gives mbNo again. A
// new button needs a case in both, and in List and MsgDlgBtnFromName too.
ModalResult MsgDlgBtnResult(MsgDlgBtn b) {
  switch (b) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
  }
  return mrNone;
}

std::optional<MsgDlgBtn> MsgDlgBtnFromResult(ModalResult r) {
  switch (r) {
    case mrYes: return mbYes;
    case mrNo: return mbNo;
    case mrOk: return mbOK;
    case mrCancel: return mbCancel;
    // Abort, Retry and Ignore end here with mrNone, since no button in this set produces them.
    default: return std::nullopt;
  }
}

std::optional<MsgDlgBtn> MsgDlgBtnFromName(std::string_view name) {
  std::string lower;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 text can be where char is signed. "CANCEL" becomes "cancel" and matches; " ok"
  // does not, as spaces are kept.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "yes") return mbYes;
  if (lower == "no") return mbNo;
  if (lower == "ok") return mbOK;
  if (lower == "cancel") return mbCancel;
  return std::nullopt;
}

std::vector<MsgDlgBtn> MsgDlgButtons::List() const {
  std::vector<MsgDlgBtn> out;
  // The fixed list sets the order, not the order in which the set was built: {mbCancel, mbYes} has
  // bits 8 and 1, so bits_ is 9 and the result is Yes, Cancel. A button left out of this list
  // would never be shown.
  for (MsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel})
    if (Has(b)) out.push_back(b);
  return out;
}

MsgDlgButtons MessageBoxButtons(int flags) {
  // The mask drops the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x04 and gives
  // Yes and No. Low values without a case, such as 0x02, give a lone OK button.
  switch (flags & 0x0F) {
    case MB_OKCANCEL: return {mbOK, mbCancel};
    case MB_YESNOCANCEL: return {mbYes, mbNo, mbCancel};
    case MB_YESNO: return {mbYes, mbNo};
    default: return {mbOK};
  }
}

int MessageBoxId(ModalResult r) {
  switch (r) {
    case mrOk: return IDOK;
    case mrCancel: return IDCANCEL;
    case mrYes: return IDYES;
    case mrNo: return IDNO;
    // Abort, Retry and Ignore also give 0, not their own numbers.
    default: return 0;
  }
}

const char* CursorName(Cursor c) { return c == Cursor::Hourglass ? "hourglass" : "default"; }

const char* PropertyName(Property p) {
  switch (p) {
    case Property::Name: return "name";
    case Property::Enabled: return "enabled";
    case Property::Visible: return "visible";
    case Property::Text: return "text";
    case Property::Caption: return "caption";
    case Property::Hint: return "hint";
    case Property::ShowHint: return "showHint";
    case Property::Color: return "color";
    case Property::Bounds: return "bounds";
    case Property::Align: return "align";
    case Property::TabOrder: return "tabOrder";
    case Property::TabStop: return "tabStop";
    case Property::ReadOnly: return "readOnly";
    case Property::Font: return "font";
    case Property::MaxLength: return "maxLength";
    case Property::BorderStyle: return "borderStyle";
    case Property::Checked: return "checked";
    case Property::EditMask: return "editMask";
    case Property::SpinRange: return "spinRange";
    case Property::ActivePage: return "activePage";
    case Property::Columns: return "columns";
    case Property::Options: return "options";
    case Property::DataSource: return "dataSource";
    case Property::SelectedColumn: return "selectedColumn";
    case Property::GridEditor: return "gridEditor";
    case Property::GridData: return "gridData";
    case Property::Focus: return "focus";
    case Property::ModalResult: return "modalResult";
    case Property::Selection: return "selection";
  }
  // Observers may hear of a value with no case as "?", so a new Property needs its name added
  // here.
  return "?";
}

}  // namespace platform::ui
