#include "services/TBtnPesquisa.h"

#include "platform/data/DataSource.h"
#include "platform/ui/Edit.h"
#include "services/Pesquisa.h"

namespace services {

TBtnPesquisa::TBtnPesquisa(platform::ui::Form* form, platform::ui::Control* parent, std::string name)
    : Button(form, parent, std::move(name)) {}

void TBtnPesquisa::Click() {
  if (OnClick) {
    OnClick(*this);
    return;
  }
  Pesquisa();
}

bool TBtnPesquisa::Pesquisa() {
  bool allow = true;
  if (OnBeforePesq) OnBeforePesq(*this, allow);
  if (!allow) return false;
  if (!Pesquisar(DataSource, Title + "|" + EmptyError, false, true)) return false;
  if (auto* box = dynamic_cast<platform::ui::Edit*>(Associate)) {
    for (const platform::data::Field* f : DataSource->DataSet()->Fields()) {
      if (!f->Visible()) continue;
      box->SetText(f->AsString());
      break;
    }
  }
  if (OnAfterPesq) OnAfterPesq(*this);
  return true;
}

}  // namespace services
