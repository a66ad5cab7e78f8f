/*
 * Asks the user for a line of text or a file path in a modal Qt dialog and returns the answer as
 * an optional string, nullopt meaning that nothing was chosen. Both dialogs block in exec(), with
 * strings converted by ToQString on the way in and FromQString on the way out. When saving, the
 * file dialog runs in a loop, so that a declined overwrite leads back to it instead of ending the
 * request.
 */
#include "frontends/qt/InputDialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "frontends/qt/MessageBoxes.h"
#include "frontends/qt/Palette.h"
#include "platform/ui/UiTypes.h"

namespace frontends::qt {

InputQueryDialog::InputQueryDialog(const platform::ui::InputRequest& request, QWidget* parent)
    : QDialog(parent), text_(new QLineEdit(this)) {
  setObjectName(QStringLiteral("inputQuery"));
  setWindowTitle(ToQString(request.caption));
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(ToQString(request.prompt), this);
  prompt->setObjectName(QStringLiteral("inputPrompt"));
  prompt->setBuddy(text_);
  layout->addWidget(prompt);
  text_->setObjectName(QStringLiteral("inputText"));
  text_->setText(ToQString(request.text));
  text_->selectAll();
  text_->setMinimumWidth(260);
  layout->addWidget(text_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setSizeGripEnabled(false);
  // The dialog takes its size from the layout and cannot be resized by the user, so the line
  // edit's minimum width of 260 is what keeps it from getting too narrow.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// OK on an empty line edit gives an empty string, not nullopt, so callers can tell it from a
// cancel.
std::optional<std::string> InputQueryDialog::Run() {
  text_->setFocus(Qt::OtherFocusReason);
  if (exec() != QDialog::Accepted) return std::nullopt;
  return FromQString(text_->text());
}

namespace {

// "Planilha CSV (*.csv)": "csv", the extension a saved name gets when it
// has none.
QString FirstSuffix(const QString& filter) {
  // Only the first pattern counts: "(*.csv *.txt)" gives "csv". "*.*" does not match, since \w+
  // needs a letter, digit or underscore after the dot; the result is then empty and no extension
  // is added.
  const auto match = QRegularExpression(QStringLiteral(R"(\*\.(\w+))")).match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace

std::optional<std::string> RunFileDialog(QWidget* parent, const platform::ui::FileDialogRequest& request) {
  const bool save = request.mode == platform::ui::FileDialogRequest::Mode::Save;
  QFileDialog dialog(parent, ToQString(request.title));
  dialog.setObjectName(QStringLiteral("fileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);  // asked below, in Portuguese
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.filter.empty()) {
    const QString filter = ToQString(request.filter);
    dialog.setNameFilter(filter);
    if (save) dialog.setDefaultSuffix(FirstSuffix(filter));
  }
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Pasta:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nome do arquivo:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo:"));
  dialog.setLabelText(QFileDialog::Accept, save ? QStringLiteral("Salvar") : QStringLiteral("Abrir"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
  if (!request.suggested.empty()) {
    const QFileInfo suggested(ToQString(request.suggested));
    // A bare "vendas.csv" leaves the dialog's starting folder alone, as absolutePath() would turn
    // it into the working directory. "saida/vendas.csv" opens in saida below the working
    // directory.
    if (suggested.isAbsolute() || request.suggested.find('/') != std::string::npos)
      dialog.setDirectory(suggested.absolutePath());
    dialog.selectFile(suggested.fileName());
  }
  while (dialog.exec() == QDialog::Accepted) {
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const QString path = files.front();
    // The path already carries the default suffix, so typing "vendas" under a csv filter checks
    // for "vendas.csv".
    if (save && QFileInfo::exists(path)) {
      const std::string question =
          "O arquivo " + FromQString(QFileInfo(path).fileName()) + " já existe. Deseja substituí-lo?";
      if (RunMessageBox(&dialog, question, FromQString(dialog.windowTitle()),
                        platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION) != platform::ui::IDYES)
        continue;
    }
    return FromQString(path);
  }
  return std::nullopt;
}

}  // namespace frontends::qt
