// The folders a run made for what it writes (its checkpoint folder, its
// report's folder, a download's destination and the folders of its keys),
// and their taking back: a run removes a folder it made only while the
// folder is empty, deepest first, so that nothing another run or the user
// put there goes with it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"

namespace base {

// Folders that this process's mkdir made, in the order made: a folder that
// was there, or that another run made meanwhile, is not among them.
struct MadeFolders {
  std::vector<std::string> folders;
};

// Makes the folder path with its missing parents, mode 0755 under the
// umask, and adds to made each folder it made, in clean form (no "." or ".."
// step, no doubled or trailing separator), also when it fails later ("mkdir
// PATH: reason", a step that is no folder "not a directory"). The folder is
// the one the cleaned path names: of "sub/../" none is made.
Result<void> MakeFolders(const std::string& path, MadeFolders& made);

// The steps of the folder's absolute form: a folder inside another has more.
std::size_t FolderDepth(const std::string& path);

// Removes the folders, deepest first, each only while it is empty; rmdir
// never follows a link.
void RemoveEmptyFolders(const MadeFolders& made);

}  // namespace base
