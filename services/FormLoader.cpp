#include "services/FormLoader.h"

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/Button.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Edit.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/MaskEdit.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RadioButton.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/SpinEdit.h"
#include "platform/ui/TabSheet.h"
#include "services/HouseForm.h"
#include "services/TBtnPesquisa.h"
#include "services/TButtonFlat.h"
#include "services/TMessages.h"
#include "services/TNetConnection.h"

namespace services {

namespace {

namespace ui = platform::ui;
namespace data = platform::data;

bool SameText(const std::string& a, const char* b) {
  std::size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

template <class E>
struct EnumName {
  const char* name;
  E value;
};

const EnumName<ui::Align> kAligns[] = {{"alNone", ui::alNone},   {"alTop", ui::alTop},
                                       {"alBottom", ui::alBottom}, {"alLeft", ui::alLeft},
                                       {"alRight", ui::alRight}, {"alClient", ui::alClient}};
const EnumName<ui::BorderStyle> kBorderStyles[] = {{"bsNone", ui::bsNone},
                                                   {"bsSingle", ui::bsSingle},
                                                   {"bsSizeable", ui::bsSizeable},
                                                   {"bsDialog", ui::bsDialog}};
const EnumName<ui::Alignment> kAlignments[] = {{"taDefault", ui::taDefault},
                                               {"taLeftJustify", ui::taLeftJustify},
                                               {"taRightJustify", ui::taRightJustify},
                                               {"taCenter", ui::taCenter}};
const EnumName<ui::ModalResult> kModalResults[] = {
    {"mrNone", ui::mrNone},   {"mrOk", ui::mrOk},         {"mrCancel", ui::mrCancel},
    {"mrAbort", ui::mrAbort}, {"mrRetry", ui::mrRetry},   {"mrIgnore", ui::mrIgnore},
    {"mrYes", ui::mrYes},     {"mrNo", ui::mrNo}};
const EnumName<ui::Color> kColors[] = {
    {"clDefault", ui::clDefault}, {"clWindow", ui::clWindow},
    {"clBtnFace", ui::clBtnFace}, {"clInfoBk", ui::clInfoBk},
    {"clInactiveBorder", ui::clInactiveBorder}, {"clWhite", ui::clWhite},
    {"clBlack", ui::clBlack}};

// Where an entry's children go: the component the entry stands for.
struct Target {
  ui::Control* control = nullptr;
  data::ClientDataSet* dataSet = nullptr;
  data::DataSource* source = nullptr;
  TMessages* messages = nullptr;
  TNetConnection* connection = nullptr;
  data::Field* field = nullptr;
};

class Loader {
 public:
  explicit Loader(HouseForm& form) : form_(form) {}

  void Run(const FormObject& root) {
    if (root.name != form_.Name())
      throw FormLoadError(root.line, "the description is of form '" + root.name + "', not of '" +
                                         form_.Name() + "'");
    if (root.className != form_.ClassName())
      throw FormLoadError(root.line, "the description is of class " + root.className +
                                         ", the form is a " + form_.ClassName());
    Target target;
    target.control = &form_;
    Apply(target, root);
    for (const FormObject& child : root.children) Entry(child, target);
    for (const auto& resolve : deferred_) resolve();
  }

 private:
  // --- Values.
  [[noreturn]] static void Wrong(const FormProperty& p, const char* wanted) {
    throw FormLoadError(p.value.line, "property " + p.name + " takes " + wanted + ", not a " +
                                          p.value.KindName());
  }
  static const std::string& Str(const FormProperty& p) {
    if (p.value.kind != FormValue::Kind::String) Wrong(p, "a string");
    return p.value.text;
  }
  static std::int64_t Int(const FormProperty& p) {
    if (p.value.kind != FormValue::Kind::Integer) Wrong(p, "an integer");
    return p.value.integer;
  }
  static int Int32(const FormProperty& p) {
    std::int64_t v = Int(p);
    if (v < -2147483647LL - 1 || v > 2147483647LL)
      throw FormLoadError(p.value.line, "property " + p.name + ": integer out of range");
    return static_cast<int>(v);
  }
  static double Num(const FormProperty& p) {
    if (p.value.kind != FormValue::Kind::Integer && p.value.kind != FormValue::Kind::Float)
      Wrong(p, "a number");
    return p.value.number;
  }
  static const std::string& Ident(const FormProperty& p) {
    if (p.value.kind != FormValue::Kind::Identifier) Wrong(p, "a name");
    return p.value.text;
  }
  static bool Bool(const FormProperty& p) {
    const std::string& s = Ident(p);
    if (SameText(s, "True")) return true;
    if (SameText(s, "False")) return false;
    throw FormLoadError(p.value.line, "property " + p.name + " takes True or False, not " + s);
  }
  template <class E, std::size_t N>
  static E Enum(const FormProperty& p, const EnumName<E> (&table)[N], int line = 0) {
    const std::string& s = Ident(p);
    for (const auto& e : table)
      if (SameText(s, e.name)) return e.value;
    throw FormLoadError(line ? line : p.value.line, "unknown value '" + s + "' of " + p.name);
  }
  static ui::GridOptions Options(const FormProperty& p) {
    if (p.value.kind != FormValue::Kind::Set) Wrong(p, "a set");
    ui::GridOptions options;
    for (const std::string& name : p.value.set) {
      bool found = false;
      for (int o = ui::dgEditing; o <= ui::dgMultiSelect; ++o) {
        if (SameText(name, ui::GridOptionName(static_cast<ui::GridOption>(o)))) {
          options = options.With(static_cast<ui::GridOption>(o));
          found = true;
          break;
        }
      }
      if (!found) throw FormLoadError(p.value.line, "unknown grid option '" + name + "'");
    }
    return options;
  }

  template <class... A>
  void Bind(std::function<void(A...)>& event, const FormProperty& p) {
    const std::string& name = Ident(p);
    try {
      form_.BindEvent(event, name);
    } catch (const HandlerError& e) {
      throw FormLoadError(p.value.line, std::string(e.what()) + " (" + p.name + ")");
    }
  }

  // Runs resolve after the whole text is read; a missing name is an error
  // of line.
  void Later(std::function<void()> resolve) { deferred_.push_back(std::move(resolve)); }

  template <class T>
  T* Lookup(const std::string& name, int line, const char* what) {
    T* found = form_.FindComponent<T>(name);
    if (!found) throw FormLoadError(line, std::string("unknown ") + what + " '" + name + "'");
    return found;
  }

  // --- Entries.
  static bool IsFieldClass(const std::string& c) {
    return c == "TStringField" || c == "TFloatField" || c == "TIntegerField" ||
           c == "TDateTimeField" || c == "TBooleanField";
  }
  static bool IsControlClass(const std::string& c) {
    static const char* const kinds[] = {"TPanel", "TGroupBox", "TScrollBox", "TPageControl",
                                        "TTabSheet", "TLabel", "TEdit", "TMaskEdit",
                                        "TSpinEdit", "TRadioButton", "TButton", "TButtonFlat",
                                        "TBtnPesquisa", "TMenuItem", "TDBGrid"};
    for (const char* k : kinds)
      if (c == k) return true;
    return false;
  }

  void Entry(const FormObject& obj, const Target& outer) {
    Target target;
    if (IsFieldClass(obj.className)) {
      target.field = FieldEntry(obj, outer);
    } else if (obj.inherited) {
      target = Existing(obj);
    } else {
      target = Create(obj, outer);
    }
    if (!target.field) Apply(target, obj);
    for (const FormObject& child : obj.children) Entry(child, target);
  }

  Target Existing(const FormObject& obj) {
    Target t;
    const std::string& c = obj.className;
    if (IsControlClass(c)) {
      t.control = form_.FindComponent<ui::Control>(obj.name);
      if (t.control && t.control != &form_ && t.control->Kind() != c)
        throw FormLoadError(obj.line, "inherited " + obj.name + " is a " + t.control->Kind() +
                                          ", not a " + c);
      if (t.control == &form_) t.control = nullptr;
    } else if (c == "TClientDataSet") {
      t.dataSet = form_.FindComponent<data::ClientDataSet>(obj.name);
    } else if (c == "TDataSource") {
      t.source = form_.FindComponent<data::DataSource>(obj.name);
    } else if (c == "TMessages") {
      t.messages = form_.FindComponent<TMessages>(obj.name);
    } else if (c == "TNetConnection") {
      t.connection = form_.FindComponent<TNetConnection>(obj.name);
    } else {
      throw FormLoadError(obj.line, "unknown class " + c);
    }
    if (!t.control && !t.dataSet && !t.source && !t.messages && !t.connection)
      throw FormLoadError(obj.line, "no inherited " + c + " named '" + obj.name + "'");
    return t;
  }

  Target Create(const FormObject& obj, const Target& outer) {
    const std::string& c = obj.className;
    if (!IsControlClass(c) && c != "TClientDataSet" && c != "TDataSource" && c != "TMessages" &&
        c != "TNetConnection")
      throw FormLoadError(obj.line, "unknown class " + c);
    if (form_.HasComponentNamed(obj.name))
      throw FormLoadError(obj.line, "a component named '" + obj.name + "' exists already");
    Target t;
    if (c == "TClientDataSet") {
      t.dataSet = form_.CreateDataSet(obj.name);
      return t;
    }
    if (c == "TDataSource") {
      t.source = form_.CreateDataSource(obj.name);
      return t;
    }
    if (c == "TMessages") {
      t.messages = form_.CreateComponent<TMessages>(obj.name);
      t.messages->Name = obj.name;
      return t;
    }
    if (c == "TNetConnection") {
      t.connection = form_.CreateComponent<TNetConnection>(obj.name);
      t.connection->Name = obj.name;
      return t;
    }
    // A control: inside the enclosing control, or the form.
    if (!outer.control && (outer.dataSet || outer.source || outer.messages || outer.connection || outer.field))
      throw FormLoadError(obj.line, "a " + c + " cannot be inside a non-visual component");
    ui::Control* parent = outer.control ? outer.control : &form_;
    const bool inMenu = dynamic_cast<ui::MenuItem*>(parent) != nullptr;
    if (c == "TMenuItem") {
      t.control = form_.Create<ui::MenuItem>(inMenu ? parent : &form_, obj.name);
      return t;
    }
    if (inMenu) throw FormLoadError(obj.line, "a " + c + " cannot be inside a menu item");
    if (c == "TPanel") t.control = form_.Create<ui::Panel>(parent, obj.name);
    else if (c == "TGroupBox") t.control = form_.Create<ui::GroupBox>(parent, obj.name);
    else if (c == "TScrollBox") t.control = form_.Create<ui::ScrollBox>(parent, obj.name);
    else if (c == "TPageControl") t.control = form_.Create<ui::PageControl>(parent, obj.name);
    else if (c == "TTabSheet") t.control = form_.Create<ui::TabSheet>(parent, obj.name);
    else if (c == "TLabel") t.control = form_.Create<ui::Label>(parent, obj.name);
    else if (c == "TEdit") t.control = form_.Create<ui::Edit>(parent, obj.name);
    else if (c == "TMaskEdit") t.control = form_.Create<ui::MaskEdit>(parent, obj.name);
    else if (c == "TSpinEdit") t.control = form_.Create<ui::SpinEdit>(parent, obj.name);
    else if (c == "TRadioButton") t.control = form_.Create<ui::RadioButton>(parent, obj.name);
    else if (c == "TButton") t.control = form_.Create<ui::Button>(parent, obj.name);
    else if (c == "TButtonFlat") t.control = form_.Create<TButtonFlat>(parent, obj.name);
    else if (c == "TBtnPesquisa") t.control = form_.Create<TBtnPesquisa>(parent, obj.name);
    else t.control = form_.Create<ui::DataGrid>(parent, obj.name);
    return t;
  }

  data::Field* FieldEntry(const FormObject& obj, const Target& outer) {
    if (!outer.dataSet)
      throw FormLoadError(obj.line, "a " + obj.className + " belongs inside a TClientDataSet");
    if (!obj.children.empty())
      throw FormLoadError(obj.children.front().line, "a field holds no components");
    data::ClientDataSet& ds = *outer.dataSet;
    data::Field* field = nullptr;
    if (obj.inherited) {
      field = form_.FindComponent<data::Field>(obj.name);
      if (!field) throw FormLoadError(obj.line, "no inherited field named '" + obj.name + "'");
      if (!FieldClassFits(*field, obj.className))
        throw FormLoadError(obj.line, "inherited " + obj.name + " is not a " + obj.className);
    } else {
      if (form_.HasComponentNamed(obj.name))
        throw FormLoadError(obj.line, "a component named '" + obj.name + "' exists already");
      std::string fieldName = obj.name;
      if (fieldName.size() > ds.Name().size() && fieldName.compare(0, ds.Name().size(), ds.Name()) == 0)
        fieldName = fieldName.substr(ds.Name().size());
      int size = 20;
      for (const FormProperty& p : obj.properties) {
        if (SameText(p.name, "FieldName")) fieldName = Str(p);
        if (SameText(p.name, "Size")) {
          if (obj.className != "TStringField")
            throw FormLoadError(p.line, "unknown property 'Size' of " + obj.className + " " + obj.name);
          size = Int32(p);
          if (size < 0) throw FormLoadError(p.value.line, "a field size cannot be negative");
        }
      }
      try {
        if (obj.className == "TStringField") field = ds.AddStringField(fieldName, size);
        else if (obj.className == "TFloatField") field = ds.AddFloatField(fieldName);
        else if (obj.className == "TIntegerField") field = ds.AddIntegerField(fieldName);
        else if (obj.className == "TDateTimeField") field = ds.AddDateTimeField(fieldName);
        else field = ds.AddBooleanField(fieldName);
      } catch (const std::exception& e) {
        throw FormLoadError(obj.line, e.what());
      }
      form_.RegisterField(obj.name, field);
    }
    for (const FormProperty& p : obj.properties) {
      Guard(p, [&] {
        if (!FieldProperty(*field, obj, p))
          throw FormLoadError(p.line, "unknown property '" + p.name + "' of " + obj.className + " " + obj.name);
      });
    }
    return field;
  }

  static bool FieldClassFits(const data::Field& f, const std::string& c) {
    if (c == "TStringField") return dynamic_cast<const data::StringField*>(&f) != nullptr;
    if (c == "TFloatField") return dynamic_cast<const data::FloatField*>(&f) != nullptr;
    if (c == "TIntegerField") return dynamic_cast<const data::IntegerField*>(&f) != nullptr;
    if (c == "TDateTimeField") return dynamic_cast<const data::DateTimeField*>(&f) != nullptr;
    return dynamic_cast<const data::BooleanField*>(&f) != nullptr;
  }

  bool FieldProperty(data::Field& f, const FormObject& obj, const FormProperty& p) {
    const std::string& n = p.name;
    if (SameText(n, "FieldName") || SameText(n, "Size")) {
      if (obj.inherited) throw FormLoadError(p.line, n + " of an inherited field cannot change");
      return true;  // used when the field was made
    }
    if (SameText(n, "DisplayLabel")) { f.SetDisplayLabel(Str(p)); return true; }
    if (SameText(n, "Visible")) { f.SetVisible(Bool(p)); return true; }
    if (SameText(n, "DisplayWidth")) { f.SetDisplayWidth(Int32(p)); return true; }
    if (SameText(n, "ReadOnly")) { f.SetReadOnly(Bool(p)); return true; }
    if (auto* s = dynamic_cast<data::StringField*>(&f)) {
      if (SameText(n, "EditMask")) { s->SetEditMask(Str(p)); return true; }
    }
    if (auto* fl = dynamic_cast<data::FloatField*>(&f)) {
      if (SameText(n, "DisplayFormat")) { fl->SetDisplayFormat(Str(p)); return true; }
      if (SameText(n, "MinValue")) { fl->SetMinValue(Num(p)); return true; }
      if (SameText(n, "MaxValue")) { fl->SetMaxValue(Num(p)); return true; }
    }
    if (auto* in = dynamic_cast<data::IntegerField*>(&f)) {
      if (SameText(n, "MinValue")) { in->SetMinValue(Int(p)); return true; }
      if (SameText(n, "MaxValue")) { in->SetMaxValue(Int(p)); return true; }
    }
    return false;
  }

  // Platform errors of a property (a bad mask, a range) carry its line.
  template <class Fn>
  static void Guard(const FormProperty& p, Fn fn) {
    try {
      fn();
    } catch (const FormLoadError&) {
      throw;
    } catch (const std::exception& e) {
      throw FormLoadError(p.line, p.name + ": " + e.what());
    }
  }

  // --- Properties.
  void Apply(const Target& t, const FormObject& obj) {
    for (const FormProperty& p : obj.properties) {
      Guard(p, [&] {
        bool done = false;
        if (t.control) done = ControlProperty(*t.control, p);
        else if (t.dataSet) done = DataSetProperty(*t.dataSet, p);
        else if (t.source) done = SourceProperty(*t.source, p);
        else if (t.messages) done = MessagesProperty(*t.messages, p);
        else if (t.connection) done = ConnectionProperty(*t.connection, p);
        if (!done)
          throw FormLoadError(p.line, "unknown property '" + p.name + "' of " + obj.className + " " + obj.name);
      });
    }
  }

  bool ControlProperty(ui::Control& c, const FormProperty& p) {
    if (auto* f = dynamic_cast<ui::Form*>(&c)) return FormProperty_(*f, p);
    if (KindProperty(c, p)) return true;
    return CommonProperty(c, p);
  }

  bool FormProperty_(ui::Form& f, const FormProperty& p) {
    const std::string& n = p.name;
    if (SameText(n, "ClientWidth")) { f.SetClientWidth(Int32(p)); return true; }
    if (SameText(n, "ClientHeight")) { f.SetClientHeight(Int32(p)); return true; }
    if (SameText(n, "ActiveControl")) {
      std::string name = Ident(p);
      int line = p.value.line;
      Later([this, &f, name, line] { f.SetActiveControl(Lookup<ui::Control>(name, line, "control")); });
      return true;
    }
    if (SameText(n, "OnCreate")) { Bind(f.OnCreate, p); return true; }
    if (SameText(n, "OnShow")) { Bind(f.OnShow, p); return true; }
    if (SameText(n, "OnHide")) { Bind(f.OnHide, p); return true; }
    if (SameText(n, "OnActivate")) { Bind(f.OnActivate, p); return true; }
    if (SameText(n, "OnDeactivate")) { Bind(f.OnDeactivate, p); return true; }
    if (SameText(n, "OnDestroy")) { Bind(f.OnDestroy, p); return true; }
    if (SameText(n, "OnClose")) { Bind(f.OnClose, p); return true; }
    if (SameText(n, "OnCloseQuery")) { Bind(f.OnCloseQuery, p); return true; }
    // A form is shown by ShowModal, never by its description.
    if (SameText(n, "Visible")) return false;
    return CommonProperty(f, p);
  }

  bool KindProperty(ui::Control& c, const FormProperty& p) {
    const std::string& n = p.name;
    if (auto* s = dynamic_cast<ui::SpinEdit*>(&c)) {
      if (SameText(n, "MinValue")) { s->SetMinValue(Int32(p)); return true; }
      if (SameText(n, "MaxValue")) { s->SetMaxValue(Int32(p)); return true; }
      if (SameText(n, "Value")) { s->SetValue(Int32(p)); return true; }
      if (SameText(n, "Increment")) { s->SetIncrement(Int32(p)); return true; }
    }
    if (auto* m = dynamic_cast<ui::MaskEdit*>(&c)) {
      if (SameText(n, "EditMask")) { m->SetEditMask(Str(p)); return true; }
    }
    if (auto* e = dynamic_cast<ui::Edit*>(&c)) {
      if (SameText(n, "AutoSelect")) { e->SetAutoSelect(Bool(p)); return true; }
    }
    if (auto* r = dynamic_cast<ui::RadioButton*>(&c)) {
      if (SameText(n, "Checked")) { r->SetChecked(Bool(p)); return true; }
    }
    if (auto* b = dynamic_cast<TBtnPesquisa*>(&c)) {
      if (SameText(n, "Title")) { b->Title = Str(p); return true; }
      if (SameText(n, "EmptyError")) { b->EmptyError = Str(p); return true; }
      if (SameText(n, "OnBeforePesq")) { Bind(b->OnBeforePesq, p); return true; }
      if (SameText(n, "OnAfterPesq")) { Bind(b->OnAfterPesq, p); return true; }
      if (SameText(n, "Associate")) {
        std::string name = Ident(p);
        int line = p.value.line;
        Later([this, b, name, line] { b->Associate = Lookup<ui::Control>(name, line, "control"); });
        return true;
      }
      if (SameText(n, "DataSource")) {
        std::string name = Ident(p);
        int line = p.value.line;
        Later([this, b, name, line] { b->DataSource = Lookup<data::DataSource>(name, line, "data source"); });
        return true;
      }
    }
    if (auto* b = dynamic_cast<ui::Button*>(&c)) {
      if (SameText(n, "ModalResult")) { b->SetModalResult(Enum(p, kModalResults)); return true; }
    }
    if (auto* pc = dynamic_cast<ui::PageControl*>(&c)) {
      if (SameText(n, "ActivePage")) {
        std::string name = Ident(p);
        int line = p.value.line;
        Later([this, pc, name, line] {
          ui::TabSheet* page = Lookup<ui::TabSheet>(name, line, "tab sheet");
          if (page->Parent() != pc)
            throw FormLoadError(line, "tab sheet '" + name + "' is not a page of " + pc->Name());
          pc->SetActivePage(page);
        });
        return true;
      }
    }
    if (auto* g = dynamic_cast<ui::DataGrid*>(&c)) {
      if (SameText(n, "Options")) { g->SetOptions(Options(p)); return true; }
      if (SameText(n, "Columns")) { Columns(*g, p); return true; }
      if (SameText(n, "DataSource")) {
        std::string name = Ident(p);
        int line = p.value.line;
        Later([this, g, name, line] { g->SetDataSource(Lookup<data::DataSource>(name, line, "data source")); });
        return true;
      }
    }
    return false;
  }

  void Columns(ui::DataGrid& g, const FormProperty& p) {
    if (p.value.kind != FormValue::Kind::Collection) Wrong(p, "a collection < item ... end >");
    std::vector<ui::GridColumn> columns;
    for (const auto& item : p.value.items) {
      ui::GridColumn col;
      for (const FormProperty& q : item) {
        const std::string& n = q.name;
        if (SameText(n, "FieldName")) col.fieldName = Str(q);
        else if (SameText(n, "Title.Caption")) col.title.caption = Str(q);
        else if (SameText(n, "Title.Alignment")) col.title.alignment = Enum(q, kAlignments);
        else if (SameText(n, "Width")) col.width = Int32(q);
        else if (SameText(n, "ReadOnly")) col.readOnly = Bool(q);
        else if (SameText(n, "Alignment")) col.alignment = Enum(q, kAlignments);
        else if (SameText(n, "Visible")) col.visible = Bool(q);
        else throw FormLoadError(q.line, "unknown property '" + n + "' of a grid column");
      }
      columns.push_back(std::move(col));
    }
    g.ClearColumns();
    for (auto& col : columns) g.AddColumn(std::move(col));
  }

  bool CommonProperty(ui::Control& c, const FormProperty& p) {
    const std::string& n = p.name;
    if (SameText(n, "Left")) { c.SetLeft(Int32(p)); return true; }
    if (SameText(n, "Top")) { c.SetTop(Int32(p)); return true; }
    if (SameText(n, "Width")) { c.SetWidth(Int32(p)); return true; }
    if (SameText(n, "Height")) { c.SetHeight(Int32(p)); return true; }
    if (SameText(n, "Caption")) { c.SetCaption(Str(p)); return true; }
    if (SameText(n, "Text")) { c.SetText(Str(p)); return true; }
    if (SameText(n, "Hint")) { c.SetHint(Str(p)); return true; }
    if (SameText(n, "ShowHint")) { c.SetShowHint(Bool(p)); return true; }
    if (SameText(n, "Enabled")) { c.SetEnabled(Bool(p)); return true; }
    if (SameText(n, "Visible")) { c.SetVisible(Bool(p)); return true; }
    if (SameText(n, "Color")) { c.SetColor(Enum(p, kColors)); return true; }
    if (SameText(n, "Align")) { c.SetAlign(Enum(p, kAligns)); return true; }
    if (SameText(n, "TabOrder")) { c.SetTabOrder(Int32(p)); return true; }
    if (SameText(n, "TabStop")) { c.SetTabStop(Bool(p)); return true; }
    if (SameText(n, "ReadOnly")) { c.SetReadOnly(Bool(p)); return true; }
    if (SameText(n, "MaxLength")) { c.SetMaxLength(Int32(p)); return true; }
    if (SameText(n, "BorderStyle")) { c.SetBorderStyle(Enum(p, kBorderStyles)); return true; }
    if (SameText(n, "Font.Style")) {
      if (p.value.kind != FormValue::Kind::Set) Wrong(p, "a set");
      bool bold = false;
      for (const std::string& s : p.value.set) {
        if (SameText(s, "fsBold")) bold = true;
        else throw FormLoadError(p.value.line, "unsupported font style '" + s + "'");
      }
      c.SetFontBold(bold);
      return true;
    }
    if (SameText(n, "Font.Size")) {
      ui::Font font = c.GetFont();
      font.size = Int32(p);
      c.SetFont(font);
      return true;
    }
    if (SameText(n, "OnEnter")) { Bind(c.OnEnter, p); return true; }
    if (SameText(n, "OnExit")) { Bind(c.OnExit, p); return true; }
    if (SameText(n, "OnClick")) { Bind(c.OnClick, p); return true; }
    if (SameText(n, "OnChange")) { Bind(c.OnChange, p); return true; }
    if (SameText(n, "OnKeyPress")) { Bind(c.OnKeyPress, p); return true; }
    if (SameText(n, "OnKeyDown")) { Bind(c.OnKeyDown, p); return true; }
    return false;
  }

  bool DataSetProperty(data::ClientDataSet& ds, const FormProperty& p) {
    struct Named {
      const char* name;
      data::ClientDataSet::Event* event;
    };
    const Named events[] = {
        {"OnBeforeInsert", &ds.OnBeforeInsert}, {"OnAfterInsert", &ds.OnAfterInsert},
        {"OnBeforeEdit", &ds.OnBeforeEdit},     {"OnAfterEdit", &ds.OnAfterEdit},
        {"OnBeforePost", &ds.OnBeforePost},     {"OnAfterPost", &ds.OnAfterPost},
        {"OnBeforeCancel", &ds.OnBeforeCancel}, {"OnAfterCancel", &ds.OnAfterCancel},
        {"OnBeforeDelete", &ds.OnBeforeDelete}, {"OnAfterDelete", &ds.OnAfterDelete},
        {"OnBeforeScroll", &ds.OnBeforeScroll}, {"OnAfterScroll", &ds.OnAfterScroll},
        {"OnAfterOpen", &ds.OnAfterOpen},       {"OnAfterClose", &ds.OnAfterClose}};
    for (const Named& e : events) {
      if (SameText(p.name, e.name)) {
        Bind(*e.event, p);
        return true;
      }
    }
    return false;
  }

  bool SourceProperty(data::DataSource& s, const FormProperty& p) {
    const std::string& n = p.name;
    if (SameText(n, "DataSet")) {
      std::string name = Ident(p);
      int line = p.value.line;
      Later([this, &s, name, line] { s.SetDataSet(Lookup<data::ClientDataSet>(name, line, "dataset")); });
      return true;
    }
    if (SameText(n, "AutoEdit")) { s.SetAutoEdit(Bool(p)); return true; }
    if (SameText(n, "OnStateChange")) { Bind(s.OnStateChange, p); return true; }
    if (SameText(n, "OnDataChange")) { Bind(s.OnDataChange, p); return true; }
    return false;
  }

  static bool MessagesProperty(TMessages& m, const FormProperty& p) {
    if (!SameText(p.name, "Lines.Strings")) return false;
    if (p.value.kind != FormValue::Kind::List) Wrong(p, "a list ( 'key|text' ... )");
    std::vector<std::string> lines;
    for (const FormValue& v : p.value.list) {
      if (v.kind != FormValue::Kind::String)
        throw FormLoadError(v.line, "catalogue lines are strings, not a " + std::string(v.KindName()));
      lines.push_back(v.text);
    }
    m.Lines = std::move(lines);
    return true;
  }

  bool ConnectionProperty(TNetConnection& c, const FormProperty& p) {
    const std::string& n = p.name;
    if (SameText(n, "ServerName")) { c.ServerName = Str(p); return true; }
    if (SameText(n, "Host")) { c.Host = Str(p); return true; }
    if (SameText(n, "Port")) {
      int port = Int32(p);
      if (port < 0 || port > 65535) throw FormLoadError(p.value.line, "port out of range");
      c.Port = port;
      return true;
    }
    if (SameText(n, "ThrowException")) { c.ThrowException = Bool(p); return true; }
    if (SameText(n, "OnBeforeConnect")) { Bind(c.OnBeforeConnect, p); return true; }
    return false;
  }

  HouseForm& form_;
  std::vector<std::function<void()>> deferred_;
};

}  // namespace

void FormLoader::Load(HouseForm& form, std::string_view text) {
  Apply(form, FormDescription::Parse(text));
}

void FormLoader::Apply(HouseForm& form, const FormDescription& description) {
  Loader(form).Run(description.root);
}

}  // namespace services
