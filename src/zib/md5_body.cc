#include "zib/md5_body.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/env.h"
#include "base/file.h"
#include "base/file_source.h"
#include "zib/hashes.h"

namespace zib {
namespace {

// A spool file in the temporary directory, unlinked at once so that it is
// gone on every way out; readable and writable by its owner only. The name
// it had stays for error texts.
struct SpoolFile {
  int fd;
  std::string path;
};
base::Result<SpoolFile> NewSpoolFile() {
  std::string dir = base::Getenv("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  std::string path = dir + "/zib-md5-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  ::unlink(path.c_str());
  return SpoolFile{fd, std::move(path)};
}

}  // namespace

base::Result<md5Body> calcMD5(base::ByteSource& body, std::int64_t contentLen,
                              std::int64_t md5Threshold) {
  base::Result<Md5> md5 = Md5::New();
  if (!md5) return base::Fail(md5.error());
  if (contentLen > 0 && contentLen <= md5Threshold) {
    base::Result<std::string> data = base::ReadAll(body);
    if (!data) return base::Fail(data.error());
    md5->Update(*data);
    return md5Body{std::make_unique<base::StringSource>(std::move(*data)),
                   base::Base64Encode(md5->Sum())};
  }
  base::Result<SpoolFile> file = NewSpoolFile();
  if (!file) return base::Fail(file.error());
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } spool{file->fd};
  std::vector<char> buffer(256 * 1024);
  std::int64_t size = 0;
  while (true) {
    base::Result<std::size_t> n = body.Read(buffer);
    if (!n) return base::Fail(n.error());
    if (*n == 0) break;
    std::string_view piece(buffer.data(), *n);
    if (base::Result<void> written = base::WriteAll(file->fd, piece, file->path); !written) {
      return base::Fail(written.error());
    }
    md5->Update(piece);
    size += static_cast<std::int64_t>(*n);
  }
  spool.fd = -1;  // the source closes it now
  return md5Body{std::make_unique<base::FileSource>(file->fd, 0, size),
                 base::Base64Encode(md5->Sum())};
}

}  // namespace zib
