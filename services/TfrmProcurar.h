#pragma once
// TfrmProcurar: the find dialog of the house grid forms ("Procurar"). The
// user types a code or part of a name; "Próximo" moves the grid to the next
// matching row after the current one (case and accents ignored, wrapping at
// the end); "Fechar" closes it. No match: an information message naming
// the text, and the grid stays where it was.
//
// Controls: lblProcurar, edtProcurar, btnProximo (the default: Enter in the
// box finds too), btnFechar (modal result mrCancel).

#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Form.h"
#include "platform/ui/Label.h"

namespace platform::ui {
class GridTools;
}

namespace services {

class TfrmProcurar : public platform::ui::Form {
 public:
  explicit TfrmProcurar(platform::ui::GridTools& tools);
  std::string ClassName() const override { return "TfrmProcurar"; }

  platform::ui::Label* lblProcurar;
  platform::ui::Edit* edtProcurar;
  platform::ui::Button* btnProximo;
  platform::ui::Button* btnFechar;

 private:
  void Proximo();
  platform::ui::GridTools& tools_;
};

}  // namespace services
