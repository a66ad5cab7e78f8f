/*
 * Runs SQL on one SQLite connection, with prepared statements kept for reuse, and can read several
 * statements in parallel on extra read-only connections that share one snapshot. A statement is
 * prepared or found, bound, stepped and then reset, so that it is ready for its next use. The busy
 * handler records whether the caller's deadline ran out, and the error paths use that to choose
 * the kind of DatabaseError. Connections are opened without SQLite's own mutex, so no two threads
 * may use the same one at once. A file in WAL mode also gets the background checkpointer it shares
 * with its other connections.
 */
#include "server/SqliteDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "server/DatabaseError.h"
#include "server/SqliteCheckpointer.h"

namespace server {

using platform::data::Variant;

namespace {

bool isBusy(int rc) {
  // Extended result codes are on, and their low byte is the primary code: SQLITE_BUSY_SNAPSHOT is
  // 517, and 517 & 0xff is 5, SQLITE_BUSY.
  rc &= 0xff;
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// The disk (or the page limit of the file) has no room for the write.
bool isFull(int rc) { return (rc & 0xff) == SQLITE_FULL; }

// Resets a statement when leaving scope, so that it holds no read lock.
struct StatementReset {
  sqlite3_stmt* stmt;
  // Runs on exceptions too. fail() has copied SQLite's message by then, so the reset cannot change
  // it.
  ~StatementReset() {
    sqlite3_reset(stmt);
    // Bindings survive a reset; clearing them frees the copied texts that a kept statement would
    // otherwise hold until its next use.
    sqlite3_clear_bindings(stmt);
  }
};

// The current row of a stepped statement.
class StatementRow : public RowView {
 public:
  // Reads whatever row the statement is on, so one object serves the whole loop of steps.
  explicit StatementRow(sqlite3_stmt* stmt) : stmt_(stmt), columns_(sqlite3_column_count(stmt)) {}
  int columns() const override { return columns_; }
  // Ask this before text() or real() on the same column: SQLite leaves the column's type undefined
  // once a value has been converted.
  bool isNull(int c) const override { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
  double real(int c) const override { return sqlite3_column_double(stmt_, c); }
  // The view points into SQLite's memory and ends with the next step or reset, so a reader that
  // keeps the text must copy it.
  std::string_view text(int c) const override {
    // The text is fetched before its length, because the fetch may convert the value and so change
    // the number of bytes.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    if (!t) return {};
    return {t, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))};
  }

 private:
  sqlite3_stmt* stmt_;
  int columns_;
};

// Binds `params` to the statement's parameters, in order.
void bindAll(sqlite3_stmt* stmt, const SqlParams& params) {
  // SQLite would treat an unbound parameter as NULL without an error, so a wrong count is refused
  // here.
  if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size()))
    throw DatabaseError("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                        " parameters, got " + std::to_string(params.size()));
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers its parameters from 1.
    const int n = static_cast<int>(i) + 1;
    const Variant& v = params[i];
    int rc = SQLITE_OK;
    switch (v.type()) {
      case Variant::Type::Null: rc = sqlite3_bind_null(stmt, n); break;
      case Variant::Type::Boolean: rc = sqlite3_bind_int(stmt, n, v.toBool() ? 1 : 0); break;
      case Variant::Type::Integer: rc = sqlite3_bind_int64(stmt, n, v.toInt()); break;
      case Variant::Type::Float: rc = sqlite3_bind_double(stmt, n, v.toFloat()); break;
      case Variant::Type::String:
      case Variant::Type::DateTime: {
        std::string s = v.toString();
        // SQLITE_TRANSIENT makes SQLite copy the text at once, as `s` is gone at the end of this
        // case.
        rc = sqlite3_bind_text(stmt, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        break;
      }
      default: sqlite3_clear_bindings(stmt); throw DatabaseError("a parameter cannot be an array or a packet");
    }
    if (rc != SQLITE_OK) {
      // The callers set up their StatementReset only after binding has succeeded, so a failure has
      // to clear the half-bound statement itself.
      sqlite3_clear_bindings(stmt);
      throw DatabaseError(std::string("bind: ") + sqlite3_errmsg(sqlite3_db_handle(stmt)));
    }
  }
}

}  // namespace

