// The form description loader: nesting, inherited components, events bound
// by handler name, references resolved after reading, collections, and
// errors that name their line.

#include "HouseFixture.h"
#include "platform/ui/Edit.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/SpinEdit.h"
#include "services/FormLoader.h"
#include "services/TBtnPesquisa.h"
#include "services/TNetConnection.h"
#include "services/TfrmPadraoGrid.h"

using namespace services;
using platform::ui::app;
using platform::ui::Control;

namespace {

const char* const kDescription = R"dfm(object frmProdDesp: TfrmProdDesp
  Caption = 'Produtos por Tipo de Despesa'
  Width = 940
  Height = 514
  OnActivate = FormActivate
  inherited lblCodTela: TLabel
    Caption = 'BRV10395'
  end
  inherited dtsPadrao: TDataSource
    DataSet = cdsProdDesp   // defined further down
  end
  inherited dbgPadrao: TDBGrid
    Options = [dgEditing, dgTitles, dgIndicator]
    OnEnter = dbgPadraoEnter
    Columns = <
      item
        FieldName = 'CDARVPROD'
        Title.Caption = 'C'#243'digo'
        Title.Alignment = taCenter
        Width = 100
        ReadOnly = True
      end
      item
        FieldName = 'VRORCAMENTOJAN'
        Title.Caption = 'JAN'
        Alignment = taLeftJustify
        Width = 45
      end>
  end
  object panFiltro: TPanel
    Top = 32
    Height = 34
    OnExit = panFiltroExit
    object speAno: TSpinEdit
      MinValue = 1990
      MaxValue = 2999
      MaxLength = 4
      Color = clInfoBk
      TabOrder = 0
    end
    object medCdFilial: TMaskEdit
      Width = 49
      TabOrder = 1
      Font.Style = [fsBold]
    end
    object btnPesqFilial: TBtnPesquisa
      Hint = 'Pesquisar'
      Associate = medCdFilial
      Title = 'Filial'
      DataSource = dtsPesqFilial
      EmptyError = 'N'#227'o h'#225' filial cadastrada.'
    end
  end
  object grbTotDesp: TGroupBox
    Caption = 'Total por Despesa  '
    object scbTot: TScrollBox
      BorderStyle = bsNone
      object dbgProdDespTot: TDBGrid
        OnKeyDown = dbgPadraoKeyDown
        OnKeyPress = dbgPadraoKeyPress
      end
    end
  end
  inherited msgPadrao: TMessages
    Lines.Strings = (
      'Excl|Confirma exclusão?'
      'Grava|Confirma a atualização dos valores mensais para esta despesa ?'
      'Quote|It''s ' + 'joined')
  end
  object cdsProdDesp: TClientDataSet
    OnAfterPost = cdsProdDespAfterPost
    object cdsProdDespCDARVPROD: TStringField
      DisplayLabel = 'Codigo'
      FieldName = 'CDARVPROD'
      Size = 10
    end
    object cdsProdDespVRORCAMENTOJAN: TFloatField
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
  end
  object cdsPesqFilial: TClientDataSet
    object cdsPesqFilialCDFILIAL: TStringField
      Size = 4
    end
  end
  object dtsPesqFilial: TDataSource
    DataSet = cdsPesqFilial
  end
  object netProdTpDesp: TNetConnection
    ServerName = 'brv10000.rdmCalcOrcaOper'
    ThrowException = False
    OnBeforeConnect = netProdTpDespBeforeConnect
  end
end
)dfm";

