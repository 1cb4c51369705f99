#include "base/made_folders.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

bool RemoveEmptyFolders(const char* innermost, std::size_t count) {
  char folder[PATH_MAX];
  const std::size_t length = ::strnlen(innermost, sizeof folder);
  if (count == 0 || length == sizeof folder) return false;
  std::memcpy(folder, innermost, length + 1);
  bool removed = false;
  for (std::size_t left = count; left > 0; --left) {
    if (::rmdir(folder) == 0) {
      removed = true;
    } else if (errno != ENOENT) {
      return removed;
    }
    // A clean path's parent is what comes before its last separator.
    char* separator = std::strrchr(folder, '/');
    if (separator == nullptr || separator == folder) return removed;
    *separator = '\0';
  }
  return removed;
}

bool RemoveEmptyFolders(const MadeFolders& made) {
  return RemoveEmptyFolders(made.innermost.c_str(), made.count);
}

}  // namespace base
