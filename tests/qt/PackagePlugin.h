#pragma once
// PackagePlugin: the run-time package loaded into the test process as
// brv-host loads it (dlopen, Initialize, the package table), so that a test
// can call an entry while the Qt front end serves its modal loops.

#include <string>
#include <vector>

namespace services {
struct PackageInfoTable;
}

namespace qttest {

class PackagePlugin {
 public:
  // Loads once per process; nullptr (with a reason) when it cannot.
  static PackagePlugin* Get(std::string* error = nullptr);

  // Calls an entry of eight (or any fixed number of) strings; returns when
  // the screen closed. Throws std::runtime_error for an unknown entry.
  void CallStrings(const std::string& entry, const std::vector<std::string>& args);

 private:
  explicit PackagePlugin(void* handle);
  void* handle_;
  const services::PackageInfoTable* table_;
};

}  // namespace qttest
