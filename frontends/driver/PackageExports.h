#pragma once
// PackageExports: the entries and variables a loaded package lists in its
// frame table (services/PackageFrame.h), found and used by name. The host
// calls the entry named on its command line through it; the driver's
// set / get / call commands use it too.
//
// Names: a plain export name ("criaProdDesp", "stNMFILIAL"), or one
// qualified by its unit as "Unit::name" or "Unit.name" (unit compared
// case-insensitively), which tells apart two units exporting the same
// name (both units export `boIdCriado`). A plain name that several units
// export means the first one in the table.
//
// Not thread-safe; the table must outlive this object.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/data/Variant.h"
#include "services/PackageFrame.h"

namespace frontends::driver {

// A name that is not exported, a variable used as an entry (or the reverse),
// a wrong argument count, a value a variable cannot take.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PackageExports {
 public:
  // table may be null: a package without exports (every look-up fails).
  explicit PackageExports(const services::PackageInfoTable* table) : table_(table) {}

  const services::PackageInfoTable* Table() const { return table_; }

  // nullptr when no export has that name.
  const services::ExportEntry* Find(std::string_view name) const;
  // Throws ExportError when name is not an exported entry.
  const services::ExportEntry& Entry(std::string_view name) const;
  // Throws ExportError when name is not an exported variable.
  const services::ExportEntry& Variable(std::string_view name) const;

  static bool IsEntry(const services::ExportEntry& e);
  static bool IsVariable(const services::ExportEntry& e);

  // Calls an entry with strings, as the host's command line gives them:
  // EntryStrings needs exactly `arity` of them, EntryVariant receives a
  // variant array of them, EntryNoArgs none. Throws ExportError before the
  // call on a wrong count; the entry's own exceptions pass through.
  static void CallWithStrings(const services::ExportEntry& entry, const std::vector<std::string>& args);
  // Calls an entry with the driver's JSON "args" (null or absent: none):
  // EntryStrings takes `arity` strings (a number or Boolean gives its
  // string form); EntryVariant one variant array, written either as the
  // args list itself or as its only element; EntryNoArgs none.
  static void CallWithJson(const services::ExportEntry& entry, const nlohmann::json& args);

  // StringVar: the string; BoolVar: the Boolean; ObjectVar: null, or the
  // name of the form it points to (true when it points to no known form).
  static nlohmann::json Read(const services::ExportEntry& variable);
  // StringVar takes a string (a number or Boolean as its string form),
  // BoolVar a Boolean; ObjectVar cannot be assigned. Throws ExportError.
  static void Assign(const services::ExportEntry& variable, const nlohmann::json& value);

  // "entry", "variable" kinds in words for messages: "an entry of 8 strings".
  static std::string Describe(const services::ExportEntry& e);

 private:
  const services::PackageInfoTable* table_;
};

}  // namespace frontends::driver
