#pragma once
// SqliteDatabase: a connection to an SQLite file in WAL mode (readers are
// never blocked by the writer), with foreign keys on; prepared statements are
// kept per SQL text. A statement that meets the write lock of another
// connection waits for it until the lock deadline (setLockDeadline), else up
// to kDefaultBusyWait, polling. A file's log is checkpointed by its one
// background SqliteCheckpointer, not by the committing connection.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/Database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteCheckpointer;

class SqliteDatabase : public Database {
 public:
  // Opens (creating when missing) the file. Throws DatabaseError.
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase() override;
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Sqlite; }
  std::string fileName() const override;
  ResultSet query(std::string_view sql, const SqlParams& params = {}) override;
  void queryRows(std::string_view sql, const SqlParams& params, const EachRow& each) override;
  // On read-only connections of its own to the same file, opened at the
  // first use and kept.
  using Database::queryRowsAtOnce;
  bool queryRowsAtOnce(const std::vector<Statement>& parts, const std::vector<EachRow>& each,
                       const PartsProgress& progress) override;
  std::int64_t execute(std::string_view sql, const SqlParams& params = {}) override;
  void executeScript(std::string_view sql) override;
  void begin() override;
  void commit() override;
  void rollback() noexcept override;
  void setLockDeadline(Deadline deadline) override { deadline_ = deadline; }
  void setBulkCache(std::size_t bytes) noexcept override;
  // Blocks until the file's background checkpointer has no checkpoint asked
  // for or under way (at once for an in-memory database).
  void waitForCheckpoint();
  // Checkpoints the file's background checkpointer has run (0 in memory).
  std::uint64_t backgroundCheckpoints();
  // The reads queryRowsAtOnce has made in parts (not those it declined).
  std::uint64_t readsInParts() const { return readsInParts_; }

  static constexpr std::chrono::milliseconds kDefaultBusyWait{15000};
  // How long queryRowsAtOnce waits for the write lock that its snapshot
  // needs before it declines.
  static constexpr std::chrono::milliseconds kSnapshotWait{20};

 private:
  static int onBusy(void* self, int count);
  sqlite3_stmt* prepare(std::string_view sql, const SqlParams& params);
  [[noreturn]] void fail(const std::string& context, int rc);

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::vector<sqlite3*> readers_;                                                 // for queryRowsAtOnce
  std::vector<std::unordered_map<std::string, sqlite3_stmt*>> readerStatements_;  // each reader's
  std::uint64_t readsInParts_ = 0;
  Deadline deadline_;
  std::chrono::steady_clock::time_point busySince_;
  bool deadlinePassed_ = false;  // the last busy wait ended at the deadline
  // Released after the connection closes, so that its own connection is the
  // file's last.
  std::shared_ptr<SqliteCheckpointer> checkpointer_;
};

}  // namespace server
