#include "zibutil/lib/checkpoint_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "zib/checkpoint.h"
#include "zibutil/lib/transfer_engine.h"

namespace zibutil {
namespace {

std::vector<std::string> innermostFirst(std::vector<std::string> made) {
  return {made.rbegin(), made.rend()};
}

}  // namespace

CheckpointFolder::CheckpointFolder(std::string path, std::vector<std::string> made)
    : path_(std::move(path)), madeFolders_(innermostFirst(std::move(made))) {}

CheckpointFolder::~CheckpointFolder() { madeFolders_.run(); }

void CheckpointFolder::removeCheckpoints() const {
  // Without its trailing "/" a link is no folder to open.
  const std::string dir = cleanPath(path_);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> checkpoints;
  bool onlyCheckpoints = true;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (!zib::isCpFileName(name) || ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      onlyCheckpoints = false;
      break;
    }
    checkpoints.emplace_back(name);
  }
  if (onlyCheckpoints) {
    for (const std::string& name : checkpoints) ::unlinkat(fd, name.c_str(), 0);
  }
  ::closedir(entries);
  if (onlyCheckpoints) ::rmdir(dir.c_str());
}

}  // namespace zibutil
