#pragma once
// PropertyValue: one property of a form description as a control class
// reads it (ControlClass::Property). The reader behind it (the form loader)
// checks the value's kind and reports a wrong one with its line; a value
// the class refuses itself goes to Fail, or, inside a Later resolve, is
// thrown as DescriptionError.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/ui/DescriptionError.h"
#include "platform/ui/Form.h"

namespace platform::ui {

// Names of a description (properties, enum values) compare without case.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// One enum value by the name a description writes ("alClient").
template <class E>
struct EnumName {
  const char* name;
  E value;
};

// An event member to bind to a handler by name; type is its std::function
// type, which the reader must know how to bind.
struct EventSlot {
  void* event;
  std::type_index type;
};

class PropertyValue {
 public:
  virtual ~PropertyValue() = default;

  // The property's name as written ("Title.Caption").
  virtual const std::string& Name() const = 0;
  virtual const std::string& String() const = 0;
  virtual std::int64_t Integer() const = 0;
  // An integer in the range of int.
  virtual int Int32() const = 0;
  // An integer or a float.
  virtual double Number() const = 0;
  virtual const std::string& Identifier() const = 0;
  // True or False.
  virtual bool Boolean() const = 0;
  // A set [a, b]: its identifiers.
  virtual const std::vector<std::string>& Set() const = 0;
  // A collection < item ... end >: item is called with each item's
  // properties in order. wanted names the collection in the kind error.
  virtual void ForEachItem(const char* wanted,
                           const std::function<void(const std::vector<const PropertyValue*>&)>& item) const = 0;
  // Runs resolve once the whole description is read (a reference to a
  // component written further down). A DescriptionError it throws is
  // reported at this value's line.
  virtual void Later(std::function<void()> resolve) const = 0;
  virtual Form& TargetForm() const = 0;
  // Throws the reader's error for this property, at the line of the value
  // or of the property (a reader that returns leaves DescriptionError).
  [[noreturn]] void Fail(DescriptionError::At at, const std::string& message) const {
    Raise(at, message);
    throw DescriptionError(at, message);
  }
  // Binds the event to the handler named by the value (an identifier).
  virtual void BindEvent(EventSlot slot) const = 0;

  virtual void Raise(DescriptionError::At at, const std::string& message) const = 0;

  template <class... A>
  void Bind(std::function<void(A...)>& event) const {
    BindEvent(EventSlot{&event, std::type_index(typeid(std::function<void(A...)>))});
  }

  template <class E, std::size_t N>
  E Enum(const EnumName<E> (&table)[N]) const {
    const std::string& s = Identifier();
    for (const auto& e : table)
      if (SameName(s, e.name)) return e.value;
    Fail(DescriptionError::At::Value, "unknown value '" + s + "' of " + Name());
  }

  // The component the value names, once the description is read: set gets
  // it; a missing one is "unknown <what> 'name'". T: a control kind or
  // platform::data::DataSource.
  template <class T, class Set>
  void Refer(const char* what, Set set) const {
    std::string name = Identifier();
    Form* form = &TargetForm();
    Later([form, name, what, set] {
      T* found = nullptr;
      if constexpr (std::is_base_of_v<Control, T>) {
        found = form->Find<T>(name);
      } else {
        static_assert(std::is_same_v<T, platform::data::DataSource>, "a control or a data source");
        for (platform::data::DataSource* s : form->DataSources()) {
          if (s->Name() == name) {
            found = s;
            break;
          }
        }
      }
      if (!found)
        throw DescriptionError(DescriptionError::At::Value, std::string("unknown ") + what + " '" + name + "'");
      set(*found);
    });
  }
};

}  // namespace platform::ui
