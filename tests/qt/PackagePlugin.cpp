#include "PackagePlugin.h"

#include <dlfcn.h>

#include <stdexcept>

#include "services/PackageFrame.h"

namespace qttest {

PackagePlugin::PackagePlugin(void* handle) : handle_(handle) {
  auto init = reinterpret_cast<PackageInitializeFn>(::dlsym(handle_, "Initialize"));
  auto table = reinterpret_cast<GetPackageInfoTableFn>(::dlsym(handle_, "GetPackageInfoTable"));
  if (init) init();
  table_ = table ? table() : nullptr;
}

PackagePlugin* PackagePlugin::Get(std::string* error) {
  static PackagePlugin* plugin = [error]() -> PackagePlugin* {
    void* h = ::dlopen(BRV_PACKAGE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      if (error) *error = ::dlerror();
      return nullptr;
    }
    return new PackagePlugin(h);
  }();
  if (!plugin && error && error->empty()) *error = "the package could not be loaded";
  return plugin;
}

void PackagePlugin::CallStrings(const std::string& entry, const std::vector<std::string>& args) {
  if (!table_) throw std::runtime_error("the package has no table");
  for (std::size_t i = 0; i < table_->exportCount; ++i) {
    const services::ExportEntry& e = table_->exports[i];
    if (entry != e.name || e.kind != services::ExportKind::EntryStrings) continue;
    if (e.arity != args.size()) throw std::runtime_error(entry + ": wrong argument count");
    reinterpret_cast<services::EntryStringsFn>(e.address)(args.data(), args.size());
    return;
  }
  throw std::runtime_error("no entry " + entry);
}

}  // namespace qttest
