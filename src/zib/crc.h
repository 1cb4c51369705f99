// The CRC-64 that the object storage computes over every object: the ECMA-182
// polynomial, reflected, with the register inverted before and after (the
// parameters of CRC-64/XZ). A digest started at the CRC of some data A and fed
// data B holds the CRC of A followed by B, so a transfer can resume a digest.
//
// A digest belongs to one thread at a time; the free functions are safe to
// call from any number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_stream.h"

namespace zib {

class digest : public base::ByteSink {
 public:
  explicit digest(std::uint64_t init) : crc_(init) {}

  int Size() const { return 8; }
  int BlockSize() const { return 1; }
  void Reset() { crc_ = 0; }
  // Feeds all of data; fails only when the CRC routine cannot be loaded.
  base::Result<void> Write(std::string_view data) override;
  std::uint64_t Sum64() const { return crc_; }
  // in followed by the eight bytes of the CRC, most significant first.
  std::string Sum(std::string_view in) const;

 private:
  std::uint64_t crc_;
};

// A digest that starts from init (0 for a whole object).
digest NewCRC(std::uint64_t init);

// The CRC of data, continuing from the CRC of what came before it; fails
// only when the CRC routine (ISA-L) cannot be loaded.
base::Result<std::uint64_t> CRC64Update(std::uint64_t crc, std::string_view data);

// The CRC of the next length bytes that read gives (up to the buffer's size
// each time, 0 at the end), a MiB at a time; fails, naming `what`, when they
// end before.
base::Result<std::uint64_t> CRC64OfNext(
    const std::function<base::Result<std::size_t>(std::span<char>)>& read, std::int64_t length,
    const std::string& what);

// The CRC of A followed by B, given crc1 of A, crc2 of B and the length of B.
std::uint64_t CRC64Combine(std::uint64_t crc1, std::uint64_t crc2, std::uint64_t len2);

}  // namespace zib
