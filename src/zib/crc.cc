#include "zib/crc.h"

#include <isa-l/crc64.h>

#include <array>

#include "base/shared_library.h"

namespace zib {
namespace {

// The reflected ECMA-182 polynomial.
constexpr std::uint64_t kPolynomial = 0xC96C5795D7870F42ULL;

using Gf2Matrix = std::array<std::uint64_t, 64>;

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

std::uint64_t gf2MatrixTimes(const Gf2Matrix& mat, std::uint64_t vec) {
  std::uint64_t sum = 0;
  for (int i = 0; vec != 0; ++i, vec >>= 1) {
    if (vec & 1) sum ^= mat[i];
  }
  return sum;
}

void gf2MatrixSquare(Gf2Matrix& square, const Gf2Matrix& mat) {
  for (int n = 0; n < 64; ++n) square[n] = gf2MatrixTimes(mat, mat[n]);
}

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

std::uint64_t CRC64Combine(std::uint64_t crc1, std::uint64_t crc2, std::uint64_t len2) {
  if (len2 == 0) return crc1;
  Gf2Matrix even{};
  Gf2Matrix odd{};
  // The operator for one zero bit.
  odd[0] = kPolynomial;
  for (int n = 1; n < 64; ++n) odd[n] = std::uint64_t{1} << (n - 1);
  gf2MatrixSquare(even, odd);  // two zero bits
  gf2MatrixSquare(odd, even);  // four zero bits
  while (true) {
    gf2MatrixSquare(even, odd);
    if (len2 & 1) crc1 = gf2MatrixTimes(even, crc1);
    len2 >>= 1;
    if (len2 == 0) break;
    gf2MatrixSquare(odd, even);
    if (len2 & 1) crc1 = gf2MatrixTimes(odd, crc1);
    len2 >>= 1;
    if (len2 == 0) break;
  }
  return crc1 ^ crc2;
}

}  // namespace zib
