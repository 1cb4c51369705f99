// A private folder for the files a fuzz target hands its readers, made on
// first use and removed when the process exits.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file.h"

namespace fuzz {

class Scratch {
 public:
  // The path of name in the folder.
  static std::string Path(const std::string& name) { return Folder().dir_ + "/" + name; }

  // Replaces the file's content with text.
  static void Write(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    bool written = base::WriteAll(fd, text, path).has_value();
    if (::close(fd) != 0 || !written) std::abort();
  }

 private:
  Scratch() {
    std::string dir = std::filesystem::temp_directory_path().string() + "/vemo-fuzz-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    dir_ = dir;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  static const Scratch& Folder() {
    static const Scratch folder;
    return folder;
  }

  std::string dir_;
};

}  // namespace fuzz
