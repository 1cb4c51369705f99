/*
 * Creates a folder path one step at a time, remembers which folders its own mkdir calls made, and
 * can later take those back. MakeFolders walks up from the innermost step to the nearest one that
 * exists, then creates downwards, appending each success to the caller's MadeFolders.
 * RemoveEmptyFolders orders that list by FolderDepth, so that a child goes before its parent.
 */
#include "base/made_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/file.h"

namespace base {
namespace {

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Result<void> MakeFolders(const std::string& path, MadeFolders& made) {
  // Cleaning works on the text alone, without looking at the disk: "a/./b//" becomes "a/b/", and
  // the loop below then drops the last separator.
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  // The steps that are missing, innermost first.
  std::vector<std::string> missing;
  for (std::string step = clean; !step.empty() && step != "." && step != "/";) {
    struct stat info {};
    if (::stat(step.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return Fail(PathError("mkdir", path, ENOTDIR));
      break;
    }
    if (errno != ENOENT) return Fail(PathError("mkdir", path, errno));
    missing.push_back(step);
    const std::size_t slash = step.rfind('/');
    // "a/b" steps up to "a" and then to "", while "/a" steps up to "/"; both ends stop the loop.
    step = slash == std::string::npos ? "" : slash == 0 ? "/" : step.substr(0, slash);
  }
  for (auto step = missing.rbegin(); step != missing.rend(); ++step) {
    if (::mkdir(step->c_str(), 0755) == 0) {
      made.folders.push_back(*step);
      continue;
    }
    // Saved first, since the stat in isFolder may overwrite errno.
    const int err = errno;
    // Another run made it meanwhile.
    if (err == EEXIST && isFolder(*step)) continue;
    return Fail(PathError("mkdir", path, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

std::size_t FolderDepth(const std::string& path) {
  std::error_code ignored;
  const std::string absolute = std::filesystem::absolute(path, ignored).lexically_normal().string();
  return static_cast<std::size_t>(std::ranges::count(absolute, '/'));
}

void RemoveEmptyFolders(const MadeFolders& made) {
  std::vector<std::pair<std::size_t, const std::string*>> deepestFirst;
  for (const std::string& folder : made.folders)
    deepestFirst.emplace_back(FolderDepth(folder), &folder);
  std::ranges::stable_sort(deepestFirst, std::ranges::greater{},
                           [](const auto& entry) { return entry.first; });
  // rmdir refuses a folder that still holds something, so its failure is left unreported.
  for (const auto& [depth, folder] : deepestFirst) ::rmdir(folder->c_str());
}

}  // namespace base
