/*
 * Builds the program's settings from environment variables and then command-line arguments, so an
 * argument replaces what the environment set. Number and HostPort turn text into checked values,
 * and bad input leaves Parse as std::invalid_argument. Rules that span several settings are
 * checked last, once both sources have been read.
 */
#include "web/WebOptions.h"

#include <charconv>
#include <stdexcept>

namespace web {

namespace {

// Both bounds are inclusive, and name appears only in the error text, so it can be an option or a
// variable.
long long Number(const std::string& name, const std::string& text, long long low, long long high) {
  long long v = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and accepts no plus sign. It stops at the first character that
  // doesn't fit, so "80x" is caught by p != end, and a value too large for long long is caught by
  // ec.
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end || v < low || v > high)
    throw std::invalid_argument(name + " wants a number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not '" + text + "'");
  return v;
}

void HostPort(const std::string& text, std::string& host, int& port) {
  // Splitting at the last colon lets an IPv6 host contain colons: "[::1]:7480" gives "[::1]" and
  // 7480, and the brackets are then dropped. A colon in first place means an empty host and is
  // refused.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw std::invalid_argument("--listen wants HOST:PORT");
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Zero is allowed here, unlike for the server port, because it asks for a port to be picked.
  port = static_cast<int>(Number("--listen", text.substr(colon + 1), 0, 65535));
}

}  // namespace

// Expects an IPv6 host without brackets, as HostPort leaves it.
bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

WebOptions WebOptions::Parse(const std::vector<std::string>& args,
                             const std::function<std::optional<std::string>(const char*)>& env) {
  WebOptions o;
  // An unset variable leaves the default alone, while a set one is used even when empty; an empty
  // BRV_SERVER_PORT therefore throws.
  if (auto v = env("BRV_WEB_LISTEN")) HostPort(*v, o.listenHost, o.listenPort);
  if (auto v = env("BRV_WEB_TLS_CERT")) o.tlsCert = *v;
  if (auto v = env("BRV_WEB_TLS_KEY")) o.tlsKey = *v;
  if (auto v = env("BRV_SERVER_HOST")) o.serverHost = *v;
  if (auto v = env("BRV_SERVER_PORT")) o.serverPort = static_cast<int>(Number("BRV_SERVER_PORT", *v, 1, 65535));
  // The off words are matched exactly as spelled, and other text turns TLS on. The command line
  // has only --server-tls, so it cannot switch off what this variable switched on.
  if (auto v = env("BRV_TLS")) o.serverTls = !(v->empty() || *v == "0" || *v == "false" || *v == "no" || *v == "off");
  if (auto v = env("BRV_TLS_CA")) o.serverTlsCa = *v;

  // When an option is repeated the last value wins, except --origin, which collects them.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, so the loop doesn't read it as an option, even
    // if it starts with dashes. The reference a was bound earlier and still names the option.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " wants a value");
      return args[++i];
    };
    // Help only sets a flag: parsing goes on, so a later unknown option or a failed check below
    // still throws.
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--listen") HostPort(value(), o.listenHost, o.listenPort);
    else if (a == "--tls-cert") o.tlsCert = value();
    else if (a == "--tls-key") o.tlsKey = value();
    else if (a == "--server-host") o.serverHost = value();
    else if (a == "--server-port") o.serverPort = static_cast<int>(Number(a, value(), 1, 65535));
    else if (a == "--server-tls") o.serverTls = true;
    else if (a == "--server-tls-ca") o.serverTlsCa = value();
    else if (a == "--static") o.staticDir = value();
    else if (a == "--host") o.hostPath = value();
    else if (a == "--package") o.packagePath = value();
    else if (a == "--year") o.year = value();
    else if (a == "--expense") o.expense = value();
    else if (a == "--expense-name") o.expenseName = value();
    else if (a == "--idle-timeout") o.idleTimeout = std::chrono::seconds(Number(a, value(), 1, 86400));
    else if (a == "--sessions-per-operator") o.sessionsPerOperator = static_cast<std::size_t>(Number(a, value(), 1, 1000));
    else if (a == "--max-message") o.maxMessage = static_cast<std::size_t>(Number(a, value(), 1024, 256 << 20));
    else if (a == "--login-delay-ms") o.loginDelay = std::chrono::milliseconds(Number(a, value(), 0, 60000));
    else if (a == "--origin") o.origins.push_back(value());
    else throw std::invalid_argument("unknown option '" + a + "' (see --help)");
  }
  // True when exactly one of the two is set. Checking after the loop lets the certificate come
  // from the environment and the key from the command line.
  if (o.tlsCert.empty() != o.tlsKey.empty()) throw std::invalid_argument("--tls-cert and --tls-key go together");
  if (!o.Tls() && !IsLoopback(o.listenHost))
    throw std::invalid_argument("listening on " + o.listenHost +
                                " (beyond loopback) wants TLS: --tls-cert and --tls-key");
  return o;
}

// The defaults in this text are typed by hand, so changing a default or a limit means editing it
// here too.
const char* WebOptions::Usage() {
  return R"(Usage: brv-web [options]

The screen in a browser: serves the login page and the screen, and runs one
brv-host --ui driver per signed-in session, logged in as its operator.

  --listen HOST:PORT          where browsers connect (BRV_WEB_LISTEN; 127.0.0.1:7480;
                              port 0 picks one); beyond loopback TLS is required
  --tls-cert FILE, --tls-key FILE
                              HTTPS (BRV_WEB_TLS_CERT, BRV_WEB_TLS_KEY)
  --server-host HOST          application server (BRV_SERVER_HOST)
  --server-port PORT          (BRV_SERVER_PORT)
  --server-tls                TLS to the server (BRV_TLS)
  --server-tls-ca FILE        CA certificates to trust (BRV_TLS_CA)
  --static DIR                the page files (default: beside brv-web, else installed)
  --host PATH                 brv-host (default: beside brv-web, else in PATH)
  --package PATH              the package brv-host loads
  --year YYYY, --expense CODE the budget items offered for the embedded screen
  --expense-name TEXT         the expense type's name, as the screen shows it
  --idle-timeout SECONDS      a session with no message for so long ends (900)
  --sessions-per-operator N   (4)
  --max-message BYTES         largest WebSocket message (4 MiB)
  --login-delay-ms MS         a failed login answers no sooner (1000)
  --origin URL                one more origin the pages may come from (a proxy)

Exit status: 0 stopped; 1 start-up failed; 2 wrong command line.
)";
}

}  // namespace web
