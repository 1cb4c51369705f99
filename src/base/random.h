// The random source behind one seam: request ids, nonces and anything else
// that must not repeat draw from CurrentRandom(), so tests can make them
// predictable with a ScopedRandom. Both implementations are safe to use from
// several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace base {

class Random {
 public:
  virtual ~Random() = default;
  virtual void Fill(std::span<std::uint8_t> out) = 0;
  std::uint64_t Next();
  // A number in [0, n); n must be positive.
  std::uint64_t Below(std::uint64_t n);
};

// The kernel's random source.
Random& SystemRandom();
// The source in force: the system one unless a ScopedRandom replaced it.
Random& CurrentRandom();

// A seeded, repeatable sequence (tests only).
class FakeRandom : public Random {
 public:
  explicit FakeRandom(std::uint64_t seed = 1) : state_(seed) {}
  void Fill(std::span<std::uint8_t> out) override;

 private:
  std::mutex mu_;
  std::uint64_t state_;
};

// Replaces the current source for the guard's lifetime (tests only).
class ScopedRandom {
 public:
  explicit ScopedRandom(Random& random);
  ~ScopedRandom();
  ScopedRandom(const ScopedRandom&) = delete;
  ScopedRandom& operator=(const ScopedRandom&) = delete;

 private:
  Random* previous_;
};

// A version 4 UUID from the current source, in lower case with hyphens:
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string NewUuid();

}  // namespace base
