/*
 * Builds the server's settings from the environment and the command line, and holds the usage
 * text. Environment values are read first and arguments then overwrite them, except for the
 * gateway list, which is appended to and so takes the environment's value only when no option gave
 * one. The database and listen addresses stay plain text until all arguments are read, so only the
 * value that wins is parsed. Bad input found here ends in std::invalid_argument with a message
 * that quotes or names the setting.
 */
#include "server/ServerOptions.h"

#include "server/ClientAddress.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace server {

namespace {

// Accepts the text only if all of it is one decimal number from min to max, both included.
// std::from_chars skips no spaces and takes no plus sign, so " 5" and "+5" are refused. Callers
// cast the result to narrower types and rely on the range they pass to make that lossless.
long long toNumber(const std::string& text, const char* what, long long min, long long max) {
  long long v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The error code covers empty text and numbers too large for long long; the pointer test catches
  // trailing characters, as in "12x", where parsing stops at the x.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < min || v > max)
    throw std::invalid_argument(std::string("invalid ") + what + ": " + text);
  return v;
}

// Splits HOST:PORT, with the host in brackets when it is an IPv6 address, and stores both parts in
// `listen`.
void parseListen(const std::string& text, ListenOptions& listen) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    // The size test comes before text[close + 1] is read, so "[::1]" with no port is refused
    // rather than read past its end.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      throw std::invalid_argument("invalid listen address: " + text + " (use [::1]:PORT)");
    // For "[::1]:8080" the bracket closes at index 4: the host is the 3 characters from index 1,
    // "::1", and the port starts at index 6.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon separates the port, so any earlier ones stay in the host.
    auto colon = text.rfind(':');
    if (colon == std::string::npos)
      throw std::invalid_argument("invalid listen address: " + text + " (use HOST:PORT)");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // ":8080" and "[]:8080" end here: the host has to be written out, and an empty one is not taken
  // to mean every interface.
  if (host.empty()) throw std::invalid_argument("invalid listen address: " + text);
  listen.host = host;
  // The range keeps the cast to 16 bits exact. 0 is allowed and asks for a free port.
  listen.port = static_cast<std::uint16_t>(toNumber(port, "port", 0, 65535));
}

// Adds the addresses of a comma list; each must be an IP address.
void addGateways(const std::string& text, std::vector<std::string>& out) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For "a, b" the first pass takes "a" and the second " b", whose space is trimmed below. After
    // a trailing comma `start` equals the text's size, which substr still accepts and answers with
    // an empty string.
    std::string one = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    while (!one.empty() && one.back() == ' ') one.pop_back();
    // Duplicates are compared in canonical form, so two spellings of one address make a single
    // entry. An empty result means the text is not an IP address.
    const std::string address = canonicalAddress(one);
    if (address.empty()) throw std::invalid_argument("invalid trusted gateway (not an IP address): " + one);
    // `out` may already hold addresses from an earlier option; they are kept, and the order of
    // first appearance with them.
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

}  // namespace

// The defaults in this text are written by hand, not taken from the constants, so a changed
// default has to be changed here as well.
const char* ServerOptions::usage() {
  return "usage: brv-server --db sqlite:PATH|postgresql://... --listen HOST:PORT\n"
         "                  [--tls-cert FILE --tls-key FILE] [--demo] [--demo-password-file FILE]\n"
         "                  [--threads N] [--idle-timeout SECONDS] [--max-line BYTES] [--quiet]\n"
         "                  [--max-connections N] [--max-connections-per-address N]\n"
         "                  [--max-queued-lines N] [--login-timeout SECONDS] [--line-timeout SECONDS]\n"
         "                  [--memory-budget MIB] [--write-wait SECONDS] [--writers N]\n"
         "                  [--trusted-gateway ADDRESS[,ADDRESS...]]...\n"
         "  --idle-timeout       close a connection with no complete request or reply for\n"
         "                       this long (default 1800)\n"
         "  --login-timeout      close a connection with no successful login this long\n"
         "                       after it began (default 10)\n"
         "  --line-timeout       close a connection whose request line is not complete this\n"
         "                       long after its first byte (default 60)\n"
         "  --max-line           longest request line after a login (default 67108864)\n"
         "  --max-connections    connections at once (default: the descriptor limit less a\n"
         "                       reserve for the database)\n"
         "  --max-connections-per-address\n"
         "                       connections at once from one client address (default 256)\n"
         "  --max-queued-lines   complete request lines a connection may send ahead of its\n"
         "                       replies before the server stops reading from it (default 32)\n"
         "  --memory-budget      memory that the requests of all clients may hold at once, in\n"
         "                       MiB; a request beyond it is refused (default 1024)\n"
         "  --write-wait         how long a save waits for another save's lock before it is\n"
         "                       refused as busy (default 10)\n"
         "  --writers            threads, each with its own database connection, that run\n"
         "                       the saves (default 2 on SQLite, 4 on PostgreSQL)\n"
         "  --quiet              no line per call (errors and refused logins are still logged)\n"
         "  --trusted-gateway    the IP address of a browser gateway whose logins may name\n"
         "                       their user's address (login's \"client_address\"), which the\n"
         "                       login back-off then counts instead of the gateway's; may be\n"
         "                       repeated or a comma list (default: none)\n"
         "Environment: BRV_DB, BRV_LISTEN, BRV_TLS_CERT, BRV_TLS_KEY, BRV_TRUSTED_GATEWAY (a comma list).\n"
         "Port 0 picks a free port; the address is printed as \"listening on HOST:PORT\".\n";
}

