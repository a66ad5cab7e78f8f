/*
 * Copies, restores and creates SQLite database files, turning failures along the way into
 * FileRefused messages that name the path and the reason. Both backup and restore build their
 * result in a 0600 temporary file beside the target and rename it into place, so the target's name
 * changes over in one step and a failure before that leaves the database file there untouched. A
 * restore first looks for other processes' locks, then copies, checks, migrates and audits the
 * temporary file, gives it its owner and mode, looks for locks again, removes the old logs and
 * renames. SQLite handles and errno are read for their message before any cleanup that could
 * change them.
 */
#include "admin/SqliteFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "server/Audit.h"
#include "server/Schema.h"
#include "server/SqliteDatabase.h"

namespace admin::files {

namespace fs = std::filesystem;

namespace {

// A bare file name has an empty parent path, which stat, access and open would refuse, so it
// becomes the current folder: "budget.db" gives ".", "/srv/data/budget.db" gives "/srv/data".
std::string folderOf(const std::string& file) {
  const fs::path parent = fs::path(file).parent_path();
  return parent.empty() ? "." : parent.string();
}

// An id without an entry in the group database is shown as its number, so a message can always be
// built.
std::string groupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g && g->gr_name ? g->gr_name : std::to_string(gid);
}

std::string plainUserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw && pw->pw_name ? pw->pw_name : std::to_string(uid);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  // Negative means nothing to close, so a failed open can be stored here and tested by the caller.
  // The struct can be copied, but a copy would close the same descriptor a second time; keep each
  // one in its own scope.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A rename is an entry in the folder, not in the file, so the folder itself is synced to make it
// last through a power loss. This is best effort: the rename has already happened when it is
// called, and a failure is not reported.
void syncFolder(const std::string& folder) {
  Fd d{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

// Creates `path` empty with mode 0600; a left-over file of that name
// (an earlier run that was stopped) is replaced.
void createPrivate(const std::string& path, const std::string& what) {
  // The second round exists for the left-over file alone: EEXIST in the first round removes it and
  // tries again, while any other error, or EEXIST once more, ends in the refusal below.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_EXCL makes the open fail on an existing name, a symbolic link included, so the file is new
    // and has had mode 0600 from its first moment. The descriptor is closed on return; callers
    // reopen the file by name and must not create it anew.
    Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (f.fd >= 0) return;
    if (errno != EEXIST || attempt > 0) break;
    std::remove(path.c_str());
  }
  throw FileRefused("cannot " + what + " in " + folderOf(path) + ": " + std::strerror(errno));
}

// The SQLite locks (os_unix.c, the file format's locking protocol): a
// connection holds a read lock on the shared range of the database file,
// and in WAL mode on the dead-man byte of the -shm file, as long as it is
// open.
constexpr off_t kPendingByte = 0x40000000;
// The byte after the pending byte is SQLite's reserved byte, so the shared range starts two bytes
// on, at 0x40000002, and runs for 510 bytes.
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;
constexpr off_t kShmDeadMan = 128;

std::optional<pid_t> lockHolder(const std::string& path, off_t start, off_t length) {
  // Closing any descriptor of a file drops all POSIX locks this process holds on it. The check
  // must therefore not run on a database that this process has open through SQLite.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::nullopt;
  struct flock lock {};
  // F_GETLK sets no lock; it asks which lock would stop this one. A write lock conflicts with read
  // and write locks alike, so asking for one finds readers too.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  // When nothing conflicts, the kernel sets l_type to F_UNLCK; otherwise it fills in the holder's
  // pid. A file that is missing or cannot be opened or queried also gives nullopt, so nullopt
  // means no lock was found, not that the file exists.
  if (::fcntl(f.fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
  return lock.l_pid;
}

void copyBytes(const std::string& from, const std::string& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw FileRefused("cannot read " + from + ": " + std::strerror(errno));
  // Without O_CREAT the destination must exist already: createPrivate has made it, and its mode of
  // 0600 is kept.
  Fd out{::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
  if (out.fd < 0) throw FileRefused("cannot write " + to + ": " + std::strerror(errno));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileRefused("cannot read " + from + ": " + std::strerror(errno));
    if (n == 0) break;
    // write may take fewer bytes than offered: if 65536 were read and 40000 written, the next
    // round offers the remaining 25536 from that offset.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.fd, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw FileRefused("cannot write " + to + ": " + std::strerror(errno));
      done += w;
    }
  }
  if (::fsync(out.fd) != 0) throw FileRefused("cannot write " + to + ": " + std::strerror(errno));
}

// The checks of a backup's copy: SQLite's integrity check, then the
// schema's version. Returns the version.
int checkCopy(const std::string& copy, const std::string& shown) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new, empty database. SQLite
  // may hand back a handle even when the open fails, so it is closed on that path as well; closing
  // null does nothing.
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw FileRefused(shown + " cannot be opened: " + why + "; nothing restored");
  }
  // Runs one statement and returns the first column of each row, NULL as an empty string. On an
  // error it closes db itself before throwing, so callers close db only after it has returned.
  auto rows = [&](const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK)
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        out.push_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    // Copied before sqlite3_finalize and sqlite3_close, since the text belongs to the connection.
    const std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      sqlite3_close(db);
      throw FileRefused(shown + " is no usable SQLite database: " + why + "; nothing restored");
    }
    return out;
  };
  // A sound database answers with the single row "ok"; otherwise each row is a problem found,
  // limited to five so that the message stays short.
  const auto check = rows("PRAGMA integrity_check(5)");
  if (check.size() != 1 || check[0] != "ok") {
    std::string what;
    for (const auto& c : check) what += (what.empty() ? "" : "; ") + c;
    sqlite3_close(db);
    throw FileRefused(shown + " fails SQLite's integrity check (" + what + "); nothing restored");
  }
  if (rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'SCHEMAVERSAO'").empty()) {
    sqlite3_close(db);
    throw FileRefused(shown + " holds no budget database (it has no SCHEMAVERSAO table); nothing restored");
  }
  const auto version = rows("SELECT MAX(NRVERSAO) FROM SCHEMAVERSAO");
  sqlite3_close(db);
  // MAX over an empty table still yields one row, holding NULL; rows turns it into "", which
  // counts as version 0 and is refused below.
  const int v = version.empty() || version[0].empty() ? 0 : std::atoi(version[0].c_str());
  if (v < 1) throw FileRefused(shown + " has no schema version; nothing restored");
  // An older or equal version passes and is left to the migration in restore.
  if (v > server::schema::kCurrentVersion)
    throw FileRefused(shown + " has schema version " + std::to_string(v) + ", newer than this brv-admin's " +
                      std::to_string(server::schema::kCurrentVersion) + "; nothing restored");
  return v;
}

}  // namespace

