/*
 * Compares two dotted version texts by turning each into a list of numbers and walking both lists
 * from the left until a group differs. Both texts go through the same parser, so a bad minimum
 * fails just as a bad version does. Calls share nothing but the compiled pattern.
 */
#include "util/version.h"

#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/strconv.h"

namespace util {
namespace {

base::Result<std::vector<std::uint64_t>> ParseVersion(std::string_view text) {
  static const RE2 kVersion(R"(^\s*v?([0-9]+(?:\.[0-9]+)*)(.*)$)");
  // Holds the digits that the views in groups point into, so it has to outlive them.
  std::string numbers;
  if (!RE2::FullMatch(text, kVersion, &numbers)) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "could not parse " + base::Quote(text) + " as version");
  }
  std::vector<std::string_view> groups;
  for (std::string_view rest = numbers;;) {
    const std::size_t dot = rest.find('.');
    groups.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (groups.size() < 2) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "illegal version string " + base::Quote(text));
  }
  std::vector<std::uint64_t> components;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // A lone 0 is no prefix, so 0.9 passes while 01.2 fails; 1.02 goes on and gives 2 as its
    // second group.
    if (i == 0 && groups[i].size() > 1 && groups[i].front() == '0') {
      return base::Fail(base::ErrorKind::kInvalidArgument,
                        "illegal zero-prefixed version component " + base::Quote(groups[i]) +
                            " in " + base::Quote(text));
    }
    auto number = base::ParseUint(groups[i]);
    if (!number) {
      return base::Fail(base::ErrorKind::kInvalidArgument,
                        "illegal non-numeric version component " + base::Quote(groups[i]) + " in " +
                            base::Quote(text) + ": " + number.error().message());
    }
    components.push_back(*number);
  }
  return components;
}

}  // namespace

base::Result<bool> VersionAtLeast(std::string_view version, std::string_view minimum) {
  auto have = ParseVersion(version);
  if (!have) return base::Fail(have.error());
  auto want = ParseVersion(minimum);
  if (!want) return base::Fail(want.error());
  const std::size_t common = std::min(have->size(), want->size());
  for (std::size_t i = 0; i < common; ++i) {
    // The first difference decides, by number and not by text: 1.9 is below 1.19 because 9 is less
    // than 19.
    if ((*have)[i] != (*want)[i]) return (*have)[i] > (*want)[i];
  }
  // Extra groups make a version later only when one of them is not zero.
  for (std::size_t i = common; i < want->size(); ++i) {
    if ((*want)[i] != 0) return false;
  }
  return true;
}

}  // namespace util