// Throws at the first argument it cannot use. `env` returns nothing for a variable that is not
// set.
ServerOptions ServerOptions::parse(const std::vector<std::string>& args,
                                   const std::function<std::optional<std::string>(const char*)>& env) {
  ServerOptions o;
  std::optional<std::string> db = env("BRV_DB"), listen = env("BRV_LISTEN");
  if (auto v = env("BRV_TLS_CERT")) o.listen.tlsCert = *v;
  if (auto v = env("BRV_TLS_KEY")) o.listen.tlsKey = *v;
  std::optional<std::string> gatewaysFromEnv = env("BRV_TRUSTED_GATEWAY");
  // Gateways are added to a list rather than overwritten, so loading the environment's list first
  // would merge it with the command line's. This flag lets the environment's list be used only
  // when no option was given.
  bool gatewaysGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Returns the option's value from either "--name=value" or "--name value". The second form
    // moves `i` past the value, so a branch must call this just once.
    auto value = [&]() -> std::string {
      // Only the first '=' separates, so a value may contain more of them, as a database URL with
      // parameters does.
      auto eq = a.find('=');
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) return a.substr(eq + 1);
      // The next argument is taken as it stands, even when it begins with "--".
      if (i + 1 >= args.size()) throw std::invalid_argument("missing value after " + a);
      return args[++i];
    };
    // With no '=' in the argument, find gives npos and the name is the whole argument.
    const std::string name = a.substr(0, a.find('='));
    // A repeated option overwrites its earlier value. The memory budget is given in MiB and stored
    // in bytes: 1024 shifted left by 20 is 1073741824.
    if (name == "--db") db = value();
    else if (name == "--listen") listen = value();
    else if (name == "--tls-cert") o.listen.tlsCert = value();
    else if (name == "--tls-key") o.listen.tlsKey = value();
    else if (name == "--demo") o.demo = true;
    else if (name == "--demo-password-file") o.demoPasswordFile = value();
    else if (name == "--threads") o.listen.threads = static_cast<int>(toNumber(value(), "thread count", 1, 256));
    else if (name == "--idle-timeout")
      o.listen.idleTimeout = std::chrono::seconds(toNumber(value(), "idle timeout", 1, 7 * 24 * 3600));
    else if (name == "--max-line")
      o.listen.maxLine = static_cast<std::size_t>(toNumber(value(), "line limit", 1024, 1LL << 32));
    else if (name == "--login-timeout")
      o.listen.loginTimeout = std::chrono::seconds(toNumber(value(), "login timeout", 1, 24 * 3600));
    else if (name == "--line-timeout")
      o.listen.lineTimeout = std::chrono::seconds(toNumber(value(), "line timeout", 1, 24 * 3600));
    else if (name == "--max-connections")
      o.listen.maxConnections = static_cast<std::size_t>(toNumber(value(), "connection limit", 1, 1 << 24));
    else if (name == "--max-connections-per-address")
      o.listen.maxConnectionsPerAddress =
          static_cast<std::size_t>(toNumber(value(), "connection limit per address", 1, 1 << 24));
    else if (name == "--max-queued-lines")
      o.listen.maxQueuedLines = static_cast<std::size_t>(toNumber(value(), "queued line limit", 1, 4096));
    else if (name == "--memory-budget")
      o.memoryBudget = static_cast<std::size_t>(toNumber(value(), "memory budget", 16, 1 << 20)) << 20;
    else if (name == "--write-wait") o.writeWait = std::chrono::seconds(toNumber(value(), "write wait", 1, 3600));
    else if (name == "--writers") o.writers = static_cast<std::size_t>(toNumber(value(), "writer count", 1, 64));
    else if (name == "--trusted-gateway") {
      // Each use adds to the list, so repeated options and comma lists can be mixed.
      addGateways(value(), o.trustedGateways);
      gatewaysGiven = true;
    } else if (name == "--quiet") o.quiet = true;
    else if (name == "--help" || name == "-h") o.help = true;
    else throw std::invalid_argument("unknown option " + a);
  }
  // Help is answered before the database is required, so `db` and the listen address are still
  // unset in this result. A wrong argument next to --help has already thrown in the loop.
  if (o.help) return o;
  // The command line wins over the environment, as for every setting.
  if (!gatewaysGiven && gatewaysFromEnv) addGateways(*gatewaysFromEnv, o.trustedGateways);
  // The database has no default, unlike the listen address, which falls back to a free port on the
  // loopback interface.
  if (!db) throw std::invalid_argument("no database: give --db or BRV_DB");
  o.db = DatabaseUrl::parse(*db);
  parseListen(listen.value_or("127.0.0.1:0"), o.listen);
  return o;
}

// With a SQLite target of "data/app.db" this gives "data/operator-password"; with "app.db", or on
// another engine, the file is in the working directory.
std::string ServerOptions::passwordFile() const {
  if (!demoPasswordFile.empty()) return demoPasswordFile;
  if (db.dialect == Dialect::Sqlite) {
    auto slash = db.target.rfind('/');
    return (slash == std::string::npos ? std::string() : db.target.substr(0, slash + 1)) + "operator-password";
  }
  return "operator-password";
}

}  // namespace server
