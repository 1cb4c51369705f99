/*
 * Looks for a word among the comma-separated items of DEBUG and keeps the answer in a Debug
 * object, whose enabled calls end in Print.
 */
#include "cloudsdk/sdk/utils/debug.h"

#include "base/console.h"
#include "base/env.h"

namespace cloudsdk::utils {

void Debug::Print(const std::string& text) { base::Out() << text << "\n"; }

Debug Init(std::string_view word) {
  const std::string value = base::Getenv("DEBUG");
  if (value.empty()) return Debug(false);
  std::string_view rest = value;
  while (true) {
    const size_t comma = rest.find(',');
    // Items are compared untrimmed: "a,sdk" matches "sdk" on the second pass, "a, sdk" does not.
    if (rest.substr(0, comma) == word) return Debug(true);
    if (comma == std::string_view::npos) return Debug(false);
    rest.remove_prefix(comma + 1);
  }
}

Debug& SdkDebug() {
  static Debug debug = Init("sdk");
  return debug;
}

}  // namespace cloudsdk::utils
