#include "zib/md5_body.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/base64.h"
#include "base/env.h"
#include "base/file.h"
#include "base/file_source.h"
#include "zib/hashes.h"

namespace zib {
namespace {

// A spool file in the temporary directory, unlinked at once so that it is
// gone on every way out; readable and writable by its owner only.
base::Result<int> NewSpoolFile() {
  std::string dir = base::Getenv("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  std::string path = dir + "/zib-md5-XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  ::unlink(path.c_str());
  return fd;
}

base::Result<void> WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::ErrorKind::kIo, "write: " + base::ErrnoText(errno));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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
  base::Result<int> fd = NewSpoolFile();
  if (!fd) return base::Fail(fd.error());
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } spool{*fd};
  std::vector<char> buffer(256 * 1024);
  std::int64_t size = 0;
  while (true) {
    base::Result<std::size_t> n = body.Read(buffer);
    if (!n) return base::Fail(n.error());
    if (*n == 0) break;
    std::string_view piece(buffer.data(), *n);
    if (base::Result<void> written = WriteAll(*fd, piece); !written) {
      return base::Fail(written.error());
    }
    md5->Update(piece);
    size += static_cast<std::int64_t>(*n);
  }
  spool.fd = -1;  // the source closes it now
  return md5Body{std::make_unique<base::FileSource>(*fd, 0, size), base::Base64Encode(md5->Sum())};
}

}  // namespace zib
