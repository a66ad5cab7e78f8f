// The background checkpoint of an SQLite file's log: a large write's log is
// copied back by the file's checkpointer, not by the writer, and the file's
// last close stops it and checkpoints what is left.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ServerTestSupport.h"
#include "server/SqliteCheckpointer.h"
#include "server/SqliteDatabase.h"

namespace servertest {
namespace {

// The log's frames and how many of them are copied back into the database,
// as the wal-index header in the file's shared memory holds them (native
// byte order): mxFrame at byte 16, nBackfill at byte 96.
struct LogState {
  std::uint32_t frames = 0, backfilled = 0;
};

LogState logState(const std::string& path) {
  std::ifstream shm(path + "-shm", std::ios::binary);
  char header[100] = {};
  shm.read(header, sizeof header);
  LogState s;
  if (shm) {
    std::memcpy(&s.frames, header + 16, 4);
    std::memcpy(&s.backfilled, header + 96, 4);
  }
  return s;
}

// One transaction of about 3,000 pages, more than the checkpoint threshold.
void writeLargeTransaction(server::SqliteDatabase& db) {
  db.executeScript("CREATE TABLE IF NOT EXISTS BULK (N INTEGER, B BLOB)");
  db.begin();
  db.execute(
      "INSERT INTO BULK WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 3000) "
      "SELECT v, randomblob(3000) FROM n");
  db.commit();
}

TEST(SqliteCheckpoint, ALargeWritesLogIsCopiedBackByTheBackgroundCheckpointer) {
  TestDatabase scratch(Backend::Sqlite);
  const std::string path = scratch.dir() + "/log.sqlite";
  server::SqliteDatabase writer(path);
  writeLargeTransaction(writer);
  writer.waitForCheckpoint();
  const LogState log = logState(path);
  EXPECT_GT(log.frames, static_cast<std::uint32_t>(server::SqliteCheckpointer::kWakeFrames));
  EXPECT_EQ(log.backfilled, log.frames);
  EXPECT_GE(writer.backgroundCheckpoints(), 1u);
  // The next write starts the log again from its beginning.
  writer.execute("INSERT INTO BULK VALUES (0, NULL)");
  EXPECT_LT(logState(path).frames, 10u);
}

TEST(SqliteCheckpoint, TheLastCloseStopsTheCheckpointerAndCheckpointsTheLog) {
  TestDatabase scratch(Backend::Sqlite);
  const std::string path = scratch.dir() + "/log.sqlite";
  {
    server::SqliteDatabase first(path);
    {
      server::SqliteDatabase second(path);
      writeLargeTransaction(second);
    }
    // Still open through `first`: the log stays.
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
    EXPECT_EQ(first.query("SELECT COUNT(*) FROM BULK").rows.at(0).at(0).toInt(), 3000);
  }
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  // A new connection starts a new checkpointer.
  server::SqliteDatabase again(path);
  EXPECT_EQ(again.query("SELECT COUNT(*) FROM BULK").rows.at(0).at(0).toInt(), 3000);
  EXPECT_EQ(again.backgroundCheckpoints(), 0u);
  writeLargeTransaction(again);
  again.waitForCheckpoint();
  EXPECT_GE(again.backgroundCheckpoints(), 1u);
}

TEST(SqliteCheckpoint, AnInMemoryDatabaseHasNoCheckpointer) {
  server::SqliteDatabase memory(":memory:");
  writeLargeTransaction(memory);
  memory.waitForCheckpoint();
  EXPECT_EQ(memory.backgroundCheckpoints(), 0u);
}

}  // namespace
}  // namespace servertest
