// brv-web: the screen in a browser (see Gateway.h).

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/system/ServiceNotify.h"
#include "web/BudgetItems.h"
#include "web/Gateway.h"

int main(int argc, char** argv) {
  // Recognised only as the first argument; Parse does not know it and refuses it anywhere else.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "brv-web " << BRV_VERSION << "\n";
    return 0;
  }
  web::WebOptions options;
  try {
    options = web::WebOptions::Parse(std::vector<std::string>(argv + 1, argv + argc), [](const char* name) {
      const char* v = std::getenv(name);
      return v ? std::optional<std::string>(v) : std::nullopt;
    });
  } catch (const std::exception& e) {
    std::cerr << "brv-web: " << e.what() << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << web::WebOptions::Usage();
    return 0;
  }
  if (options.listItems) return web::ListItemsCommand(options, std::cout, std::cerr);
  // Signals are taken by one thread; a child's end is reaped where it is stopped.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked before the gateway is made, since threads started later inherit the mask. A thread
  // without it could take SIGTERM with the default action, which ends the process without
  // gateway.Stop().
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Writing to a socket or pipe whose other end is gone then fails with EPIPE instead of killing
  // the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    web::Gateway gateway(options);
    gateway.Listen();
    // The port comes from the gateway, not the options, as port 0 leaves the choice to the system.
    std::cerr << "listening on " << (options.Tls() ? "https://" : "http://") << options.listenHost << ":"
              << gateway.Port() << std::endl;
    // Type=notify: the unit is started once the gateway listens.
    platform::system::NotifyServiceManager("READY=1\nSTATUS=listening on port " + std::to_string(gateway.Port()));
    std::thread signals([&] {
      int sig = 0;
      sigwait(&set, &sig);
      platform::system::NotifyServiceManager("STOPPING=1");
      gateway.Stop();
    });
    signals.detach();
    gateway.Run();
  } catch (const std::exception& e) {
    // A failure to construct, listen or run ends with 1, apart from the 2 of a wrong command line.
    std::cerr << "brv-web: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
