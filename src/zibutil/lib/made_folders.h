// The folders a run makes for what it writes (its checkpoint folder, its
// report's folder, a download's destination), and their taking back: a run
// removes a folder it made only while the folder is empty, innermost first,
// so that nothing another run or the user put there goes with it.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace zibutil {

// What one makeDirectories call made: the folder asked for, in clean form,
// and count - 1 of its parents above it; none when count is 0.
struct MadeFolders {
  std::string innermost;
  std::size_t count = 0;
};

// Makes the directory path with its missing parents ("mkdir PATH: reason"
// on failure).
base::Result<MadeFolders> makeDirectories(const std::string& path);

// Removes innermost and then its parents, count folders in all, each only
// while it is empty; one already gone leaves its parents to try. rmdir never
// follows a link. Async-signal-safe: an interrupt handler calls it too.
void removeEmptyFolders(const char* innermost, std::size_t count);
void removeEmptyFolders(const MadeFolders& made);

}  // namespace zibutil
