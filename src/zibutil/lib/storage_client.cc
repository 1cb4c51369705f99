/*
 * Turns a command's headers into request options and offers list and number helpers that share no
 * state. getZIBOptions walks the header map once in key order, and the first header that
 * getZIBOption refuses ends it without any options.
 */
#include "zibutil/lib/storage_client.h"

#include <algorithm>

#include "base/strconv.h"
#include "zib/conf.h"
#include "zibutil/lib/options.h"

namespace zibutil {
std::string getUserAgent() { return zib::userAgent() + "/zibutil-" + vVersion; }

base::Result<std::vector<zib::Option>> getZIBOptions(
    const HeaderOptionMap& hopMap, const std::map<std::string, std::string>& headers) {
  std::vector<zib::Option> options;
  const std::string prefix = base::ToLowerAscii(UserMetaPrefix);
  for (const auto& [name, value] : headers) {
    if (base::ToLowerAscii(name).starts_with(prefix)) {
      // Only the prefix test ignores case; the rest of the name keeps its own, so
      // "X-Zib-Meta-Color" becomes metadata "Color".
      options.push_back(zib::Meta(name.substr(prefix.size()), value));
      continue;
    }
    auto option = getZIBOption(hopMap, name, value);
    if (!option) return base::Fail(option.error());
    options.push_back(*std::move(option));
  }
  return options;
}

int FindPos(const std::string& element, const std::vector<std::string>& list) {
  auto found = std::ranges::find(list, element);
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

int FindPosCaseInsen(const std::string& element, const std::vector<std::string>& list) {
  const std::string wanted = base::ToLowerAscii(element);
  auto found = std::ranges::find_if(
      list, [&](const std::string& e) { return base::ToLowerAscii(e) == wanted; });
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

std::string getSizeString(std::int64_t size) {
  const bool negative = size < 0;
  // The magnitude as unsigned, so that the smallest 64-bit value keeps its digits.
  std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(size) + 1 : static_cast<std::uint64_t>(size);
  std::string digits = std::to_string(magnitude);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left. For 1234567 that is before the
    // digit at 1 (six left) and at 4 (three left), giving "1,234,567". The test for i > 0 keeps
    // 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return negative ? "-" + text : text;
}

}  // namespace zibutil