std::string userName(uid_t uid) { return plainUserName(uid) + " (uid " + std::to_string(uid) + ")"; }

std::string ownerText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  char mode[8];
  // The mask drops the file type bits: a regular file's st_mode of 0100640 prints as "0640". Four
  // octal digits and the terminator fit the buffer.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return plainUserName(st.st_uid) + ":" + groupName(st.st_gid) + " " + mode;
}

void checkFolderWritable(const std::string& file, const std::string& what) {
  const std::string folder = folderOf(file);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    throw FileRefused("cannot " + what + " in " + folder + ": " +
                      (errno == ENOENT ? std::string("the folder does not exist") : std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) throw FileRefused("cannot " + what + " in " + folder + ": not a folder");
  // Creating, renaming or removing a file changes the folder, which takes both write and search
  // permission on it; the permissions of the file itself do not matter here.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    throw FileRefused("cannot " + what + " in " + folder + ": " + std::strerror(errno) + " (the folder is " +
                      ownerText(folder) + "; brv-admin runs as " + userName(::geteuid()) + ")");
}

std::optional<pid_t> openedBy(const std::string& path) {
  if (auto p = lockHolder(path, kSharedFirst, kSharedSize)) return p;
  // Two bytes cover the pending and the reserved byte, which a writer can hold in the rollback
  // journal modes.
  if (auto p = lockHolder(path, kPendingByte, 2)) return p;
  // In WAL mode an open connection keeps its lock here even between transactions; without a -shm
  // file this gives nullopt.
  return lockHolder(path + "-shm", kShmDeadMan, 1);
}

namespace {

struct Owner {
  uid_t uid;
  gid_t gid;
};

// --owner USER or USER:GROUP.
Owner ownerNamed(const std::string& text) {
  // Without a colon find gives npos and substr takes the whole text. So "ana" means user ana with
  // her primary group, and "ana:staff" replaces that group by staff.
  const std::string user = text.substr(0, text.find(':'));
  const passwd* pw = ::getpwnam(user.c_str());
  if (!pw) throw FileRefused("--owner " + text + ": no user " + user + " on this system");
  Owner o{pw->pw_uid, pw->pw_gid};
  if (text.find(':') != std::string::npos) {
    const std::string name = text.substr(text.find(':') + 1);
    const group* g = ::getgrnam(name.c_str());
    if (!g) throw FileRefused("--owner " + text + ": no group " + name + " on this system");
    o.gid = g->gr_gid;
  }
  // A process that is not root may name itself. Whether it may also assign the group shows later,
  // when the file's ownership is changed.
  if (::geteuid() != 0 && o.uid != ::geteuid())
    throw FileRefused("--owner " + text + ": only root can create a file for another user");
  return o;
}

// The owner a file created at `path` gets: --owner's, else this process's;
// refused as root without --owner.
std::optional<Owner> ownerOfNewFile(const std::string& path, const std::optional<std::string>& owner) {
  // An empty result means that no change of owner is needed. An explicit --owner root is accepted,
  // so root ownership is refused only when nobody asked for it.
  if (owner) return ownerNamed(*owner);
  if (::geteuid() != 0) return std::nullopt;
  struct stat folder {};
  const std::string where = folderOf(path);
  // The folder's owner serves as a suggestion in the message and is never applied by itself; a
  // folder that belongs to root or cannot be read leads to the general message below.
  if (::stat(where.c_str(), &folder) == 0 && folder.st_uid != 0) {
    const std::string user = plainUserName(folder.st_uid);
    throw FileRefused("brv-admin runs as root and would create " + path +
                      " owned by root, which a server running as " + user + " (the owner of " + where +
                      ") could not write: run it as that user (sudo -u " + user + " brv-admin ...) or give --owner " +
                      user);
  }
  throw FileRefused("brv-admin runs as root and would create " + path +
                    " owned by root, which a server running as its own user could not write: give --owner USER, "
                    "the user brv-server runs as (brv for the packaged service; --owner root if it runs as root)");
}

}  // namespace

