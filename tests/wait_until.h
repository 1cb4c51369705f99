// Waits for what another thread or process does, however slow the machine:
// polls the condition until it holds, within a bound far above any run's
// need (every process start slowed by most of a second included), so that a
// wait ends on the event and not after a guessed time.
#pragma once

#include <chrono>
#include <thread>

constexpr std::chrono::seconds kWaitBound{120};

// True once `holds()` does; false when the bound passed first.
template <class Condition>
bool WaitUntil(Condition holds, std::chrono::milliseconds bound = kWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
