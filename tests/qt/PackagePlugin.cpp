/*
 * Loads the package on the first Get and keeps the outcome, good or bad, for later calls;
 * CallStrings then runs an entry by name through the package's export table.
 */
#include "PackagePlugin.h"

#include <exception>

#include "frontends/driver/PackageExports.h"
#include "host/PackageLibrary.h"

namespace qttest {

PackagePlugin::PackagePlugin(std::unique_ptr<host::PackageLibrary> package) : package_(std::move(package)) {
  package_->Initialize();
}

PackagePlugin* PackagePlugin::Get(std::string* error) {
  static std::string reason;
  // Never destroyed: the package's code must outlive every form the tests made.
  static PackagePlugin* plugin = []() -> PackagePlugin* {
    try {
      // If Initialize throws, the library object is released with the unfinished plugin, and later
      // calls get null with the kept reason instead of a second try.
      return new PackagePlugin(std::make_unique<host::PackageLibrary>(BRV_PACKAGE_PATH));
    } catch (const std::exception& e) {
      reason = e.what();
      return nullptr;
    }
  }();
  if (!plugin && error) *error = reason.empty() ? "the package could not be loaded" : reason;
  return plugin;
}

void PackagePlugin::CallStrings(const std::string& entry, const std::vector<std::string>& args) {
  const frontends::driver::PackageExports exports(package_->Table());
  frontends::driver::PackageExports::CallWithStrings(exports.Entry(entry), args);
}

}  // namespace qttest
