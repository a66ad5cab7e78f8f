/*
 * Builds the grid form once in its constructor and then works through handlers registered by name.
 * A single command table pairs the buttons with their menu items, so a button and its item run the
 * same handler. A derived form puts its dataset on dtsPadrao; state changes of that dataset decide
 * which commands are enabled, and the data commands reach it through OpenDataSet, which gives null
 * unless it is open. Searching and sorting use the shared GridTools object in ferramentas_, so the
 * find dialog and the F3 key work on the same last text.
 */
#include "services/TfrmPadraoGrid.h"

#include "platform/ui/Application.h"
#include "platform/ui/KeyStroke.h"
#include "services/HouseUtils.h"
#include "services/OperatorSettings.h"
#include "services/TfrmProcurar.h"

namespace services {

using platform::data::ClientDataSet;
using platform::ui::Control;

// The order of creation matters: the menu items must exist before the command table copies their
// pointers, and the data source and grid before the tools and event bindings that use them.
TfrmPadraoGrid::TfrmPadraoGrid(std::string name, std::string className)
    : HouseForm(std::move(name), std::move(className)) {
  SetBounds(0, 0, 800, 500);

  mnuIncluir = Create<platform::ui::MenuItem>(this, "mnuIncluir");
  mnuAlterar = Create<platform::ui::MenuItem>(this, "mnuAlterar");
  mnuExcluir = Create<platform::ui::MenuItem>(this, "mnuExcluir");
  mnuProcurar = Create<platform::ui::MenuItem>(this, "mnuProcurar");
  mnuVerificar = Create<platform::ui::MenuItem>(this, "mnuVerificar");
  mnuCancelar = Create<platform::ui::MenuItem>(this, "mnuCancelar");
  mnuConfirmar = Create<platform::ui::MenuItem>(this, "mnuConfirmar");
  mnuOrdenar = Create<platform::ui::MenuItem>(this, "mnuOrdenar");

  panMenu = Create<platform::ui::Panel>(this, "panMenu");
  panMenu->SetHeight(34);
  panMenu->SetAlign(platform::ui::alTop);
  struct Command {
    // Address of the member rather than its value, because the button does not exist yet when the
    // table is built. The first loop stores the new button through it, and the binding loop reads
    // it back.
    TButtonFlat** button;
    // Null for print, help and close, which have no menu item; both loops test it before use.
    platform::ui::MenuItem* menu;
    const char* name;
    const char* caption;
  };
  // The order of the rows is the order of the buttons from left to right.
  const Command commands[] = {
      {&sbtIncluir, mnuIncluir, "sbtIncluir", "Incluir"},
      {&sbtAlterar, mnuAlterar, "sbtAlterar", "Alterar"},
      {&sbtExcluir, mnuExcluir, "sbtExcluir", "Excluir"},
      {&sbtProcurar, mnuProcurar, "sbtProcurar", "Procurar"},
      {&sbtVerificar, mnuVerificar, "sbtVerificar", "Verificar"},
      {&sbtCancelar, mnuCancelar, "sbtCancelar", "Cancelar"},
      {&sbtConfirmar, mnuConfirmar, "sbtConfirmar", "Confirmar"},
      {&sbtOrdenar, mnuOrdenar, "sbtOrdenar", "Ordenar"},
      {&sbtImprimir, nullptr, "sbtImprimir", "Imprimir"},
      {&sbtAjuda, nullptr, "sbtAjuda", "Ajuda"},
      {&sbtFechar, nullptr, "sbtFechar", "Fechar"},
  };
  // Buttons are 60 wide and step by 62, which leaves a gap of 2: the first starts at 2, the second
  // at 64, the eleventh at 622. The loop ends with left at 684, so the label after it starts at
  // 692.
  int left = 2;
  for (const Command& c : commands) {
    TButtonFlat* b = Create<TButtonFlat>(panMenu, c.name);
    b->SetBounds(left, 2, 60, 30);
    b->SetCaption(c.caption);
    b->SetHint(c.caption);
    left += 62;
    *c.button = b;
    if (c.menu) c.menu->SetCaption(c.caption);
  }
  // This button is not among the pairs that dtsPadraoStateChange updates, so a state change leaves
  // it disabled. A derived form that prints has to enable it itself.
  sbtImprimir->SetEnabled(false);
  lblCodTela = Create<platform::ui::Label>(panMenu, "lblCodTela");
  lblCodTela->SetBounds(left + 8, 10, 60, 13);

  pgcPadrao = Create<platform::ui::PageControl>(this, "pgcPadrao");
  pgcPadrao->SetBounds(0, 34, 924, 420);
  tbsPadrao = Create<platform::ui::TabSheet>(pgcPadrao, "tbsPadrao");
  tbsPadrao->SetAlign(platform::ui::alClient);
  panDbgPadrao = Create<platform::ui::Panel>(tbsPadrao, "panDbgPadrao");
  panDbgPadrao->SetBounds(0, 0, 949, 264);
  scbFolhaDados = Create<platform::ui::ScrollBox>(panDbgPadrao, "scbFolhaDados");
  scbFolhaDados->SetBounds(0, 0, 943, 258);
  scbFolhaDados->SetBorderStyle(platform::ui::bsSingle);
  // Has no dataset yet; until a derived form sets one, the data commands find nothing to act on.
  dtsPadrao = CreateDataSource("dtsPadrao");
  dbgPadrao = Create<platform::ui::DataGrid>(scbFolhaDados, "dbgPadrao");
  dbgPadrao->SetBounds(0, 0, 939, 254);
  dbgPadrao->SetDataSource(dtsPadrao);
  ferramentas_ = std::make_unique<platform::ui::GridTools>(*dbgPadrao);
  // Applied before the callback below is assigned, so restoring the stored choice cannot cause a
  // save. False stands when nothing is stored.
  dbgPadrao->SetEnterMovesDown(OperatorSettings(Operador()).GetBool(kEnterMovesDown, false));
  // Captures nothing of the form: each toggle asks for the operator again and builds its own
  // settings object, then saves it.
  ferramentas_->OnEnterMovesDownChanged = [](bool on) {
    OperatorSettings settings(Operador());
    settings.SetBool(kEnterMovesDown, on);
    settings.Save();
  };

  stbMensagem = Create<platform::ui::StatusLine>(this, "stbMensagem");
  stbMensagem->SetHeight(19);
  stbMensagem->SetAlign(platform::ui::alBottom);

  msgPadrao = CreateComponent<TMessages>("msgPadrao");
  msgPadrao->Name = "msgPadrao";
  // The text before the bar is the key that sbtExcluirClick passes to Msg, so the two must be
  // changed together.
  msgPadrao->AddLine("Excl|Confirma exclusão?");

  // Handlers by name; a derived form registers its own under the same name.
  RegisterHandler("FormCreate", &TfrmPadraoGrid::FormCreate);
  RegisterHandler("FormClose", &TfrmPadraoGrid::FormClose);
  RegisterHandler("dtsPadraoStateChange", &TfrmPadraoGrid::dtsPadraoStateChange);
  RegisterHandler("dbgPadraoKeyDown", &TfrmPadraoGrid::dbgPadraoKeyDown);
  RegisterHandler("dbgPadraoKeyPress", &TfrmPadraoGrid::dbgPadraoKeyPress);
  RegisterHandler("sbtIncluirClick", &TfrmPadraoGrid::sbtIncluirClick);
  RegisterHandler("sbtAlterarClick", &TfrmPadraoGrid::sbtAlterarClick);
  RegisterHandler("sbtExcluirClick", &TfrmPadraoGrid::sbtExcluirClick);
  RegisterHandler("sbtProcurarClick", &TfrmPadraoGrid::sbtProcurarClick);
  RegisterHandler("sbtVerificarClick", &TfrmPadraoGrid::sbtVerificarClick);
  RegisterHandler("sbtCancelarClick", &TfrmPadraoGrid::sbtCancelarClick);
  RegisterHandler("sbtConfirmarClick", &TfrmPadraoGrid::sbtConfirmarClick);
  RegisterHandler("sbtOrdenarClick", &TfrmPadraoGrid::sbtOrdenarClick);
  RegisterHandler("sbtImprimirClick", &TfrmPadraoGrid::sbtImprimirClick);
  RegisterHandler("sbtAjudaClick", &TfrmPadraoGrid::sbtAjudaClick);
  RegisterHandler("sbtFecharClick", &TfrmPadraoGrid::sbtFecharClick);

  BindEvent(OnCreate, "FormCreate");
  BindEvent(OnClose, "FormClose");
  BindEvent(dtsPadrao->OnStateChange, "dtsPadraoStateChange");
  BindEvent(dbgPadrao->OnKeyDown, "dbgPadraoKeyDown");
  BindEvent(dbgPadrao->OnKeyPress, "dbgPadraoKeyPress");
  for (const Command& c : commands) {
    // The name is the button's name plus "Click": "sbtOrdenar" gives "sbtOrdenarClick". A command
    // added to the table needs a handler registered under exactly that name.
    std::string handler = std::string(c.name) + "Click";
    BindEvent((*c.button)->OnClick, handler);
    if (c.menu) BindEvent(c.menu->OnClick, handler);
  }
}

// The tools go first, while the grid they are installed on is whole.
TfrmPadraoGrid::~TfrmPadraoGrid() { ferramentas_.reset(); }

// Treats a missing dataset and a closed one alike, so the command handlers can end quietly after
// one null test.
ClientDataSet* TfrmPadraoGrid::OpenDataSet() const {
  ClientDataSet* ds = dtsPadrao->DataSet();
  return ds && ds->Active() ? ds : nullptr;
}

// The base's own state rule, called directly: a derived state handler may
// depend on a set-up that has not run yet.
void TfrmPadraoGrid::FormCreate(Control& /*sender*/) { TfrmPadraoGrid::dtsPadraoStateChange(*dtsPadrao); }

// The form is freed once it has closed, so a pointer to it must not be used afterwards.
void TfrmPadraoGrid::FormClose(Control& /*sender*/, platform::ui::CloseAction& action) {
  action = platform::ui::caFree;
}

// Works in two steps: the menu items are set from the editing state, then each button copies its
// item. With no dataset the form counts as not editing, so Confirm and Cancel are off and the rest
// on. A derived handler that changes a menu item after calling this must set the button too.
void TfrmPadraoGrid::dtsPadraoStateChange(platform::data::DataSource& /*sender*/) {
  const ClientDataSet* ds = dtsPadrao->DataSet();
  const bool editing = ds && ds->IsEditing();
  for (platform::ui::MenuItem* m : {mnuIncluir, mnuAlterar, mnuExcluir, mnuProcurar, mnuVerificar, mnuOrdenar})
    m->SetEnabled(!editing);
  mnuConfirmar->SetEnabled(editing);
  mnuCancelar->SetEnabled(editing);
  const std::pair<TButtonFlat*, platform::ui::MenuItem*> follow[] = {
      {sbtIncluir, mnuIncluir},     {sbtAlterar, mnuAlterar},     {sbtExcluir, mnuExcluir},
      {sbtProcurar, mnuProcurar},   {sbtVerificar, mnuVerificar}, {sbtCancelar, mnuCancelar},
      {sbtConfirmar, mnuConfirmar}, {sbtOrdenar, mnuOrdenar}};
  for (const auto& [button, menu] : follow) button->SetEnabled(menu->Enabled());
}

void TfrmPadraoGrid::dbgPadraoKeyDown(Control& sender, platform::ui::Key& key, platform::ui::ShiftState shift) {
  // Setting the key to None swallows the keystroke. Alt and Shift are not looked at, so
  // Ctrl+Shift+Delete is dropped as well, and the sender test leaves another grid bound to this
  // handler alone.
  if (&sender == dbgPadrao && key == platform::ui::Key::Delete && shift.ctrl && !sbtExcluir->Enabled())
    key = platform::ui::Key::None;
}

void TfrmPadraoGrid::dbgPadraoKeyPress(Control& /*sender*/, char32_t& /*key*/) {}

void TfrmPadraoGrid::sbtIncluirClick(Control& /*sender*/) {
  if (ClientDataSet* ds = OpenDataSet()) ds->Append();
}

void TfrmPadraoGrid::sbtAlterarClick(Control& /*sender*/) {
  if (ClientDataSet* ds = OpenDataSet()) ds->Edit();
}

void TfrmPadraoGrid::sbtExcluirClick(Control& /*sender*/) {
  ClientDataSet* ds = OpenDataSet();
  if (!ds || ds->IsEmpty()) return;
  // Enter answers no: the row goes at once.
  if (platform::ui::app().MessageDlg(msgPadrao->Msg("Excl"), platform::ui::mtConfirmation,
                                     {platform::ui::mbYes, platform::ui::mbNo}, 0,
                                     platform::ui::mbNo) != platform::ui::mrYes)
    return;
  // The question may have let something close or empty the dataset.
  if (ds->Active() && !ds->IsEmpty()) ds->Delete();
}

void TfrmPadraoGrid::sbtProcurarClick(Control& /*sender*/) {
  ClientDataSet* ds = OpenDataSet();
  if (!ds || ds->IsEmpty()) return;
  // The dialog searches with this form's own tools, which is how F3 in FormKey comes to know the
  // last text.
  auto* dialog = platform::ui::app().CreateForm<TfrmProcurar>(*ferramentas_);
  // Gives the dialog back on every way out of this scope, including an exception from ShowModal.
  struct Release {
    platform::ui::Form* form;
    ~Release() { platform::ui::app().ReleaseForm(form); }
  } release{dialog};
  dialog->ShowModal();
}
void TfrmPadraoGrid::sbtVerificarClick(Control& /*sender*/) {}

// Returns true when the key is used up. Both search keys are used up even while the search command
// is disabled, so they do not reach the base; other keys go to HouseForm.
bool TfrmPadraoGrid::FormKey(const platform::ui::KeyStroke& stroke) {
  const platform::ui::ShiftState s = stroke.shift;
  // Modifiers must match exactly: Ctrl+Shift+F and Shift+F3 fall through to the base.
  const bool ctrlF = stroke.key == static_cast<platform::ui::Key>('F') && s.ctrl && !s.alt && !s.shift;
  const bool f3 = stroke.key == platform::ui::Key::F3 && !s.ctrl && !s.alt && !s.shift;
  if (!ctrlF && !f3) return HouseForm::FormKey(stroke);
  if (!mnuProcurar->Enabled()) return true;
  if (ctrlF) {
    // Clicks the item instead of calling the handler, so a derived form's replacement of
    // sbtProcurarClick runs here too.
    mnuProcurar->Click();
    return true;
  }
  const std::string text = ferramentas_->LastFind();
  if (text.empty()) return true;
  if (!ferramentas_->FindNext(text))
    platform::ui::app().MessageDlg("Nenhuma linha contém \"" + text + "\".", platform::ui::mtInformation,
                                   {platform::ui::mbOK});
  return true;
}

void TfrmPadraoGrid::sbtCancelarClick(Control& /*sender*/) {
  if (ClientDataSet* ds = OpenDataSet()) ds->Cancel();
}

void TfrmPadraoGrid::sbtConfirmarClick(Control& /*sender*/) {
  ClientDataSet* ds = OpenDataSet();
  if (ds && ds->IsEditing()) ds->Post();
}

void TfrmPadraoGrid::sbtOrdenarClick(Control& /*sender*/) {
  ClientDataSet* ds = OpenDataSet();
  if (!ds) return;
  const auto cols = dbgPadrao->DisplayColumns();
  platform::ui::PickListRequest request;
  request.title = "Ordenar por";
  request.columns = {{"Coluna", 20}, {"Ordem", 12}};
  for (const platform::ui::GridColumn& c : cols) {
    request.rows.push_back({dbgPadrao->TitleText(c), "crescente"});
    request.rows.push_back({dbgPadrao->TitleText(c), "decrescente"});
  }
  auto picked = platform::ui::app().PickList(request);
  if (!picked) return;
  // Each displayed column gave two rows, ascending then descending, so row / 2 is the column and
  // an odd row means descending. Row 5 gives column 2, the third one, descending. The order in
  // which the rows are pushed must stay in step with this.
  ferramentas_->SortBy(static_cast<int>(*picked / 2), *picked % 2 == 1);
}
void TfrmPadraoGrid::sbtImprimirClick(Control& /*sender*/) {}
void TfrmPadraoGrid::sbtAjudaClick(Control& /*sender*/) {}
// Goes through Close, so the close handler still sets the action that frees the form.
void TfrmPadraoGrid::sbtFecharClick(Control& /*sender*/) { Close(); }

}  // namespace services
