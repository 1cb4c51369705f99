/*
 * Ties the folders a run made to an exit cleanup that lives as long as the object, and inspects or
 * removes the checkpoint folder itself on request.
 */
#include "zibutil/lib/checkpoint_folder.h"

#include <dirent.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "zibutil/lib/transfer_engine.h"

namespace zibutil {

CheckpointFolder::CheckpointFolder(std::string path, const base::MadeFolders& made)
    : path_(std::move(path)), madeFolders_(made) {}

bool CheckpointFolder::heldEntries() const {
  // A folder that cannot be opened, such as a missing one, counts as holding nothing.
  DIR* dir = ::opendir(path_.c_str());
  if (dir == nullptr) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      held = true;
      break;
    }
  }
  ::closedir(dir);
  return held;
}

void CheckpointFolder::removeIfEmpty() const {
  // rmdir takes only an empty folder, and without a trailing "/" never a link's.
  ::rmdir(cleanPath(path_).c_str());
}

}  // namespace zibutil
