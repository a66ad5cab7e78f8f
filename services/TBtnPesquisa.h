#pragma once
// TBtnPesquisa: the house search button ("TBtnPesquisa"). Never takes the
// focus.
//
// A click (Click, UserInput::Click) runs OnClick alone when a handler is
// bound to it. Otherwise the button searches by itself:
//   1. OnBeforePesq(sender, AllowPesq), AllowPesq true on entry; false ends
//      the click here;
//   2. Pesquisar over DataSource with the title Title + "|" + EmptyError
//      (an empty dataset shows EmptyError as an error message, no list);
//   3. after a pick, when Associate is an edit box (TEdit, TMaskEdit,
//      TSpinEdit), its text becomes the picked row's first visible field
//      (its stored value, AsString); any other Associate is left alone;
//   4. after a pick, OnAfterPesq(sender).
// A cancelled list ends the click after step 2. Errors of the handlers or
// of the list propagate to the dispatcher.

#include <functional>
#include <string>

#include "platform/ui/Button.h"

namespace platform::data {
class DataSource;
}
namespace platform::ui {
class ControlClasses;
}

namespace services {

class TBtnPesquisa : public platform::ui::Button {
 public:
  using BeforePesqEvent = std::function<void(platform::ui::Control& sender, bool& AllowPesq)>;

  TBtnPesquisa(platform::ui::Form* form, platform::ui::Control* parent, std::string name);
  // Its form-description class: a "TButton" with Associate, Title,
  // DataSource, EmptyError, OnBeforePesq and OnAfterPesq (declared by
  // FormLoader::DeclareHouseControls).
  static void DescribeClass(platform::ui::ControlClasses& classes);
  std::string Kind() const override { return "TBtnPesquisa"; }
  bool TakesFocus() const override { return false; }

  // Not owned; the form keeps them alive.
  platform::ui::Control* Associate = nullptr;
  std::string Title;
  platform::data::DataSource* DataSource = nullptr;
  std::string EmptyError;

  BeforePesqEvent OnBeforePesq;
  NotifyEvent OnAfterPesq;

  void Click() override;
  // The button's own search (steps 1 to 4), whatever OnClick holds.
  // Returns true when a row was picked.
  bool Pesquisa();
};

}  // namespace services