// The destructor does not run when a constructor throws, so a failed open closes its handle here.
SqliteDatabase::SqliteDatabase(const std::string& path) {
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually gives a handle even when the open fails; the message is read from it before
    // it is closed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open SQLite database " + path + ": " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  // Installed before the first statement, since switching the journal mode can itself meet another
  // connection's lock.
  sqlite3_busy_handler(db_, &SqliteDatabase::onBusy, this);
  // The mode set is the mode answered ("memory" for an in-memory database).
  const bool wal = query("PRAGMA journal_mode=WAL").rows.at(0).at(0).toString() == "wal";
  // In WAL mode NORMAL leaves the sync to checkpoints instead of every commit. Foreign keys are a
  // setting of the connection, not the file, so each one turns them on.
  executeScript("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  // A file in WAL mode (an in-memory database has no log) gets the file's
  // background checkpointer.
  const char* file = sqlite3_db_filename(db_, "main");
  if (wal && file && *file) {
    // SQLite's own name for the file is the key, not `path`, so that connections that spelled the
    // path differently share one checkpointer.
    checkpointer_ = SqliteCheckpointer::of(file);
    if (checkpointer_) checkpointer_->attach(db_);
  }
}

// Empty for an in-memory or temporary database.
std::string SqliteDatabase::fileName() const {
  const char* file = sqlite3_db_filename(db_, "main");
  return file ? file : "";
}

// Statements are finalized first, because sqlite3_close refuses a connection that still has some.
// `checkpointer_` is released only after this body, so it outlives the connection whose commit
// hook points to it.
SqliteDatabase::~SqliteDatabase() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  for (auto& kept : readerStatements_)
    for (auto& [sql, stmt] : kept) sqlite3_finalize(stmt);
  for (sqlite3* r : readers_) sqlite3_close(r);
  sqlite3_close(db_);
}

// SQLite calls this while a lock is held elsewhere, with the number of earlier calls for the same
// wait. 0 gives up and the statement fails as busy; 1 tries again.
int SqliteDatabase::onBusy(void* self, int count) {
  auto* db = static_cast<SqliteDatabase*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    db->busySince_ = now;
    db->deadlinePassed_ = false;
  }
  // A deadline set by the caller replaces the default wait, which counts from the first call of
  // this wait.
  const auto limit = db->deadline_ ? *db->deadline_ : db->busySince_ + kDefaultBusyWait;
  if (now >= limit) {
    // Only a missed caller's deadline is marked; running out of the default wait is reported as
    // retryable instead.
    db->deadlinePassed_ = db->deadline_.has_value();
    return 0;
  }
  // Short polls first (the usual writer is done in milliseconds), then
  // every 20 ms, never past the limit.
  const auto pause = std::chrono::milliseconds(std::min(1 + count, 20));
  // The pause grows from 1 ms at count 0 to 20 ms at count 19. With 3 ms left it sleeps just those
  // 3, and the next call gives up.
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, limit - now));
  return 1;
}

// Always throws. A busy result is Busy when the caller's deadline ran out and Retryable otherwise.
void SqliteDatabase::fail(const std::string& context, int rc) {
  const bool busy = isBusy(rc);
  const bool refused = busy && deadlinePassed_;
  // Cleared so that a later busy result, which may come without a call of the handler, is not
  // blamed on this deadline.
  deadlinePassed_ = false;
  throw DatabaseError(context + ": " + sqlite3_errmsg(db_), refused      ? DatabaseError::Kind::Busy
                                                            : busy       ? DatabaseError::Kind::Retryable
                                                            : isFull(rc) ? DatabaseError::Kind::DiskFull
                                                                         : DatabaseError::Kind::Failure);
}

// Statements are kept by their exact SQL text until the destructor, so changing values belong in
// `params`: written into the text, each would add a statement. The result belongs to the cache;
// callers reset it but must not finalize it.
sqlite3_stmt* SqliteDatabase::prepare(std::string_view sql, const SqlParams& params) {
  std::string key(sql);
  sqlite3_stmt* stmt = nullptr;
  auto it = statements_.find(key);
  if (it != statements_.end()) {
    stmt = it->second;
  } else {
    int rc =
        sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail("prepare", rc);
    // Stored only after a successful prepare, so a failed text is tried anew next time.
    statements_.emplace(std::move(key), stmt);
  }
  bindAll(stmt, params);
  return stmt;
}

ResultSet SqliteDatabase::query(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementReset reset{stmt};
  ResultSet result;
  const int ncol = sqlite3_column_count(stmt);
  result.columns.reserve(ncol);
  for (int c = 0; c < ncol; ++c) result.columns.emplace_back(sqlite3_column_name(stmt, c));
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail("step", rc);
    std::vector<Variant> row;
    row.reserve(ncol);
    for (int c = 0; c < ncol; ++c) {
      // SQLite types each value, not each column, so the type is asked again in every row. Text
      // and blobs both take the default case and become strings.
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
        case SQLITE_NULL: row.emplace_back(); break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text ? text : "", sqlite3_column_bytes(stmt, c)));
        }
      }
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

