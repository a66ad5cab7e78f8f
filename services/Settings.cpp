/*
 * Resolves connection settings on demand: a value set by the host wins, then the environment, then
 * the default. Environment values are parsed at the call and not cached, so a bad one throws when
 * it is asked for, not at startup. The set values and the held password are guarded by mutex_,
 * while passwordMutex_ serialises reads of the password file. Password takes passwordMutex_ first
 * and mutex_ second; keep that order. Since mutex_ is not recursive, a getter must release it
 * before calling another getter.
 */
#include "services/Settings.h"

#include <cctype>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

namespace services {

// A secret in a block of its own: kept out of swap (mlock) and core dumps
// where the system allows, wiped before the block goes back.
class SecretText {
 public:
  explicit SecretText(const std::string& text) : size_(text.size()) {
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // Rounds up to whole pages with at least one byte to spare: with 4096-byte pages, 10 bytes
    // take 4096 and 4096 bytes take 8192. aligned_alloc needs a multiple of the alignment, an
    // empty secret still gets a block, and no other allocation shares the pages that mlock and
    // munlock act on.
    capacity_ = (size_ / unit + 1) * unit;
    data_ = static_cast<char*>(std::aligned_alloc(unit, capacity_));
    if (data_ == nullptr) throw std::bad_alloc();
    locked_ = ::mlock(data_, capacity_) == 0;  // refused beyond RLIMIT_MEMLOCK: still held, unlocked
#ifdef MADV_DONTDUMP
    ::madvise(data_, capacity_, MADV_DONTDUMP);
#endif
    // Copied only after the locking attempt, so where mlock succeeds the secret is never in a
    // swappable page of this block.
    std::memcpy(data_, text.data(), size_);
  }
  ~SecretText() {
    // Wiped while still locked, and with OPENSSL_cleanse because a plain memset before free may be
    // optimised away.
    OPENSSL_cleanse(data_, capacity_);
    if (locked_) ::munlock(data_, capacity_);
    std::free(data_);
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // The result is an ordinary string without the block's protection; whoever receives it has to
  // wipe it.
  std::string Copy() const { return std::string(data_, size_); }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool locked_ = false;
};

namespace {

// A variable set to an empty text counts as unset, so callers fall through to their default.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Fractions are kept to the millisecond: "2.5" gives 2500 ms. The fallback is used only when the
// variable is absent or empty; unusable text throws.
std::chrono::milliseconds SecondsFromEnv(const char* name, std::chrono::milliseconds fallback) {
  auto text = Env(name);
  if (!text) return fallback;
  double seconds = 0;
  const char* b = text->data();
  const char* e = b + text->size();
  auto r = std::from_chars(b, e, seconds);
  // Requiring r.ptr to reach the end rejects trailing text such as "10s". from_chars can accept
  // "inf" and "nan", hence the isfinite test, and the cap of 365 days keeps the conversion to
  // milliseconds well within range.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400.0 * 365)
    throw SettingsError(std::string(name) + " deve ser um número de segundos maior que zero: \"" + *text + "\"");
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

// A whole number of at least 1 and at most `max` from the environment.
std::optional<std::size_t> CountFromEnv(const char* name, std::size_t max, const char* unit) {
  auto text = Env(name);
  if (!text) return std::nullopt;
  std::size_t n = 0;
  const char* b = text->data();
  const char* e = b + text->size();
  auto r = std::from_chars(b, e, n);
  // A number too large for size_t arrives here as an error in r.ec, and "-1" fails to parse
  // because the target is unsigned.
  if (r.ec != std::errc() || r.ptr != e || n == 0 || n > max)
    throw SettingsError(std::string(name) + " deve ser um número inteiro de " + unit + " entre 1 e " +
                        std::to_string(max) + ": \"" + *text + "\"");
  return n;
}

// The largest budget in MiB whose bytes a size_t holds.
constexpr std::size_t kMaxBudgetMiB = SIZE_MAX >> 20;
// The longest reply limit: room above it for the receive buffer's arithmetic.
constexpr std::size_t kMaxReplyBytes = SIZE_MAX / 4;

}  // namespace

// Defined here, not in the header, because the unique_ptr member needs SecretText to be a complete
// type when it is destroyed.
Settings::Settings() = default;
Settings::~Settings() = default;

Settings& Settings::Instance() {
  static Settings instance;
  return instance;
}

void Settings::SetHost(std::string host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
}

void Settings::SetPort(int port) {
  // Checked before anything is stored, so a rejected port leaves the earlier value in force.
  if (port < 1 || port > 65535)
    throw SettingsError("porta do servidor de aplicação inválida: " + std::to_string(port));
  std::lock_guard lock(mutex_);
  port_ = port;
}

void Settings::SetOperator(std::string operatorCode) {
  std::lock_guard lock(mutex_);
  operator_ = std::move(operatorCode);
}

void Settings::SetPasswordFile(std::string path) {
  std::lock_guard lock(mutex_);
  passwordFile_ = std::move(path);
}

void Settings::SetTls(bool on) {
  std::lock_guard lock(mutex_);
  tls_ = on;
}

void Settings::SetTlsCaFile(std::string path) {
  std::lock_guard lock(mutex_);
  caFile_ = std::move(path);
}

void Settings::SetConnectTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  connectTimeout_ = timeout;
}

void Settings::SetReadTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  readTimeout_ = timeout;
}

void Settings::SetReconnectWindow(std::chrono::milliseconds window) {
  std::lock_guard lock(mutex_);
  reconnectWindow_ = window;
}

void Settings::SetMemoryBudgetMiB(std::size_t mib) {
  if (mib == 0 || mib > kMaxBudgetMiB)
    throw SettingsError("orçamento de memória inválido: " + std::to_string(mib) + " MiB");
  std::lock_guard lock(mutex_);
  memoryBudgetMiB_ = mib;
}

void Settings::SetMaxReplyBytes(std::size_t bytes) {
  if (bytes == 0 || bytes > kMaxReplyBytes)
    throw SettingsError("limite de resposta inválido: " + std::to_string(bytes) + " bytes");
  std::lock_guard lock(mutex_);
  maxReplyBytes_ = bytes;
}

void Settings::Reset() {
  std::lock_guard lock(mutex_);
  host_.reset();
  operator_.reset();
  passwordFile_.reset();
  // Dropping the held password wipes its block through ~SecretText.
  password_.reset();
  passwordFrom_.clear();
  caFile_.reset();
  port_.reset();
  tls_.reset();
  connectTimeout_.reset();
  readTimeout_.reset();
  reconnectWindow_.reset();
  memoryBudgetMiB_.reset();
  maxReplyBytes_.reset();
}

std::string Settings::Host() const {
  std::lock_guard lock(mutex_);
  // Presence decides, not content: a host set to "" is returned as "" and hides the environment.
  if (host_) return *host_;
  return Env("BRV_SERVER_HOST").value_or(kDefaultHost);
}

int Settings::Port() const {
  {
    std::lock_guard lock(mutex_);
    if (port_) return *port_;
  }
  auto text = Env("BRV_SERVER_PORT");
  if (!text) return kDefaultPort;
  int port = 0;
  const char* b = text->data();
  const char* e = b + text->size();
  auto r = std::from_chars(b, e, port);
  // from_chars accepts any int, so "70000" parses and is stopped by the range test, while "7410x"
  // is stopped by the end test.
  if (r.ec != std::errc() || r.ptr != e || port < 1 || port > 65535)
    throw SettingsError("BRV_SERVER_PORT deve ser uma porta entre 1 e 65535: \"" + *text + "\"");
  return port;
}

std::string Settings::Operator() const {
  std::lock_guard lock(mutex_);
  if (operator_) return *operator_;
  return Env("BRV_OPERATOR").value_or("");
}

std::string Settings::PasswordFile() const {
  std::lock_guard lock(mutex_);
  if (passwordFile_) return *passwordFile_;
  return Env("BRV_PASSWORD_FILE").value_or("");
}

std::string Settings::Password() const {
  // PasswordFile takes and releases mutex_ itself, so it has to be called before that lock is held
  // here.
  const std::string path = PasswordFile();
  if (path.empty()) return "";
  std::lock_guard lock(passwordMutex_);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Gone since it was read (the gateway removes it after the first
    // login): the copy in memory serves the logins again.
    std::lock_guard valuesLock(mutex_);
    // The path must match as well, so a password read from one file is never served for another.
    if (password_ && passwordFrom_ == path) return password_->Copy();
    throw SettingsError("não foi possível ler o arquivo de senha: " + path);
  }
  std::string line;
  std::getline(in, line);
  // Only a real read error counts. An empty file sets eofbit and failbit but not badbit, and so
  // yields an empty password.
  if (in.bad()) {
    OPENSSL_cleanse(line.data(), line.size());
    throw SettingsError("não foi possível ler o arquivo de senha: " + path);
  }
  // getline removes the "\n" only; a file with "\r\n" line ends would otherwise leave "\r" as part
  // of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Built before the held copy is touched: if the allocation throws, the previous password stays.
  // The assignment below then destroys the old block, which wipes it.
  auto held = std::make_unique<SecretText>(line);
  std::lock_guard valuesLock(mutex_);
  password_ = std::move(held);
  passwordFrom_ = path;
  return line;
}

bool Settings::Tls() const {
  {
    std::lock_guard lock(mutex_);
    if (tls_) return *tls_;
  }
  auto text = Env("BRV_TLS");
  if (!text) return false;
  std::string v;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII bytes.
  for (char c : *text) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v.empty() || v == "0" || v == "false" || v == "no" || v == "off") return false;
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  throw SettingsError("BRV_TLS deve ser 1 ou 0 (true ou false): \"" + *text + "\"");
}

