#pragma once
// SqliteFiles: brv-admin's work on the files of a SQLite database rather
// than on its rows: the online backup, the restore of a backup, and the
// checks both make of folders and owners first, so that a refusal names the
// folder or file and the reason instead of SQLite's bare error.
//
// A restore replaces the database file only when no process has it open
// (SQLite's own locks on it, as a running brv-server always holds), after
// the backup's copy has passed the integrity check and carries this
// system's schema (an older one is brought up to date); the database's
// write-ahead log and shared-memory files are removed before the copy takes
// its place, since a log left from before would be read back into it. The
// copy gets the owner and mode of the file it replaces.

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace admin::files {

// A refusal with its message for the administrator.
struct FileRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "brv (uid 101)", the name of a user id.
std::string userName(uid_t uid);
// "root:brv 0640": owner, group and permission bits of a path; "" when it
// cannot be read.
std::string ownerText(const std::string& path);

// Throws FileRefused "cannot <what> in FOLDER: REASON" when this process
// cannot create files in the folder that holds `file`.
void checkFolderWritable(const std::string& file, const std::string& what);

// The process that holds a SQLite lock on the database `path` (its pid),
// nullopt when none does. Locks of this process itself are not seen.
std::optional<pid_t> openedBy(const std::string& path);

// A database file brv-admin is about to create at `path` (it does not
// exist): made empty, mode 0600, owned by `owner` ("USER" or "USER:GROUP",
// --owner) when given, so that SQLite fills it (and gives its -wal and -shm
// the same owner). Run as root without an owner it is refused: a file of
// root's in the service's folder is one the server cannot write. Throws
// FileRefused.
void createDatabaseFile(const std::string& path, const std::optional<std::string>& owner);

// An online copy of the database `source` to `target` (mode 0600, written
// beside it under a temporary name and renamed into place).
void backup(const std::string& source, const std::string& target);

struct RestoreResult {
  int schemaVersion = 0;             // of the backup, before any migration
  std::vector<std::string> removed;  // the stale log files removed
};
// Restores `backupFile` over the database `target`; `who` names the
// administrator in the audit record it adds to the restored database.
// `owner` as for createDatabaseFile when there is no database there yet.
RestoreResult restore(const std::string& backupFile, const std::string& target, const std::string& who,
                      const std::optional<std::string>& owner);

}  // namespace admin::files
