// brv-server: the application server of the budget screens. See
// ServerOptions.h for the command line and RpcServer.h for the transport.

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "server/Authenticator.h"
#include "server/CallLog.h"
#include "server/ConnectionPool.h"
#include "server/MemoryBudget.h"
#include "server/DemoData.h"
#include "server/HealthMonitor.h"
#include "server/PasswordHash.h"
#include "server/RpcServer.h"
#include "server/Schema.h"
#include "server/ServerOptions.h"
#include "server/WorkerPool.h"
#include "platform/system/ServiceNotify.h"

namespace {

using namespace server;

// Writes the password into a file that only its owner may read, replacing
// it atomically.
void writePasswordFile(const std::string& path, const std::string& password) {
  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, password.data(), password.size()) == static_cast<ssize_t>(password.size()) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  }
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Holds an exclusive lock on a file for its lifetime; two servers started
// together with the same password file take turns.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// "root:root 0644", who owns a path and its mode.
std::string ownerOf(const struct stat& st) {
  const passwd* pw = ::getpwuid(st.st_uid);
  const group* gr = ::getgrgid(st.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string(pw && pw->pw_name ? pw->pw_name : std::to_string(st.st_uid)) + ":" +
         (gr && gr->gr_name ? gr->gr_name : std::to_string(st.st_gid)) + " " + mode;
}

std::string thisUserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(::geteuid());
}

// A SQLite database this server could read but not write would fail every
// save with an internal error: it refuses to start instead, saying who owns
// what (typically a file brv-admin made as root in the service's folder).
// SQLite writes the file, its -wal and -shm beside it, and creates those in
// the file's folder.
void checkDatabaseWritable(const DatabaseUrl& url) {
  if (url.dialect != Dialect::Sqlite || url.target.empty() || url.target == ":memory:" ||
      url.target.rfind("file:", 0) == 0)
    return;
  const std::filesystem::path file(url.target);
  const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
  auto refuse = [&](const std::string& path, const struct stat& st, const std::string& what) {
    const std::string user = thisUserName();
    throw std::runtime_error("cannot write " + what + " " + path + ": it belongs to " + ownerOf(st) +
                             " and this server runs as " + user + " (uid " + std::to_string(::geteuid()) +
                             "); give it to that user (chown " + user + ": " + path + ") and run brv-admin as " +
                             user + " (sudo -u " + user + " brv-admin ...)");
  };
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    throw std::runtime_error("cannot open the database " + url.target + ": its folder " + folder + ": " +
                             std::strerror(errno));
  if (::access(folder.c_str(), W_OK | X_OK) != 0) refuse(folder, st, "in the database's folder");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string path = url.target + suffix;
    if (::stat(path.c_str(), &st) != 0) continue;
    if (::access(path.c_str(), R_OK | W_OK) != 0) refuse(path, st, *suffix ? "the database's log" : "the database");
  }
}

void prepareDemo(Database& db, const ServerOptions& options, CallLog& log) {
  const std::string file = options.passwordFile();
  FileLock lock(file + ".lock");
  const std::string password = password::random();
  if (DemoData::fill(db, DemoSpec{}, password::hash(password))) {
    writePasswordFile(file, password);
    log.event("demo data created; password of operator " + std::string(DemoData::kDemoOperator) + " in " + file);
    return;
  }
  // Filled before: a lost password file gets a new password.
  if (!fileExists(file) && DemoData::setPasswordHash(db, DemoData::kDemoOperator, password::hash(password))) {
    writePasswordFile(file, password);
    log.event("new password of operator " + std::string(DemoData::kDemoOperator) + " in " + file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Blocks of a megabyte or more (request lines, decoded packets) come
  // straight from the system and go back to it when freed: the allocator's
  // own rising threshold would otherwise keep a huge request's memory in the
  // heap long after it was refused.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ServerOptions options;
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "brv-server " << BRV_VERSION << "\n";
    return 0;
  }
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    options = ServerOptions::parse(args, [](const char* name) -> std::optional<std::string> {
      const char* v = std::getenv(name);
      if (!v || !*v) return std::nullopt;
      return std::string(v);
    });
  } catch (const std::exception& e) {
    std::cerr << "brv-server: " << e.what() << "\n" << ServerOptions::usage();
    return 2;
  }
  if (options.help) {
    std::cout << ServerOptions::usage();
    return 0;
  }
  // --quiet leaves out the per-call lines only: errors, refused logins and
  // the server's own events are always written.
  CallLog events(stderr, options.quiet);
  CallLog& calls = events;
  try {
    password::initialise();
    checkDatabaseWritable(options.db);
    auto factory = options.db.factory();
    {
      auto db = factory();
      schema::migrate(*db);
      if (options.demo) prepareDemo(*db, options, events);
    }
    // Readers, writers and password checks each have threads and database
    // connections of their own, so that none waits for another's.
    const auto readerThreads = static_cast<std::size_t>(options.listen.threads);
    const std::size_t writerThreads = options.writerThreads();
    constexpr std::size_t kCheckThreads = 2;
    ConnectionPool readPool(factory, readerThreads), writePool(factory, writerThreads),
        authPool(factory, kCheckThreads);
    AuthenticatorOptions authOptions;
    authOptions.threads = kCheckThreads;
    Authenticator auth(authPool, authOptions);
    WorkerPool readers(readerThreads), writers(writerThreads);
    MemoryBudget memory(options.memoryBudget);
    ServerContext context{readPool, auth, calls, &memory};
    context.writeWait = options.writeWait;
    context.writePool = &writePool;
    context.readers = &readers;
    context.writers = &writers;
    context.idleSavesOnReader = options.db.dialect == Dialect::Sqlite;
    context.trustedGateways = &options.trustedGateways;
    // The database check behind `health`, on a connection of its own.
    HealthMonitor health(factory, &events);
    context.health = &health;
    RpcServer rpc(context, options.listen);
    events.event("database " + options.db.display() + ", " + std::to_string(writerThreads) + " writers");
    events.event("listening on " + rpc.address());
    for (const auto& g : options.trustedGateways) events.event("trusted gateway " + g);
    events.event("connections: at most " + std::to_string(rpc.maxConnections()) + ", " +
                 std::to_string(options.listen.maxConnectionsPerAddress) + " from one address");
    rpc.stopOnSignals();
    // Type=notify: the unit is started once the server listens.
    platform::system::NotifyServiceManager("READY=1\nSTATUS=listening on " + rpc.address());
    rpc.run();
    platform::system::NotifyServiceManager("STOPPING=1");
    // Work still queued is dropped while the connections it answers exist.
    auth.stop();
    readers.stop();
    writers.stop();
    events.event("stopped");
    return 0;
  } catch (const std::exception& e) {
    events.event(std::string("brv-server: ") + e.what());
    return 1;
  }
}
