/*
 * Applies a parsed description to a live HouseForm. Loader walks the object tree: for each entry
 * it finds or creates the component, applies its properties in text order and then enters its
 * children; steps that need names from later entries are queued and run at the end. Reader shows
 * one property to the class that reads it and turns a value of the wrong kind into an error with
 * its line. Handlers are bound through a process-wide table keyed by event type, which must be
 * filled before the walk. The form changes as the walk goes, so an error midway leaves the earlier
 * changes in place.
 */
#include "services/FormLoader.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/MenuItem.h"
#include "services/FormComponents.h"
#include "services/HouseForm.h"
#include "services/TBtnPesquisa.h"
#include "services/TButtonFlat.h"
#include "services/TNetConnection.h"

namespace services {

namespace {

namespace ui = platform::ui;
namespace data = platform::data;
using ui::SameName;
using At = ui::DescriptionError::At;

// A local static is built on first use, so events can be declared even while other files' static
// objects are being constructed.
std::map<std::type_index, void (*)(HouseForm&, void*, const std::string&)>& Binders() {
  static std::map<std::type_index, void (*)(HouseForm&, void*, const std::string&)> binders;
  return binders;
}

// The event types of the platform and of the non-visual components.
void DeclarePlatformEvents() {
  // The key is the C++ type, so events of the same type share one binder, and declaring a type
  // twice only replaces the entry.
  FormLoader::DeclareEvent<ui::Control::NotifyEvent>();
  FormLoader::DeclareEvent<ui::Control::KeyPressEvent>();
  FormLoader::DeclareEvent<ui::Control::KeyDownEvent>();
  FormLoader::DeclareEvent<ui::Form::CloseEvent>();
  FormLoader::DeclareEvent<ui::Form::CloseQueryEvent>();
  FormLoader::DeclareEvent<data::ClientDataSet::Event>();
  FormLoader::DeclareEvent<decltype(data::DataSource::OnStateChange)>();
  FormLoader::DeclareEvent<decltype(data::DataSource::OnDataChange)>();
  FormLoader::DeclareEvent<decltype(TNetConnection::OnBeforeConnect)>();
}

// Where an entry's children go: the component the entry stands for.
struct Target {
  // A finished Target has one group set: control with controlClass, component with kind, or field
  // alone. Create, FieldEntry and Apply tell the cases apart by which pointers are null.
  ui::Control* control = nullptr;
  const ui::ControlClass* controlClass = nullptr;
  void* component = nullptr;
  const ComponentKind* kind = nullptr;
  data::Field* field = nullptr;
};

// Serves a single load. The queued steps live in this object and are dropped if the walk throws.
class Loader {
 public:
  explicit Loader(HouseForm& form) : form_(form) {}

  void Run(const FormObject& root) {
    // Name and class are checked before anything is changed, so a description meant for another
    // form leaves this one untouched.
    if (root.name != form_.Name())
      throw FormLoadError(root.line, "the description is of form '" + root.name + "', not of '" + form_.Name() + "'");
    if (root.className != form_.ClassName())
      throw FormLoadError(root.line,
                          "the description is of class " + root.className + ", the form is a " + form_.ClassName());
    Target target;
    target.control = &form_;
    // ClassName is what the text must state, while Kind selects the class whose property setters
    // are used for the form itself.
    target.controlClass = ui::ControlClasses::Instance().FindDeclared(form_.Kind());
    if (!target.controlClass) throw FormLoadError(root.line, "unknown class " + form_.Kind());
    Apply(target, root);
    for (const FormObject& child : root.children) Entry(child, target);
    // Steps run in the order they were queued. A step must not call Later itself, since growing
    // the vector would break this loop.
    for (const auto& resolve : deferred_) resolve();
  }

  HouseForm& Form() const { return form_; }
  // Runs resolve after the whole text is read.
  void Later(std::function<void()> resolve) { deferred_.push_back(std::move(resolve)); }

 private:
  void Entry(const FormObject& obj, const Target& outer);
  Target Existing(const FormObject& obj);
  Target Create(const FormObject& obj, const Target& outer);
  data::Field* FieldEntry(const FormObject& obj, const FieldKind& kind, const Target& outer);
  void Apply(const Target& t, const FormObject& obj);

  HouseForm& form_;
  std::vector<std::function<void()>> deferred_;
};

// One property of the description, read by a control or component class.
class Reader final : public ui::PropertyValue {
 public:
  // Keeps only references, so a Reader is good for the duration of one property call. Whatever
  // runs later must copy what it needs.
  Reader(Loader& loader, const FormProperty& p) : loader_(loader), p_(p) {}

