/*
 * Runs SQL over one libpq connection and turns its results into ResultSets, rows read in place, or
 * affected-row counts. query, queryRows and execute go through run, which sends one prepared
 * statement; batch and batchAndCommit go through pipeline, which sends several in a single round
 * trip; scripts go as plain text. These paths share beginOwed_: begin on an idle connection only
 * sets it, and whichever path sends next puts the BEGIN in front. They also share prepared_, which
 * is valid for the current server session only, so ensureConnected comes before any lookup in it.
 * Failures become DatabaseErrors whose kind is derived from the SQLSTATE and the connection's
 * state.
 */
#include "server/PostgresDatabase.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>

#include "server/DatabaseError.h"

namespace server {

using platform::data::Variant;

namespace {

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultFree>;

// Replaces libpq's default processor, which prints server notices to stderr.
void ignoreNotice(void*, const char*) {}

// Type OIDs of the built-in types the schema uses.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// Null never gets here: ParamTexts passes it as a null pointer instead of a text.
std::string paramText(const Variant& v) {
  if (v.type() == Variant::Type::Float) {
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, whatever the locale:
    // 0.1 goes out as "0.1". That is at most some 24 characters, so 64 suffice and the error code
    // need not be read.
    auto r = std::to_chars(buf, buf + sizeof buf, v.toFloat());
    return std::string(buf, r.ptr);
  }
  if (v.type() == Variant::Type::Boolean) return v.toBool() ? "t" : "f";
  if (v.isArray() || v.isPacket()) throw DatabaseError("a parameter cannot be an array or a packet");
  return v.toString();
}

// Results arrive in text format, so the column's type OID decides how a value is parsed. A type
// not listed, such as a date, stays the text the server sent.
Variant cell(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return Variant();
  const char* text = PQgetvalue(r, row, col);
  switch (PQftype(r, col)) {
    case kInt2:
    case kInt4:
    case kInt8: return Variant(static_cast<std::int64_t>(std::strtoll(text, nullptr, 10)));
    case kFloat4:
    case kFloat8:
    // A numeric becomes a double, so digits beyond a double's precision (about 15 to 17) are not
    // kept.
    case kNumeric: return Variant(std::strtod(text, nullptr));
    case kBool: return Variant(text[0] == 't');
    default: return Variant(std::string(text, PQgetlength(r, row, col)));
  }
}

// A row of a result read in place: numbers parsed from their text.
class ResultRow : public RowView {
 public:
  // Only borrows the result: the row, and the views text() returns, are valid until the result is
  // cleared.
  explicit ResultRow(const PGresult* r) : r_(r), columns_(PQnfields(r)) {}
  void at(int row) { row_ = row; }
  int columns() const override { return columns_; }
  bool isNull(int c) const override { return PQgetisnull(r_, row_, c) != 0; }
  double real(int c) const override {
    // Null reads as 0.0 here and as an empty view in text(); only isNull tells it from a real zero
    // or an empty string.
    if (isNull(c)) return 0.0;
    const char* t = PQgetvalue(r_, row_, c);
    double d = 0.0;
    // from_chars leaves d untouched when the text is not a number, so such a cell reads as 0.0.
    std::from_chars(t, t + PQgetlength(r_, row_, c), d);
    return d;
  }
  std::string_view text(int c) const override {
    return {PQgetvalue(r_, row_, c), static_cast<std::size_t>(PQgetlength(r_, row_, c))};
  }

