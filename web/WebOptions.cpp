/*
 * Turns the environment and the command line into one WebOptions, and reads host names for it.
 * Parse takes the environment first, lets the arguments override it, and checks the combined
 * result last. Number, HostPort and AddNames convert single values and throw
 * std::invalid_argument, which main prints before it exits with 2. HostNameOf puts names into one
 * form, so that configured names and those of a Host header can be compared as plain text.
 */
#include "web/WebOptions.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace web {

namespace {

// Both limits are included, and `name` serves only the error message, so it should be the option
// or variable the user typed.
long long Number(const std::string& name, const std::string& text, long long low, long long high) {
  long long v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  // from_chars stops at the first character that does not fit, so "80x" is caught by p != end; a
  // number too large for long long is reported in ec.
  if (text.empty() || ec != std::errc() || p != end || v < low || v > high)
    throw std::invalid_argument(name + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
                                ", not '" + text + "'");
  return v;
}

void HostPort(const std::string& text, std::string& host, int& port) {
  // The last colon separates the port, so an IPv6 address keeps its own: "[::1]:7480" gives host
  // "[::1]" and port 7480. An empty host, as in ":7480", is refused.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw std::invalid_argument("--listen wants HOST:PORT");
  host = text.substr(0, colon);
  // The host is kept without brackets; PublicNames puts them back before it calls HostNameOf.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  port = static_cast<int>(Number("--listen", text.substr(colon + 1), 0, 65535));
}

// Appends to `names` and does not clear it, so a repeated --public-name adds up. Empty pieces are
// skipped: "a.example, ,B.example:80" adds "a.example" and "b.example".
void AddNames(const std::string& list, std::vector<std::string>& names) {
  std::size_t pos = 0;
  // After a trailing comma pos equals the list's size, which substr still allows; that last empty
  // piece is skipped and pos then passes the end.
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(pos, end - pos);
    // Only spaces are trimmed. A piece of nothing but spaces has no first character to find and
    // becomes empty.
    const auto first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (!name.empty()) {
      const std::string host = HostNameOf(name);
      if (host.empty()) throw std::invalid_argument("--public-name wants a host name, not '" + name + "'");
      names.push_back(host);
    }
    pos = end + 1;
  }
}

}  // namespace

std::string HostNameOf(const std::string& header) {
  std::string host = header;
  // A bracketed address holds colons of its own, so the port is looked for only after the closing
  // bracket: "[::1]:7480" gives "::1", while "[::1]x" and "[::1]:" give "".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return "";
    const std::string rest = host.substr(close + 1);
    if (!rest.empty() &&
        (rest[0] != ':' || rest.size() == 1 || rest.find_first_not_of("0123456789", 1) != std::string::npos))
      return "";
    host = host.substr(1, close - 1);
  } else if (const auto colon = host.find(':'); colon != std::string::npos) {
    // The first colon counts here, so an IPv6 address without brackets is refused: "::1" leaves
    // ":1" as the port, which is not all digits. The port's range is not checked.
    const std::string port = host.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return "";
    host = host.substr(0, colon);
  }
  // One trailing dot is dropped, so "Example.com.:443" and "example.com" both end as
  // "example.com".
  if (!host.empty() && host.back() == '.') host.pop_back();
  for (char& c : host) {
    // isalnum and tolower are undefined for negative values, which a plain char above 127 may
    // have, hence the cast.
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == '.' || c == ':')) return "";
    c = static_cast<char>(std::tolower(u));
  }
  return host;
}

std::vector<std::string> WebOptions::PublicNames() const {
  // Configured names replace the defaults altogether; localhost then counts only if it is listed
  // too.
  if (!publicNames.empty()) return publicNames;
  std::vector<std::string> names = {"localhost", "127.0.0.1"};
  const std::string listen =
      HostNameOf(listenHost.find(':') != std::string::npos ? "[" + listenHost + "]" : listenHost);
  if (!listen.empty() && listen != "localhost" && listen != "127.0.0.1") names.push_back(listen);
  return names;
}

// Compares text and looks nothing up, so another spelling such as "LOCALHOST" counts as beyond
// loopback and Parse wants TLS for it.
bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