std::string Settings::TlsCaFile() const {
  std::lock_guard lock(mutex_);
  if (caFile_) return *caFile_;
  return Env("BRV_TLS_CA").value_or("");
}

std::chrono::milliseconds Settings::ConnectTimeout() const {
  {
    std::lock_guard lock(mutex_);
    if (connectTimeout_) return *connectTimeout_;
  }
  return SecondsFromEnv("BRV_CONNECT_TIMEOUT", std::chrono::seconds(10));
}

std::chrono::milliseconds Settings::ReadTimeout() const {
  {
    std::lock_guard lock(mutex_);
    if (readTimeout_) return *readTimeout_;
  }
  return SecondsFromEnv("BRV_READ_TIMEOUT", std::chrono::seconds(120));
}

std::chrono::milliseconds Settings::ReconnectWindow() const {
  {
    std::lock_guard lock(mutex_);
    if (reconnectWindow_) return *reconnectWindow_;
  }
  return SecondsFromEnv("BRV_RECONNECT_WINDOW", std::chrono::seconds(5));
}

std::size_t Settings::MemoryBudgetMiB() const {
  {
    std::lock_guard lock(mutex_);
    if (memoryBudgetMiB_) return *memoryBudgetMiB_;
  }
  return CountFromEnv("BRV_MEMORY_BUDGET", kMaxBudgetMiB, "MiB").value_or(kDefaultMemoryBudgetMiB);
}

std::size_t Settings::MaxReplyBytes() const {
  {
    std::lock_guard lock(mutex_);
    if (maxReplyBytes_) return *maxReplyBytes_;
  }
  if (auto bytes = CountFromEnv("BRV_MAX_REPLY_BYTES", kMaxReplyBytes, "bytes")) return *bytes;
  // Reached with mutex_ released, as MemoryBudgetMiB locks it again. The default of 1024 MiB gives
  // 1073741824 / 4 = 268435456 bytes.
  return (MemoryBudgetMiB() << 20) / kBudgetPerReplyByte;
}

}  // namespace services
