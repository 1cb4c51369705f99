// Temporary directories, files and flags for the store's tests.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "util/viper/viper.h"

namespace viper::testing {

// Owns a directory with a unique name and removes it with its contents on destruction. Copying is
// deleted because two owners would remove the same path.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X in place, so it needs a writable buffer and not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "viper-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  // The unnamed stream is closed at the end of this statement, so the text can be read back at
  // once. Older content is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as "".
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the permission bits and drops the file type. A link is followed to its target.
inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A flag as the parser would show it to the store.
struct FakeFlag : FlagValue {
  // By default this is a text flag that the user has not given.
  FakeFlag(std::string n, std::string v, bool c = false, std::string t = "string")
      : name(std::move(n)), value(std::move(v)), changed(c), type(std::move(t)) {}
  bool HasChanged() const override { return changed; }
  std::string Name() const override { return name; }
  std::string ValueString() const override { return value; }
  std::string ValueType() const override { return type; }
  std::string name, value;
  bool changed;
  std::string type;
};

}  // namespace viper::testing