// A form whose constructor prepares the handlers and then loads its description, so that a test
// gets it ready for use.
class TfrmProdDesp : public TfrmPadraoGrid {
 public:
  // Passing null skips the load and leaves a form with its handlers and the base components, for
  // tests that load a text of their own.
  explicit TfrmProdDesp(const char* text = kDescription) : TfrmPadraoGrid("frmProdDesp", "TfrmProdDesp") {
    // The lambdas keep the name pointer by value; it points to a string literal and stays valid
    // after the loop.
    for (const char* name : {"FormActivate", "dbgPadraoEnter", "panFiltroExit", "cdsProdDespAfterPost"})
      RegisterHandler(name, [this, name](Control&) { trace += std::string(name) + " "; });
    // The loop has just registered this name with a Control parameter. OnAfterPost passes a
    // ClientDataSet, so the name is registered again with the fitting one. That is accepted
    // because no event is bound to it yet; after the load a change of parameters would be refused.
    RegisterHandler("cdsProdDespAfterPost",
                    [this](platform::data::ClientDataSet&) { trace += "cdsProdDespAfterPost "; });
    // Takes the connection as its parameter, which also makes it the handler that does not fit
    // OnActivate in the error cases.
    RegisterHandler("netProdTpDespBeforeConnect", [this](TNetConnection&) { trace += "connect "; });
    // Loading comes last because the events are bound by name while the text is loaded; a handler
    // not registered by then would be an error.
    if (text) FormLoader::Load(*this, text);
  }
  // Handlers append their name and a blank, in the order they are called.
  std::string trace;
};

