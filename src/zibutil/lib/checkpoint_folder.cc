#include "zibutil/lib/checkpoint_folder.h"

#include <unistd.h>

#include <utility>

#include "zibutil/lib/transfer_engine.h"

namespace zibutil {

CheckpointFolder::CheckpointFolder(std::string path, base::MadeFolders made)
    : path_(std::move(path)), madeFolders_(std::move(made)) {}

void CheckpointFolder::removeIfEmpty() const {
  // rmdir takes only an empty folder, and without a trailing "/" never a link's.
  ::rmdir(cleanPath(path_).c_str());
}

}  // namespace zibutil
