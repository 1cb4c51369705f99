/*
 * Moves bytes from a source to a sink in chunks, until a read gives zero bytes or something fails.
 * ReadAll is Copy into a StringSink; ReadFull loops because one Read may deliver less than it was
 * asked for.
 */
#include "base/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace base {

Result<std::size_t> StringSource::Read(std::span<char> buffer) {
  std::size_t n = std::min(buffer.size(), data_.size() - offset_);
  std::memcpy(buffer.data(), data_.data() + offset_, n);
  offset_ += n;
  return n;
}

Result<std::int64_t> Copy(ByteSource& source, ByteSink& sink) {
  std::vector<char> buffer(256 * 1024);
  std::int64_t total = 0;
  while (true) {
    Result<std::size_t> n = source.Read(buffer);
    if (!n) return Fail(n.error());
    if (*n == 0) return total;
    // Chunks written before a failure stay in the sink; their count is not reported.
    if (Result<void> written = sink.Write(std::string_view(buffer.data(), *n)); !written) {
      return Fail(written.error());
    }
    total += static_cast<std::int64_t>(*n);
  }
}

Result<std::size_t> ReadFull(ByteSource& source, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    Result<std::size_t> n = source.Read(buffer.subspan(filled));
    if (!n) return Fail(n.error());
    // An early end is no error: the caller sees it by a count below the buffer's size.
    if (*n == 0) break;
    filled += *n;
  }
  return filled;
}

Result<std::string> ReadAll(ByteSource& source) {
  StringSink sink;
  if (Result<std::int64_t> copied = Copy(source, sink); !copied) return Fail(copied.error());
  return sink.Take();
}

}  // namespace base
