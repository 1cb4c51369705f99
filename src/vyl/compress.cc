/*
 * Turns log data into single LZ4 blocks and back. CompressForPut tries the LZ4 library first and
 * lets copyIncompressible overwrite the same buffer when nothing is gained, so either result
 * decodes as one block. DecompressPull checks the announced size, then compares it with the bytes
 * obtained.
 */
#include "vyl/compress.h"

#include <fmt/format.h>
#include <lz4.h>

namespace vyl {

size_t copyIncompressible(std::string_view src, char* dst) {
  const size_t n = src.size();
  char* p = dst;
  // The token's high four bits hold the literal count, and 15 there means length bytes follow. Ten
  // bytes give 0xA0; 300 give 0xF0, 0xFF, 0x1E.
  if (n < 15) {
    *p++ = static_cast<char>(n << 4);
  } else {
    *p++ = static_cast<char>(0xF0);
    size_t rest = n - 15;
    // The closing byte is written even when rest is 0, because a byte below 255 ends the length.
    for (; rest >= 255; rest -= 255) *p++ = static_cast<char>(0xFF);
    *p++ = static_cast<char>(rest);
  }
  src.copy(p, n);
  return static_cast<size_t>(p - dst) + n;
}

base::Result<std::string> CompressForPut(std::string_view raw) {
  const size_t n = raw.size();
  if (n > LZ4_MAX_INPUT_SIZE) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format("lz4: {} bytes are too many for one block", n));
  }
  std::string out;
  // This is LZ4's worst-case bound, and it also covers the literal block.
  out.resize_and_overwrite(n + n / 255 + 16, [&](char* dst, size_t capacity) {
    const int written =
        LZ4_compress_default(raw.data(), dst, static_cast<int>(n), static_cast<int>(capacity));
    if (written <= 0 || static_cast<size_t>(written) >= n) return copyIncompressible(raw, dst);
    return static_cast<size_t>(written);
  });
  return out;
}

WithError<std::string> DecompressPull(std::string_view body, std::int64_t rawSize) {
  WithError<std::string> result;
  // No LZ4 block expands a byte into more than 255.
  if (rawSize < 0 || static_cast<std::uint64_t>(rawSize) > 255 * body.size() ||
      rawSize > LZ4_MAX_INPUT_SIZE) {
    result.error = base::Error(
        base::ErrorKind::kParse,
        fmt::format("x-log-bodyrawsize {} does not fit a body of {} bytes", rawSize, body.size()));
    return result;
  }
  // An announced size of zero succeeds without looking at the body.
  if (rawSize == 0) return result;
  int got = 0;
  result.value.resize_and_overwrite(static_cast<size_t>(rawSize), [&](char* dst, size_t size) {
    got = LZ4_decompress_safe(body.data(), dst, static_cast<int>(body.size()),
                              static_cast<int>(size));
    return got < 0 ? size_t{0} : static_cast<size_t>(got);
  });
  if (got < 0) {
    result.error =
        base::Error(base::ErrorKind::kParse, "lz4: invalid source or destination buffer too short");
  } else if (got != rawSize) {
    result.error =
        base::Error(base::ErrorKind::kParse,
                    fmt::format("lz4: the block holds {} bytes, {} announced", got, rawSize));
  }
  return result;
}

}  // namespace vyl
