// Form description of the product expense budget screen TfrmProdDesp.
// Components the house grid form already has are 'inherited' entries.
object frmProdDesp: TfrmProdDesp
  Caption = 'Produtos por Tipo de Despesa'
  Width = 940
  Height = 514
  ActiveControl = dbgPadrao
  OnActivate = FormActivate
  inherited panMenu: TPanel
    inherited sbtIncluir: TButtonFlat
      Left = 2
      Width = 44
    end
    inherited sbtAlterar: TButtonFlat
      Left = 47
      Width = 44
    end
    inherited sbtExcluir: TButtonFlat
      Left = 92
      Width = 44
    end
    inherited sbtProcurar: TButtonFlat
      Left = 137
      Width = 44
    end
    inherited sbtVerificar: TButtonFlat
      Left = 182
      Width = 44
    end
    inherited sbtCancelar: TButtonFlat
      Left = 227
      Width = 44
    end
    inherited sbtConfirmar: TButtonFlat
      Left = 272
      Width = 44
    end
    inherited sbtOrdenar: TButtonFlat
      Left = 317
      Width = 44
    end
    object sbtGravar: TButtonFlat
      Left = 362
      Top = 2
      Width = 40
      Height = 30
      Caption = 'Gravar '
      Hint = 'Gravar '
      ShowHint = True
      Enabled = False
      Font.Style = [fsBold]
      OnClick = sbtGravarClick
    end
    object sbtAtualizaGrade: TButtonFlat
      Left = 403
      Top = 2
      Width = 84
      Height = 30
      Caption = 'Atualizar Grade'
      Hint = 'Atualizar grade de produtos'
      ShowHint = True
      Enabled = False
      Font.Style = [fsBold]
      OnClick = sbtAtualizaGradeClick
    end
    object btnRedefinir: TButtonFlat
      Left = 488
      Top = 2
      Width = 54
      Height = 30
      Caption = 'Redefinir'
      Enabled = False
      Font.Style = [fsBold]
      OnClick = btnRedefinirClick
    end
    object btnReplicar: TButtonFlat
      Left = 543
      Top = 2
      Width = 50
      Height = 30
      Caption = 'Replicar'
      Enabled = False
      Font.Style = [fsBold]
      OnClick = btnReplicarClick
    end
    inherited sbtImprimir: TButtonFlat
      Left = 594
      Width = 44
      Enabled = False
    end
    inherited sbtAjuda: TButtonFlat
      Left = 639
      Width = 40
      OnClick = sbtAjudaClick
    end
    inherited sbtFechar: TButtonFlat
      Left = 680
      Width = 40
    end
    inherited lblCodTela: TLabel
      Left = 727
      Caption = 'BRV10395'
    end
  end
  inherited pgcPadrao: TPageControl
    Width = 924
    Height = 421
    inherited tbsPadrao: TTabSheet
      object panTpDespesa: TPanel
        Align = alTop
        Height = 32
        TabOrder = 0
        object lblNmDespesa: TLabel
          Left = 8
          Top = 9
          Caption = 'Tipo de Despesa'
          Font.Style = [fsBold]
        end
        object edtNmDespesa: TEdit
          Left = 112
          Top = 5
          Width = 244
          Height = 21
          Enabled = False
          Color = clInactiveBorder
          TabOrder = 0
        end
      end
      object panFiltro: TPanel
        Top = 32
        Align = alTop
        Height = 34
        TabOrder = 1
        OnEnter = panFiltroEnter
        OnExit = panFiltroExit
        object lblAno: TLabel
          Left = 8
          Top = 10
          Caption = 'Ano'
        end
        object speAno: TSpinEdit
          Left = 32
          Top = 6
          Width = 57
          Height = 22
          MinValue = 1990
          MaxValue = 2999
          Value = 2009
          MaxLength = 4
          Color = clInfoBk
          TabOrder = 0
          OnKeyPress = speAnoKeyPress
        end
        object lblVersao: TLabel
          Left = 100
          Top = 10
          Caption = 'Versão'
        end
        object edtVersao: TEdit
          Left = 140
          Top = 6
          Width = 41
          Height = 21
          Color = clInfoBk
          Enabled = False
          TabOrder = 1
          OnKeyPress = edtVersaoKeyPress
          OnExit = edtVersaoExit
        end
        object btnPesqVersao: TBtnPesquisa
          Left = 183
          Top = 6
          Width = 21
          Height = 21
          Hint = 'Pesquisar'
          ShowHint = True
          Associate = edtVersao
          Title = 'Versão'
          DataSource = dtsVersao
          EmptyError = 'Não há versão cadastrada.'
          OnClick = btnPesqVersaoClick
        end
        object lblFilial: TLabel
          Left = 216
          Top = 10
          Caption = 'Filial'
        end
        object medCdFilial: TMaskEdit
          Left = 246
          Top = 6
          Width = 49
          Height = 21
          MaxLength = 4
          Color = clInfoBk
          TabOrder = 2
          OnExit = medCdFilialExit
        end
        object btnPesqFilial: TBtnPesquisa
          Left = 297
          Top = 6
          Width = 21
          Height = 21
          Hint = 'Pesquisar'
          ShowHint = True
          Associate = medCdFilial
          Title = 'Filial'
          DataSource = dtsPesqFilial
          EmptyError = 'Não há filial cadastrada.'
          OnClick = btnPesqFilialClick
        end
      end
      inherited panDbgPadrao: TPanel
        Left = 0
        Top = 66
        Width = 949
        Height = 264
        Align = alNone
        TabOrder = 2
        inherited scbFolhaDados: TScrollBox
          Width = 943
          Height = 258
          BorderStyle = bsSingle
          inherited dbgPadrao: TDBGrid
            Width = 939
            Height = 254
            DataSource = dtsPadrao
            Options = [dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit]
            OnEnter = dbgPadraoEnter
            Columns = <
              item
                FieldName = 'CDARVPROD'
                Title.Caption = 'Código'
                Title.Alignment = taCenter
                Width = 100
                ReadOnly = True
              end
              item
                FieldName = 'NMPRODUTO'
                Title.Alignment = taCenter
                Width = 250
                ReadOnly = True
              end
              item
                FieldName = 'VRORCAMENTOJAN'
                Title.Caption = 'JAN'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOFEV'
                Title.Caption = 'FEV'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOMAR'
                Title.Caption = 'MAR'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOABR'
                Title.Caption = 'ABR'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOMAI'
                Title.Caption = 'MAI'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOJUN'
                Title.Caption = 'JUN'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOJUL'
                Title.Caption = 'JUL'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOAGO'
                Title.Caption = 'AGO'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOSET'
                Title.Caption = 'SET'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTOOUT'
                Title.Caption = 'OUT'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTONOV'
                Title.Caption = 'NOV'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
              item
                FieldName = 'VRORCAMENTODEZ'
                Title.Caption = 'DEZ'
                Title.Alignment = taCenter
                Width = 45
                Alignment = taLeftJustify
              end
            >
          end
        end
      end
      object grbTotDesp: TGroupBox
        Left = 0
        Top = 332
        Width = 804
        Height = 63
        Caption = 'Total por Despesa  '
        Font.Style = [fsBold]
        TabOrder = 3
        object scbTotDesp: TScrollBox
          Align = alClient
          BorderStyle = bsNone
          object panTotDesp: TPanel
            Align = alClient
            object scbTotDespGrade: TScrollBox
              Align = alClient
              BorderStyle = bsNone
              object dbgProdDespTot: TDBGrid
                Align = alClient
                DataSource = dtsTotalMes
                Color = clInfoBk
                BorderStyle = bsNone
                Options = [dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit]
                OnKeyDown = dbgPadraoKeyDown
                OnKeyPress = dbgPadraoKeyPress
                Columns = <
                  item
                    FieldName = 'VRTOTALJAN'
                    Title.Caption = 'JAN'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALFEV'
                    Title.Caption = 'FEV'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALMAR'
                    Title.Caption = 'MAR'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALABR'
                    Title.Caption = 'ABR'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALMAI'
                    Title.Caption = 'MAI'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALJUN'
                    Title.Caption = 'JUN'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALJUL'
                    Title.Caption = 'JUL'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALAGO'
                    Title.Caption = 'AGO'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALSET'
                    Title.Caption = 'SET'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALOUT'
                    Title.Caption = 'OUT'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALNOV'
                    Title.Caption = 'NOV'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                  item
                    FieldName = 'VRTOTALDEZ'
                    Title.Caption = 'DEZ'
                    Title.Alignment = taCenter
                    Alignment = taCenter
                  end
                >
              end
            end
          end
        end
      end
    end
  end
  inherited dtsPadrao: TDataSource
    DataSet = cdsProdDesp
  end
  inherited msgPadrao: TMessages
    Lines.Strings = (
      'Excl|Confirma exclusão?'
      'SetDelete|Atualizando dados no servidor...'
      'Atualiza_T_Produto|Deseja carregar todos os produtos vinculados a esta despesa?'
      'Atualiza_Produto|Todos os produtos vinculados a esta despesa serão novamente inseridos. Confirma atualização?'
      'NProd_Cad|Não há produto cadastrado.'
      'Grava|Confirma a atualização dos valores mensais para esta despesa ?'
      'Redefinir|Deseja redefinir todos os produtos? Valores salvos serão excluidos.'
      'Prod_inf|Produto deve ser informado'
      'Prod_O_Desp|Produto informado já vinculado a outra despesa.'
      'Prod_Desp|Produto informado já vinculado a esta despesa.'
      'Filial|Filial'
      'Filial_NCad|Não há filial cadastrada.'
      'Filial_Nao_Cad|Filial não encontrada'
      'Filial_N_Info|Filial deve ser informada.'
      'Versao|Versão'
      'Versao_NCad|Não há versão cadastrada.'
      'Ver_NCad|Versão não cadastrada.'
      'Ver_Inf|Versão deve ser informada'
    )
  end
  object cdsProdDesp: TClientDataSet
    OnBeforeEdit = cdsProdDespBeforeEdit
    OnBeforeInsert = cdsProdDespBeforeInsert
    OnAfterPost = cdsProdDespAfterPost
    OnAfterDelete = cdsProdDespAfterDelete
    object cdsProdDespCDARVPROD: TStringField
      FieldName = 'CDARVPROD'
      DisplayLabel = 'Codigo'
      Size = 10
    end
    object cdsProdDespCDDESPPREV: TStringField
      FieldName = 'CDDESPPREV'
      Size = 3
    end
    object cdsProdDespCDVERSORCAOP: TFloatField
      FieldName = 'CDVERSORCAOP'
      Visible = False
    end
    object cdsProdDespNRANOORCAOP: TStringField
      FieldName = 'NRANOORCAOP'
      Size = 4
      Visible = False
    end
    object cdsProdDespCDFILIAL: TStringField
      FieldName = 'CDFILIAL'
      Size = 4
      Visible = False
    end
    object cdsProdDespNRSEQITEMORCA: TStringField
      FieldName = 'NRSEQITEMORCA'
      Size = 10
      Visible = False
    end
    object cdsProdDespNRPRODITEMORCAOP: TFloatField
      FieldName = 'NRPRODITEMORCAOP'
      Visible = False
    end
    object cdsProdDespCDPRODUTO: TStringField
      FieldName = 'CDPRODUTO'
      DisplayLabel = 'Codigo'
      Size = 10
    end
    object cdsProdDespNMPRODUTO: TStringField
      FieldName = 'NMPRODUTO'
      DisplayLabel = 'Nome'
      Size = 50
    end
    object cdsProdDespVRORCAMENTOJAN: TFloatField
      FieldName = 'VRORCAMENTOJAN'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOFEV: TFloatField
      FieldName = 'VRORCAMENTOFEV'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOMAR: TFloatField
      FieldName = 'VRORCAMENTOMAR'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOABR: TFloatField
      FieldName = 'VRORCAMENTOABR'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOMAI: TFloatField
      FieldName = 'VRORCAMENTOMAI'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOJUN: TFloatField
      FieldName = 'VRORCAMENTOJUN'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOJUL: TFloatField
      FieldName = 'VRORCAMENTOJUL'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOAGO: TFloatField
      FieldName = 'VRORCAMENTOAGO'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOSET: TFloatField
      FieldName = 'VRORCAMENTOSET'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTOOUT: TFloatField
      FieldName = 'VRORCAMENTOOUT'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTONOV: TFloatField
      FieldName = 'VRORCAMENTONOV'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
    object cdsProdDespVRORCAMENTODEZ: TFloatField
      FieldName = 'VRORCAMENTODEZ'
      Visible = False
      DisplayFormat = '#,##0.00'
      MaxValue = 999999999
    end
  end
  object cdsTotalMes: TClientDataSet
    object cdsTotalMesVRTOTALJAN: TFloatField
      FieldName = 'VRTOTALJAN'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALJUL: TFloatField
      FieldName = 'VRTOTALJUL'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALFEV: TFloatField
      FieldName = 'VRTOTALFEV'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALAGO: TFloatField
      FieldName = 'VRTOTALAGO'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALMAR: TFloatField
      FieldName = 'VRTOTALMAR'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALSET: TFloatField
      FieldName = 'VRTOTALSET'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALABR: TFloatField
      FieldName = 'VRTOTALABR'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALOUT: TFloatField
      FieldName = 'VRTOTALOUT'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALMAI: TFloatField
      FieldName = 'VRTOTALMAI'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALNOV: TFloatField
      FieldName = 'VRTOTALNOV'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALJUN: TFloatField
      FieldName = 'VRTOTALJUN'
      DisplayFormat = '#,##0.00'
    end
    object cdsTotalMesVRTOTALDEZ: TFloatField
      FieldName = 'VRTOTALDEZ'
      DisplayFormat = '#,##0.00'
    end
  end
  object dtsTotalMes: TDataSource
    DataSet = cdsTotalMes
  end
  object cdsDadosFiliOrca: TClientDataSet
    object cdsDadosFiliOrcaCDFILIAL: TStringField
      FieldName = 'CDFILIAL'
      Size = 4
    end
    object cdsDadosFiliOrcaNMFILIAL: TStringField
      FieldName = 'NMFILIAL'
      Size = 30
    end
    object cdsDadosFiliOrcaNRANOORCAOP: TStringField
      FieldName = 'NRANOORCAOP'
      Size = 4
    end
    object cdsDadosFiliOrcaCDVERSORCAOP: TFloatField
      FieldName = 'CDVERSORCAOP'
    end
    object cdsDadosFiliOrcaIDITEMORCAMENTO: TStringField
      FieldName = 'IDITEMORCAMENTO'
      Size = 1
    end
    object cdsDadosFiliOrcaCDDESPPREV: TStringField
      FieldName = 'CDDESPPREV'
      Size = 3
    end
  end
  object dtsDadosFiliOrca: TDataSource
    DataSet = cdsDadosFiliOrca
  end
  object cdsMaiorVersao: TClientDataSet
    object cdsMaiorVersaoCDVERSAOORCA: TFloatField
      FieldName = 'CDVERSAOORCA'
    end
    object cdsMaiorVersaoNRMESINIVERORC: TStringField
      FieldName = 'NRMESINIVERORC'
      Size = 2
    end
  end
  object dtsMaiorVersao: TDataSource
    DataSet = cdsMaiorVersao
  end
  object cdsPesqFilial: TClientDataSet
    object cdsPesqFilialCDFILIAL: TStringField
      FieldName = 'CDFILIAL'
      DisplayLabel = 'Código'
      Size = 4
    end
    object cdsPesqFilialNMFILIAL: TStringField
      FieldName = 'NMFILIAL'
      DisplayLabel = 'Nome'
      Size = 30
    end
  end
  object dtsPesqFilial: TDataSource
    DataSet = cdsPesqFilial
  end
  object cdsVersao: TClientDataSet
    object cdsVersaoCDANOVERORCA: TStringField
      FieldName = 'CDANOVERORCA'
      DisplayLabel = 'Ano'
      Size = 4
      DisplayWidth = 8
    end
    object cdsVersaoCDVERSAOORCA: TStringField
      FieldName = 'CDVERSAOORCA'
      DisplayLabel = 'Versão'
      Size = 40
    end
    object cdsVersaoNRMESINIVERORC: TStringField
      FieldName = 'NRMESINIVERORC'
      Size = 2
      Visible = False
    end
    object cdsVersaoDATAINI: TDateTimeField
      FieldName = 'DATAINI'
      Visible = False
    end
    object cdsVersaoDATAFIN: TDateTimeField
      FieldName = 'DATAFIN'
      Visible = False
    end
  end
  object dtsVersao: TDataSource
    DataSet = cdsVersao
  end
  object netProdTpDesp: TNetConnection
    ServerName = 'brv10000.rdmCalcOrcaOper'
    ThrowException = False
    OnBeforeConnect = netProdTpDespBeforeConnect
  end
end
