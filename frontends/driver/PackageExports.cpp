/*
 * Looks up a package's exports by name and uses the address in the matching table row as its kind
 * dictates: a function to call, or a variable to read or assign. Use takes two steps: Find, Entry
 * or Variable yields a row, then a static method acts on it. Entry and Variable refuse a row with
 * a null address, but the calling, reading and assigning methods don't test it, so a row taken
 * straight from Find needs that check first. Rows point into the table and last only as long as it
 * does.
 */
#include "frontends/driver/PackageExports.h"

#include <cctype>
#include <cstring>

#include "platform/data/PacketCodec.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

namespace frontends::driver {

using services::ExportEntry;
using services::ExportKind;

namespace {

// Equal lengths are settled first, so one index is valid in both views. The casts to unsigned char
// matter because std::tolower is undefined for negative char values.
bool SameUnit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A JSON scalar as an entry argument or a string variable's new value.
std::string ScalarText(const nlohmann::json& v, const std::string& what) {
  if (v.is_string()) return v.get<std::string>();
  // Numbers and Booleans take the Variant's text form. If that conversion throws, control falls
  // through to the same error that null, arrays and objects get.
  if (v.is_number() || v.is_boolean()) {
    try {
      return platform::data::variantFromJson(v).toString();
    } catch (const std::exception&) {
    }
  }
  throw ExportError(what + " must be a string");
}

}  // namespace

const ExportEntry* PackageExports::Find(std::string_view name) const {
  if (!table_ || !table_->exports) return nullptr;
  std::string_view unit;
  std::string_view plain = name;
  // "::" is tried before '.', and the last separator splits, so "A.B::c" gives unit "A.B" and name
  // "c".
  if (auto p = name.rfind("::"); p != std::string_view::npos) {
    unit = name.substr(0, p);
    plain = name.substr(p + 2);
  } else if (auto d = name.rfind('.'); d != std::string_view::npos) {
    unit = name.substr(0, d);
    plain = name.substr(d + 1);
  }
  for (std::size_t i = 0; i < table_->exportCount; ++i) {
    const ExportEntry& e = table_->exports[i];
    if (!e.name || plain != e.name) continue;
    // An empty unit, as in a plain name or "::name", matches any unit. A qualified name never
    // matches a row that has no unit. The export name itself is compared case-sensitively.
    if (!unit.empty() && !(e.unit && SameUnit(unit, e.unit))) continue;
    return &e;
  }
  return nullptr;
}

bool PackageExports::IsEntry(const ExportEntry& e) {
  return e.kind == ExportKind::EntryStrings || e.kind == ExportKind::EntryVariant ||
         e.kind == ExportKind::EntryNoArgs;
}

// Defined as the negation, so a kind added to ExportKind counts as a variable until IsEntry lists
// it.
bool PackageExports::IsVariable(const ExportEntry& e) { return !IsEntry(e); }

const ExportEntry& PackageExports::Entry(std::string_view name) const {
  const ExportEntry* e = Find(name);
  if (!e) throw ExportError("the package exports no entry '" + std::string(name) + "'");
  if (!IsEntry(*e)) throw ExportError("'" + std::string(name) + "' is a variable, not an entry");
  if (!e->address) throw ExportError("entry '" + std::string(name) + "' has no address");
  return *e;
}

const ExportEntry& PackageExports::Variable(std::string_view name) const {
  const ExportEntry* e = Find(name);
  if (!e) throw ExportError("the package exports no variable '" + std::string(name) + "'");
  if (!IsVariable(*e)) throw ExportError("'" + std::string(name) + "' is an entry, not a variable");
  if (!e->address) throw ExportError("variable '" + std::string(name) + "' has no address");
  return *e;
}

std::string PackageExports::Describe(const ExportEntry& e) {
  switch (e.kind) {
    case ExportKind::EntryStrings:
      return "an entry of " + std::to_string(e.arity) + (e.arity == 1 ? " string" : " strings");
    case ExportKind::EntryVariant: return "an entry of one variant array";
    case ExportKind::EntryNoArgs: return "an entry without arguments";
    case ExportKind::StringVar: return "a string variable";
    case ExportKind::BoolVar: return "a Boolean variable";
    case ExportKind::ObjectVar: return "an object variable";
  }
  return "an export";
}

namespace {

void CheckCount(const ExportEntry& e, std::size_t want, std::size_t given) {
  if (want == given) return;
  throw ExportError(std::string(e.name) + " takes " + std::to_string(want) +
                    (want == 1 ? " argument, " : " arguments, ") + std::to_string(given) + " given");
}

}  // namespace

void PackageExports::CallWithStrings(const ExportEntry& e, const std::vector<std::string>& args) {
  switch (e.kind) {
    case ExportKind::EntryStrings:
      CheckCount(e, e.arity, args.size());
      // The address carries no type, so kind alone picks the signature; a row with the wrong kind
      // would be called through a mismatched function type.
      reinterpret_cast<services::EntryStringsFn>(e.address)(args.data(), args.size());
      return;
    case ExportKind::EntryVariant: {
      // Any number of strings is accepted here, none included, which gives an empty array.
      platform::data::Variant::ArrayType items(args.begin(), args.end());
      reinterpret_cast<services::EntryVariantFn>(e.address)(platform::data::Variant(std::move(items)));
      return;
    }
    case ExportKind::EntryNoArgs:
      CheckCount(e, 0, args.size());
      reinterpret_cast<services::EntryNoArgsFn>(e.address)();
      return;
    default: throw ExportError(std::string("'") + e.name + "' is not an entry");
  }
}

void PackageExports::CallWithJson(const ExportEntry& e, const nlohmann::json& args) {
  if (!args.is_null() && !args.is_array()) throw ExportError("args must be an array");
  const std::size_t given = args.is_array() ? args.size() : 0;
  switch (e.kind) {
    case ExportKind::EntryStrings: {
      CheckCount(e, e.arity, given);
      std::vector<std::string> strings;
      // All arguments are converted before the call, so a bad one stops the entry from running at
      // all. Messages count from 1: args[2] is "argument 3".
      for (std::size_t i = 0; i < given; ++i)
        strings.push_back(ScalarText(args[i], "argument " + std::to_string(i + 1)));
      reinterpret_cast<services::EntryStringsFn>(e.address)(strings.data(), strings.size());
      return;
    }
    case ExportKind::EntryVariant: {
      // [1,2] and [[1,2]] both pass the array [1,2], while [[1],[2]] has two elements and passes
      // whole. To pass an array whose only element is an array, wrap it once more. Null args
      // become an empty array.
      const nlohmann::json& list = (given == 1 && args[0].is_array()) ? args[0]
                                   : args.is_array()                  ? args
                                                                      : nlohmann::json::array();
      platform::data::Variant param;
      // Only the conversion is inside the try, so an exception from the entry itself isn't
      // relabelled as an args error.
      try {
        param = platform::data::variantFromJson(list);
      } catch (const std::exception& ex) {
        throw ExportError(std::string("args: ") + ex.what());
      }
      reinterpret_cast<services::EntryVariantFn>(e.address)(param);
      return;
    }
    case ExportKind::EntryNoArgs:
      CheckCount(e, 0, given);
      reinterpret_cast<services::EntryNoArgsFn>(e.address)();
      return;
    default: throw ExportError(std::string("'") + e.name + "' is not an entry");
  }
}

nlohmann::json PackageExports::Read(const ExportEntry& v) {
  switch (v.kind) {
    case ExportKind::StringVar: return *static_cast<const std::string*>(v.address);
    case ExportKind::BoolVar: return *static_cast<const bool*>(v.address);
    case ExportKind::ObjectVar: {
      // The variable holds a pointer to a form of the package's own class;
      // its value is the address of the most derived object.
      void* object = nullptr;
      // The variable's real type is a pointer to a class unknown here, so its bytes are copied
      // rather than read through a void* lvalue.
      std::memcpy(&object, v.address, sizeof object);
      if (!object) return nullptr;
      // The stored pointer is only compared, never dereferenced. Both addresses are tried because
      // the Form part of an object need not start where the whole object does.
      for (platform::ui::Form* f : platform::ui::app().Forms())
        if (dynamic_cast<void*>(f) == object || static_cast<void*>(f) == object) return f->Name();
      return true;
    }
    default: throw ExportError(std::string("'") + v.name + "' is not a variable");
  }
}

void PackageExports::Assign(const ExportEntry& v, const nlohmann::json& value) {
  switch (v.kind) {
    // A rejected value throws before the assignment, leaving the old string in place.
    case ExportKind::StringVar:
      *static_cast<std::string*>(v.address) = ScalarText(value, std::string("value of ") + v.name);
      return;
    case ExportKind::BoolVar:
      // Stricter than string variables: 1 or "true" is refused, not converted.
      if (!value.is_boolean()) throw ExportError(std::string("value of ") + v.name + " must be true or false");
      *static_cast<bool*>(v.address) = value.get<bool>();
      return;
    case ExportKind::ObjectVar:
      throw ExportError(std::string("'") + v.name + "' refers to an object and cannot be assigned");
    default: throw ExportError(std::string("'") + v.name + "' is not a variable");
  }
}

}  // namespace frontends::driver
