// Where the store finds, reads and writes its configuration file.
//
// The operating system's file system is the only implementation the tool
// uses; the interface keeps the store's file access in one place. Errors carry
// the system's text in the form "open <path>: <reason>". Safe to use from
// several threads.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace viper {

enum class PathStatus { kExists, kNotExist, kFailed };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A directory counts as existing.
  virtual PathStatus Stat(const std::string& path) const = 0;
  virtual base::Result<std::string> ReadFile(const std::string& path) const = 0;
  // Replaces the file as a whole with `data` and the permission `mode`: the
  // text goes to a temporary file beside it, which is renamed into place, so a
  // failed write leaves the old file as it was. A symbolic link at `path` is
  // kept and the file it points to replaced.
  virtual base::Result<void> WriteFile(const std::string& path, std::string_view data,
                                       mode_t mode) const = 0;
};

FileSystem& OsFileSystem();

// The system's text for an errno value, starting in lower case.
std::string SystemReason(int err);

}  // namespace viper
