/*
 * Turns a button press into a lookup: it shows a pick list over a data source and copies one value
 * of the picked row into a linked edit box. The setters declared for the form description fill the
 * public fields, and those are read only at the moment of the search, so they may change between
 * clicks. Click hands over to Pesquisa unless OnClick is bound, and Pesquisa stops at the first
 * step that refuses or is cancelled.
 */
#include "services/TBtnPesquisa.h"

#include "platform/data/DataSource.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Edit.h"
#include "services/FormLoader.h"
#include "services/Pesquisa.h"

namespace services {

TBtnPesquisa::TBtnPesquisa(platform::ui::Form* form, platform::ui::Control* parent, std::string name)
    : Button(form, parent, std::move(name)) {
  // A button made in code is found by its class too (front ends pick its view by it).
  FormLoader::DeclareHouseControls();
}

void TBtnPesquisa::DescribeClass(platform::ui::ControlClasses& classes) {
  using platform::ui::PropertyValue;
  FormLoader::DeclareEvent<BeforePesqEvent>();
  classes.Declare<TBtnPesquisa>("TBtnPesquisa", "TButton")
      .Property<TBtnPesquisa>("Title", [](TBtnPesquisa& b, const PropertyValue& v) { b.Title = v.String(); })
      .Property<TBtnPesquisa>("EmptyError",
                              [](TBtnPesquisa& b, const PropertyValue& v) { b.EmptyError = v.String(); })
      .Property<TBtnPesquisa>("OnBeforePesq", [](TBtnPesquisa& b, const PropertyValue& v) { v.Bind(b.OnBeforePesq); })
      .Property<TBtnPesquisa>("OnAfterPesq", [](TBtnPesquisa& b, const PropertyValue& v) { v.Bind(b.OnAfterPesq); })
      .Property<TBtnPesquisa>("Associate",
                              [](TBtnPesquisa& b, const PropertyValue& v) {
                                // The pointer is set in a callback that holds b by reference, so
                                // the button must still exist whenever that callback runs.
                                v.Refer<platform::ui::Control>("control",
                                                               [&b](platform::ui::Control& c) { b.Associate = &c; });
                              })
      .Property<TBtnPesquisa>("DataSource", [](TBtnPesquisa& b, const PropertyValue& v) {
        v.Refer<platform::data::DataSource>("data source",
                                            [&b](platform::data::DataSource& s) { b.DataSource = &s; });
      });
}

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
  // Both texts travel in one argument: title "Clientes" and error "Nada" go as "Clientes|Nada".
  if (!Pesquisar(DataSource, Title + "|" + EmptyError, false, true)) return false;
  // The cast gives null for an unset Associate as well as for another kind of control, so both
  // skip the copy and still reach OnAfterPesq.
  if (auto* box = dynamic_cast<platform::ui::Edit*>(Associate)) {
    for (const platform::data::Field* f : DataSource->DataSet()->Fields()) {
      // With a hidden first field and a visible second one, the second is copied; with no visible
      // field the box keeps its text.
      if (!f->Visible()) continue;
      box->SetText(f->AsString());
      break;
    }
  }
  if (OnAfterPesq) OnAfterPesq(*this);
  return true;
}

}  // namespace services
