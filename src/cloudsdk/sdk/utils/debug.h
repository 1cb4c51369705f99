// The cloud-API client's "sdk" debug switch: a printf-like trace that is on
// when the variable DEBUG names it.
//
// Safe from any thread. The variable is read from the environment seam and
// the lines go to the console seam's standard output (base/env.h,
// base/console.h).
#pragma once

#include <fmt/printf.h>

#include <string>
#include <string_view>

namespace cloudsdk::utils {

// A trace that is either on or off for its whole life.
class Debug {
 public:
  explicit Debug(bool on = false) : on_(on) {}
  bool on() const { return on_; }

  template <class... Args>
  void operator()(std::string_view format, const Args&... args) const {
    if (!on_) return;
    std::string text;
    try {
      text = fmt::sprintf(format, args...);
    } catch (const fmt::format_error& e) {
      text = std::string(format) + " (bad format: " + e.what() + ")";
    }
    Print(text);
  }

 private:
  // One line on standard output.
  static void Print(const std::string& text);

  bool on_;
};

// On when the comma-separated items of the variable DEBUG hold `word` exactly.
Debug Init(std::string_view word);

// The client's "sdk" trace, made from the variable on first use. Tests that
// change the environment assign a fresh Init("sdk") to it.
Debug& SdkDebug();

}  // namespace cloudsdk::utils
