#pragma once
// PackagePlugin: the run-time package loaded into the test process by the
// host's own loader (host/PackageLibrary), so that a test can call an entry
// while the Qt front end serves its modal loops.

#include <memory>
#include <string>
#include <vector>

namespace host {
class PackageLibrary;
}

namespace qttest {

class PackagePlugin {
 public:
  // Loads and initialises once per process; nullptr (with a reason) when it
  // cannot. The package stays loaded until the process ends.
  static PackagePlugin* Get(std::string* error = nullptr);

  // Calls an entry of eight (or any fixed number of) strings; returns when
  // the screen closed. Throws for an unknown entry or a wrong count.
  void CallStrings(const std::string& entry, const std::vector<std::string>& args);

 private:
  explicit PackagePlugin(std::unique_ptr<host::PackageLibrary> package);
  std::unique_ptr<host::PackageLibrary> package_;
};

}  // namespace qttest