// Hands over rows one by one without collecting them. `each` must not run the same SQL on this
// object, since it would be given this very statement in mid-read.
void SqliteDatabase::queryRows(std::string_view sql, const SqlParams& params, const EachRow& each) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementReset reset{stmt};
  const StatementRow row(stmt);
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail("step", rc);
    each(row);
  }
}

// Runs each statement on its own connection and thread. False means that no row was read and no
// callback made, so the caller can still run the statements one after another. Each reader of rows
// but the first is called on another thread, at the same time as the others.
bool SqliteDatabase::queryRowsAtOnce(const std::vector<Statement>& parts, const std::vector<EachRow>& each,
                                     const PartsProgress& progress) {
  if (parts.size() != each.size()) throw DatabaseError("queryRowsAtOnce: one reader of rows per statement");
  // Inside a transaction the other connections would not see its uncommitted changes, so the parts
  // are not split then.
  if (parts.size() < 2 || !sqlite3_get_autocommit(db_)) return false;
  // An in-memory or temporary database has no file another connection can open.
  const char* file = sqlite3_db_filename(db_, "main");
  if (!file || !*file) return false;
  while (readers_.size() < parts.size()) {
    sqlite3* r = nullptr;
    if (sqlite3_open_v2(file, &r, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      sqlite3_close(r);
      return false;
    }
    sqlite3_extended_result_codes(r, 1);
    sqlite3_busy_timeout(r, static_cast<int>(kDefaultBusyWait.count()));
    // Kept open with the pooled connection: a small cache each, so that
    // eight of them per connection do not hold the item's pages eight times.
    sqlite3_exec(r, "PRAGMA cache_size = -1024", nullptr, nullptr, nullptr);
    readers_.push_back(r);
    // `readerStatements_` grows in step with `readers_`: index i is the same connection in both.
    readerStatements_.emplace_back();
  }

  // One snapshot for every reader: while this connection holds the write
  // lock, no commit can land between their first reads. Held only for those
  // reads, and waited for only as long as a save takes: a writer still at
  // work after that means reading alone.
  sqlite3_busy_timeout(db_, static_cast<int>(kSnapshotWait.count()));
  const int locked = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  // sqlite3_busy_timeout replaced the handler, so it is put back before the result is looked at,
  // whichever way the lock went.
  sqlite3_busy_handler(db_, &SqliteDatabase::onBusy, this);
  if (locked != SQLITE_OK) return false;
  std::size_t begun = 0;
  // A plain BEGIN takes no snapshot; the SELECT after it is the first read, which fixes what the
  // reader sees.
  for (; begun < parts.size(); ++begun)
    if (sqlite3_exec(readers_[begun], "BEGIN; SELECT COUNT(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      sqlite3_exec(readers_[begun], "ROLLBACK", nullptr, nullptr, nullptr);
      break;
    }
  // Nothing was written: this only gives up the write lock, while the readers keep their
  // snapshots.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  auto endReads = [&] {
    for (std::size_t i = 0; i < begun; ++i) sqlite3_exec(readers_[i], "COMMIT", nullptr, nullptr, nullptr);
  };
  if (begun < parts.size()) {
    endReads();
    return false;
  }

  ++readsInParts_;
  std::atomic<bool> stop{false};
  // One slot per part, so the threads can store their failures without a lock.
  std::vector<std::exception_ptr> failures(parts.size());
  auto read = [&](std::size_t i) {
    sqlite3* r = readers_[i];
    sqlite3_stmt* stmt = nullptr;
    try {
      // Prepared once per reader and kept, as the connection's own are.
      auto& kept = readerStatements_[i];
      const std::string sql(parts[i].sql);
      const auto found = kept.find(sql);
      if (found != kept.end()) {
        stmt = found->second;
      } else {
        const int rc = sqlite3_prepare_v3(r, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &stmt, nullptr);
        if (rc != SQLITE_OK) throw DatabaseError(std::string("prepare: ") + sqlite3_errmsg(r));
        kept.emplace(sql, stmt);
      }
      bindAll(stmt, parts[i].params);
      const StatementRow row(stmt);
      // One part's failure stops the others at their next row. Relaxed order is enough, as the
      // flag carries no other data.
      while (!stop.load(std::memory_order_relaxed)) {
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) throw DatabaseError(std::string("step: ") + sqlite3_errmsg(r));
        each[i](row);
      }
    } catch (...) {
      // An exception that left a thread would end the process, so it is kept here and thrown again
      // after the join.
      failures[i] = std::current_exception();
      stop = true;
    }
    if (stmt) {
      // A statement left in mid-read would hold its read lock beyond the COMMIT in endReads.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
    // Called outside the try, so it must not throw. The flag can be true for a part that read all
    // its rows, when another one failed meanwhile.
    if (progress.ended) progress.ended(i, failures[i] != nullptr || stop.load());
  };
  std::vector<std::thread> threads;
  try {
    // Part 0 runs on the calling thread, so n parts need n - 1 threads.
    for (std::size_t i = 1; i < parts.size(); ++i) threads.emplace_back(read, i);
  } catch (...) {
    // No thread for the rest: they fail, and the ones started stop.
    failures.back() = std::current_exception();
    stop = true;
    // With 4 parts and a failure to start the second thread, one thread runs part 1, and parts 2
    // and 3 are reported as failed here.
    for (std::size_t i = threads.size() + 1; i < parts.size(); ++i)
      if (progress.ended) progress.ended(i, true);
  }
  read(0);
  // Runs on the calling thread while the other parts may still be reading.
  if (progress.afterFirst && !failures[0]) {
    try {
      progress.afterFirst();
    } catch (...) {
      failures[0] = std::current_exception();
      stop = true;
    }
  }
  // The threads use locals of this function by reference, and their failures may be read only once
  // they have ended.
  for (auto& t : threads) t.join();
  endReads();
  // With several failures the lowest part's is thrown, not the earliest.
  for (const auto& f : failures)
    if (f) std::rethrow_exception(f);
  return true;
}

// Rows the statement returns are dropped. The result is SQLite's count for the latest INSERT,
// UPDATE or DELETE, so after a statement such as BEGIN it says nothing about that statement.
std::int64_t SqliteDatabase::execute(std::string_view sql, const SqlParams& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  StatementReset reset{stmt};
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail("step", rc);
  }
  return sqlite3_changes64(db_);
}