  const std::string& Name() const override { return p_.name; }
  const std::string& String() const override {
    if (p_.value.kind != FormValue::Kind::String) Wrong("a string");
    return p_.value.text;
  }
  std::int64_t Integer() const override {
    if (p_.value.kind != FormValue::Kind::Integer) Wrong("an integer");
    return p_.value.integer;
  }
  int Int32() const override {
    std::int64_t v = Integer();
    // The limits are -2147483648 and 2147483647; 2147483648 throws rather than being cut to a
    // negative int.
    if (v < -2147483647LL - 1 || v > 2147483647LL)
      throw FormLoadError(p_.value.line, "property " + p_.name + ": integer out of range");
    return static_cast<int>(v);
  }
  double Number() const override {
    // The parser fills number for integers as well, so both kinds can be read from the same field.
    if (p_.value.kind != FormValue::Kind::Integer && p_.value.kind != FormValue::Kind::Float) Wrong("a number");
    return p_.value.number;
  }
  const std::string& Identifier() const override {
    if (p_.value.kind != FormValue::Kind::Identifier) Wrong("a name");
    return p_.value.text;
  }
  bool Boolean() const override {
    // True and False are plain identifiers in the text, so the string 'True' or the integer 1 is
    // refused here by its kind.
    const std::string& s = Identifier();
    if (SameName(s, "True")) return true;
    if (SameName(s, "False")) return false;
    throw FormLoadError(p_.value.line, "property " + p_.name + " takes True or False, not " + s);
  }
  const std::vector<std::string>& Set() const override {
    if (p_.value.kind != FormValue::Kind::Set) Wrong("a set");
    return p_.value.set;
  }
  void ForEachItem(const char* wanted,
                   const std::function<void(const std::vector<const PropertyValue*>&)>& item) const override {
    if (p_.value.kind != FormValue::Kind::Collection) Wrong(wanted);
    for (const auto& properties : p_.value.items) {
      // Pointers are taken in a second loop, after the vector has stopped growing, because a move
      // of its elements would leave them dangling. They are valid only until item returns. An item
      // without properties still gives one call, with an empty list.
      std::vector<Reader> readers;
      readers.reserve(properties.size());
      for (const FormProperty& q : properties) readers.emplace_back(loader_, q);
      std::vector<const PropertyValue*> values;
      for (const Reader& r : readers) values.push_back(&r);
      item(values);
    }
  }
  void Later(std::function<void()> resolve) const override {
    // Copied now because this Reader is gone when the step runs.
    const int line = p_.value.line;
    // Guard has already returned by the time this runs, so a DescriptionError must get its line
    // here. Other exceptions pass through unchanged.
    loader_.Later([resolve = std::move(resolve), line] {
      try {
        resolve();
      } catch (const ui::DescriptionError& e) {
        throw FormLoadError(line, e.what());
      }
    });
  }
  ui::Form& TargetForm() const override { return loader_.Form(); }
  void Raise(At at, const std::string& message) const override {
    throw FormLoadError(at == At::Value ? p_.value.line : p_.line, message);
  }
  void BindEvent(ui::EventSlot slot) const override {
    // The type in the slot selects the function that knows what slot.event really points to, so
    // the untyped pointer must match that type.
    auto it = Binders().find(slot.type);
    if (it == Binders().end())
      throw FormLoadError(p_.line,
                          "property " + p_.name + ": its event type is not declared (FormLoader::DeclareEvent)");
    const std::string& name = Identifier();
    try {
      it->second(loader_.Form(), slot.event, name);
    } catch (const HandlerError& e) {
      // Adds the property name, as the binder knows only the handler's name.
      throw FormLoadError(p_.value.line, std::string(e.what()) + " (" + p_.name + ")");
    }
  }

 private:
  [[noreturn]] void Wrong(const char* wanted) const {
    throw FormLoadError(p_.value.line, "property " + p_.name + " takes " + wanted + ", not a " + p_.value.KindName());
  }

