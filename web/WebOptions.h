#pragma once
// WebOptions: the settings of brv-web, from its command line with the
// environment as fallback (BRV_WEB_LISTEN, BRV_WEB_TLS_CERT, BRV_WEB_TLS_KEY,
// BRV_SERVER_HOST, BRV_SERVER_PORT, BRV_TLS, BRV_TLS_CA, BRV_WEB_PUBLIC_NAME).
//
//   brv-web --listen HOST:PORT [--tls-cert FILE --tls-key FILE]
//           --server-host HOST --server-port PORT [--server-tls] [--server-tls-ca FILE]
//           [--static DIR] [--host PATH] [--package PATH] [--year YYYY] [--expense CODE]
//           [--idle-timeout SECONDS] [--sessions-per-operator N] [--max-message BYTES]
//           [--login-delay-ms MS] [--origin URL] [--public-name NAME[,NAME...]]...
//           [--max-connections N] [--connections-per-address N] [--header-timeout SECONDS]
//           [--max-upload BYTES] [--upload-quota BYTES]
//   brv-web --list-items [--server-host HOST --server-port PORT ...] [--year YYYY] [--expense CODE]

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace web {

struct WebOptions {
  std::string listenHost = "127.0.0.1";
  int listenPort = 7480;  // 0 picks a free port
  std::string tlsCert, tlsKey;
  std::string serverHost = "127.0.0.1";
  int serverPort = 7410;
  bool serverTls = false;
  std::string serverTlsCa;
  std::string staticDir;        // empty: beside the executable, else the install folder
  std::string hostPath;         // brv-host; empty: beside the executable, else in PATH
  std::string packagePath;      // empty: brv-host's default
  std::string year = "2026";    // the year whose budget items the embedded list offers
  std::string expense = "001";  // and their expense type
  std::string expenseName;      // its name, as the screen shows it
  std::chrono::seconds idleTimeout{15 * 60};
  std::size_t sessionsPerOperator = 4;
  std::size_t maxMessage = 4 * 1024 * 1024;    // one WebSocket message
  std::chrono::milliseconds loginDelay{1000};  // every failed login answers no sooner
  std::vector<std::string> origins;            // more origins the WebSocket accepts (a proxy's)
  // The host names (lower case) a request's Host header may name; empty:
  // the listen address, localhost and 127.0.0.1 (PublicNames()).
  std::vector<std::string> publicNames;
  std::size_t maxConnections = 2000;          // open at once, in all
  std::size_t connectionsPerAddress = 64;     // open at once from one client address
  std::chrono::seconds headerTimeout{10};     // to receive a whole request (and a TLS handshake)
  std::size_t maxUpload = 2 * 1024 * 1024;    // one file given to an open file dialog
  std::size_t uploadQuota = 8 * 1024 * 1024;  // a session's uploaded files present at once
  bool help = false;
  bool listItems = false;  // --list-items: print the operator's budget items and exit (BudgetItems.h)

  bool Tls() const { return !tlsCert.empty(); }
  std::vector<std::string> PublicNames() const;
  // Throws std::invalid_argument with a message for the user.
  static WebOptions Parse(const std::vector<std::string>& args,
                          const std::function<std::optional<std::string>(const char*)>& env);
  static const char* Usage();
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

// The host name of a Host header's value: without its port, IPv6 brackets
// or a trailing dot, in lower case; "" for a value that is no host name.
std::string HostNameOf(const std::string& header);

}  // namespace web
