#pragma once
// FormLoader: applies a form description (FormDescription.h) to a house
// form: sets the form's properties, creates the components of "object"
// entries, sets properties of the components the base form created
// ("inherited" entries), binds events to the handlers the form registered
// beforehand (HouseForm::RegisterHandler) and resolves the references
// between components once the whole text is read.
//
// The root entry names the form and its class: both must match the form
// (Name(), ClassName()). A control's parent is the control whose entry
// encloses it (the form at the top); non-visual components (datasets, data
// sources, catalogues, connections) belong to the form wherever they are
// written; fields belong to the dataset that encloses them; menu items to
// the enclosing menu item or the form.
//
// Classes and their properties (besides the ones every control has: Left,
// Top, Width, Height, Caption, Text, Hint, ShowHint, Enabled, Visible,
// Color, Align, TabOrder, TabStop, ReadOnly, MaxLength, BorderStyle,
// Font.Style = [fsBold], Font.Size, and the events OnEnter, OnExit,
// OnClick, OnChange, OnKeyPress, OnKeyDown):
//   the form      ClientWidth, ClientHeight, ActiveControl (ref), OnCreate,
//                 OnShow, OnHide, OnActivate, OnDeactivate, OnDestroy,
//                 OnClose, OnCloseQuery (no OnClick/OnChange/key events)
//   TPanel TGroupBox TScrollBox TTabSheet TLabel   (common ones)
//   TPageControl  ActivePage (ref)
//   TEdit         AutoSelect          TMaskEdit   EditMask, AutoSelect
//   TSpinEdit     MinValue, MaxValue, Value, Increment
//   TRadioButton  Checked
//   TButton TButtonFlat   ModalResult (mrOk, mrCancel, ...)
//   TBtnPesquisa  Associate (ref), Title, DataSource (ref), EmptyError,
//                 OnBeforePesq, OnAfterPesq
//   TMenuItem     Caption, Enabled, Visible, Hint, OnClick
//   TDBGrid       DataSource (ref), Options [dgEditing, ...], Columns =
//                 < item FieldName, Title.Caption, Title.Alignment, Width,
//                 ReadOnly, Alignment, Visible end >
//   TClientDataSet  OnBeforeInsert, OnAfterInsert, OnBeforeEdit,
//                 OnAfterEdit, OnBeforePost, OnAfterPost, OnBeforeCancel,
//                 OnAfterCancel, OnBeforeDelete, OnAfterDelete,
//                 OnBeforeScroll, OnAfterScroll, OnAfterOpen, OnAfterClose;
//                 holds field entries:
//     TStringField TFloatField TIntegerField TDateTimeField TBooleanField
//                 FieldName (default: the entry name without the dataset's
//                 name in front), DisplayLabel, Size (strings), Visible,
//                 DisplayWidth, DisplayFormat (float), EditMask (string),
//                 MinValue, MaxValue (float, integer), ReadOnly
//                 Each field is also a component of the form under its
//                 entry name (FindComponent<StringField>("cdsXCDFILIAL")).
//   TDataSource   DataSet (ref), AutoEdit, OnStateChange, OnDataChange
//   TMessages     Lines.Strings = ( 'key|text' ... )
//   TNetConnection  ServerName, Host, Port, ThrowException, OnBeforeConnect
// Controls describe themselves (platform/ui/ControlClasses.h; the house
// controls add theirs, DeclareHouseControls); the other kinds are in
// FormComponents.h. The loader only walks the description.
//
// An inherited entry's class must be the component's class. Anything else
// (an unknown class, property, enum name, component, handler; a value of
// the wrong kind; a duplicate name) raises FormLoadError with its line.
//
// A failed load leaves the form partly built: the caller treats it as a
// programming error.

#include <string>
#include <string_view>
#include <typeindex>

#include "services/FormDescription.h"
#include "services/FormLoadError.h"
#include "services/HouseForm.h"

namespace services {

class HouseForm;

class FormLoader {
 public:
  // Parses and applies text. Throws FormLoadError.
  static void Load(HouseForm& form, std::string_view text);
  static void Apply(HouseForm& form, const FormDescription& description);

  // Declares the house controls (TButtonFlat, TBtnPesquisa) in
  // platform::ui::ControlClasses; runs once, however often it is called
  // (Load calls it, and so does every house control made in code, so a
  // front end finds their classes too).
  static void DeclareHouseControls();

  // Lets a description bind events of type E (a std::function) by handler
  // name. The platform's event types are known already.
  template <class E>
  static void DeclareEvent() {
    DeclareEventBinder(std::type_index(typeid(E)), [](HouseForm& form, void* event, const std::string& name) {
      form.BindEvent(*static_cast<E*>(event), name);
    });
  }

 private:
  using Binder = void (*)(HouseForm& form, void* event, const std::string& handlerName);
  static void DeclareEventBinder(std::type_index type, Binder binder);
};

}  // namespace services
