/*
 * Changes case by byte range on a copy of the text, so the process locale has no effect and bytes
 * of multi-byte characters stay whole.
 */
#include "cloudsdk/sdk/utils/ascii_case.h"

namespace cloudsdk::utils {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace cloudsdk::utils
