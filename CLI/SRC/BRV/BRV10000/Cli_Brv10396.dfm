object frmReplicaProdDesp: TfrmReplicaProdDesp
  Caption = 'Replica'
  ClientWidth = 415
  ClientHeight = 161
  OnActivate = FormActivate
  inherited lblCodTela: TLabel
    Caption = 'Brv10396'
  end
  inherited sbtConfirma: TButtonFlat
    OnClick = sbtConfirmaClick
  end
  inherited sbtCancel: TButtonFlat
    OnClick = sbtCancelClick
  end
  inherited sbtHelp: TButtonFlat
    Visible = False
    OnClick = sbtHelpClick
  end
  inherited msgPadrao: TMessages
    Lines.Strings = (
      'Lista_Fil_Destino|Lista de Filiais'
      'FIL_N_I|Filial deve ser informada'
      'FIL_N_E|Filial não encontrada'
      'L_N_I|Lista de Filiais deve ser informada')
  end
  inherited grbDadosRel: TGroupBox
    { The three groups, written in tab order: origin, destination, action.
      On screen the action sits on top, then the origin, then the destination. }
    object grbFilialOrigem: TGroupBox
      Left = 6
      Top = 52
      Width = 313
      Height = 50
      Caption = 'Filial de Origem'
      TabOrder = 0
      object medCdFilial: TMaskEdit
        Left = 10
        Top = 19
        Width = 49
        Height = 21
        EditMask = '>aaaa;0; '
        MaxLength = 4
        Color = clInfoBk
        TabOrder = 0
        OnChange = medCdFilialChange
        OnExit = medCdFilialExit
      end
      object btnFilialOrigem: TBtnPesquisa
        Left = 62
        Top = 19
        Width = 23
        Height = 21
        Hint = 'Pesquisar'
        ShowHint = True
        Associate = btnFilialOrigem
        Title = 'Filial de Origem'
        DataSource = dtsFilialOrigem
        EmptyError = 'Não há Filiais a serem exibidas'
        OnBeforePesq = btnFilialOrigemBeforePesq
        OnAfterPesq = btnFilialOrigemAfterPesq
      end
      object edtNmFilial: TEdit
        Left = 90
        Top = 19
        Width = 213
        Height = 21
        Enabled = False
        Color = clBtnFace
        TabOrder = 1
      end
    end
    object grbFilialDestino: TGroupBox
      Left = 6
      Top = 104
      Width = 313
      Height = 50
      Caption = 'Filial de Destino  '
      TabOrder = 1
      object rbtTodas: TRadioButton
        Left = 10
        Top = 20
        Width = 60
        Height = 17
        Caption = 'Todas'
        Checked = True
        TabOrder = 0
        OnClick = rbtTodasClick
      end
      object rbtLista: TRadioButton
        Left = 80
        Top = 20
        Width = 60
        Height = 17
        Caption = 'Lista'
        TabOrder = 1
        OnClick = rbtListaClick
      end
      object btnFilialDestino: TBtnPesquisa
        Left = 140
        Top = 18
        Width = 23
        Height = 21
        Hint = 'Pesquisar'
        ShowHint = True
        Enabled = False
        DataSource = dtsFilialDestino
        EmptyError = 'Não há Filiais a serem exibidas'
        OnClick = btnFilialDestinoClick
      end
      object lblFiliaisSelecionadas: TLabel
        Left = 168
        Top = 22
        Width = 140
        Height = 13
        ShowHint = True
      end
    end
    object grbAcao: TGroupBox
      Left = 6
      Top = 4
      Width = 313
      Height = 46
      Caption = 'Ação'
      TabOrder = 2
      object rbtReplicar: TRadioButton
        Left = 10
        Top = 20
        Width = 80
        Height = 17
        Caption = 'Replicar'
        Checked = True
        TabOrder = 0
        OnClick = rbtReplicarClick
      end
      object rbtApagar: TRadioButton
        Left = 100
        Top = 20
        Width = 80
        Height = 17
        Caption = 'Apagar'
        TabOrder = 1
        OnClick = rbtApagarClick
      end
    end
  end
  object cdsFilialOrigem: TClientDataSet
    object cdsFilialOrigemCDFILIAL: TStringField
      FieldName = 'CDFILIAL'
      DisplayLabel = 'Código'
      Size = 4
    end
    object cdsFilialOrigemNMFILIAL: TStringField
      FieldName = 'NMFILIAL'
      DisplayLabel = 'Filial'
      Size = 30
    end
  end
  object dtsFilialOrigem: TDataSource
    DataSet = cdsFilialOrigem
  end
  object cdsFilialDestino: TClientDataSet
    object cdsFilialDestinoIDMARCADO: TStringField
      FieldName = 'IDMARCADO'
      Size = 1
      Visible = False
    end
    object cdsFilialDestinoCDFILIAL: TStringField
      FieldName = 'CDFILIAL'
      DisplayLabel = 'Código'
      Size = 4
    end
    object cdsFilialDestinoNMFILIAL: TStringField
      FieldName = 'NMFILIAL'
      DisplayLabel = 'Filial'
      Size = 30
    end
  end
  object dtsFilialDestino: TDataSource
    DataSet = cdsFilialDestino
  end
  object cdsVdFilial: TClientDataSet
    object cdsVdFilialCDFILIAL: TStringField
      FieldName = 'CDFILIAL'
      DisplayLabel = 'Código'
      Size = 4
    end
    object cdsVdFilialNMFILIAL: TStringField
      FieldName = 'NMFILIAL'
      DisplayLabel = 'Filial'
      Size = 30
    end
  end
end
