#pragma once
// Settings: where the application server is and who signs in — the one
// place the host's command line and the environment meet. The house
// functions WebURL, WebPort and Operador and the connection read from here.
//
// Each value comes from, highest first: what the host set from its command
// line (Set...), the environment, the default.
//
//   value            environment          default
//   host             BRV_SERVER_HOST      127.0.0.1
//   port             BRV_SERVER_PORT      7410
//   operator code    BRV_OPERATOR         "" (none)
//   password file    BRV_PASSWORD_FILE    none (empty password)
//   TLS              BRV_TLS ("1"/"0")    off
//   CA file (PEM)    BRV_TLS_CA           the system's trusted certificates
//   connect time-out BRV_CONNECT_TIMEOUT  10 (seconds, decimals allowed)
//   read time-out    BRV_READ_TIMEOUT     120 (seconds, decimals allowed)
//   reconnect window BRV_RECONNECT_WINDOW 5 (seconds: how long a save whose
//                                          connection failed tries to connect
//                                          again before it is sent once more)
//   memory budget    BRV_MEMORY_BUDGET    1024 (MiB the client may give to
//                                          the data it loads)
//   reply limit      BRV_MAX_REPLY_BYTES  a quarter of the memory budget
//                                          (bytes; a longer reply is refused)
//
// The reply limit follows from the budget: a reply is decoded as it arrives
// (never held whole), but what it decodes to takes up to about its own size
// (cells, the dataset's indexes), the screen may build a view of the same
// size (a sort) and keeps the data it showed until the new data is loaded:
// four times the longest reply fits in the budget. The default (256 MiB)
// holds 1,000,000 products of the budget screen (about 190 bytes each).
//
// The password itself is only ever read from the password file (first line,
// without its line end), so it never shows in a process list or the
// environment. What was read is also held in memory (locked into RAM where
// the system allows, left out of core dumps, wiped when dropped), so that
// logins after a lost connection work once the file is gone: the browser
// gateway removes it after the first login. Nothing here logs it.
//
// Thread-safe.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace services {

// A setting that is present but unusable (a port that is no number, an
// unreadable password file). The text names the setting, never a secret.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecretText;

class Settings {
 public:
  static Settings& Instance();

  static constexpr const char* kDefaultHost = "127.0.0.1";
  static constexpr int kDefaultPort = 7410;
  static constexpr std::size_t kDefaultMemoryBudgetMiB = 1024;
  // The memory budget over the longest reply (see above).
  static constexpr std::size_t kBudgetPerReplyByte = 4;

  // Values from the host's command line; they win over the environment.
  void SetHost(std::string host);
  void SetPort(int port);  // Throws SettingsError outside 1..65535.
  void SetOperator(std::string operatorCode);
  void SetPasswordFile(std::string path);
  void SetTls(bool on);
  void SetTlsCaFile(std::string path);
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  void SetReadTimeout(std::chrono::milliseconds timeout);
  void SetReconnectWindow(std::chrono::milliseconds window);
  // Throws SettingsError for 0.
  void SetMemoryBudgetMiB(std::size_t mib);
  void SetMaxReplyBytes(std::size_t bytes);
  // Forgets every value set above (tests start from the environment again).
  void Reset();

  std::string Host() const;
  int Port() const;  // Throws SettingsError on an invalid BRV_SERVER_PORT.
  std::string Operator() const;
  std::string PasswordFile() const;  // "" when none is set.
  // The first line of the password file; "" when no file is set. When the
  // file can no longer be opened, what was last read from that same path.
  // Throws SettingsError when the file is set but cannot be read and was
  // never read before.
  std::string Password() const;
  bool Tls() const;  // Throws SettingsError when BRV_TLS is not "1" or "0".
  std::string TlsCaFile() const;
  std::chrono::milliseconds ConnectTimeout() const;
  std::chrono::milliseconds ReadTimeout() const;
  std::chrono::milliseconds ReconnectWindow() const;
  // Throw SettingsError on a value that is no whole number above zero (or
  // beyond what the machine can address).
  std::size_t MemoryBudgetMiB() const;
  std::size_t MaxReplyBytes() const;

 private:
  Settings();
  ~Settings();

  mutable std::mutex mutex_;
  mutable std::mutex passwordMutex_;  // one reader of the file at a time
  // The password as read from `passwordFrom_`.
  mutable std::unique_ptr<SecretText> password_;
  mutable std::string passwordFrom_;
  std::optional<std::string> host_, operator_, passwordFile_, caFile_;
  std::optional<int> port_;
  std::optional<bool> tls_;
  std::optional<std::chrono::milliseconds> connectTimeout_, readTimeout_, reconnectWindow_;
  std::optional<std::size_t> memoryBudgetMiB_, maxReplyBytes_;
};

}  // namespace services
