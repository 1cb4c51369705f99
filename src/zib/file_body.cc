/*
 * Serves a file's bytes through a FileSource and compares the open file with its state at opening
 * before handing over the last piece.
 */
#include "zib/file_body.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file.h"
#include "zib/utils.h"

namespace zib {

base::Result<std::unique_ptr<fileBody>> fileBody::Open(const std::string& path,
                                                       std::string errorPrefix) {
  struct stat opened {};
  base::Result<int> fd = base::OpenRegularFile(path, opened);
  if (!fd) return base::Fail(fd.error());
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<fileBody>(new fileBody(path, std::move(errorPrefix), *fd, opened));
}

base::Result<std::size_t> fileBody::Read(std::span<char> buffer) {
  base::Result<std::size_t> n = file_->Read(buffer);
  // Pieces before the last skip the check; a failed read goes on to it, so a changed file is
  // reported in place of the read error.
  if (n && (*n == 0 || file_->Remaining() != 0)) return n;
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return base::Fail(base::PathError("stat", path_, errno));
  if (now.st_size != opened_.st_size || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec) {
    return base::Fail(fileChanged(path_, errorPrefix_));
  }
  return n;
}

}  // namespace zib
