/*
 * Supplies random bytes, and the numbers and UUIDs built from them, from whichever source is in
 * force. Next, Below and NewUuid all draw through Fill, which KernelRandom answers from the kernel
 * and FakeRandom from a seeded state. ScopedRandom swaps the process-wide pointer behind
 * CurrentRandom and puts the former source back when it ends.
 */
#include "base/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace base {
namespace {

class KernelRandom : public Random {
 public:
  void Fill(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped.
      const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno != EINTR) {
        // getrandom only fails on kernels older than 3.17; /dev/urandom is
        // what they have instead.
        FillFromDevice(out.subspan(done));
        return;
      }
    }
  }

 private:
  static void FillFromDevice(std::span<std::uint8_t> out) {
    FILE* device = std::fopen("/dev/urandom", "rb");
    std::size_t got = device ? std::fread(out.data(), 1, out.size(), device) : 0;
    if (device) std::fclose(device);
    std::memset(out.data() + got, 0, out.size() - got);
  }
};

Random*& RandomInUse() {
  static Random* current = &SystemRandom();
  return current;
}

}  // namespace

std::uint64_t Random::Next() {
  std::array<std::uint8_t, 8> bytes{};
  Fill(bytes);
  std::uint64_t value = 0;
  // The bytes are taken in the machine's own order, so a seeded sequence gives other numbers on a
  // machine of the other endianness.
  std::memcpy(&value, bytes.data(), bytes.size());
  return value;
}

// The limit is a multiple of n, which makes each remainder equally likely. For n = 10 the largest
// value ends in 615 and leaves remainder 5, so the limit ends in 610 and the six values from there
// up are drawn again.
std::uint64_t Random::Below(std::uint64_t n) {
  // Rejects the top sliver that would make small values likelier.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
  std::uint64_t value;
  do {
    value = Next();
  } while (value >= limit);
  return value % n;
}

Random& SystemRandom() {
  static KernelRandom random;
  return random;
}

Random& CurrentRandom() { return *RandomInUse(); }

void FakeRandom::Fill(std::span<std::uint8_t> out) {
  // Held for the whole request, so one caller's bytes are consecutive steps of the sequence.
  std::lock_guard lock(mu_);
  for (std::uint8_t& byte : out) {
    // splitmix64: one step per byte keeps the sequence independent of how
    // callers split their requests.
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    byte = static_cast<std::uint8_t>(z ^ (z >> 31));
  }
}

ScopedRandom::ScopedRandom(Random& random) : previous_(RandomInUse()) { RandomInUse() = &random; }
ScopedRandom::~ScopedRandom() { RandomInUse() = previous_; }

std::string NewUuid() {
  std::array<std::uint8_t, 16> bytes{};
  CurrentRandom().Fill(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  // Keeps the low six bits and sets the top two to 10: 0xff becomes 0xbf, and the first digit is
  // one of 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace base