WebOptions WebOptions::Parse(const std::vector<std::string>& args,
                             const std::function<std::optional<std::string>(const char*)>& env) {
  WebOptions o;
  // A variable that is set gets checked even when an option overrides it later, so a bad
  // BRV_WEB_LISTEN stops the start despite a good --listen.
  if (auto v = env("BRV_WEB_LISTEN")) HostPort(*v, o.listenHost, o.listenPort);
  if (auto v = env("BRV_WEB_TLS_CERT")) o.tlsCert = *v;
  if (auto v = env("BRV_WEB_TLS_KEY")) o.tlsKey = *v;
  if (auto v = env("BRV_SERVER_HOST")) o.serverHost = *v;
  if (auto v = env("BRV_SERVER_PORT")) o.serverPort = static_cast<int>(Number("BRV_SERVER_PORT", *v, 1, 65535));
  // Set to anything but these exact spellings, the variable turns TLS on. --server-tls can only
  // turn it on as well, so no option undoes it.
  if (auto v = env("BRV_TLS")) o.serverTls = !(v->empty() || *v == "0" || *v == "false" || *v == "no" || *v == "off");
  if (auto v = env("BRV_TLS_CA")) o.serverTlsCa = *v;
  // Kept apart until the arguments are read, because AddNames appends and would otherwise mix both
  // sources.
  std::vector<std::string> namesFromEnv;
  if (auto v = env("BRV_WEB_PUBLIC_NAME")) AddNames(*v, namesFromEnv);

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the value, so the loop does not read it as an option. It must be called once
    // per option; `a` still refers to the option's name for the messages.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " wants a value");
      return args[++i];
    };
    // Only sets a flag; parsing goes on, so a wrong option after --help is still an error.
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--list-items") o.listItems = true;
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
    else if (a == "--sessions-per-operator")
      o.sessionsPerOperator = static_cast<std::size_t>(Number(a, value(), 1, 1000));
    else if (a == "--max-message") o.maxMessage = static_cast<std::size_t>(Number(a, value(), 1024, 256 << 20));
    else if (a == "--login-delay-ms") o.loginDelay = std::chrono::milliseconds(Number(a, value(), 0, 60000));
    else if (a == "--origin") o.origins.push_back(value());
    else if (a == "--public-name") AddNames(value(), o.publicNames);
    else if (a == "--max-connections") o.maxConnections = static_cast<std::size_t>(Number(a, value(), 1, 1000000));
    else if (a == "--connections-per-address")
      o.connectionsPerAddress = static_cast<std::size_t>(Number(a, value(), 1, 1000000));
    else if (a == "--header-timeout") o.headerTimeout = std::chrono::seconds(Number(a, value(), 1, 600));
    else if (a == "--max-upload") o.maxUpload = static_cast<std::size_t>(Number(a, value(), 1, 1LL << 30));
    else if (a == "--upload-quota") o.uploadQuota = static_cast<std::size_t>(Number(a, value(), 1, 1LL << 34));
    else throw std::invalid_argument("unknown option '" + a + "' (see --help)");
  }
  // Names on the command line take the place of the environment's.
  if (o.publicNames.empty()) o.publicNames = std::move(namesFromEnv);
  // Checked before the next test because Tls() looks at the certificate alone; from here on a
  // certificate implies a key.
  if (o.tlsCert.empty() != o.tlsKey.empty()) throw std::invalid_argument("--tls-cert and --tls-key go together");
  if (!o.Tls() && !IsLoopback(o.listenHost))
    throw std::invalid_argument("listening on " + o.listenHost +
                                " (beyond loopback) wants TLS: --tls-cert and --tls-key");
  return o;
}

// The defaults in this text are typed by hand, so a changed initializer in WebOptions needs the
// same change here, such as 900 for 15 * 60 seconds.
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
  --public-name NAME[,NAME]   a host name browsers reach brv-web by (repeatable;
                              BRV_WEB_PUBLIC_NAME, a comma list); a request whose
                              Host names another is refused (default: the listen
                              address, localhost and 127.0.0.1)
  --max-connections N         connections open at once (2000)
  --connections-per-address N from one client address (64)
  --header-timeout SECONDS    to send a whole request (10)
  --max-upload BYTES          one file given to a file dialog (2 MiB)
  --upload-quota BYTES        a session's uploaded files at once (8 MiB)
  --list-items                logs in as BRV_OPERATOR (password in BRV_PASSWORD_FILE),
                              prints the budget items the start page offers it, one a
                              line (branch, name, year, version, expense, status,
                              sequence, 1 with products; apart by tabs) and exits
  --version                   prints the release and exits

Exit status: 0 stopped; 1 start-up failed; 2 wrong command line.
)";
}

}  // namespace web
