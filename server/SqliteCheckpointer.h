#pragma once
// SqliteCheckpointer: the background checkpointer of one SQLite file in WAL
// mode, shared by all of that file's connections in this process. Their
// writers run with SQLite's automatic checkpoint off, so that no commit pays
// for copying the log back into the database (and syncing it): a commit that
// leaves the log at kWakeFrames pages or more wakes this thread instead,
// which copies the log back on a connection of its own, PASSIVE (it neither
// waits for nor blocks readers and writers). Should it fall behind (a wake-up
// still waiting while the log passes kFallbackFrames), the committing writer
// checkpoints itself, as SQLite would, so that the log never grows without
// bound. The thread stops when the file's last connection closes; its own
// connection closes last, and that close checkpoints the log and removes it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace server {

class SqliteCheckpointer {
 public:
  // SQLite's own automatic checkpoint threshold, in pages of the log.
  static constexpr int kWakeFrames = 1000;
  static constexpr int kFallbackFrames = 20 * kWakeFrames;

  // The checkpointer of the file SQLite names `path` (sqlite3_db_filename),
  // started when none runs; null when its connection cannot be opened (the
  // writers then keep SQLite's automatic checkpoint).
  static std::shared_ptr<SqliteCheckpointer> of(const std::string& path);

  ~SqliteCheckpointer();
  SqliteCheckpointer(const SqliteCheckpointer&) = delete;
  SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

  // Turns the automatic checkpoint of a connection to the file off and hands
  // its commits' log sizes to this thread.
  void attach(sqlite3* db);
  // Blocks until no checkpoint is asked for or under way.
  void waitIdle();
  // Checkpoints this thread has run.
  std::uint64_t checkpoints();

 private:
  explicit SqliteCheckpointer(sqlite3* db);
  static int onCommit(void* self, sqlite3* db, const char* schema, int frames);
  void run();

  sqlite3* db_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  bool requested_ = false, running_ = false, stopping_ = false;
  std::uint64_t checkpoints_ = 0;
  // The log's size at the last wake-up: a log that a checkpoint could not
  // restart (a reader still on it) asks again only once it has grown by
  // kWakeFrames more, not at every commit.
  int askedAt_ = 0;
  std::thread thread_;
};

}  // namespace server
