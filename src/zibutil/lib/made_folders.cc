#include "zibutil/lib/made_folders.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/file.h"
#include "zibutil/lib/transfer_engine.h"

namespace zibutil {

base::Result<MadeFolders> makeDirectories(const std::string& path) {
  MadeFolders made{cleanPath(path), 0};
  std::error_code ec;
  for (std::filesystem::path step = made.innermost;
       !step.empty() && !std::filesystem::exists(std::filesystem::symlink_status(step, ec));
       step = step.parent_path()) {
    ++made.count;
  }
  // The folder the cleaned names below it lead to: "sub/../" is ".", and no "sub" is made.
  std::filesystem::create_directories(made.innermost, ec);
  if (ec) return base::Fail(base::PathError("mkdir", path, ec.value()));
  return made;
}

void removeEmptyFolders(const char* innermost, std::size_t count) {
  char folder[PATH_MAX];
  const std::size_t length = ::strnlen(innermost, sizeof folder);
  if (count == 0 || length == sizeof folder) return;
  std::memcpy(folder, innermost, length + 1);
  for (std::size_t left = count; left > 0; --left) {
    if (::rmdir(folder) != 0 && errno != ENOENT) return;
    // A clean path's parent is what comes before its last separator.
    char* separator = std::strrchr(folder, '/');
    if (separator == nullptr || separator == folder) return;
    *separator = '\0';
  }
}

void removeEmptyFolders(const MadeFolders& made) {
  removeEmptyFolders(made.innermost.c_str(), made.count);
}

}  // namespace zibutil
