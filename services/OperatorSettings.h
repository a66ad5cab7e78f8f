#pragma once
// OperatorSettings: the view choices one operator made on this machine
// ("Enter move para baixo", and later others), kept between sessions of
// the host in a small text file of its own per operator code:
//
//   folder   $XDG_CONFIG_HOME/brv/, else $HOME/.config/brv/
//   file     operator-CODE.conf, CODE with every byte that is not a
//            letter, a digit, '-' or '_' written as %XX (so no code can
//            name another folder or file); an empty code is "operator-.conf"
//   content  one "key=value" a line, UTF-8; lines without '=' and blank
//            lines are ignored
//
// A missing, unreadable or corrupt file reads as no choices at all (the
// defaults); nothing is thrown for it. Save writes a temporary file beside
// the real one and renames it over it, so a crash leaves the old file or
// the new one, never half of one. Keys are letters, digits, '.', '-' and
// '_'; values hold no line end (Set refuses others with
// std::invalid_argument). Not thread-safe: the user-interface thread's.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace services {

class OperatorSettings {
 public:
  // The folder from the environment (see above); empty when neither
  // variable is set.
  static std::filesystem::path DefaultFolder();
  // The file name of an operator code (see above).
  static std::string FileName(const std::string& operatorCode);

  // Reads the operator's file in `folder` (defaults when there is none).
  explicit OperatorSettings(const std::string& operatorCode, std::filesystem::path folder = DefaultFolder());

  std::optional<std::string> Get(const std::string& key) const;
  bool GetBool(const std::string& key, bool fallback) const;
  void Set(const std::string& key, const std::string& value);
  void SetBool(const std::string& key, bool value) { Set(key, value ? "1" : "0"); }

  // Writes every value to the file (creating the folder, readable by its
  // owner only). Throws std::runtime_error, a message for the user that
  // names the path, when it cannot.
  void Save() const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::map<std::string, std::string> values_;
};

}  // namespace services
