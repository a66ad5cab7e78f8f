/*
 * Finds the Qt library beside the executable, loads it on the first call and hands out its table
 * of entry points from then on.
 */
#include "host/QtLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "host/PackageLibrary.h"

namespace host {

std::string QtLibrary::DefaultPath() {
  return FileBesideExecutable(std::filesystem::path("frontends") / "qt", "libbrv_qt.so");
}

const frontends::qt::EntryPoints& QtLibrary::Load() {
  // Set after a successful load only, so a call that threw can be tried again.
  static const frontends::qt::EntryPoints* points = nullptr;
  if (points) return *points;
  const std::string path = DefaultPath();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw std::runtime_error("Qt front end: cannot load " + path + (why ? std::string(": ") + why : std::string()));
  }
  using Lookup = const frontends::qt::EntryPoints* (*)();
  auto lookup = reinterpret_cast<Lookup>(::dlsym(handle, "brv_qt_entry_points"));
  if (!lookup || !lookup()) {
    ::dlclose(handle);
    // Here path is still valid after the unload, being a string of our own.
    throw std::runtime_error("Qt front end: " + path + " is not the Qt front end");
  }
  points = lookup();
  return *points;
}

}  // namespace host