void createDatabaseFile(const std::string& path, const std::optional<std::string>& owner) {
  // Resolved before anything is created, so a wrong --owner leaves no file behind.
  const std::optional<Owner> o = ownerOfNewFile(path, owner);
  checkFolderWritable(path, "create the database");
  // Unlike createPrivate, an existing file is refused and never removed, since it may be a
  // database in use.
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (f.fd < 0) throw FileRefused("cannot create the database " + path + ": " + std::strerror(errno));
  // Changed through the descriptor, so it applies to the very file just created. If it fails, the
  // file is removed again, or the next run would stop at O_EXCL.
  if (o && ::fchown(f.fd, o->uid, o->gid) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(path.c_str());
    throw FileRefused("cannot give " + path + " to its owner: " + why);
  }
}

void backup(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0)
    throw FileRefused("cannot read the database " + source + ": " + std::strerror(errno));
  checkFolderWritable(target, "write the backup");
  // Beside the target, hence normally on the same file system, which rename needs to replace the
  // target in one step.
  const std::string tmp = target + ".tmp";
  createPrivate(tmp, "write the backup");
  sqlite3 *src = nullptr, *dst = nullptr;
  // Always throws, so the code after a call runs only on success. It closes both handles, which is
  // why each must be null or still open when it is called; its message is built before the handles
  // go.
  auto fail = [&](const std::string& why) {
    sqlite3_close(src);
    sqlite3_close(dst);
    std::remove(tmp.c_str());
    throw FileRefused(why);
  };
  if (sqlite3_open_v2(source.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    fail("cannot open the database " + source + ": " + (src ? sqlite3_errmsg(src) : "out of memory"));
  if (sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    fail("cannot write the backup " + tmp + ": " + (dst ? sqlite3_errmsg(dst) : "out of memory"));
  sqlite3_busy_timeout(src, 10000);
  // The copy restarts when the server writes meanwhile; small steps let it.
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) fail("cannot copy " + source + ": " + sqlite3_errmsg(dst));
  int rc = SQLITE_OK;
  // Each step copies up to 256 pages and returns SQLITE_OK while more remain: 1000 pages take
  // three full steps and a fourth of 232, which returns SQLITE_DONE.
  while ((rc = sqlite3_backup_step(b, 256)) != SQLITE_DONE) {
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      // A wait is needed only when a lock stood in the way; after a successful step the next one
      // follows at once.
      if (rc != SQLITE_OK) sqlite3_sleep(20);
      continue;
    }
    break;
  }
  // Must come before the error is read and the handles are closed: it releases the backup object
  // and leaves a failed step's error in dst.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    const std::string why = sqlite3_errcode(dst) != SQLITE_OK ? sqlite3_errmsg(dst) : sqlite3_errmsg(src);
    fail("cannot copy " + source + ": " + why);
  }
  sqlite3_close(src);
  // Set to null so that a later fail does not close the same handle twice.
  src = nullptr;
  if (sqlite3_close(dst) != SQLITE_OK) fail("cannot write the backup " + tmp + ": " + sqlite3_errmsg(dst));
  dst = nullptr;
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(tmp.c_str());
    throw FileRefused("cannot write the backup " + target + ": " + why);
  }
  syncFolder(folderOf(target));
}

