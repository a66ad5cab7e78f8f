/*
 * Carries out one brv-admin command line and returns its exit status. run() first lifts the
 * tool-wide options out of the words and resolves the database URL. It then hands the URL to
 * backup or restore, or opens the database, brings the schema up to date and passes the connection
 * to the command's function. The command functions read their own options through parseArgs and
 * signal trouble by throwing UsageError or Refused, which run() turns into a message and status 2
 * or 1. Streams, environment, password prompt and the name for audit records arrive through Io.
 */
#include "admin/Admin.h"

#include "admin/AdminArgs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "admin/Csv.h"
#include "admin/DataTransfer.h"
#include "admin/SqliteFiles.h"
#include "platform/text/Utf8.h"
#include "server/Audit.h"
#include "server/DatabaseError.h"
#include "server/DatabaseUrl.h"
#include "server/PasswordHash.h"
#include "server/Schema.h"
#include "server/Transaction.h"

namespace admin {

using platform::data::Variant;
using server::Database;
using server::SqlParams;

namespace command_line {

// `valued` options take values: one, or (for `many`) all that follow up to
// the next option.
Args parseArgs(const std::vector<std::string>& a, std::size_t from, const std::string& command,
               const std::set<std::string>& valued, const std::set<std::string>& flags,
               const std::set<std::string>& many) {
  // Parsing starts at `from`, which the commands set to 1 because word 0 is the command itself.
  // With `--branch` in both `valued` and `many`, `budget --branch 0001 0002 --year 2024` gives one
  // positional, two branches and one year. An option given twice appends to the same list instead
  // of replacing the first value.
  Args out;
  for (std::size_t i = from; i < a.size(); ++i) {
    const std::string& s = a[i];
    // The prefix test needs two dashes, so a lone `-` or a word such as `-5` counts as positional.
    if (s.rfind("--", 0) != 0) {
      out.positional.push_back(s);
      continue;
    }
    if (flags.count(s)) {
      out.flags.insert(s);
      continue;
    }
    if (!valued.count(s)) throw UsageError("unknown option " + s, command);
    if (i + 1 >= a.size()) throw UsageError(s + " needs a value", command);
    auto& values = out.options[s];
    // The first value is taken whatever it looks like, even when it begins with `--`; the test for
    // the next option applies just to the further values of a `many` option.
    values.push_back(a[++i]);
    if (many.count(s))
      while (i + 1 < a.size() && a[i + 1].rfind("--", 0) != 0) values.push_back(a[++i]);
  }
  return out;
}

// The count includes subcommand words: `operator add CODE` has two positionals, `operator list`
// one.
void expectPositional(const Args& a, std::size_t n, const std::string& command, const char* what) {
  if (a.positional.size() != n) throw UsageError(std::string("expected ") + what, command);
}

// The commands that change operators or rights call this inside their transaction, so that the
// change and its record are committed together. `detail` holds codes and counts, and no caller may
// put a password or its hash there.
void auditAdmin(Database& db, const Io& io, const std::string& method, const std::string& detail) {
  server::audit::write(db,
                       server::audit::Record{io.who, method, std::nullopt, "", std::nullopt, std::nullopt, detail});
}

}  // namespace command_line

namespace {

using namespace command_line;

// The keys double as the list of known commands: run() rejects a word that is not among them, so a
// new command needs an entry here as well as a branch in run(). The empty key holds the general
// help. The command given to a UsageError must also be a key, because run() looks its text up with
// at() inside the handler, where a missing key would throw again.
const std::map<std::string, std::string>& usages() {
  static const std::map<std::string, std::string> u = {
      {"",
       "usage: brv-admin [--db URL] [--owner USER[:GROUP]] COMMAND [ARGS...]\n"
       "  The database: --db sqlite:PATH | postgresql://..., else BRV_DB.\n"
       "  A SQLite file brv-admin creates (mode 0600) belongs to the user running it;\n"
       "  as root it must be told --owner (the user brv-server runs as, brv for the\n"
       "  packaged service), since a file of root's is one the server cannot write.\n"
       "commands:\n"
       "  init                      create or migrate the schema\n"
       "  operator add|passwd|disable|enable|list\n"
       "  grant | revoke | rights   an operator's branches\n"
       "  import KIND FILE          branches, expenses, products, product-expenses, versions, items, rows,\n"
       "                            actuals\n"
       "  export budget | actuals   a budget's product rows, or the actuals, as CSV\n"
       "  backup FILE               a copy of a SQLite database, also while the server runs\n"
       "  restore FILE              a backup put back in place of a stopped server's SQLite database\n"
       "  audit                     who changed what; --prune-before DATE removes old records (a year kept)\n"
       "  check [--repair]          every budget item's totals against the sums of its rows\n"
       "brv-admin COMMAND --help tells more; --version names the release. Exit status: 0 done, 1 refused or failed, 2 wrong command line.\n"},
      {"init",
       "usage: brv-admin init\n  Creates the schema on an empty database or brings an older one up to date.\n"},
      {"operator",
       "usage: brv-admin operator add CODE --name NAME [--password-file FILE]\n"
       "       brv-admin operator passwd CODE [--password-file FILE]\n"
       "       brv-admin operator disable CODE | enable CODE\n"
       "       brv-admin operator list [--csv]\n"
       "  The password is read from FILE (its first line; - for standard input) or typed\n"
       "  twice on the terminal; never from the command line. A disabled operator cannot log in, and its open\n"
       "  connections end at their next call.\n"},
      {"grant", "usage: brv-admin grant CODE BRANCH...\n  Lets the operator work on the branches.\n"},
      {"revoke", "usage: brv-admin revoke CODE BRANCH...\n  Takes the branches from the operator.\n"},
      {"rights", "usage: brv-admin rights CODE\n  Lists the operator's branches.\n"},
      {"import",
       "usage: brv-admin import KIND FILE [--numbers plain|pt-BR]\n"
       "  KIND: branches, expenses, products, product-expenses, versions, items, rows,\n"
       "  actuals (NRANOORCAOP;CDFILIAL;CDDESPPREV;CDPRODUTO;VRREALJAN;...;VRREALDEZ).\n"
       "  UTF-8, ';' or ',' as the header line shows; the header names the columns.\n"
       "  Every line is checked first; a faulty file writes nothing. The same file\n"
       "  imported again changes nothing. A text cell written as '=..., '+..., '-...,\n"
       "  '@... or ''... (the export's mark against spreadsheet formulas) is read\n"
       "  without its first apostrophe.\n"},
      {"export",
       "usage: brv-admin export budget --year Y --version V [--expense E] [--branch B...]\n"
       "                              [--numbers plain|pt-BR] [--output FILE]\n"
       "  The product rows with their twelve months and each item's totals, as\n"
       "  `import rows` reads them; to standard output without --output. A text\n"
       "  beginning with =, +, -, @, a tab, a carriage return or an apostrophe is\n"
       "  written with a leading apostrophe, so that a spreadsheet runs no formula;\n"
       "  numbers are written as they are.\n"
       "       brv-admin export actuals [--year Y] [--numbers plain|pt-BR] [--output FILE]\n"
       "  The actuals of the year (of every year without --year), as `import actuals`\n"
       "  reads them.\n"},
      {"backup",
       "usage: brv-admin backup FILE\n"
       "  SQLite: an online copy, safe while brv-server runs, written with mode 0600\n"
       "  (it holds the password hashes). The folder must be writable by the user\n"
       "  running brv-admin. PostgreSQL: use pg_dump.\n"},
      {"restore",
       "usage: brv-admin restore FILE\n"
       "  SQLite: puts the backup FILE in place of the database. Refused while a\n"
       "  process (brv-server) has the database open. The backup is copied beside\n"
       "  the database and checked first (SQLite's integrity check, this system's\n"
       "  schema; an older schema is brought up to date); the database's old log\n"
       "  files (-wal, -shm) are removed, so that nothing newer than the backup comes\n"
       "  back; the restored file keeps the owner and mode of the one it replaces and\n"
       "  holds an audit record of the restore. PostgreSQL: use pg_restore.\n"},
      {"audit",
       "usage: brv-admin audit [--year Y] [--version V] [--branch B] [--expense E] [--product P]\n"
       "                       [--operator O] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--csv]\n"
       "       brv-admin audit --prune-before YYYY-MM-DD [--keep-days N]\n"
       "  Lists who changed what, oldest first; --prune-before removes the records\n"
       "  older than the date and says how many. The date must be at least N days\n"
       "  before today (UTC; N from --keep-days, default 365, at least 1), so the\n"
       "  records of today and of the N days before it are always kept; a later\n"
       "  date is refused. The prune leaves its own audit record: who ran it, up\n"
       "  to which date, how many records it removed.\n"},
      {"check",
       "usage: brv-admin check [--repair]\n"
       "  Compares each budget item's twelve stored totals with the sums of its\n"
       "  product rows (each row's month counted to the cent) and names every month\n"
       "  that differs\n"
       "  (item year/version/branch/expense, month, the stored total, the sum), then\n"
       "  how many; exit status 1 when any differs. --repair makes those totals the\n"
       "  sums again, in one transaction with one audit record, and names what it\n"
       "  mended (exit status 0). Safe while brv-server runs.\n"},
  };
  return u;
}

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up are not taken for control
// characters. The first byte of "é" is 0xC3, which as a signed char would be -61 and so below
// 0x20.
bool hasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Counts code points instead of bytes, so "João" has 4 characters although it takes 5 bytes in
// UTF-8.
std::size_t characters(const std::string& s) { return platform::text::CountCodePoints(s); }

// Throws UsageError, so a malformed code ends with status 2 and the usage text, while a
// well-formed code that names nobody ends as Refused with status 1. cmdRights does without this
// check and relies on its look-up of the operator.
void checkOperatorCode(const std::string& code, const std::string& command) {
  if (code.empty() || code.size() > 10 || hasControl(code) || code.find(' ') != std::string::npos)
    throw UsageError("an operator code has 1 to 10 characters, without blanks", command);
}

// The password of an operator: the first line of a file, or typed twice.
std::string readPassword(const Args& a, Io& io, const std::string& command) {
  // Both ways of getting the password meet the same length and character checks at the end. The
  // failures differ in kind: having no terminal is a wrong command line, an unsuitable password is
  // a refusal.
  std::string password;
  if (a.has("--password-file")) {
    const std::string path = a.one("--password-file", command);
    if (path == "-") {
      if (!io.in || !std::getline(*io.in, password)) throw Refused("no password on standard input");
    } else {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw Refused("cannot read the password file " + path);
      // The result of the read is not tested here: an empty file leaves the password empty, and
      // the minimum length below refuses it.
      std::getline(in, password);
    }
    // A file with CRLF line ends leaves a '\r' at the end of its first line. Without this step
    // hasControl would refuse an otherwise good password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else {
    // readSecret may be unset or may return nothing; both lead to the hint about --password-file.
    // Once a first entry exists the function is known to be set, so the second call needs no such
    // test.
    auto first = io.readSecret ? io.readSecret("Password: ") : std::nullopt;
    if (!first) throw UsageError("no terminal to type the password on: give --password-file FILE", command);
    auto second = io.readSecret("Password again: ");
    // A second prompt that returns nothing counts as a mismatch, so an interrupted entry never
    // sets a password.
    if (!second || *second != *first) throw Refused("the two passwords differ");
    password = *first;
  }
  if (characters(password) < 8) throw Refused("a password has at least 8 characters");
  if (password.size() > 1024 || hasControl(password))
    throw Refused("a password has at most 1024 characters, without control characters");
  return password;
}

// IDATIVO is not looked at, so a disabled operator exists too: `operator add` refuses its code,
// while `passwd` and `grant` accept it.
bool operatorExists(Database& db, const std::string& code) {
  return !db.query("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?", {code}).empty();
}

// ---------------------------------------------------------------------------

int cmdOperator(Database& db, const std::vector<std::string>& raw, Io& io) {
  // The first positional selects the subcommand. `list` is settled first since it takes no code;
  // the others share the check for one well-formed code before they part.
  const std::string c = "operator";
  Args a = parseArgs(raw, 1, c, {"--name", "--password-file"}, {"--csv"});
  if (a.positional.empty()) throw UsageError("expected add, passwd, disable, enable or list", c);
  const std::string sub = a.positional[0];
  if (sub == "list") {
    expectPositional(a, 1, c, "no argument after list");
    // The LEFT JOIN keeps operators without a branch. Their joined row holds NULL in f.CDFILIAL,
    // which COUNT of that column skips, so they show 0; COUNT(*) would show 1.
    auto rs = db.query(
        "SELECT o.CDOPERADOR, o.NMOPERADOR, o.IDATIVO, COUNT(f.CDFILIAL) FROM OPERADOR o "
        "LEFT JOIN OPERADORFILIAL f ON f.CDOPERADOR = o.CDOPERADOR "
        "GROUP BY o.CDOPERADOR, o.NMOPERADOR, o.IDATIVO ORDER BY o.CDOPERADOR");
    const bool asCsv = a.flags.count("--csv") > 0;
    if (asCsv) io.out << csv::line({"CDOPERADOR", "NMOPERADOR", "ATIVO", "FILIAIS"});
    for (const auto& r : rs.rows) {
      const std::string active = r[2].toInt() == 1 ? "enabled" : "disabled";
      if (asCsv)
        io.out << csv::line(
            {r[0].toString(), r[1].toString(), active, csv::Cell::number(std::to_string(r[3].toInt()))});
      else
        io.out << r[0].toString() << "  " << r[1].toString() << "  " << active << "  " << r[3].toInt()
               << " branches\n";
    }
    return 0;
  }
  expectPositional(a, 2, c, "an operator code");
  const std::string code = a.positional[1];
  checkOperatorCode(code, c);
  if (sub == "add") {
    const std::string name = a.one("--name", c);
    if (name.empty() || characters(name) > 40 || hasControl(name))
      throw UsageError("--name NAME is needed, at most 40 characters", c);
    // The password is read and hashed before the transaction begins, so that neither a person
    // typing nor the hashing holds a transaction open on a database the server may be using.
    const std::string password = readPassword(a, io, c);
    const std::string hash = server::password::hash(password);
    // The existence test shares the transaction with the insert. It turns a duplicate code into a
    // plain refusal instead of a database error.
    server::inTransaction(db, [&] {
      if (operatorExists(db, code)) throw Refused("operator " + code + " exists already");
      db.execute("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHAHASH, IDATIVO) VALUES (?, ?, ?, 1)",
                 {code, name, hash});
      auditAdmin(db, io, "operator add", code);
    });
    io.out << "operator " << code << " added\n";
    return 0;
  }
  if (sub == "passwd") {
    // Tested before the password is asked for, so a mistyped code is refused without any typing.
    // The row count of the UPDATE tests it again, because the operator could have gone while the
    // password was being entered.
    if (!operatorExists(db, code)) throw Refused("no operator " + code);
    const std::string hash = server::password::hash(readPassword(a, io, c));
    server::inTransaction(db, [&] {
      if (db.execute("UPDATE OPERADOR SET DSSENHAHASH = ? WHERE CDOPERADOR = ?", {hash, code}) != 1)
        throw Refused("no operator " + code);
      auditAdmin(db, io, "operator passwd", code);
    });
    io.out << "password of operator " << code << " changed\n";
    return 0;
  }
  if (sub == "disable" || sub == "enable") {
    // `sub` is one of two words here, so whatever is not `enable` means 0. The operator's present
    // state is not read: the UPDATE's row count alone decides, and a count other than 1 is
    // reported as an unknown code.
    const int active = sub == "enable" ? 1 : 0;
    server::inTransaction(db, [&] {
      if (db.execute("UPDATE OPERADOR SET IDATIVO = ? WHERE CDOPERADOR = ?", {active, code}) != 1)
        throw Refused("no operator " + code);
      auditAdmin(db, io, "operator " + sub, code);
    });
    io.out << "operator " << code << (active ? " enabled\n" : " disabled\n");
    return 0;
  }
  throw UsageError("unknown operator command " + sub, c);
}

// Serves three commands: `rights` reads and returns early, `grant` and `revoke` share the loop
// below. `c` is also the usage key and the method name in the audit record, so it must be the
// command word itself.
int cmdRights(Database& db, const std::string& c, const std::vector<std::string>& raw, Io& io) {
  Args a = parseArgs(raw, 1, c, {}, {});
  if (c == "rights") {
    expectPositional(a, 1, c, "an operator code");
    const std::string code = a.positional[0];
    if (!operatorExists(db, code)) throw Refused("no operator " + code);
    auto rs = db.query(
        "SELECT f.CDFILIAL, f.NMFILIAL FROM OPERADORFILIAL o JOIN FILIAL f ON f.CDFILIAL = o.CDFILIAL "
        "WHERE o.CDOPERADOR = ? ORDER BY f.CDFILIAL",
        {code});
    for (const auto& r : rs.rows) io.out << r[0].toString() << "  " << r[1].toString() << "\n";
    return 0;
  }
  if (a.positional.size() < 2) throw UsageError("expected an operator code and branches", c);
  const std::string code = a.positional[0];
  const std::vector<std::string> branches(a.positional.begin() + 1, a.positional.end());
  // Declared outside the transaction because the closing message needs it, and set to 0 again
  // inside so that a body run more than once reports its last run alone.
  std::size_t changed = 0;
  server::inTransaction(db, [&] {
    changed = 0;
    if (!operatorExists(db, code)) throw Refused("no operator " + code);
    for (const auto& b : branches) {
      // Refused leaves the transaction body as an exception, so one unknown branch in the list
      // cancels the command for the branches before it as well.
      if (db.query("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?", {b}).empty()) throw Refused("no branch " + b);
      // Looked up again for each branch, after the changes made so far. With `grant OP1 0001 0001`
      // the first round inserts and the second finds the right in place, so the message reads
      // "granted 1 of 2 branches" and no duplicate row is attempted.
      const bool has =
          !db.query("SELECT 1 FROM OPERADORFILIAL WHERE CDOPERADOR = ? AND CDFILIAL = ?", {code, b}).empty();
      if (c == "grant" && !has) {
        db.execute("INSERT INTO OPERADORFILIAL (CDOPERADOR, CDFILIAL) VALUES (?, ?)", {code, b});
        ++changed;
      } else if (c == "revoke" && has) {
        db.execute("DELETE FROM OPERADORFILIAL WHERE CDOPERADOR = ? AND CDFILIAL = ?", {code, b});
        ++changed;
      }
    }
    // A command that changed nothing leaves no record. Otherwise the record lists the branches as
    // typed, including those that needed no change, for example "OP1: 0001 0002".
    if (changed) {
      std::string list;
      for (const auto& b : branches) list += " " + b;
      auditAdmin(db, io, c, code + ":" + list);
    }
  });
  io.out << (c == "grant" ? "granted " : "revoked ") << changed << " of " << branches.size() << " branches\n";
  return 0;
}

// A missing option is kept apart from `plain`: Unstated tells the import or export that the user
// made no choice. The comparison is case-sensitive, so `pt-br` is refused.
Numbers numbersOf(const Args& a, const std::string& c) {
  const std::string n = a.one("--numbers", c);
  if (!a.has("--numbers")) return Numbers::Unstated;
  if (n == "plain") return Numbers::Plain;
  if (n == "pt-BR") return Numbers::PtBr;
  throw UsageError("--numbers is plain or pt-BR", c);
}

int cmdImport(Database& db, const std::vector<std::string>& raw, Io& io) {
  const std::string c = "import";
  Args a = parseArgs(raw, 1, c, {"--numbers"}, {});
  expectPositional(a, 2, c, "KIND FILE");
  const std::string kind = a.positional[0];
  // importKinds() decides what is accepted; the kinds in the usage text are written separately and
  // must be kept in step by hand. The test comes before the file is opened.
  bool known = false;
  for (const auto& k : importKinds()) known = known || k == kind;
  if (!known) throw UsageError("unknown kind " + kind, c);
  const Numbers numbers = numbersOf(a, c);
  Progress bar;
  // -1 differs from any percentage, so the first call draws the bar even at 0%. It also tells the
  // error path below that nothing was drawn.
  int shown = -1;
  if (io.progressBar)
    bar = [&](std::size_t done, std::size_t total) {
      // An empty import counts as complete, which avoids a division by zero. For 50 of 200 lines
      // pct is 25, giving 5 marks and 15 blanks. `done` must not exceed `total`: from 105% on, the
      // number of blanks would be negative.
      const int pct = total ? static_cast<int>(done * 100 / total) : 100;
      // Redraws when the whole percentage changes, so a large file causes at most 101 writes as
      // the count rises, not one per line.
      if (pct == shown) return;
      shown = pct;
      io.err << "\r[" << std::string(pct / 5, '#') << std::string(20 - pct / 5, ' ') << "] " << pct << "%"
             << std::flush;
      if (pct == 100) io.err << "\n";
    };
  ImportReport r;
  try {
    r = importFile(db, kind, a.positional[1], numbers, io.who, bar);
  } catch (const ImportError& e) {
    // A bar stopped midway leaves the cursor on its line, so the line is ended before the
    // messages. At 100 the bar has already written its own line end.
    if (io.progressBar && shown >= 0 && shown < 100) io.err << "\n";
    for (const auto& m : e.messages) io.err << m << "\n";
    io.err << "nothing imported\n";
    return 1;
  }
  io.out << r.inserted << " inserted, " << r.updated << " updated, " << r.unchanged << " unchanged\n";
  return 0;
}

// The text of an export to standard output, or to FILE through a file
// beside it renamed into place (a reader never sees half a file).
void writeExport(const std::string& output, Io& io, const std::function<void(std::ostream&)>& write) {
  if (output.empty()) return write(io.out);
  // The whole text is built in memory before a file is touched, so an export that throws halfway
  // leaves an existing output file as it was.
  std::ostringstream text;
  write(text);
  // Placed beside the target because a rename works only within one file system. A file already
  // there under this name is overwritten.
  const std::string tmp = output + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << text.str();
    // Closed before the test because closing writes out the buffered bytes; a full disk may show
    // up only at that point.
    file.close();
    if (!file) throw Refused("cannot write " + output);
  }
  if (std::rename(tmp.c_str(), output.c_str()) != 0) throw Refused("cannot write " + output);
}

int cmdExportActuals(Database& db, const std::vector<std::string>& raw, Io& io) {
  const std::string c = "export";
  Args a = parseArgs(raw, 1, c, {"--year", "--numbers", "--output"}, {});
  // cmdExport has already matched the word `actuals`, so the count alone is tested here and a
  // further word is refused.
  expectPositional(a, 1, c, "actuals");
  const std::string year = a.one("--year", c);
  if (!year.empty() && (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos))
    throw UsageError("--year is YYYY", c);
  const Numbers numbers = numbersOf(a, c);
  const std::string output = a.one("--output", c);
  std::size_t n = 0;
  writeExport(output, io, [&](std::ostream& out) { n = exportActuals(db, year, numbers, out); });
  // Written after the export has succeeded, so the row count is known and a failed export leaves
  // no such record. The detail reads, for example, "year 2024: 12 rows to a.csv".
  auditAdmin(db, io, "export actuals",
             (year.empty() ? std::string("every year") : "year " + year) + ": " + std::to_string(n) + " rows" +
                 (output.empty() ? std::string() : " to " + output));
  // Goes to the error stream because standard output may be carrying the CSV itself.
  io.err << n << " rows exported\n";
  return 0;
}

int cmdExport(Database& db, const std::vector<std::string>& raw, Io& io) {
  const std::string c = "export";
  // `actuals` is recognised directly after `export`, before any option is parsed, because the two
  // exports accept different options.
  if (raw.size() > 1 && raw[1] == "actuals") return cmdExportActuals(db, raw, io);
  // `--branch` takes the words that follow it up to the next option, so `budget` has to stand
  // before it; placed after, it would be read as one more branch.
  Args a = parseArgs(raw, 1, c, {"--year", "--version", "--expense", "--branch", "--numbers", "--output"}, {},
                     {"--branch"});
  expectPositional(a, 1, c, "budget");
  if (a.positional[0] != "budget") throw UsageError("only `export budget` and `export actuals` are known", c);
  ExportFilter f;
  f.year = a.one("--year", c);
  const std::string v = a.one("--version", c);
  // Digits alone and at most nine of them keep the value at or below 999999999, so the stoll below
  // can neither throw nor overflow.
  if (f.year.size() != 4 || v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9)
    throw UsageError("--year YYYY and --version N are needed", c);
  f.version = static_cast<std::int64_t>(std::stoll(v));
  f.expense = a.one("--expense", c);
  // Without the option the branch list stays empty, which means the user named no branch.
  if (a.has("--branch")) f.branches = a.options.at("--branch");
  const Numbers numbers = numbersOf(a, c);
  const std::string output = a.one("--output", c);
  std::size_t n = 0;
  writeExport(output, io, [&](std::ostream& out) { n = exportBudget(db, f, numbers, out); });
  io.err << n << " rows exported\n";
  return 0;
}

// Receives the URL and not a connection: run() calls it before opening the database, so taking a
// backup does not first migrate the schema.
int cmdBackup(const server::DatabaseUrl& url, const std::vector<std::string>& raw, Io& io) {
  const std::string c = "backup";
  Args a = parseArgs(raw, 1, c, {}, {});
  expectPositional(a, 1, c, "FILE");
  if (url.dialect != server::Dialect::Sqlite)
    throw Refused("backup copies SQLite databases; for PostgreSQL use pg_dump (see README)");
  const std::string target = a.positional[0];
  files::backup(url.target, target);
  io.out << "backup written to " << target << " (mode 0600)\n";
  return 0;
}

// Like cmdBackup it works from the URL. It has to run before run() opens a connection, since this
// process would otherwise hold open the very file that is to be replaced.
int cmdRestore(const server::DatabaseUrl& url, const std::optional<std::string>& owner,
               const std::vector<std::string>& raw, Io& io) {
  const std::string c = "restore";
  Args a = parseArgs(raw, 1, c, {}, {});
  expectPositional(a, 1, c, "FILE");
  if (url.dialect != server::Dialect::Sqlite)
    throw Refused("restore replaces SQLite databases; for PostgreSQL use pg_restore (see README)");
  const files::RestoreResult r = files::restore(a.positional[0], url.target, io.who, owner);
  io.out << "restored " << url.target << " from " << a.positional[0] << " (schema version " << r.schemaVersion << ")";
  // `removed` names the log files that were deleted beside the database; when there were none, the
  // message ends after the schema version.
  if (!r.removed.empty()) {
    io.out << "; removed the old log";
    for (const auto& f : r.removed) io.out << " " << f;
  }
  io.out << "\n";
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& all, Io& io) {
  // --db may come before or after the command.
  std::vector<std::string> args;
  // Left unset rather than empty, so that a missing --db can fall back to the environment and a
  // missing --owner can be told from a given one.
  std::optional<std::string> dbText, owner;
  bool help = false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Taken out wherever they stand, so no command can have options of its own with these names.
    // An empty value is refused at once, and when an option is repeated the last value counts.
    if (all[i] == "--db" || all[i] == "--owner") {
      if (i + 1 >= all.size() || all[i + 1].empty()) {
        io.err << "brv-admin: " << all[i] << " needs a value\n" << usages().at("");
        return 2;
      }
      std::optional<std::string>& value = all[i] == "--db" ? dbText : owner;
      value = all[++i];
    } else if (all[i] == "--version" && i == 0) {
      // Only in front: `export budget --version N` names a budget version.
      io.out << "brv-admin " << BRV_VERSION << "\n";
      return 0;
    } else if (all[i] == "--help" || all[i] == "-h") {
      // Noted and acted on after the loop because the command may still follow: `--help init` and
      // `init --help` print the same text.
      help = true;
    } else {
      args.push_back(all[i]);
    }
  }
  const std::string command = args.empty() ? "" : args[0];
  // The empty command is a key too and so counts as known. A bare `--help` therefore prints the
  // general help with status 0, no words at all prints it with status 2, and `--help foo` sends it
  // to the error stream with status 2.
  const bool known = usages().count(command) > 0;
  if (help || command.empty()) {
    (known ? io.out : io.err) << usages().at(known ? command : "");
    return help && known ? 0 : 2;
  }
  if (!known) {
    io.err << "brv-admin: unknown command " << command << "\n" << usages().at("");
    return 2;
  }
  try {
    // The environment is asked just when --db is absent, so the option always wins over BRV_DB.
    if (!dbText && io.env) dbText = io.env("BRV_DB");
    if (!dbText || dbText->empty()) throw UsageError("no database: give --db URL or set BRV_DB", command);
    server::DatabaseUrl url;
    // Caught here and rethrown as a UsageError, since the general handler at the end would report
    // a malformed URL with status 1 and no usage text.
    try {
      url = server::DatabaseUrl::parse(*dbText);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what(), command);
    }
    if (owner && url.dialect != server::Dialect::Sqlite)
      throw UsageError("--owner names the owner of a SQLite file brv-admin creates", command);
    // These two leave before the missing-file step and the migration below, both of which could
    // alter the database they are meant to copy or replace.
    if (command == "backup") return cmdBackup(url, args, io);
    if (command == "restore") return cmdRestore(url, owner, args, io);
    // SQLite creates a missing file on opening: made here first, with its owner.
    if (url.dialect == server::Dialect::Sqlite && url.target != ":memory:" && !std::filesystem::exists(url.target))
      files::createDatabaseFile(url.target, owner);
    server::password::initialise();
    // factory() returns a function, and the second pair of parentheses calls it to open the
    // connection.
    auto db = url.factory()();
    if (command == "init") {
      // `init` has no parseArgs call, so this count is its whole argument check; it stands before
      // the migration so that a mistyped command does not change the schema.
      if (args.size() != 1) throw UsageError("init takes no argument", command);
      server::schema::migrate(*db);
      io.out << "schema version " << server::schema::kCurrentVersion << " ready on " << url.display() << "\n";
      return 0;
    }
    // Every other command works on a current schema.
    server::schema::migrate(*db);
    if (command == "operator") return cmdOperator(*db, args, io);
    if (command == "grant" || command == "revoke" || command == "rights") return cmdRights(*db, command, args, io);
    if (command == "import") return cmdImport(*db, args, io);
    if (command == "export") return cmdExport(*db, args, io);
    if (command == "audit") return cmdAudit(*db, args, io);
    if (command == "check") return cmdCheck(*db, args, io);
  } catch (const UsageError& e) {
    // Status 2 comes with the usage text of the command. The two handlers after this one print the
    // message alone and return 1, because there the command line was well formed and the work
    // itself failed.
    io.err << "brv-admin " << e.command << ": " << e.what() << "\n" << usages().at(e.command);
    return 2;
  } catch (const Refused& e) {
    io.err << "brv-admin " << command << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    io.err << "brv-admin " << command << ": " << e.what() << "\n";
    return 1;
  }
  // Reached when a command has a usage entry but no branch above.
  return 2;
}

}  // namespace admin
