#pragma once
// TempDir: a fresh directory under $TMPDIR (or /tmp), only its owner may
// enter it; removed with everything in it on destruction.

#include <string>

namespace tests::support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name
  std::string File(const std::string& name) const;
  // Writes `content` to File(name) with mode 0600 and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace tests::support