// Takes several statements at once but no parameters, and keeps none prepared. Outside a
// transaction, the statements before a failing one stay in effect.
void SqliteDatabase::executeScript(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    // The same choice of kind as in fail(), made here because the message comes from sqlite3_exec,
    // which leaves it to the caller to free.
    const bool refused = isBusy(rc) && deadlinePassed_;
    deadlinePassed_ = false;
    throw DatabaseError("script: " + msg, refused      ? DatabaseError::Kind::Busy
                                          : isBusy(rc) ? DatabaseError::Kind::Retryable
                                          : isFull(rc) ? DatabaseError::Kind::DiskFull
                                                       : DatabaseError::Kind::Failure);
  }
}

// Anything under 2000 KiB is raised to that, so 0 returns to the small cache; 64 MiB becomes a
// cache_size of -65536.
void SqliteDatabase::setBulkCache(std::size_t bytes) noexcept {
  // Negative: KiB; SQLite's own default is 2 MiB. Shrinking frees the pages.
  const std::size_t kib = std::max<std::size_t>(bytes / 1024, 2000);
  // Cannot fail for a number; a failure would only leave the cache as it was.
  sqlite3_exec(db_, ("PRAGMA cache_size = -" + std::to_string(kib)).c_str(), nullptr, nullptr, nullptr);
}

// The checkpointer is shared, so this also waits for work that other connections to the file have
// asked for.
void SqliteDatabase::waitForCheckpoint() {
  if (checkpointer_) checkpointer_->waitIdle();
}

// Counts for the whole file, not this connection; 0 without a checkpointer.
std::uint64_t SqliteDatabase::backgroundCheckpoints() { return checkpointer_ ? checkpointer_->checkpoints() : 0; }

// IMMEDIATE takes the write lock at the start, so the wait for another writer happens here and not
// at the first write.
void SqliteDatabase::begin() { execute("BEGIN IMMEDIATE"); }
void SqliteDatabase::commit() {
  if (!sqlite3_get_autocommit(db_)) execute("COMMIT");
}

// SQLite ends the transaction itself after some errors, and a ROLLBACK would then fail, hence the
// test. sqlite3_exec is called directly because execute() can throw.
void SqliteDatabase::rollback() noexcept {
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace server
