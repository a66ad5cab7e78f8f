#pragma once
// Small value types shared by the controls, the forms, the application and
// the front ends: colours, alignment, border styles, modal results, message
// dialog kinds and buttons, keys, the screen cursor and the property ids
// that observers hear about. Each enum has a *Name() function giving the
// text the automation driver reports.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// Colours by the names the screens use.
enum Color { clDefault, clWindow, clBtnFace, clInfoBk, clInactiveBorder, clWhite, clBlack };
const char* ColorName(Color c);  // "clInfoBk"

// How a control sits in its parent (container layout, see Control::Realign).
enum Align { alNone, alTop, alBottom, alLeft, alRight, alClient };
const char* AlignName(Align a);  // "none", "top", ...

// Frame of a form, scroll box, edit or grid. For forms: sizeable can be
// resized by the user; single and dialog are fixed size; none has no frame.
enum BorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
const char* BorderStyleName(BorderStyle b);  // "none", "single", "sizeable", "dialog"

// Horizontal alignment of text in a grid column or title. taDefault: the
// field's own alignment (left for text, right for numbers).
enum Alignment { taDefault, taLeftJustify, taRightJustify, taCenter };
const char* AlignmentName(Alignment a);  // "default", "left", "right", "center"

// What a form's OnClose handler may decide.
enum CloseAction { caNone, caHide, caFree, caMinimize };

// Result of a modal form or a message dialog. Values as the classic ids.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };
const char* ModalResultName(ModalResult r);  // "None", "OK", "Cancel", "Yes", "No", ...

// Message dialog kinds. Caption: "Aviso", "Erro", "Informação", "Confirmação".
enum MsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
const char* MsgDlgTypeName(MsgDlgType t);     // "warning", "error", "information", "confirmation"
const char* MsgDlgTypeCaption(MsgDlgType t);  // "Aviso", ...

// Message dialog buttons. Captions "Sim", "Não", "OK", "Cancelar".
enum MsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };
const char* MsgDlgBtnName(MsgDlgBtn b);     // "Yes", "No", "OK", "Cancel" (driver answers)
const char* MsgDlgBtnCaption(MsgDlgBtn b);  // "Sim", "Não", "OK", "Cancelar"
ModalResult MsgDlgBtnResult(MsgDlgBtn b);   // mrYes, mrNo, mrOk, mrCancel
// The button a result answers; nullopt for mrNone and the others.
std::optional<MsgDlgBtn> MsgDlgBtnFromResult(ModalResult r);
// "Yes" / "No" / "OK" / "Cancel" (case-insensitive); nullopt otherwise.
std::optional<MsgDlgBtn> MsgDlgBtnFromName(std::string_view name);

// A set of message dialog buttons: MsgDlgButtons{mbYes, mbNo}.
class MsgDlgButtons {
 public:
  constexpr MsgDlgButtons() = default;
  constexpr MsgDlgButtons(std::initializer_list<MsgDlgBtn> buttons) {
    for (MsgDlgBtn b : buttons) bits_ |= 1u << b;
  }
  constexpr bool Has(MsgDlgBtn b) const { return (bits_ & (1u << b)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  // In display order: Yes, No, OK, Cancel.
  std::vector<MsgDlgBtn> List() const;
  friend constexpr bool operator==(MsgDlgButtons, MsgDlgButtons) = default;

 private:
  std::uint32_t bits_ = 0;
};

// Flags and results of Application::MessageBox (the classic values).
constexpr int MB_OK = 0x00;
constexpr int MB_OKCANCEL = 0x01;
constexpr int MB_YESNOCANCEL = 0x03;
constexpr int MB_YESNO = 0x04;
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONWARNING = 0x30;
constexpr int MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// The buttons a message box with these flags shows (low nibble).
MsgDlgButtons MessageBoxButtons(int flags);
// IDOK, IDCANCEL, IDYES, IDNO for a result; 0 for mrNone.
int MessageBoxId(ModalResult r);

// The screen cursor.
enum class Cursor { Default, Hourglass };
const char* CursorName(Cursor c);  // "default", "hourglass"

// Virtual keys (classic codes). Letters and digits use their upper-case
// ASCII code (Key('A'), Key('7')); Other stands for any other character key.
enum class Key : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Enter = 13,
  Escape = 27,
  Space = 32,
  PageUp = 33,
  PageDown = 34,
  End = 35,
  Home = 36,
  Left = 37,
  Up = 38,
  Right = 39,
  Down = 40,
  Insert = 45,
  Delete = 46,
  Menu = 93,
  F1 = 112,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Other = 0xFF
};

struct ShiftState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const ShiftState&, const ShiftState&) = default;
};

struct Font {
  bool bold = false;
  int size = 8;
  friend bool operator==(const Font&, const Font&) = default;
};

// Which property of a control changed (ControlObserver::PropertyChanged).
enum class Property {
  Name,
  Enabled,
  Visible,
  Text,
  Caption,
  Hint,
  ShowHint,
  Color,
  Bounds,
  Align,
  TabOrder,
  TabStop,
  ReadOnly,
  Font,
  MaxLength,
  BorderStyle,
  Checked,
  EditMask,
  SpinRange,
  ActivePage,
  Columns,
  Options,
  DataSource,
  SelectedColumn,
  GridEditor,
  GridData,
  Focus,
  ModalResult,
  Selection  // a text box's caret or selection moved
};
const char* PropertyName(Property p);  // "text", "enabled", ...

}  // namespace platform::ui
