/*
 * Loads one operator's choices from a key=value file into a map, answers and changes them in
 * memory, and writes the whole map back on Save. The constructor fixes the path and treats
 * whatever it cannot read as absent, so reading falls back to defaults while saving reports
 * failures by exception. Set changes only the map; nothing reaches the disk until Save is called.
 */
#include "services/OperatorSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace services {

namespace {

// '=' and line ends are excluded, so a stored key can't be confused with the separator or spill
// onto another line.
bool KeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool ValidKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!KeyChar(c)) return false;
  return true;
}

// A file the size of a few choices; anything far larger is no file of ours.
constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

}  // namespace

std::filesystem::path OperatorSettings::DefaultFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path is accepted; a relative one is passed over just like an unset variable,
  // so the folder never depends on the current directory.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "brv";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config" / "brv";
  return {};
}

std::string OperatorSettings::FileName(const std::string& operatorCode) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = "operator-";
  for (char c : operatorCode) {
    // Unsigned, so that bytes above 127 give an index from 0 to 15 in b >> 4 instead of a negative
    // one.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '_') {
      name += c;
    } else {
      // '%' itself is escaped too, which keeps different codes on different names. The code "a/b"
      // gives "operator-a%2Fb.conf", since '/' is 0x2F.
      name += '%';
      name += kHex[b >> 4];
      name += kHex[b & 15];
    }
  }
  return name + ".conf";
}

OperatorSettings::OperatorSettings(const std::string& operatorCode, std::filesystem::path folder) {
  if (folder.empty()) return;  // nowhere to keep them: defaults, and Save refuses
  path_ = folder / FileName(operatorCode);
  std::error_code ec;
  // The error_code overloads report trouble without throwing, so an inaccessible path simply
  // leaves the map empty.
  if (!std::filesystem::is_regular_file(path_, ec)) return;
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec || size > kMaxFileBytes) return;
  std::ifstream in(path_, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first '=', so "a=b=c" gives the key "a" and the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    if (!ValidKey(key)) continue;
    // When a key is repeated, the last line wins.
    values_[std::move(key)] = line.substr(eq + 1);
  }
}

std::optional<std::string> OperatorSettings::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool OperatorSettings::GetBool(const std::string& key, bool fallback) const {
  auto v = Get(key);
  // An absent key compares unequal to both texts, so it gets the fallback, as does any value other
  // than "1" or "0".
  if (v == "1") return true;
  if (v == "0") return false;
  return fallback;
}

void OperatorSettings::Set(const std::string& key, const std::string& value) {
  if (!ValidKey(key)) throw std::invalid_argument("invalid setting key '" + key + "'");
  // A line end inside a value would be read back as a separate line, cutting the value short.
  if (value.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("the value of setting '" + key + "' holds a line end");
  values_[key] = value;
}

void OperatorSettings::Save() const {
  if (path_.empty())
    throw std::runtime_error("As preferências do operador não podem ser gravadas: HOME não está definido.");
  // Reads errno when called, so it must run before any other call that could change it.
  auto fail = [&](const std::string& what) {
    return std::runtime_error("As preferências do operador não podem ser gravadas em " + path_.string() + " (" +
                              what + "): " + std::strerror(errno));
  };
  std::error_code ec;
  // True only when the folder was newly made, so the permissions of an existing one are left as
  // they are. A failure of either call ends up in ec, checked below.
  if (std::filesystem::create_directories(path_.parent_path(), ec))
    std::filesystem::permissions(path_.parent_path(), std::filesystem::perms::owner_all, ec);
  if (ec)
    throw std::runtime_error("As preferências do operador não podem ser gravadas: a pasta " +
                             path_.parent_path().string() + " não pôde ser criada (" + ec.message() + ").");
  std::string text;
  for (const auto& [key, value] : values_) text += key + "=" + value + "\n";
  std::string temp = path_.string() + ".XXXXXX";
  // mkstemp replaces the X's in temp with the name it chose, so the guard and the rename below use
  // the real name. Being in the same folder keeps the rename within one file system.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw fail("arquivo temporário");
  // Removes the temporary file on every exit by exception until keep is set.
  struct Temp {
    const std::string& path;
    bool keep = false;
    ~Temp() {
      if (!keep) ::unlink(path.c_str());
    }
  } guard{temp};
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from done; a call interrupted by a
    // signal is repeated.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close, which may overwrite errno.
      const auto error = fail("escrita");
      ::close(fd);
      throw error;
    }
    done += static_cast<std::size_t>(n);
  }
  // Forces the content to disk before the rename, so the real name isn't switched to data that is
  // still unwritten.
  if (::fsync(fd) != 0) {
    const auto error = fail("sincronização");
    ::close(fd);
    throw error;
  }
  if (::close(fd) != 0) throw fail("fechamento");
  if (::rename(temp.c_str(), path_.c_str()) != 0) throw fail("renomeação");
  // After the rename the temporary name is gone, so there is nothing left to remove.
  guard.keep = true;
}

}  // namespace services