 private:
  const PGresult* r_;
  int columns_;
  int row_ = 0;
};

// How a failed statement's SQLSTATE reads to the caller.
DatabaseError::Kind kindOf(const std::string& state, bool lost) {
  if (state == "55P03") return DatabaseError::Kind::Busy;      // lock_not_available: lock_timeout
  if (state == "53100") return DatabaseError::Kind::DiskFull;  // disk_full
  // 40001 is a serialization failure and 40P01 a deadlock: the server has given up the
  // transaction, and the same work may succeed when run again from its start.
  if (lost || state == "40001" || state == "40P01") return DatabaseError::Kind::Retryable;
  return DatabaseError::Kind::Failure;
}

// Class 08 holds the connection exceptions, and 57P01 is sent when an administrator ends the
// session. The SQLSTATE is looked at as well because libpq may not yet have marked the connection
// bad when the error arrives.
bool isLost(PGconn* conn, const std::string& state) {
  return PQstatus(conn) == CONNECTION_BAD || state.rfind("08", 0) == 0 || state == "57P01";
}

// A result's rows as Variants.
ResultSet resultSet(const PGresult* r) {
  ResultSet result;
  const int ncol = PQnfields(r);
  const int nrow = PQntuples(r);
  for (int c = 0; c < ncol; ++c) result.columns.emplace_back(PQfname(r, c));
  result.rows.reserve(nrow);
  for (int i = 0; i < nrow; ++i) {
    std::vector<Variant> row;
    row.reserve(ncol);
    for (int c = 0; c < ncol; ++c) row.push_back(cell(r, i, c));
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace

// Example: "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2". SQL comments are
// not recognised, so a ? or a lone quote inside one is treated like any other.
std::string PostgresDatabase::numberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      // A doubled quote inside a literal closes it and opens it again at once, so 'it''s ?' is
      // still copied whole.
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

PostgresDatabase::PostgresDatabase(const std::string& url, const PostgresLimits& limits) : limits_(limits) {
  // Keywords are read in order, the later winning: the URL comes last so that
  // what it says itself stands.
  const std::string idle = std::to_string(limits.keepalivesIdle),
                    interval = std::to_string(limits.keepalivesInterval),
                    count = std::to_string(limits.keepalivesCount),
                    connectTimeout = std::to_string(limits.connectTimeoutSeconds);
  const char* keywords[] = {
      "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count", "connect_timeout", "dbname",
      nullptr};
  const char* values[] = {"1",         idle.c_str(), interval.c_str(), count.c_str(), connectTimeout.c_str(),
                          url.c_str(), nullptr};
  // The last argument makes libpq expand dbname as a connection string; without it the URL would
  // be taken for a plain database name.
  conn_ = PQconnectdbParams(keywords, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
    PQfinish(conn_);
    conn_ = nullptr;
    // The message of libpq names host and database, never the password.
    throw DatabaseError("cannot connect to PostgreSQL: " + msg);
  }
  PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
  try {
    applyLimits();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the connection is closed here.
    PQfinish(conn_);
    conn_ = nullptr;
    throw;
  }
}

void PostgresDatabase::applyLimits() {
  // Our own numbers only, never outside input.
  auto ms = [](std::chrono::milliseconds d) { return std::to_string(d.count()); };
  // PostgreSQL reads a bare number for these settings as milliseconds: a lock timeout of 10 s goes
  // out as "lock_timeout = 10000".
  std::string sql = "SET statement_timeout = " + ms(limits_.statementTimeout) +
                    "; SET lock_timeout = " + ms(limits_.lockTimeout) +
                    "; SET idle_in_transaction_session_timeout = " + ms(limits_.idleInTransactionTimeout);
  // 140000 is how libpq reports version 14.0; an older server would reject the unknown setting and
  // with it the connect.
  if (PQserverVersion(conn_) >= 140000)
    sql += "; SET client_connection_check_interval = " + ms(limits_.connectionCheckInterval);
  executeScript(sql);
}

PostgresDatabase::~PostgresDatabase() { PQfinish(conn_); }

void PostgresDatabase::ensureConnected() {
  if (PQstatus(conn_) == CONNECTION_OK) return;
  PQreset(conn_);
  // The reset opens a new server session that knows none of the earlier prepared statements. The
  // map must be emptied with it, or later calls would use names the server does not have.
  prepared_.clear();
  if (PQstatus(conn_) != CONNECTION_OK)
    throw DatabaseError(std::string("PostgreSQL connection lost: ") + PQerrorMessage(conn_));
  PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
  // Session settings are lost with the old session too. The executeScript behind this calls
  // ensureConnected again, which returns at once because the connection is now up.
  applyLimits();
}

namespace {

// The parameters of one statement as libpq takes them.
struct ParamTexts {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  explicit ParamTexts(const SqlParams& params) {
    // The reserve is needed for correctness: values points into the strings, and a reallocation
    // would move short ones and leave those pointers dangling.
    texts.reserve(params.size());
    values.reserve(params.size());
    for (const auto& p : params) {
      if (p.isNull()) {
        // The empty text is a placeholder; the null pointer is what libpq sends as SQL NULL.
        texts.emplace_back();
        values.push_back(nullptr);
      } else {
        texts.push_back(paramText(p));
        values.push_back(texts.back().c_str());
      }
    }
  }
  int count() const { return static_cast<int>(values.size()); }
};

bool succeeded(const PGresult* r) {
  const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The error of a failed statement (`r` may be null).
DatabaseError failureOf(PGconn* conn, const PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string s = state ? state : "";
  std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
  // A lost connection is reset at the next statement; so the caller may retry.
  // A unique violation is a concurrent insert of the same row: retryable.
  const auto kind = s == "23505" ? DatabaseError::Kind::Retryable : kindOf(s, isLost(conn, s));
  return DatabaseError("statement failed (" + s + "): " + msg, kind);
}

}  // namespace

const std::string& PostgresDatabase::prepared(std::string_view sql) {
  std::string key(sql);
  auto it = prepared_.find(key);
  if (it == prepared_.end()) {
    // Names are unique within a session because entries are only added, or all cleared at a
    // reconnect: the first is s1, the next s2. A failed prepare adds no entry, so its name is free
    // for the next one.
    std::string name = "s" + std::to_string(prepared_.size() + 1);
    ResultPtr r(PQprepare(conn_, name.c_str(), numberPlaceholders(sql).c_str(), 0, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
      std::string s = state ? state : "";
      throw DatabaseError(std::string("prepare: ") + PQerrorMessage(conn_), kindOf(s, isLost(conn_, s)));
    }
    it = prepared_.emplace(std::move(key), std::move(name)).first;
  }
  return it->second;
}

// The caller owns the result and has to clear it; on failure it is cleared here before the throw.
PGresult* PostgresDatabase::run(std::string_view sql, const SqlParams& params) {
  ensureConnected();
  // With a BEGIN owed, the single statement takes the pipeline so that both share one round trip;
  // pipeline drops the BEGIN's own result, so front() is the statement's.
  if (beginOwed_) return pipeline({Statement{sql, params}}).front();
  const std::string& name = prepared(sql);
  const ParamTexts p(params);
  PGresult* r = PQexecPrepared(conn_, name.c_str(), p.count(), p.values.data(), nullptr, nullptr, 0);
  if (!succeeded(r)) {
    DatabaseError e = failureOf(conn_, r);
    PQclear(r);
    throw e;
  }
  return r;
}

std::vector<PGresult*> PostgresDatabase::pipeline(const std::vector<Statement>& statements, bool thenCommit) {
  ensureConnected();
  std::vector<const std::string*> names;
  names.reserve(statements.size());
  // Preparing comes before pipeline mode, in which libpq refuses the blocking PQprepare. The
  // pointers stay good while further names are added, since an unordered_map does not move its
  // elements when it grows.
  for (const auto& s : statements) names.push_back(&prepared(s.sql));
  const bool withBegin = beginOwed_;
  beginOwed_ = false;
  if (PQenterPipelineMode(conn_) != 1) throw DatabaseError(std::string("pipeline: ") + PQerrorMessage(conn_));
  bool sent = !withBegin || PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
  for (std::size_t i = 0; sent && i < statements.size(); ++i) {
    // The texts may go at the end of each turn because libpq copies them into its send buffer.
    const ParamTexts p(statements[i].params);
    sent = PQsendQueryPrepared(conn_, names[i]->c_str(), p.count(), p.values.data(), nullptr, nullptr, 0) == 1;
  }
  sent = sent && (!thenCommit || PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1);
  // The sync marks where the server resumes after an error: if the second of three statements
  // fails, the third and the COMMIT are answered as aborted.
  sent = sent && PQpipelineSync(conn_) == 1;

  // Every reply is read, up to the sync, before the pipeline ends.
  std::vector<ResultPtr> results;
  std::optional<DatabaseError> failure;
  if (!sent) failure = failureOf(conn_, nullptr);
  const std::size_t expected = statements.size() + (withBegin ? 1 : 0) + (thenCommit ? 1 : 0);
  for (std::size_t i = 0; sent && i < expected; ++i) {
    ResultPtr r(PQgetResult(conn_));
    if (!r) {
      if (!failure) failure = failureOf(conn_, nullptr);
      sent = false;
      break;
    }
    // Each statement's result is followed by a null.
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    // The statements after a failed one come back aborted, unrun.
    if (!failure && !succeeded(r.get()) && PQresultStatus(r.get()) != PGRES_PIPELINE_ABORTED)
      failure = failureOf(conn_, r.get());
    results.push_back(std::move(r));
  }
  // The sync has a result of its own, which must be taken before libpq agrees to leave pipeline
  // mode.
  if (sent) ResultPtr sync(PQgetResult(conn_));
  PQexitPipelineMode(conn_);
  if (failure) throw *failure;
  if (results.size() != expected) throw failureOf(conn_, nullptr);
  std::vector<PGresult*> out;
  out.reserve(statements.size());
  // Hands over only the callers' results. With a BEGIN, two statements and a COMMIT there are
  // four, and indexes 1 and 2 are released; 0 and 3 are freed with the vector. Space is reserved
  // beforehand so that no push_back can throw after a release.
  for (std::size_t i = withBegin ? 1 : 0; i < statements.size() + (withBegin ? 1 : 0); ++i)
    out.push_back(results[i].release());
  return out;
}

namespace {

// Results of a pipeline as ResultSets, each freed once read.
std::vector<ResultSet> resultSets(const std::vector<PGresult*>& raw) {
  std::vector<ResultPtr> owned;
  // With the space reserved, every result has an owner before the first conversion, so an
  // exception there leaks none.
  owned.reserve(raw.size());
  for (PGresult* r : raw) owned.emplace_back(r);
  std::vector<ResultSet> out;
  out.reserve(owned.size());
  for (const auto& r : owned) out.push_back(resultSet(r.get()));
  return out;
}

}  // namespace

std::vector<ResultSet> PostgresDatabase::batch(const std::vector<Statement>& statements) {
  return resultSets(pipeline(statements));
}

std::vector<ResultSet> PostgresDatabase::batchAndCommit(const std::vector<Statement>& statements) {
  if (beginOwed_ && statements.empty()) {  // nothing ran: nothing to commit
    beginOwed_ = false;
    return {};
  }
  // Checked before sending, because with an empty list the COMMIT would go alone and be answered
  // as a rollback without an error.
  if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
    rollback();
    throw DatabaseError("commit of a failed transaction");
  }
  return resultSets(pipeline(statements, true));
}

ResultSet PostgresDatabase::query(std::string_view sql, const SqlParams& params) {
  ResultPtr r(run(sql, params));
  return resultSet(r.get());
}

// libpq holds the complete result in memory before the first call of `each`. The same row object
// is moved along, so what `each` wants to keep it must copy.
void PostgresDatabase::queryRows(std::string_view sql, const SqlParams& params, const EachRow& each) {
  ResultPtr r(run(sql, params));
  ResultRow row(r.get());
  const int nrow = PQntuples(r.get());
  for (int i = 0; i < nrow; ++i) {
    row.at(i);
    each(row);
  }
}

std::int64_t PostgresDatabase::execute(std::string_view sql, const SqlParams& params) {
  ResultPtr r(run(sql, params));
  const char* n = PQcmdTuples(r.get());
  // The count comes as text, "3" for an INSERT of three rows, and is empty for a command that has
  // none, which gives 0.
  return (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
}

void PostgresDatabase::executeScript(std::string_view sql) {
  ensureConnected();
  const std::string text = (beginOwed_ ? "BEGIN; " : "") + std::string(sql);
  beginOwed_ = false;
  // Unlike a prepared statement, PQexec accepts several commands separated by semicolons, but no
  // parameters. It stops at the first that fails and returns only the last result.
  ResultPtr r(PQexec(conn_, text.c_str()));
  const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    std::string s = state ? state : "";
    throw DatabaseError(std::string("script failed: ") + PQerrorMessage(conn_), kindOf(s, isLost(conn_, s)));
  }
}

// The BEGIN travels with the transaction's first statement.
void PostgresDatabase::begin() {
  // A broken connection reports an unknown status, not idle, so it takes this branch and is reset
  // before the BEGIN is sent.
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) executeScript("BEGIN");
  else beginOwed_ = true;
}

void PostgresDatabase::commit() {
  if (beginOwed_) {  // nothing ran: nothing to commit
    beginOwed_ = false;
    return;
  }
  // Ended already (batchAndCommit): no round trip.
  if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
  // COMMIT of a failed transaction "succeeds" as a rollback: refuse it.
  if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
    rollback();
    throw DatabaseError("commit of a failed transaction");
  }
  executeScript("COMMIT");
}

void PostgresDatabase::rollback() noexcept {
  // A BEGIN still owed never reached the server, so dropping the flag is all the rollback it
  // needs.
  beginOwed_ = false;
  // The server rolls back an open transaction itself when its session ends, so nothing is sent on
  // a broken connection.
  if (PQstatus(conn_) != CONNECTION_OK) return;
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
}

}  // namespace server
