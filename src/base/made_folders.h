// The folders a run made for what it writes (its checkpoint folder, its
// report's folder, a download's destination), and their taking back: a run
// removes a folder it made only while the folder is empty, innermost first,
// so that nothing another run or the user put there goes with it.
#pragma once

#include <cstddef>
#include <string>

namespace base {

// The folder asked for, as a clean path (no "." or ".." step, no doubled or
// trailing separator), and count - 1 of its parents above it: the folders a
// run made; none when count is 0.
struct MadeFolders {
  std::string innermost;
  std::size_t count = 0;
};

// Removes innermost and then its parents, count folders in all, each only
// while it is empty; one already gone leaves its parents to try. rmdir never
// follows a link. Whether it removed one. Async-signal-safe: an interrupt
// handler calls it too.
bool RemoveEmptyFolders(const char* innermost, std::size_t count);
bool RemoveEmptyFolders(const MadeFolders& made);

}  // namespace base
