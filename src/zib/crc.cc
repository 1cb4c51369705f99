#include "zib/crc.h"

#include <isa-l/crc64.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/shared_library.h"

namespace zib {
namespace {

// The reflected ECMA-182 polynomial.
constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42ULL;

using Routine = decltype(&crc64_ecma_refl);

// ISA-L, loaded on first use like the program's other shared libraries; its
// routine picks the widest instructions the processor has.
base::Result<Routine> Crc64Routine() {
  static const base::Result<Routine> routine = []() -> base::Result<Routine> {
    base::Result<base::SharedLibrary> library = base::SharedLibrary::Open("libisal.so.2");
    if (!library) return base::Fail(library.error());
    Routine slot = nullptr;
    if (base::Result<void> found = library->Resolve("crc64_ecma_refl", slot); !found) {
      return base::Fail(found.error());
    }
    return slot;
  }();
  return routine;
}

// a(x) times b(x) modulo the polynomial, both reflected (x^0 in the top bit).
constexpr std::uint64_t multModP(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  for (std::uint64_t m = std::uint64_t{1} << 63; m != 0; m >>= 1) {
    if (a & m) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    b = b & 1 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial for every k: appending n zero bits is a
// product of the entries of n's set bits.
constexpr std::array<std::uint64_t, 64> kX2nTable = [] {
  std::array<std::uint64_t, 64> table{};
  std::uint64_t p = std::uint64_t{1} << 62;  // x^1
  for (std::uint64_t& entry : table) {
    entry = p;
    p = multModP(p, p);
  }
  return table;
}();

}  // namespace

base::Result<void> digest::Write(std::string_view data) {
  base::Result<std::uint64_t> crc = CRC64Update(crc_, data);
  if (!crc) return base::Fail(crc.error());
  crc_ = *crc;
  return {};
}

std::string digest::Sum(std::string_view in) const {
  std::string out(in);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(crc_ >> shift));
  return out;
}

digest NewCRC(std::uint64_t init) { return digest(init); }

base::Result<std::uint64_t> CRC64Update(std::uint64_t crc, std::string_view data) {
  if (data.empty()) return crc;
  base::Result<Routine> routine = Crc64Routine();
  if (!routine) return base::Fail(routine.error());
  return (*routine)(crc, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

base::Result<std::uint64_t> CRC64OfNext(
    const std::function<base::Result<std::size_t>(std::span<char>)>& read, std::int64_t length,
    const std::string& what) {
  constexpr std::int64_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  std::uint64_t crc = 0;
  while (length > 0) {
    base::Result<std::size_t> n =
        read({buffer.get(), static_cast<std::size_t>(std::min(length, kChunk))});
    if (!n) return base::Fail(n.error());
    if (*n == 0) return base::Fail(base::ErrorKind::kIo, "zib: " + what + " ends before its parts");
    base::Result<std::uint64_t> next = CRC64Update(crc, {buffer.get(), *n});
    if (!next) return next;
    crc = *next;
    length -= static_cast<std::int64_t>(*n);
  }
  return crc;
}

std::uint64_t CRC64Combine(std::uint64_t crc1, std::uint64_t crc2, std::uint64_t len2) {
  if (len2 == 0) return crc1;
  // crc1 times x^(8 * len2): its register run over len2 zero bytes.
  std::uint64_t shift = std::uint64_t{1} << 63;  // x^0
  for (unsigned k = 3; len2 != 0; len2 >>= 1, ++k) {
    if (len2 & 1) shift = multModP(kX2nTable[k & 63], shift);
  }
  return multModP(shift, crc1) ^ crc2;
}

}  // namespace zib
