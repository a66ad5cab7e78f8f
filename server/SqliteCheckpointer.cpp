#include "server/SqliteCheckpointer.h"

#include <sqlite3.h>

#include <unordered_map>

namespace server {

namespace {

// The running checkpointers by file; an entry whose checkpointer has stopped
// is replaced, or swept at the next look-up.
std::mutex registryMutex;
std::unordered_map<std::string, std::weak_ptr<SqliteCheckpointer>>& registry() {
  static std::unordered_map<std::string, std::weak_ptr<SqliteCheckpointer>> files;
  return files;
}

}  // namespace

std::shared_ptr<SqliteCheckpointer> SqliteCheckpointer::of(const std::string& path) {
  std::lock_guard lock(registryMutex);
  auto& files = registry();
  if (auto it = files.find(path); it != files.end())
    if (auto running = it->second.lock()) return running;
  std::erase_if(files, [](const auto& entry) { return entry.second.expired(); });
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_wal_autocheckpoint(db, 0);
  // A first read opens the connection's view of the log.
  if (sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  std::shared_ptr<SqliteCheckpointer> started(new SqliteCheckpointer(db));
  files[path] = started;
  return started;
}

SqliteCheckpointer::SqliteCheckpointer(sqlite3* db) : db_(db) {
  thread_ = std::thread([this] { run(); });
}

SqliteCheckpointer::~SqliteCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // The file's last connection: its close checkpoints what is left.
  sqlite3_close(db_);
}

void SqliteCheckpointer::attach(sqlite3* db) { sqlite3_wal_hook(db, &SqliteCheckpointer::onCommit, this); }

int SqliteCheckpointer::onCommit(void* self, sqlite3* db, const char* schema, int frames) {
  if (frames < kWakeFrames) return SQLITE_OK;
  auto* c = static_cast<SqliteCheckpointer*>(self);
  bool behind = false, wake = false;
  {
    std::lock_guard lock(c->mutex_);
    behind = c->requested_ && frames >= kFallbackFrames;
    if (frames < c->askedAt_) c->askedAt_ = 0;  // the log started again
    wake = !c->requested_ && (c->askedAt_ == 0 || frames >= c->askedAt_ + kWakeFrames);
    if (wake) {
      c->requested_ = true;
      c->askedAt_ = frames;
    }
  }
  if (behind) {
    // Fails at once (busy) when the thread has just started on it.
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (wake) {
    c->wake_.notify_one();
  }
  return SQLITE_OK;
}

void SqliteCheckpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) break;
    requested_ = false;
    running_ = true;
    lock.unlock();
    // Busy (another checkpoint under way) or an error: the next commit past
    // the threshold asks again, and the last close checkpoints anyway.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    running_ = false;
    ++checkpoints_;
    if (!requested_) idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

void SqliteCheckpointer::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (!requested_ && !running_) || stopping_; });
}

std::uint64_t SqliteCheckpointer::checkpoints() {
  std::lock_guard lock(mutex_);
  return checkpoints_;
}

}  // namespace server