RestoreResult restore(const std::string& backupFile, const std::string& target, const std::string& who,
                      const std::optional<std::string>& ownerOption) {
  RestoreResult result;
  struct stat backupStat {};
  if (::stat(backupFile.c_str(), &backupStat) != 0)
    throw FileRefused("cannot read the backup " + backupFile + ": " + std::strerror(errno));
  if (!S_ISREG(backupStat.st_mode)) throw FileRefused("cannot read the backup " + backupFile + ": not a file");
  // Asked first, before any file is created, so a running server is reported without a trace in
  // the folder. It is asked again just before the replacement, because the copy and checks take
  // time.
  if (auto pid = openedBy(target))
    throw FileRefused("the database " + target + " is open in process " + std::to_string(*pid) +
                      " (a running brv-server): stop it first (systemctl stop brv-server); nothing restored");
  checkFolderWritable(target, "restore the database");

  // The restored file gets the owner and mode of the one it replaces (or,
  // new, --owner's, which root must give).
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  std::optional<std::pair<uid_t, gid_t>> owner;
  mode_t mode = 0600;
  if (replacing) {
    // Keeps read and write for owner and group and drops the rest: 0644 becomes 0640.
    mode = old.st_mode & 0660;
    if (old.st_uid != ::geteuid()) {
      // Only root can give a file to another user, so anyone else could not leave the restored
      // database with its present owner.
      if (::geteuid() != 0)
        throw FileRefused("the database " + target + " belongs to " + ownerText(target) + " and brv-admin runs as " +
                          userName(::geteuid()) + ": run it as that user; nothing restored");
      owner = std::make_pair(old.st_uid, old.st_gid);
    }
  } else if (auto o = ownerOfNewFile(target, ownerOption)) {
    owner = std::make_pair(o->uid, o->gid);
  }

  const std::string tmp = target + ".restoring";
  createPrivate(tmp, "restore the database");
  auto removeTmp = [&] {
    // The empty suffix is the copy itself; the others are the side files SQLite may leave beside
    // it while it is checked, migrated and audited.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((tmp + suffix).c_str());
  };
  try {
    // SQLite works on this copy alone, so the migration and the audit record leave the backup file
    // as it was.
    copyBytes(backupFile, tmp);
    // Read before the migration raises it, so the result and the audit record tell the backup's
    // own version.
    result.schemaVersion = checkCopy(tmp, "the backup " + backupFile);
    {
      // Brought up to date, and the restore's own record in it: the
      // restored database says when it was restored, by whom, from what.
      server::SqliteDatabase db(tmp);
      // The block ends the life of db before the journal mode is changed below, as leaving WAL
      // mode needs the only connection to the file.
      server::schema::migrate(db);
      const auto written = std::chrono::system_clock::from_time_t(backupStat.st_mtime);
      server::audit::write(db, server::audit::Record{who, "restore", std::nullopt, "", std::nullopt, std::nullopt,
                                                     "from " + backupFile + " (written " +
                                                         server::audit::timeText(written) + ", schema version " +
                                                         std::to_string(result.schemaVersion) + ")"});
    }
    {
      // Whole in its one file: the log checkpointed into it and removed (the
      // server puts it back in WAL mode when it opens it).
      sqlite3* db = nullptr;
      const int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      const bool done =
          rc == SQLITE_OK && sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
      const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      if (!done) throw FileRefused("cannot finish the copy " + tmp + ": " + why + "; nothing restored");
    }
    if (owner && ::chown(tmp.c_str(), owner->first, owner->second) != 0)
      throw FileRefused("cannot give " + tmp + " the owner of " + target + ": " + std::strerror(errno));
    // The owner's read and write bits are added whatever the old mode was: 0440 becomes 0640, so
    // the server can write its database.
    if (::chmod(tmp.c_str(), mode | S_IRUSR | S_IWUSR) != 0)
      throw FileRefused("cannot set the mode of " + tmp + ": " + std::strerror(errno));
    {
      // The sync in copyBytes came before the migration, the audit record and the journal change;
      // this one puts the finished file on disk before the rename makes it the database.
      Fd f{::open(tmp.c_str(), O_RDONLY | O_CLOEXEC)};
      if (f.fd >= 0) ::fsync(f.fd);
    }
    // Opened meanwhile: nothing is replaced.
    if (auto pid = openedBy(target))
      throw FileRefused("the database " + target + " was opened by process " + std::to_string(*pid) +
                        " meanwhile; nothing restored");
    // The log of the database replaced goes first: read with the restored
    // file, its pages would overwrite the backup's.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const std::string log = target + suffix;
      // A missing log is normal and passed over; removed lists just the files that were really
      // deleted.
      if (::unlink(log.c_str()) == 0) result.removed.push_back(log);
      else if (errno != ENOENT)
        throw FileRefused("cannot remove " + log + ": " + std::strerror(errno) + "; nothing restored");
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0)
      throw FileRefused("cannot replace " + target + ": " + std::strerror(errno));
    syncFolder(folderOf(target));
  } catch (...) {
    // Also reached by exceptions from the migration and the audit. createPrivate stands outside
    // the try, as there is no copy to remove when it fails.
    removeTmp();
    throw;
  }
  return result;
}

}  // namespace admin::files
