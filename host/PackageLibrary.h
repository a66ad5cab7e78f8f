#pragma once
// PackageLibrary: one run-time package loaded with dlopen, with the frame
// functions of services/PackageFrame.h found in it.
//
// Life: the constructor loads the library and finds Initialize, Finalize
// and GetPackageInfoTable; Initialize() runs the units' initialization;
// Finalize() their finalization (once, and only after Initialize); the
// destructor finalizes when that was not done yet, then unloads.
// REQUIRES before destruction: no object of the package is alive any more
// (its forms freed), since its code goes away with it.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "services/PackageFrame.h"

namespace host {

// A file of the project found from the running executable, by a path
// relative to it: installed (<prefix>/bin/brv-host)
// <prefix>/lib/brv10395/<file> (BRV_LIBDIR_FROM_BINDIR, from the build); in
// the build tree (<build>/host/brv-host) <build>/<builtDir>/<file>. Just
// `file` when the executable cannot be found.
std::string FileBesideExecutable(const std::filesystem::path& builtDir, const std::string& file);

// A package that cannot be loaded or is not a package.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PackageLibrary {
 public:
  // Throws PackageError: no such file, not loadable, a frame function missing.
  explicit PackageLibrary(const std::string& path);
  ~PackageLibrary();
  PackageLibrary(const PackageLibrary&) = delete;
  PackageLibrary& operator=(const PackageLibrary&) = delete;

  const std::string& Path() const { return path_; }
  // The package's table of units and exports (never null after construction).
  const services::PackageInfoTable* Table() const { return table_; }
  // A symbol exported under its plain name; nullptr when absent.
  void* Symbol(const std::string& name) const;

  void Initialize();
  void Finalize();

  // The package built beside the running executable:
  // <build>/host/brv-host -> <build>/CLI/SRC/BRV/BRV10000/libPKG_BRV10395.so;
  // installed, <prefix>/bin/brv-host -> <prefix>/lib/brv10395/libPKG_BRV10395.so
  static std::string DefaultPath();

 private:
  std::string path_;
  void* handle_ = nullptr;
  PackageInitializeFn initialize_ = nullptr;
  PackageFinalizeFn finalize_ = nullptr;
  const services::PackageInfoTable* table_ = nullptr;
  bool initialized_ = false;
};

}  // namespace host