TEST(FormLoaderTest, BuildsNestsAndBindsTheDescription) {
  TfrmProdDesp form;
  EXPECT_EQ(form.Caption(), "Produtos por Tipo de Despesa");
  EXPECT_EQ(form.Width(), 940);
  EXPECT_EQ(form.lblCodTela->Caption(), "BRV10395");

  // Nesting and properties.
  auto* pan = form.FindComponent<platform::ui::Panel>("panFiltro");
  auto* spe = form.FindComponent<platform::ui::SpinEdit>("speAno");
  auto* med = form.FindComponent<platform::ui::MaskEdit>("medCdFilial");
  auto* btn = form.FindComponent<TBtnPesquisa>("btnPesqFilial");
  // Stops the test here if a component is missing or has another type, since the lines below use
  // all four pointers.
  ASSERT_TRUE(pan && spe && med && btn);
  // The parent follows the nesting in the text: an entry inside panFiltro belongs to the panel,
  // one directly under the form to the form itself.
  EXPECT_EQ(spe->Parent(), pan);
  EXPECT_EQ(pan->Parent(), &form);
  EXPECT_EQ(pan->Top(), 32);
  EXPECT_EQ(spe->MaxValue(), 2999);
  EXPECT_EQ(spe->MaxLength(), 4);
  EXPECT_EQ(spe->GetColor(), platform::ui::clInfoBk);
  EXPECT_TRUE(med->GetFont().bold);
  // The grid lies two levels inside grbTotDesp; its parent is the nearest container, the scroll
  // box, and not the group box.
  EXPECT_EQ(form.FindComponent<platform::ui::DataGrid>("dbgProdDespTot")->Parent()->Name(), "scbTot");
  // Blanks inside the quotes belong to the value, so both trailing ones are kept.
  EXPECT_EQ(form.FindComponent<platform::ui::GroupBox>("grbTotDesp")->Caption(), "Total por Despesa  ");

  // References, also to components defined later in the text.
  EXPECT_EQ(btn->Associate, med);
  // dtsPesqFilial stands further down in the text, so the reference can be set only once that
  // entry has been read.
  EXPECT_EQ(btn->DataSource, form.FindComponent<platform::data::DataSource>("dtsPesqFilial"));
  // Quoted pieces and character codes that touch form one string: 'N'#227'o' gives "Não" and
  // 'h'#225' ' gives "há ".
  EXPECT_EQ(btn->EmptyError, "Não há filial cadastrada.");
  auto* cds = form.FindComponent<platform::data::ClientDataSet>("cdsProdDesp");
  ASSERT_NE(cds, nullptr);
  EXPECT_EQ(form.dtsPadrao->DataSet(), cds);
  // The description gives the grid no data source. It reaches the dataset through dtsPadrao, to
  // which the base form has connected it.
  EXPECT_EQ(form.dbgPadrao->DataSet(), cds);

  // Grid options and columns.
  EXPECT_EQ(form.dbgPadrao->Options(),
            (platform::ui::GridOptions{platform::ui::dgEditing, platform::ui::dgTitles, platform::ui::dgIndicator}));
  // An assertion, because the columns are indexed below. The two item blocks become columns in the
  // order they are written.
  ASSERT_EQ(form.dbgPadrao->Columns().size(), 2u);
  const auto& code = form.dbgPadrao->Columns()[0];
  EXPECT_EQ(code.fieldName, "CDARVPROD");
  EXPECT_EQ(code.title.caption, "Código");
  EXPECT_EQ(code.title.alignment, platform::ui::taCenter);
  EXPECT_TRUE(code.readOnly);
  // This is the alignment of the cells; the title has its own, set by Title.Alignment as in the
  // first column.
  EXPECT_EQ(form.dbgPadrao->Columns()[1].alignment, platform::ui::taLeftJustify);

  // Fields: by declared name and by entry name.
  auto* cdArv = form.FindComponent<platform::data::StringField>("cdsProdDespCDARVPROD");
  auto* jan = form.FindComponent<platform::data::FloatField>("cdsProdDespVRORCAMENTOJAN");
  ASSERT_TRUE(cdArv && jan);
  EXPECT_EQ(cdArv->FieldName(), "CDARVPROD");
  EXPECT_EQ(cdArv->Size(), 10);
  EXPECT_EQ(cdArv->DisplayLabel(), "Codigo");
  // The entry has no FieldName, so the name comes from the entry: cdsProdDespVRORCAMENTOJAN
  // without the leading cdsProdDesp gives VRORCAMENTOJAN. An explicit FieldName, as on the field
  // before, is used as written.
  EXPECT_EQ(jan->FieldName(), "VRORCAMENTOJAN") << "named after the entry without the dataset";
  EXPECT_FALSE(jan->Visible());
  EXPECT_EQ(jan->MaxValue(), 999999999);
  EXPECT_EQ(jan->DisplayFormat(), "#,##0.00");
  EXPECT_EQ(form.FindComponent<platform::data::StringField>("cdsPesqFilialCDFILIAL")->Size(), 4);

  // Catalogue and connection.
  EXPECT_EQ(form.msgPadrao->Msg("Grava"), "Confirma a atualização dos valores mensais para esta despesa ?");
  // A doubled quote stands for one quote, and + joins two strings: 'Quote|It''s ' + 'joined' is a
  // single catalogue line. The part before the bar is the key, the rest the message.
  EXPECT_EQ(form.msgPadrao->Msg("Quote"), "It's joined");
  auto* net = form.FindComponent<TNetConnection>("netProdTpDesp");
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->ServerName, "brv10000.rdmCalcOrcaOper");
  EXPECT_FALSE(net->ThrowException);

  // Events call the registered handlers.
  form.OnActivate(form);
  // The events are called directly, without going through user input, so this checks the binding
  // alone.
  form.dbgPadrao->OnEnter(*form.dbgPadrao);
  pan->OnExit(*pan);
  net->OnBeforeConnect(*net);
  // The AfterPost handler is missing here because nothing was posted; its binding is checked by
  // name on the next line.
  EXPECT_EQ(form.trace, "FormActivate dbgPadraoEnter panFiltroExit connect ");
  EXPECT_EQ(form.BoundHandlerName(&cds->OnAfterPost), "cdsProdDespAfterPost");
  auto* tot = form.FindComponent<platform::ui::DataGrid>("dbgProdDespTot");
  // This class registers no dbgPadraoKeyDown, so the loader must have found the one of the base
  // form. A base handler can thus serve a component that only the description adds.
  EXPECT_EQ(form.BoundHandlerName(&tot->OnKeyDown), "dbgPadraoKeyDown") << "the base handler";
}

