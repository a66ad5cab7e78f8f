/*
 * Turns the command line into a HostOptions value in one pass from left to right. Parse sorts each
 * argument into the "--" mark, an option, the entry or an argument of the entry. Two name tests
 * tell it whether a value belongs to an option, and Apply checks that value and stores it. Wrong
 * input ends in a UsageError, so the caller gets a complete result or none. Settings that were not
 * given stay empty optionals, which keeps "not given" apart from "given as off".
 */
#include "host/HostOptions.h"

#include <charconv>

namespace host {

namespace {

// Options that take a value.
bool TakesValue(const std::string& name) {
  // A name listed here or in IsFlag also needs a branch in Apply, which passes over a name it does
  // not know without an error.
  return name == "--ui" || name == "--package" || name == "--server-host" || name == "--server-port" ||
         name == "--operator" || name == "--password-file" || name == "--tls-ca";
}

// Options without a value.
bool IsFlag(const std::string& name) {
  return name == "--trace-calls" || name == "--tls" || name == "--no-tls" || name == "--help" || name == "-h" ||
         name == "--version";
}

int ParsePort(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and takes no plus sign. It stops at the first character that is no
  // digit, so "7410x" yields 7410 with p short of end and is refused. "70000" parses but fails the
  // range; a number too big for an int sets ec.
  auto [p, ec] = std::from_chars(text.data(), end, port);
  if (text.empty() || ec != std::errc() || p != end || port < 1 || port > 65535)
    throw UsageError("--server-port wants a port number from 1 to 65535, not '" + text + "'");
  return port;
}

// A repeated option overwrites the earlier one: "--tls --no-tls" leaves tls false. Flags arrive
// with an empty value, which their branches do not read.
void Apply(HostOptions& o, const std::string& name, const std::string& value) {
  if (name == "--ui") {
    if (value == "driver") o.ui = HostOptions::Ui::Driver;
    else if (value == "qt") o.ui = HostOptions::Ui::Qt;
    else throw UsageError("--ui wants 'driver' or 'qt', not '" + value + "'");
  } else if (name == "--package") {
    if (value.empty()) throw UsageError("--package wants a path");
    o.packagePath = value;
  } else if (name == "--server-host") {
    if (value.empty()) throw UsageError("--server-host wants a host name or address");
    o.serverHost = value;
  } else if (name == "--server-port") {
    o.serverPort = ParsePort(value);
  } else if (name == "--operator") {
    // An empty code is accepted here, and the optional then holds "", which differs from an
    // operator that was not given.
    o.operatorCode = value;
  } else if (name == "--password-file") {
    if (value.empty()) throw UsageError("--password-file wants a path");
    o.passwordFile = value;
  } else if (name == "--tls-ca") {
    if (value.empty()) throw UsageError("--tls-ca wants a path");
    o.tlsCaFile = value;
  } else if (name == "--trace-calls") {
    o.traceCalls = true;
  } else if (name == "--tls") {
    o.tls = true;
  } else if (name == "--no-tls") {
    o.tls = false;
  } else if (name == "--help" || name == "-h") {
    o.help = true;
  } else if (name == "--version") {
    o.version = true;
  }
}

}  // namespace

HostOptions HostOptions::Parse(const std::vector<std::string>& args) {
  HostOptions o;
  // Kept apart from o.entry because an empty argument can be the entry too; the next one must
  // still go to args.
  bool named = false;  // the entry is named
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
      continue;
    }
    // A lone "-" is too short to be an option and counts as an ordinary argument.
    if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      const auto eq = a.find('=');
      // Without "=", eq is npos and substr takes the whole text. Only the first "=" splits:
      // "--package=a=b" gives the value "a=b".
      const std::string name = a.substr(0, eq);
      if (TakesValue(name)) {
        if (eq != std::string::npos) {
          Apply(o, name, a.substr(eq + 1));
        } else {
          if (i + 1 >= args.size()) throw UsageError(name + " wants a value");
          // The next argument is the value whatever it looks like, so "--operator --tls" sets the
          // code to "--tls". Moving i on keeps the loop from reading it again.
          Apply(o, name, args[++i]);
        }
        continue;
      }
      if (IsFlag(name)) {
        if (eq != std::string::npos) throw UsageError(name + " takes no value");
        Apply(o, name, "");
        continue;
      }
      // With the entry named, control falls through and the text goes to args whole, including
      // anything after "=".
      if (!named) throw UsageError("unknown option '" + a + "' (see --help)");
    }
    if (!named) {
      o.entry = a;
      named = true;
    } else {
      o.args.push_back(a);
    }
  }
  return o;
}

// The exit statuses in this text repeat the constants in main.cpp, so the two must change
// together.
std::string HostOptions::Usage() {
  return R"(Usage: brv-host [options] [ENTRY [ARG...]]

Loads the package, runs its initialization and either calls ENTRY with the
arguments (an entry of N strings takes exactly N; an entry of one variant
array receives the arguments as its elements; an entry without arguments
takes none) or, with the driver front end and no ENTRY, serves driver
commands (JSON lines) on standard input until it ends.

Options:
  --ui driver|qt        front end; default: qt when a display is there and
                        the Qt front end is built, else driver
  --package PATH        the package library to load (default: installed,
                        ../lib/brv10395/ from brv-host's folder; in the
                        build tree, the one built beside it)
  --trace-calls         driver: a "call" event for every server call
  --server-host HOST    application server host      (BRV_SERVER_HOST)
  --server-port PORT    application server port      (BRV_SERVER_PORT)
  --operator CODE       operator code                (BRV_OPERATOR)
  --password-file PATH  file whose first line is the operator's password
                                                     (BRV_PASSWORD_FILE)
  --tls, --no-tls       TLS to the server on or off  (BRV_TLS)
  --tls-ca PATH         CA certificates (PEM) to trust (BRV_TLS_CA)
  --help                this text
  --version             the release

Exit status: 0 done; 1 the entry failed; 2 a wrong command line (unknown
option or entry, wrong argument count); 3 the package cannot be loaded.
)";
}

}  // namespace host
