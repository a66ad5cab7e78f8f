/*
 * Two tables, looked up by class name, let the form loader make and fill what is not a control:
 * kComponents for non-visual components, kFields for the fields of a dataset. A row holds plain
 * function pointers, so components travel as void* and the property reader of a row casts back to
 * the type that the same row creates and finds. A reader returns true when it took the property
 * and false when the name is not one of its own; a wrong value throws instead. Class names must
 * match exactly, while property names are compared through SameName.
 */
#include "services/FormComponents.h"

#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "services/FormLoadError.h"
#include "services/HouseForm.h"
#include "services/TMessages.h"
#include "services/TNetConnection.h"

namespace services {

namespace {

namespace ui = platform::ui;
namespace data = platform::data;
using ui::SameName;
using V = const ui::PropertyValue&;

// --- TClientDataSet.
bool DataSetProperty(void* component, V v, const FormProperty&) {
  // Nothing checks this cast: the pointer must come from the create or find function of the same
  // kComponents row.
  auto& ds = *static_cast<data::ClientDataSet*>(component);
  struct Named {
    const char* name;
    data::ClientDataSet::Event* event;
  };
  // Built on each call because it holds the addresses of this dataset's own events. Only events
  // are listed, so any other property of a dataset entry ends in false, which the loader reports
  // as unknown.
  const Named events[] = {{"OnBeforeInsert", &ds.OnBeforeInsert}, {"OnAfterInsert", &ds.OnAfterInsert},
                          {"OnBeforeEdit", &ds.OnBeforeEdit},     {"OnAfterEdit", &ds.OnAfterEdit},
                          {"OnBeforePost", &ds.OnBeforePost},     {"OnAfterPost", &ds.OnAfterPost},
                          {"OnBeforeCancel", &ds.OnBeforeCancel}, {"OnAfterCancel", &ds.OnAfterCancel},
                          {"OnBeforeDelete", &ds.OnBeforeDelete}, {"OnAfterDelete", &ds.OnAfterDelete},
                          {"OnBeforeScroll", &ds.OnBeforeScroll}, {"OnAfterScroll", &ds.OnAfterScroll},
                          {"OnAfterOpen", &ds.OnAfterOpen},       {"OnAfterClose", &ds.OnAfterClose}};
  for (const Named& e : events) {
    if (SameName(v.Name(), e.name)) {
      v.Bind(*e.event);
      return true;
    }
  }
  return false;
}

// --- TDataSource.
bool SourceProperty(void* component, V v, const FormProperty&) {
  auto& s = *static_cast<data::DataSource*>(component);
  const std::string& n = v.Name();
  if (SameName(n, "DataSet")) {
    std::string name = v.Identifier();
    ui::Form* form = &v.TargetForm();
    // The data source may stand in the text before its dataset, so the name is looked up only
    // after all entries are read. The lambda outlives this call: it keeps its own copy of the
    // name, and the form and the data source must still exist when it runs.
    v.Later([form, &s, name] {
      data::ClientDataSet* ds = form->FindDataSet(name);
      // This error carries no line; the loader's Later wrapper adds the line of the property
      // value.
      if (!ds) throw ui::DescriptionError(ui::DescriptionError::At::Value, "unknown dataset '" + name + "'");
      s.SetDataSet(ds);
    });
    return true;
  }
  if (SameName(n, "AutoEdit")) {
    s.SetAutoEdit(v.Boolean());
    return true;
  }
  if (SameName(n, "OnStateChange")) {
    v.Bind(s.OnStateChange);
    return true;
  }
  if (SameName(n, "OnDataChange")) {
    v.Bind(s.OnDataChange);
    return true;
  }
  return false;
}

// --- TMessages.
bool MessagesProperty(void* component, V v, const FormProperty& p) {
  if (!SameName(p.name, "Lines.Strings")) return false;
  if (p.value.kind != FormValue::Kind::List)
    v.Fail(ui::DescriptionError::At::Value,
           "property " + p.name + " takes a list ( 'key|text' ... ), not a " + p.value.KindName());
  // Lines are gathered apart and moved in at the end, so a bad element leaves the catalogue as it
  // was. The assignment replaces the old lines; it does not add to them.
  std::vector<std::string> lines;
  for (const FormValue& line : p.value.list) {
    // Uses the element's own line, since a list may run over many lines.
    if (line.kind != FormValue::Kind::String)
      throw FormLoadError(line.line, "catalogue lines are strings, not a " + std::string(line.KindName()));
    lines.push_back(line.text);
  }
  static_cast<TMessages*>(component)->Lines = std::move(lines);
  return true;
}

// --- TNetConnection.
bool ConnectionProperty(void* component, V v, const FormProperty&) {
  auto& c = *static_cast<TNetConnection*>(component);
  const std::string& n = v.Name();
  if (SameName(n, "ServerName")) {
    c.ServerName = v.String();
    return true;
  }
  if (SameName(n, "Host")) {
    c.Host = v.String();
    return true;
  }
  if (SameName(n, "Port")) {
    int port = v.Int32();
    // Int32 has already refused what does not fit an int. 0 and 65535 pass, 65536 fails.
    if (port < 0 || port > 65535) v.Fail(ui::DescriptionError::At::Value, "port out of range");
    c.Port = port;
    return true;
  }
  if (SameName(n, "ThrowException")) {
    c.ThrowException = v.Boolean();
    return true;
  }
  if (SameName(n, "OnBeforeConnect")) {
    v.Bind(c.OnBeforeConnect);
    return true;
  }
  return false;
}

// The T* turns into void* directly, with no base class in between, so the reader can cast it back
// to T*.
template <class T>
void* Owned(HouseForm& form, const std::string& name) {
  T* t = form.CreateComponent<T>(name);
  t->Name = name;
  return t;
}

// A failed search stays a null pointer after the conversion to void*, and that is what the loader
// tests.
template <class T>
void* Found(HouseForm& form, const std::string& name) {
  return form.FindComponent<T>(name);
}

// The create, find and property functions of one row must agree on a single C++ type, as void*
// hides any mismatch. Only a row whose last value is true may enclose field entries; FieldEntry
// relies on that and casts the component to ClientDataSet.
const ComponentKind kComponents[] = {
    {"TClientDataSet", [](HouseForm& f, const std::string& n) -> void* { return f.CreateDataSet(n); },
     Found<data::ClientDataSet>, DataSetProperty, true},
    {"TDataSource", [](HouseForm& f, const std::string& n) -> void* { return f.CreateDataSource(n); },
     Found<data::DataSource>, SourceProperty, false},
    {"TMessages", Owned<TMessages>, Found<TMessages>, MessagesProperty, false},
    {"TNetConnection", Owned<TNetConnection>, Found<TNetConnection>, ConnectionProperty, false},
};

// dynamic_cast also accepts a class derived from F.
template <class F>
bool Fits(const data::Field& f) {
  return dynamic_cast<const F*>(&f) != nullptr;
}

// The lambdas give the different Add calls of the dataset one signature. The size reaches each of
// them, but only the string row passes it on.
const FieldKind kFields[] = {
    {"TStringField",
     [](data::ClientDataSet& ds, const std::string& n, int size) -> data::Field* {
       return ds.AddStringField(n, size);
     },
     Fits<data::StringField>, true},
    {"TFloatField",
     [](data::ClientDataSet& ds, const std::string& n, int) -> data::Field* { return ds.AddFloatField(n); },
     Fits<data::FloatField>, false},
    {"TIntegerField",
     [](data::ClientDataSet& ds, const std::string& n, int) -> data::Field* { return ds.AddIntegerField(n); },
     Fits<data::IntegerField>, false},
    {"TDateTimeField",
     [](data::ClientDataSet& ds, const std::string& n, int) -> data::Field* { return ds.AddDateTimeField(n); },
     Fits<data::DateTimeField>, false},
    {"TBooleanField",
     [](data::ClientDataSet& ds, const std::string& n, int) -> data::Field* { return ds.AddBooleanField(n); },
     Fits<data::BooleanField>, false},
};

}  // namespace

// The result points into a static table, so it stays valid and must not be freed.
const ComponentKind* FindComponentKind(const std::string& className) {
  for (const ComponentKind& k : kComponents)
    if (className == k.className) return &k;
  return nullptr;
}

// The loader asks here before it tries controls and components, so a class name listed in kFields
// is always taken as a field.
const FieldKind* FindFieldKind(const std::string& className) {
  for (const FieldKind& k : kFields)
    if (className == k.className) return &k;
  return nullptr;
}

// Properties common to all fields are tried first, then those of the concrete type. Date and
// boolean fields have only the common ones.
bool FieldProperty(data::Field& f, V v) {
  const std::string& n = v.Name();
  if (SameName(n, "DisplayLabel")) {
    f.SetDisplayLabel(v.String());
    return true;
  }
  if (SameName(n, "Visible")) {
    f.SetVisible(v.Boolean());
    return true;
  }
  if (SameName(n, "DisplayWidth")) {
    f.SetDisplayWidth(v.Int32());
    return true;
  }
  if (SameName(n, "ReadOnly")) {
    f.SetReadOnly(v.Boolean());
    return true;
  }
  if (auto* s = dynamic_cast<data::StringField*>(&f)) {
    if (SameName(n, "EditMask")) {
      s->SetEditMask(v.String());
      return true;
    }
  }
  if (auto* fl = dynamic_cast<data::FloatField*>(&f)) {
    if (SameName(n, "DisplayFormat")) {
      fl->SetDisplayFormat(v.String());
      return true;
    }
    if (SameName(n, "MinValue")) {
      // Number accepts both 5 and 5.5, so limits of a float field may be written without a
      // fraction.
      fl->SetMinValue(v.Number());
      return true;
    }
    if (SameName(n, "MaxValue")) {
      fl->SetMaxValue(v.Number());
      return true;
    }
  }
  if (auto* in = dynamic_cast<data::IntegerField*>(&f)) {
    if (SameName(n, "MinValue")) {
      // Integer refuses a value written with a fraction, even 5.0, because its kind is Float.
      in->SetMinValue(v.Integer());
      return true;
    }
    if (SameName(n, "MaxValue")) {
      in->SetMaxValue(v.Integer());
      return true;
    }
  }
  return false;
}

}  // namespace services
