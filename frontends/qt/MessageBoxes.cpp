/*
 * Shows the platform's messages as modal QMessageBoxes. The three entry points all end in Run,
 * which makes one button per MsgDlgBtn, waits for the box to close and turns the button pressed
 * back into a ModalResult. They differ in where icon and buttons come from: a request's fields,
 * MB_* flags, or a fixed OK whose result is dropped.
 */
#include "frontends/qt/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <optional>
#include <vector>

#include "frontends/qt/Palette.h"

namespace frontends::qt {

using namespace platform::ui;

namespace {

QMessageBox::Icon IconOf(MsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole RoleOf(MsgDlgBtn b) {
  switch (b) {
    case mbYes: return QMessageBox::YesRole;
    case mbNo: return QMessageBox::NoRole;
    case mbOK: return QMessageBox::AcceptRole;
    case mbCancel: return QMessageBox::RejectRole;
  }
  return QMessageBox::AcceptRole;
}

// Shows the box with the buttons in display order; the result of the
// button pressed (Escape or the close button: the escape button's).
ModalResult Run(QWidget* parent, QMessageBox::Icon icon, const std::string& caption, const std::string& text,
                const std::vector<MsgDlgBtn>& buttons, std::optional<MsgDlgBtn> defaultButton = std::nullopt) {
  QMessageBox box(parent);
  box.setIcon(icon);
  box.setWindowTitle(ToQString(caption));
  box.setText(ToQString(text));
  // Plain text keeps Qt from guessing at markup: a message with "<b>" in it shows those
  // characters.
  box.setTextFormat(Qt::PlainText);
  std::vector<std::pair<QPushButton*, MsgDlgBtn>> made;
  for (MsgDlgBtn b : buttons) made.emplace_back(box.addButton(ToQString(MsgDlgBtnCaption(b)), RoleOf(b)), b);
  // An empty list still gets an OK button, so the made.front() calls below have something to
  // return.
  if (made.empty()) made.emplace_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole), mbOK);
  box.setDefaultButton(made.front().first);
  // The first button stays the default when defaultButton is unset or not among the buttons.
  for (const auto& [button, kind] : made)
    if (defaultButton && kind == *defaultButton) box.setDefaultButton(button);
  QPushButton* escape = nullptr;
  MsgDlgBtn escapeBtn = made.front().second;
  // The outer loop ranks the kinds, so position does not matter: Yes, No, Cancel gives Cancel, and
  // Yes, No gives No.
  for (MsgDlgBtn wanted : {mbCancel, mbNo}) {
    for (auto& [button, b] : made)
      if (!escape && b == wanted) {
        escape = button;
        escapeBtn = b;
      }
  }
  if (!escape && made.size() == 1) escape = made.front().first;
  if (escape) box.setEscapeButton(escape);
  box.exec();
  for (auto& [button, b] : made)
    if (box.clickedButton() == button) return MsgDlgBtnResult(b);
  // No button of the list was recorded as clicked; without a Cancel or No this is the first
  // button's result.
  return MsgDlgBtnResult(escapeBtn);
}

}  // namespace

ModalResult RunMessageDialog(QWidget* parent, const MessageDialogRequest& request) {
  return Run(parent, IconOf(request.type), request.caption, request.text, request.buttons, request.DefaultButton());
}

int RunMessageBox(QWidget* parent, const std::string& text, const std::string& caption, int flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The mask drops the button bits: 0x24 leaves 0x20 to compare here, while MessageBoxButtons gets
  // the whole value.
  switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  return MessageBoxId(Run(parent, icon, caption, text, MessageBoxButtons(flags).List()));
}

void RunMessage(QWidget* parent, MsgDlgType type, const std::string& text) {
  Run(parent, IconOf(type), MsgDlgTypeCaption(type), text, {mbOK});
}

}  // namespace frontends::qt
