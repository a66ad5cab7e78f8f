#pragma once
// The package frame: how a host finds what a run-time package offers.
//
// A package is a shared library that exports, with C linkage:
//   void Initialize();                       runs every unit's initialization
//   void Finalize();                         runs every unit's finalization,
//                                            in reverse order
//   const services::PackageInfoTable* GetPackageInfoTable();
// plus each entry and exported variable under its own plain name (dlsym).
//
// The host calls Initialize() after dlopen, the entries while the package is
// loaded, and Finalize() before dlclose. The table lists every exported entry
// and variable with its kind, so that a host (the automation driver) can call
// entries and read or assign variables by name without knowing the package.

#include <cstddef>
#include <string>

#include "platform/data/Variant.h"

namespace services {

enum class ExportKind {
  EntryStrings,  // void(const std::string* args, std::size_t count): `arity` strings
  EntryVariant,  // void(const platform::data::Variant& param)
  EntryNoArgs,   // void()
  StringVar,     // std::string
  BoolVar,       // bool
  ObjectVar,     // a pointer to an object (a form); read as null / not null
};

// Entry signatures as stored in the table (the plain-name exports may take
// their arguments in their natural form, e.g. eight std::string by value).
using EntryStringsFn = void (*)(const std::string* args, std::size_t count);
using EntryVariantFn = void (*)(const platform::data::Variant& param);
using EntryNoArgsFn = void (*)();

struct ExportEntry {
  const char* name;  // exported name, e.g. "criaProdDesp", "stNMFILIAL"
  const char* unit;  // unit that owns it, e.g. "Cli_Brv10395"
  ExportKind kind;
  void* address;      // entry: the function cast to void*; variable: its address
  std::size_t arity;  // EntryStrings: number of strings; otherwise 0
};

struct UnitInfo {
  const char* name;
  void (*initialization)();  // may be null
  void (*finalization)();    // may be null
};

struct PackageInfoTable {
  const char* packageName;
  const UnitInfo* units;
  std::size_t unitCount;
  const ExportEntry* exports;
  std::size_t exportCount;
};

}  // namespace services

extern "C" {
using PackageInitializeFn = void (*)();
using PackageFinalizeFn = void (*)();
using GetPackageInfoTableFn = const services::PackageInfoTable* (*)();
}
