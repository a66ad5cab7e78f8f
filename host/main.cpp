// brv-host: loads a run-time package, picks a front end and calls an entry
// of the package, or serves the automation driver (driver.md).
// See HostOptions::Usage() for the command line and README.md beside this
// file for how a windowed front end plugs in.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frontends/driver/DriverFrontEnd.h"
#include "frontends/driver/PackageExports.h"
#include "host/HostOptions.h"
#include "host/PackageLibrary.h"
#include "platform/ui/Application.h"
#include "services/Settings.h"

#if defined(BRV_HOST_WITH_QT)
#include "host/QtLibrary.h"
#endif

namespace {

constexpr int kExitEntryFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPackage = 3;

#if defined(BRV_HOST_WITH_QT)
constexpr bool kQtBuilt = true;
#else
constexpr bool kQtBuilt = false;
#endif

int Fail(int status, const std::string& message) {
  std::cerr << "brv-host: " << message << std::endl;
  return status;
}

bool DisplayPresent() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

void ApplySettings(const host::HostOptions& o) {
  services::Settings& s = services::Settings::Instance();
  if (o.serverHost) s.SetHost(*o.serverHost);
  if (o.serverPort) s.SetPort(*o.serverPort);
  if (o.operatorCode) s.SetOperator(*o.operatorCode);
  if (o.passwordFile) s.SetPasswordFile(*o.passwordFile);
  if (o.tlsCaFile) s.SetTlsCaFile(*o.tlsCaFile);
  if (o.tls) s.SetTls(*o.tls);
}

// Closes what is still shown and destroys every form while the package's
// code is still loaded.
void CloseForms() {
  platform::ui::Application& app = platform::ui::app();
  app.CloseAll();
  std::vector<platform::ui::Form*> forms = app.Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) app.FreeForm(*it);
}

}  // namespace

int main(int argc, char** argv) {
  using frontends::driver::ExportError;
  using frontends::driver::PackageExports;
  using host::HostOptions;

  HostOptions options;
  try {
    options = HostOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const host::UsageError& e) {
    return Fail(kExitUsage, e.what());
  }
  if (options.help) {
    std::cout << HostOptions::Usage();
    return 0;
  }
  if (options.version) {
    std::cout << "brv-host " << BRV_VERSION << "\n";
    return 0;
  }

  HostOptions::Ui ui = options.ui;
  if (ui == HostOptions::Ui::Auto)
    ui = kQtBuilt && DisplayPresent() && !options.entry.empty() ? HostOptions::Ui::Qt : HostOptions::Ui::Driver;
  if (ui == HostOptions::Ui::Qt && !kQtBuilt)
    return Fail(kExitUsage, "this brv-host was built without the Qt front end");
  if (ui == HostOptions::Ui::Qt && options.entry.empty())
    return Fail(kExitUsage, "name an entry to call (see --help)");

  try {
    ApplySettings(options);
  } catch (const std::exception& e) {
    return Fail(kExitUsage, e.what());
  }

  const std::string path = options.packagePath.empty() ? host::PackageLibrary::DefaultPath() : options.packagePath;
  std::unique_ptr<host::PackageLibrary> package;
  try {
    package = std::make_unique<host::PackageLibrary>(path);
  } catch (const host::PackageError& e) {
    return Fail(kExitPackage, e.what());
  }
  PackageExports exports(package->Table());

  // The entry and its argument count are checked before anything runs.
  const services::ExportEntry* entry = nullptr;
  if (!options.entry.empty()) {
    try {
      entry = &exports.Entry(options.entry);
      if (entry->kind == services::ExportKind::EntryStrings && options.args.size() != entry->arity)
        throw ExportError(options.entry + " takes " + std::to_string(entry->arity) + " arguments, " +
                          std::to_string(options.args.size()) + " given");
      if (entry->kind == services::ExportKind::EntryNoArgs && !options.args.empty())
        throw ExportError(options.entry + " takes no arguments, " + std::to_string(options.args.size()) + " given");
    } catch (const ExportError& e) {
      return Fail(kExitUsage, e.what());
    }
  }

  std::unique_ptr<frontends::driver::DriverFrontEnd> driver;
  std::unique_ptr<platform::ui::FrontEnd> qt;
#if defined(BRV_HOST_WITH_QT)
  if (ui == HostOptions::Ui::Qt) {
    // The toolkit keeps argc/argv for its whole life; it gets only the
    // program name (its own settings come from its environment variables).
    // A display that cannot be reached: an explicit --ui qt fails, the
    // default choice falls back to the driver.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    try {
      qt = host::QtLibrary::Load().makeFrontEnd(qtArgc, qtArgv);
      platform::ui::app().SetFrontEnd(qt.get());
    } catch (const std::exception& e) {
      if (options.ui == HostOptions::Ui::Qt) return Fail(kExitUsage, e.what());
      std::cerr << "brv-host: " << e.what() << "; using the driver\n";
      ui = HostOptions::Ui::Driver;
    }
  }
#endif
  if (ui == HostOptions::Ui::Driver) {
    frontends::driver::DriverFrontEnd::Options driverOptions;
    driverOptions.traceCalls = options.traceCalls;
    driver =
        std::make_unique<frontends::driver::DriverFrontEnd>(std::cin, std::cout, package->Table(), driverOptions);
    platform::ui::app().SetFrontEnd(driver.get());
  }

  int status = 0;
  try {
    package->Initialize();
    if (entry) {
      auto call = [&] { PackageExports::CallWithStrings(*entry, options.args); };
#if defined(BRV_HOST_WITH_QT)
      if (qt) host::QtLibrary::Load().runEntry(call);
      else call();
#else
      call();
#endif
    } else {
      status = driver->Run();
    }
  } catch (const std::exception& e) {
    status = Fail(kExitEntryFailed, (entry ? options.entry + ": " : std::string()) + e.what());
  } catch (...) {
    status = Fail(kExitEntryFailed, (entry ? options.entry + ": " : std::string()) + "unknown failure");
  }

  CloseForms();
  try {
    package->Finalize();
  } catch (const std::exception& e) {
    status = Fail(kExitEntryFailed, std::string("finalization failed: ") + e.what());
  }
  platform::ui::app().SetFrontEnd(nullptr);
  package.reset();
  return status;
}
