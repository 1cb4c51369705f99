#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/shell_quote.h"
#include "vemocmd/console/interaction.h"
#include "vemocmd/console/output.h"
#include "vemocmd/local_paths.h"
#include "vemocmd/localtools.h"

namespace vemocmd {
namespace {

namespace fs = std::filesystem;

// Whether the path names a directory itself, not through a symbolic link.
bool IsRealDirectory(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// Drops what a deployed environment does not need: ENV/share and the static
// libraries directly in ENV/lib. Links are removed as links, never followed.
void TrimEnvironment(const std::string& directory) {
  fs::path env = fs::path(directory) / "ENV";
  if (!IsRealDirectory(env)) return;
  std::error_code error;
  fs::remove_all(env / "share", error);
  fs::path lib = env / "lib";
  if (!IsRealDirectory(lib)) return;
  std::vector<fs::path> archives;
  for (fs::directory_iterator it(lib, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().ends_with(".a")) archives.push_back(it->path());
  }
  for (const fs::path& archive : archives) fs::remove_all(archive, error);
}

// The directory's top-level entries in name order; none when it cannot be read.
std::vector<std::string> TopLevelEntries(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

base::Result<void> PackPythonSDK(const settings::RootConfiguration& settings,
                                 const settings::PySDKPackConfiguration& config,
                                 const std::string& directory) {
  TrimEnvironment(directory);
  base::Result<std::string> absolute = AbsolutePath(directory);
  if (!absolute) return base::Fail(absolute.error());
  std::string archive = DirName(*absolute) + "/" + BaseName(*absolute) + ".tar.gz";
  console::PyInfo("Creating package: " + archive);

  std::vector<std::string> words = {"tar", "-czf", archive, "-C", directory, "--"};
  for (std::string& name : TopLevelEntries(directory)) words.push_back(std::move(name));
  if (auto packed = console::RunCommand(base::ShellJoin(words), /*verbose=*/true); !packed) {
    return packed;
  }
  if (!config.UploadPackage) return {};
  console::PyInfo("Uploading package: " + archive);
  return Upload(settings, settings::UploadConfiguration{}, archive);
}

base::Result<void> InitPythonSDK(const settings::RootConfiguration&, const std::string&) {
  return base::Fail(base::ErrorKind::kUnknown, "Only linux os is supported now");
}

}  // namespace vemocmd
