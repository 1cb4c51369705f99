#include "zibutil/lib/made_folders.h"

#include <filesystem>

#include "base/file.h"
#include "zibutil/lib/transfer_engine.h"

namespace zibutil {

base::Result<base::MadeFolders> makeDirectories(const std::string& path) {
  base::MadeFolders made{cleanPath(path), 0};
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

}  // namespace zibutil
