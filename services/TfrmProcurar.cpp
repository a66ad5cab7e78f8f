/*
 * Builds a small modal dialog whose "Próximo" button and Enter key both run Proximo, which checks
 * the typed text and asks the caller's GridTools for the next matching row. The tools are held by
 * reference and must outlive the dialog.
 */
#include "services/TfrmProcurar.h"

#include "platform/ui/Application.h"
#include "platform/ui/GridTools.h"

namespace services {

TfrmProcurar::TfrmProcurar(platform::ui::GridTools& tools) : Form("frmProcurar"), tools_(tools) {
  SetCaption("Procurar");
  SetBorderStyle(platform::ui::bsDialog);
  // The client area holds the buttons with a margin below them (a window
  // of 360 x 110 in all left them cut at the bottom).
  SetClientWidth(352);
  SetClientHeight(96);
  lblProcurar = Create<platform::ui::Label>(this, "lblProcurar");
  lblProcurar->SetBounds(8, 12, 200, 13);
  lblProcurar->SetCaption("Código ou parte do nome:");
  edtProcurar = Create<platform::ui::Edit>(this, "edtProcurar");
  edtProcurar->SetBounds(8, 30, 336, 21);
  btnProximo = Create<platform::ui::Button>(this, "btnProximo");
  // Ends at 62 + 25 = 87, which leaves 9 below it in the client height of 96.
  btnProximo->SetBounds(188, 62, 75, 25);
  btnProximo->SetCaption("Próximo");
  btnFechar = Create<platform::ui::Button>(this, "btnFechar");
  btnFechar->SetBounds(269, 62, 75, 25);
  btnFechar->SetCaption("Fechar");
  btnFechar->SetModalResult(platform::ui::mrCancel);
  btnProximo->OnClick = [this](platform::ui::Control&) { Proximo(); };
  edtProcurar->OnKeyPress = [this](platform::ui::Control&, char32_t& key) {
    if (key == 13) {
      // Zeroing the key swallows Enter, so the edit box does not handle it as well.
      key = 0;
      Proximo();
    }
  };
  SetActiveControl(edtProcurar);
}

void TfrmProcurar::Proximo() {
  const std::string text = edtProcurar->Text();
  // Text made only of spaces counts as empty. Other text goes to the search untrimmed, leading and
  // trailing spaces included.
  if (text.find_first_not_of(' ') == std::string::npos) {
    platform::ui::app().MessageDlg("Informe um código ou parte do nome.", platform::ui::mtInformation,
                                   {platform::ui::mbOK});
    return;
  }
  if (!tools_.FindNext(text))
    platform::ui::app().MessageDlg("Nenhuma linha contém \"" + text + "\".", platform::ui::mtInformation,
                                   {platform::ui::mbOK});
}

}  // namespace services