  Loader& loader_;
  const FormProperty& p_;
};

// Platform errors of a property (a bad mask, a range) carry its line.
template <class Fn>
void Guard(const FormProperty& p, Fn fn) {
  // The order of the handlers matters. FormLoadError is itself a std::exception and already has
  // its line; without the first catch, the last one would wrap it and put a second line number in
  // front.
  try {
    fn();
  } catch (const FormLoadError&) {
    throw;
  } catch (const ui::DescriptionError& e) {
    throw FormLoadError(e.Where() == At::Value ? p.value.line : p.line, e.what());
  } catch (const std::exception& e) {
    throw FormLoadError(p.line, p.name + ": " + e.what());
  }
}

[[noreturn]] void UnknownProperty(const FormProperty& p, const FormObject& obj) {
  throw FormLoadError(p.line, "unknown property '" + p.name + "' of " + obj.className + " " + obj.name);
}

// Field classes are tried first, and their properties are applied inside FieldEntry, because name
// and size are needed to make the field. That is why Apply is skipped for them. The component
// exists with its properties set before any of its children are read.
void Loader::Entry(const FormObject& obj, const Target& outer) {
  Target target;
  if (const FieldKind* field = FindFieldKind(obj.className)) {
    target.field = FieldEntry(obj, *field, outer);
  } else if (obj.inherited) {
    target = Existing(obj);
  } else {
    target = Create(obj, outer);
  }
  if (!target.field) Apply(target, obj);
  for (const FormObject& child : obj.children) Entry(child, target);
}

// Searches the whole form by name and takes no enclosing target, so nesting an inherited entry
// elsewhere in the text does not move the component.
Target Loader::Existing(const FormObject& obj) {
  Target t;
  const std::string& c = obj.className;
  if (const ui::ControlClass* cls = ui::ControlClasses::Instance().Find(c)) {
    t.control = form_.FindComponent<ui::Control>(obj.name);
    if (t.control && t.control != &form_ && t.control->Kind() != c)
      throw FormLoadError(obj.line, "inherited " + obj.name + " is a " + t.control->Kind() + ", not a " + c);
    // The form can turn up under its own name, but it is not an inherited component of itself.
    // Clearing the pointer sends this case to the error below.
    if (t.control == &form_) t.control = nullptr;
    t.controlClass = cls;
  } else if (const ComponentKind* kind = FindComponentKind(c)) {
    t.component = kind->find(form_, obj.name);
    t.kind = kind;
  } else {
    throw FormLoadError(obj.line, "unknown class " + c);
  }
  if (!t.control && !t.component) throw FormLoadError(obj.line, "no inherited " + c + " named '" + obj.name + "'");
  return t;
}

Target Loader::Create(const FormObject& obj, const Target& outer) {
  const std::string& c = obj.className;
  const ui::ControlClass* cls = ui::ControlClasses::Instance().Find(c);
  // A control class wins when both tables know the name.
  const ComponentKind* kind = cls ? nullptr : FindComponentKind(c);
  if (!cls && !kind) throw FormLoadError(obj.line, "unknown class " + c);
  // Names must be unique in the whole form, not just within one parent, since components are found
  // by name alone. The test comes before creation, so a duplicate leaves nothing behind.
  if (form_.HasComponentNamed(obj.name))
    throw FormLoadError(obj.line, "a component named '" + obj.name + "' exists already");
  Target t;
  if (kind) {
    // Non-visual components are made by the form wherever the entry stands, even inside a panel.
    t.component = kind->create(form_, obj.name);
    t.kind = kind;
    return t;
  }
  // A control: inside the enclosing control, or the form.
  if (!outer.control && (outer.component || outer.field))
    throw FormLoadError(obj.line, "a " + c + " cannot be inside a non-visual component");
  ui::Control* parent = outer.control ? outer.control : &form_;
  const bool inMenu = dynamic_cast<ui::MenuItem*>(parent) != nullptr;
  t.controlClass = cls;
  // A menu class inside a menu item gets that item as parent. Anywhere else it gets the form, even
  // when the entry stands inside another control.
  if (cls->GetPlacement() == ui::ControlClass::Placement::Menu) {
    t.control = cls->Create(form_, inMenu ? *parent : form_, obj.name);
    return t;
  }
  if (inMenu) throw FormLoadError(obj.line, "a " + c + " cannot be inside a menu item");
  t.control = cls->Create(form_, *parent, obj.name);
  return t;
}

// Makes or finds a field, then applies its properties. A new field takes two passes over them: the
// first collects name and size, which must be known to add the field, and the second applies the
// rest.
data::Field* Loader::FieldEntry(const FormObject& obj, const FieldKind& kind, const Target& outer) {
  if (!outer.kind || !outer.kind->holdsFields)
    throw FormLoadError(obj.line, "a " + obj.className + " belongs inside a TClientDataSet");
  if (!obj.children.empty()) throw FormLoadError(obj.children.front().line, "a field holds no components");
  auto& ds = *static_cast<data::ClientDataSet*>(outer.component);
  data::Field* field = nullptr;
  if (obj.inherited) {
    field = form_.FindComponent<data::Field>(obj.name);
    if (!field) throw FormLoadError(obj.line, "no inherited field named '" + obj.name + "'");
    if (!kind.fits(*field)) throw FormLoadError(obj.line, "inherited " + obj.name + " is not a " + obj.className);
  } else {
    if (form_.HasComponentNamed(obj.name))
      throw FormLoadError(obj.line, "a component named '" + obj.name + "' exists already");
    std::string fieldName = obj.name;
    // Without a FieldName property the field is named after the entry, less the dataset's name in
    // front: in cdsX, the entry cdsXNome gives Nome. An entry named just like the dataset would
    // leave nothing, so the test asks for a longer name.
    if (fieldName.size() > ds.Name().size() && fieldName.compare(0, ds.Name().size(), ds.Name()) == 0)
      fieldName = fieldName.substr(ds.Name().size());
    // Used when the text gives no Size; it matters only to kinds that take one.
    int size = 20;
    for (const FormProperty& p : obj.properties) {
      Reader value(*this, p);
      if (SameName(p.name, "FieldName")) fieldName = value.String();
      if (SameName(p.name, "Size")) {
        // The row would ignore the size, so the property is reported as unknown instead of being
        // dropped silently.
        if (!kind.takesSize) UnknownProperty(p, obj);
        size = value.Int32();
        if (size < 0) throw FormLoadError(p.value.line, "a field size cannot be negative");
      }
    }
    try {
      field = kind.add(ds, fieldName, size);
    } catch (const std::exception& e) {
      // The dataset's own error has no line, so the line of the entry is added.
      throw FormLoadError(obj.line, e.what());
    }
    // The form knows the field by its component name, which may differ from the field name in the
    // dataset. It is registered only once the dataset has accepted it.
    form_.RegisterField(obj.name, field);
  }
  for (const FormProperty& p : obj.properties) {
    Guard(p, [&] {
      // Both must be stepped over here, because FieldProperty does not read them and would have
      // them reported as unknown.
      if (SameName(p.name, "FieldName") || SameName(p.name, "Size")) {
        // used when the field was made
        if (obj.inherited) throw FormLoadError(p.line, p.name + " of an inherited field cannot change");
        return;
      }
      if (!FieldProperty(*field, Reader(*this, p))) UnknownProperty(p, obj);
    });
  }
  return field;
}

// Properties are set one by one in text order, so when one is written twice the later value is
// applied last. The first failure stops the load.
void Loader::Apply(const Target& t, const FormObject& obj) {
  for (const FormProperty& p : obj.properties) {
    Guard(p, [&] {
      const Reader value(*this, p);
      if (t.control) {
        const ui::ControlClass::Setter* set = t.controlClass->FindProperty(p.name);
        // UnknownProperty never returns, so the setter is not null on the next line.
        if (!set) UnknownProperty(p, obj);
        (*set)(*t.control, value);
      } else if (!t.kind->property(t.component, value, p)) {
        UnknownProperty(p, obj);
      }
    });
  }
}

}  // namespace

// The whole text is parsed before the form is touched, so a syntax error leaves the form
// unchanged.
void FormLoader::Load(HouseForm& form, std::string_view text) { Apply(form, FormDescription::Parse(text)); }

// The description is only read, so a caller may parse once and apply the result to several forms.
void FormLoader::Apply(HouseForm& form, const FormDescription& description) {
  // Must come before Run, which looks up both the control classes and the event binders.
  DeclareHouseControls();
  Loader(form).Run(description.root);
}

void FormLoader::DeclareHouseControls() {
  static std::once_flag once;
  // Runs once per process. Callers arriving meanwhile wait until it has finished, and if it
  // throws, the next call tries again.
  std::call_once(once, [] {
    DeclarePlatformEvents();
    ui::ControlClasses& classes = ui::ControlClasses::Instance();
    TButtonFlat::DescribeClass(classes);
    TBtnPesquisa::DescribeClass(classes);
  });
}

// A later declaration replaces an earlier one for the same type. The table has no lock, so declare
// events before forms are loaded on other threads.
void FormLoader::DeclareEventBinder(std::type_index type, Binder binder) { Binders()[type] = binder; }

}  // namespace services
