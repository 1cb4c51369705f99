// What the fuzz targets share in reading their input and checking what they
// find: a broken invariant aborts, which libFuzzer reports as a finding.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The input cut at each NUL: an argument vector, or a text and its defines.
inline std::vector<std::string> Words(std::string_view input) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      words.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

}  // namespace fuzz
