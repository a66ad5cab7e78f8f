/*
 * Prepares and clears the application state around each screen test, and gives tests one way to
 * open the screen and read back the result. SetUp attaches the scripted front end before the
 * package is initialised; TearDown resets the application, finalises the package and detaches the
 * front end last. Abrir hands the test body to the front end and then calls the entry, so the body
 * runs inside that call. Log and Habilitados turn the outcome into strings to compare.
 */
#include "ScreenFixture.h"

#include "services/HouseUtils.h"

namespace screentest {

void ScreenFixture::SetUp() {
  platform::ui::app().Reset();
  platform::ui::app().SetFrontEnd(&fe);
  Initialize();
  // The entry has no argument for the branch name, so each test starts from this value.
  Cli_Brv10395::stNMFILIAL = "Matriz";
  ScreenServerFixture::SetUp();
}

void ScreenFixture::TearDown() {
  platform::ui::app().Reset();
  Finalize();
  platform::ui::app().SetFrontEnd(nullptr);
  // An open window fails the test that left it; the loop below then closes it so that the next
  // test starts from depth 0.
  EXPECT_EQ(services::ShowAviDepth(), 0) << "a progress window was left open";
  while (services::ShowAviDepth() > 0) services::DeactiveShowAvi();
}

void ScreenFixture::Abrir(const Abertura& a, const std::function<void(TfrmProdDesp&)>& body) {
  // The body has to be queued first, because the entry shows the form modally and returns only
  // after it closes.
  fe.OnModalNext([body](platform::ui::Form& form) {
    auto* f = dynamic_cast<TfrmProdDesp*>(&form);
    ASSERT_NE(f, nullptr) << "the modal form is " << form.Name();
    body(*f);
  });
  Cli_Brv10395::criaProdDesp(a.ano, a.versao, a.filial, a.nome, a.seq, a.desp, a.status, a.tela);
}

std::string ScreenFixture::Log(const std::string& prefix) const {
  std::string out;
  for (const auto& l : fe.LogLines(prefix)) out += (out.empty() ? "" : " | ") + l;
  return out;
}

std::string ScreenFixture::Habilitados(const TfrmProdDesp& f) {
  // The base form's buttons follow their menu items.
  const std::pair<const platform::ui::Control*, const platform::ui::Control*> follow[] = {
      {f.sbtIncluir, f.mnuIncluir},   {f.sbtAlterar, f.mnuAlterar},     {f.sbtExcluir, f.mnuExcluir},
      {f.sbtProcurar, f.mnuProcurar}, {f.sbtVerificar, f.mnuVerificar}, {f.sbtConfirmar, f.mnuConfirmar},
      {f.sbtCancelar, f.mnuCancelar}};
  for (const auto& [button, menu] : follow)
    EXPECT_EQ(button->Enabled(), menu->Enabled()) << button->Name() << " does not follow " << menu->Name();
  // The order of this array, not the order of enabling, fixes the order of names in the result.
  const platform::ui::Control* cmds[] = {f.mnuIncluir,   f.mnuAlterar,   f.mnuExcluir,      f.mnuProcurar,
                                         f.mnuVerificar, f.mnuConfirmar, f.mnuCancelar,     f.sbtGravar,
                                         f.btnRedefinir, f.btnReplicar,  f.sbtAtualizaGrade};
  std::string out;
  for (const platform::ui::Control* c : cmds)
    if (c->Enabled()) out += (out.empty() ? "" : " ") + c->Name();
  return out;
}

}  // namespace screentest