TEST(FormLoaderTest, ErrorsNameTheirLine) {
  struct Case {
    // A complete description, with lines counted from 1 and blank lines included.
    const char* text;
    int line;
    // Only a fragment of the expected text; the line prefix is checked separately.
    const char* message;
  };
  const Case cases[] = {
      {"object frmProdDesp: TfrmProdDesp\n  Widht = 3\nend\n", 2, "unknown property 'Widht'"},
      {"object frmProdDesp: TfrmProdDesp\n  object x: TGadget\n  end\nend\n", 2, "unknown class TGadget"},
      {"object frmProdDesp: TfrmProdDesp\n\n  OnActivate = FormSumiu\nend\n", 3, "no handler named 'FormSumiu'"},
      {"object frmProdDesp: TfrmProdDesp\n  OnActivate = netProdTpDespBeforeConnect\nend\n", 2, "does not fit"},
      {"object frmProdDesp: TfrmProdDesp\n  object p: TPanel\n    Caption = 'open\n  end\nend\n", 3,
       "string not closed"},
      {"object frmProdDesp: TfrmProdDesp\n  object p: TPanel\n    Top 3\n  end\nend\n", 3, "expected '='"},
      {"object frmProdDesp: TfrmProdDesp\n  object p: TPanel\n", 2, "'end' missing for p"},
      {"object frmProdDesp: TfrmProdDesp\n  object b: TBtnPesquisa\n    Associate = edtNada\n  end\nend\n", 3,
       "unknown control 'edtNada'"},
      {"object frmProdDesp: TfrmProdDesp\n  object d: TDataSource\n\n    DataSet = cdsNada\n  end\nend\n", 4,
       "unknown dataset 'cdsNada'"},
      {"object frmProdDesp: TfrmProdDesp\n  inherited panNada: TPanel\n  end\nend\n", 2,
       "no inherited TPanel named 'panNada'"},
      {"object frmProdDesp: TfrmProdDesp\n  inherited dbgPadrao: TPanel\n  end\nend\n", 2,
       "is a TDBGrid, not a TPanel"},
      {"object frmProdDesp: TfrmProdDesp\n  object panMenu: TPanel\n  end\nend\n", 2, "exists already"},
      {"object frmProdDesp: TfrmProdDesp\n  Width = 'wide'\nend\n", 2, "takes an integer"},
      {"object frmProdDesp: TfrmProdDesp\n  Color = clPurple\nend\n", 2, "unknown value 'clPurple'"},
      {"object frmProdDesp: TfrmProdDesp\n  inherited dbgPadrao: TDBGrid\n    Columns = <\n      item\n"
       "        Wdth = 3\n      end>\n  end\nend\n",
       5, "unknown property 'Wdth' of a grid column"},
      {"object frmProdDesp: TfrmProdDesp\n  object f: TStringField\n  end\nend\n", 2,
       "belongs inside a TClientDataSet"},
      {"object frmOutro: TfrmProdDesp\nend\n", 1, "not of 'frmProdDesp'"},
      {"object frmProdDesp: TfrmProdDesp\nend\nend\n", 3, "text after the end"},
  };
  for (const Case& c : cases) {
    // Each case gets a new form, so that components created before an error cannot clash with
    // those of the next case.
    TfrmProdDesp form(nullptr);
    try {
      FormLoader::Load(form, c.text);
      // Lets the loop go on, so one text that loads by mistake does not hide the results of the
      // others.
      ADD_FAILURE() << "loaded: " << c.text;
    } catch (const FormLoadError& e) {
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the message begins with "line N: " for the expected N.
      EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
  }
}

// What the classes refuse themselves reaches the loader's error with the
// line of the value or of the property.
TEST(FormLoaderTest, ClassesRefuseWithTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"object frmProdDesp: TfrmProdDesp\n  object x: TControl\n  end\nend\n", 2, "unknown class TControl"},
      {"object frmProdDesp: TfrmProdDesp\n  object x: TForm\n  end\nend\n", 2, "unknown class TForm"},
      {"object frmProdDesp: TfrmProdDesp\n  Visible = True\nend\n", 2, "unknown property 'Visible' of TfrmProdDesp"},
      {"object frmProdDesp: TfrmProdDesp\n  object p: TPanel\n    Font.Style = [fsItalic]\n  end\nend\n", 3,
       "unsupported font style 'fsItalic'"},
      {"object frmProdDesp: TfrmProdDesp\n  object g: TDBGrid\n    Options = [dgNada]\n  end\nend\n", 3,
       "unknown grid option 'dgNada'"},
      {"object frmProdDesp: TfrmProdDesp\n  object g: TDBGrid\n    Options = dgEditing\n  end\nend\n", 3,
       "takes a set, not a"},
      {"object frmProdDesp: TfrmProdDesp\n  object b: TButton\n    ModalResult = mrTalvez\n  end\nend\n", 3,
       "unknown value 'mrTalvez' of ModalResult"},
      {"object frmProdDesp: TfrmProdDesp\n  object pc: TPageControl\n    ActivePage = ts\n  end\n"
       "  object ts: TTabSheet\n  end\nend\n",
       3, "tab sheet 'ts' is not a page of pc"},
      {"object frmProdDesp: TfrmProdDesp\n  object n: TNetConnection\n    Port = 70000\n  end\nend\n", 3,
       "port out of range"},
      {"object frmProdDesp: TfrmProdDesp\n  object m: TMessages\n    Lines.Strings = (\n      'a|b'\n      3)\n"
       "  end\nend\n",
       5, "catalogue lines are strings"},
      {"object frmProdDesp: TfrmProdDesp\n  object b: TBtnPesquisa\n    OnBeforePesq = FormSumiu\n  end\nend\n", 3,
       "no handler named 'FormSumiu'"},
      {"object frmProdDesp: TfrmProdDesp\n  object b: TBtnPesquisa\n    Caption = 3\n  end\nend\n", 3,
       "takes a string"},
      {"object frmProdDesp: TfrmProdDesp\n  object f: TFloatField\n  end\nend\n", 2,
       "belongs inside a TClientDataSet"},
      {"object frmProdDesp: TfrmProdDesp\n  object c: TClientDataSet\n    object cF: TFloatField\n"
       "      Size = 3\n    end\n  end\nend\n",
       4, "unknown property 'Size' of TFloatField cF"},
      {"object frmProdDesp: TfrmProdDesp\n  object mi: TMenuItem\n    object p: TPanel\n    end\n  end\nend\n", 3,
       "a TPanel cannot be inside a menu item"},
  };
  for (const Case& c : cases) {
    // Loaded with no text first, so the base components and handlers are there and the case's own
    // text is the only one read.
    TfrmProdDesp form(nullptr);
    try {
      FormLoader::Load(form, c.text);
      ADD_FAILURE() << "loaded: " << c.text;
    } catch (const FormLoadError& e) {
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(FormLoaderTest, CommentsNumbersAndLaterHandlerRegistration) {
  TfrmProdDesp form(nullptr);
  // The literals join into one text. It begins with a line comment before the form, and a block
  // comment runs over a line break with a property right behind it, so both kinds must count as
  // blank space. The handler is bound to a button of the base form.
  FormLoader::Load(form,
                   "// a comment line\n"
                   "object frmProdDesp: TfrmProdDesp { a block\n comment } Left = -5\n"
                   "  object cdsV: TClientDataSet\n"
                   "    object cdsVVR: TFloatField\n"
                   "      MinValue = -1.5\n"
                   "    end\n"
                   "  end\n"
                   "  inherited sbtAjuda: TButtonFlat\n"
                   "    OnClick = FormActivate\n"
                   "  end\n"
                   "end\n");
  EXPECT_EQ(form.Left(), -5);
  // A sign and a decimal point are read as one number, and the field is found by its full entry
  // name although only the part after cdsV names the data field.
  EXPECT_EQ(form.FindComponent<platform::data::FloatField>("cdsVVR")->MinValue(), -1.5);
  // Called once before the name is registered again, so that the trace holds the old handler's
  // entry followed by the new one's.
  form.sbtAjuda->OnClick(*form.sbtAjuda);
  EXPECT_EQ(form.trace, "FormActivate ");
  // Registering the name again rebinds what the description bound.
  form.RegisterHandler("FormActivate", [&form](Control&) { form.trace += "replaced "; });
  form.sbtAjuda->OnClick(*form.sbtAjuda);
  // The second call adds only "replaced ", which shows that the new handler took the old one's
  // place and was not added to it.
  EXPECT_EQ(form.trace, "FormActivate replaced ");
}

}  // namespace
