// The hash command: the CRC-64 or the MD5 of a local file, read in pieces.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <vector>

#include "base/base64.h"
#include "base/console.h"
#include "base/digest.h"
#include "base/file.h"
#include "base/strconv.h"
#include "zib/crc.h"
#include "zib/hashes.h"
#include "zibutil/lib/commands.h"

namespace zibutil {
namespace {

// A read size that keeps the digests in the cache and the memory small.
constexpr size_t kPiece = 1 << 20;

// Feeds the whole file to consume, piece by piece.
base::Result<void> ReadAll(int fd, const std::string& path,
                           const std::function<base::Result<void>(std::string_view)>& consume) {
  // One buffer serves all reads, so the view given to consume holds only until consume returns; a
  // consumer must digest or copy the bytes at once.
  std::vector<char> buffer(kPiece);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read before any data came is no failure; the same read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::PathError("read", path, errno));
    if (n == 0) return {};
    // A failing consumer ends the reading, and its error becomes the result.
    if (auto fed = consume(std::string_view(buffer.data(), static_cast<size_t>(n))); !fed) {
      return fed;
    }
  }
}

// Every piece updates the same digest, so the sum does not depend on where the pieces are cut.
// Nothing is printed unless the whole file was read.
base::Result<void> hashMD5(int fd, const std::string& path) {
  auto md5 = zib::Md5::New();
  if (!md5) return base::Fail(md5.error());
  auto read = ReadAll(fd, path, [&](std::string_view piece) -> base::Result<void> {
    md5->Update(piece);
    return {};
  });
  if (!read) return read;
  const std::string sum = md5->Sum();
  // The same 16 bytes in two forms: 32 upper-case hex digits, and the 24 base64 characters that a
  // Content-MD5 header carries.
  base::Out() << fmt::format("{:<28}: {}\n{:<28}: {}\n", "MD5", base::HexUpper(sum), "Content-MD5",
                             base::Base64Encode(sum));
  return {};
}

base::Result<void> hashCRC64(int fd, const std::string& path) {
  // Each piece continues from the value the last one left. An empty file never calls the consumer
  // and prints 0.
  std::uint64_t crc = 0;
  auto read = ReadAll(fd, path, [&](std::string_view piece) -> base::Result<void> {
    auto next = zib::CRC64Update(crc, piece);
    if (!next) return base::Fail(next.error());
    crc = *next;
    return {};
  });
  if (!read) return read;
  base::Out() << fmt::format("{:<28}: {}\n", "CRC64-ECMA", crc);
  return {};
}

}  // namespace

// Needs at least one argument, as args[0] is read unchecked.
base::Result<void> HashCommand::RunCommand() {
  const std::string hashType = ValueOr(GetString("hashType", command.options));
  const std::string& path = command.args[0];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Any type but "md5", compared without case, gives the CRC. The result is held so that the
  // descriptor is closed after a failure too.
  auto hashed = base::ToLowerAscii(hashType) == "md5" ? hashMD5(fd, path) : hashCRC64(fd, path);
  ::close(fd);
  return hashed;
}

}  // namespace zibutil
