/*
 * Judges an upload source by its file type alone, from a mode the caller already has, so the path
 * is never opened.
 */
#include "zibutil/lib/upload_source.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/file.h"

namespace zibutil {

base::Result<void> checkUploadSource(const std::string& path, mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode)) return {};
  return base::Fail(
      base::ErrorKind::kInvalidArgument,
      fmt::format("{} is a {}, not a file or folder to upload", path, base::SpecialFileKind(mode)));
}

}  // namespace zibutil
