// A scratch home directory for the library's tests: HOME points at it (through
// the environment seam) for the fixture's lifetime, and files are written
// into it by name.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/env.h"

namespace zibutil {

class ScratchHome {
 public:
  ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zibutil-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    env_.Set("HOME", path_);
  }
  ~ScratchHome() { std::filesystem::remove_all(path_); }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::string& path() const { return path_; }
  // Writes text to the file name under the home directory; returns its path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file) << text;
    return file;
  }

 private:
  std::string path_;
  base::MapEnvironment env_;
  base::ScopedEnvironment scoped_{env_};
};

}  // namespace zibutil
