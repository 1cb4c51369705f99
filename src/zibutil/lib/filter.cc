/*
 * Reads the include and exclude filters out of a stored argument list and tests names against
 * them. CollectFilters runs getFilter over the list that SetProcessArgs stored and turns a refused
 * pattern into an error; its result has the form matchFiltersForStr takes. Until the list is set
 * it is empty, which gives no filters and lets every name pass.
 */
#include "zibutil/lib/filter.h"

#include <fnmatch.h>

#include <cctype>

namespace zibutil {
namespace {

std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}

bool HasDirectoryPart(const std::string& pattern) {
  // A drive prefix counts as a directory part even without a slash, so "c:*.txt" is refused. The
  // cast is needed because isalpha is undefined for negative char values.
  const bool drive = pattern.size() >= 2 && pattern[1] == ':' &&
                     std::isalpha(static_cast<unsigned char>(pattern[0]));
  return drive || pattern.find_first_of("/\\") != std::string::npos;
}

std::string BaseName(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool Matches(const std::string& pattern, const std::string& base) {
  return fnmatch(pattern.c_str(), base.c_str(), FNM_NOESCAPE) == 0;
}

}  // namespace

const std::vector<std::string>& ProcessArgs() { return Args(); }
void SetProcessArgs(std::vector<std::string> args) { Args() = std::move(args); }

std::pair<bool, std::vector<filterOptionType>> getFilter(const std::vector<std::string>& args) {
  std::vector<filterOptionType> filters;
  // Stopping one short keeps args[i + 1] in range; an option in last place, without a pattern, is
  // ignored.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--include" && args[i] != "--exclude") continue;
    std::string pattern = args[i + 1];
    for (size_t at = pattern.find("[!"); at != std::string::npos; at = pattern.find("[!", at)) {
      pattern[at + 1] = '^';
    }
    if (HasDirectoryPart(pattern)) return {false, filters};
    filters.push_back({args[i], pattern});
  }
  return {true, filters};
}

base::Result<std::vector<filterOptionType>> CollectFilters(bool recursive) {
  auto [ok, filters] = getFilter(ProcessArgs());
  if (!ok) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "--include or --exclude does not support format containing dir info");
  }
  if (!recursive && !filters.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "--include or --exclude only work with --recursive");
  }
  return filters;
}

bool matchFiltersForStr(const std::string& name, const std::vector<filterOptionType>& filters) {
  if (filters.empty()) return true;
  const std::string base = BaseName(name);
  bool value = false;
  // Order matters. For "a.txt", --include "*.txt" then --exclude "a*" goes true, then false; with
  // the two swapped it goes false, then true.
  for (size_t i = 0; i < filters.size(); ++i) {
    const bool matched = Matches(filters[i].pattern, base);
    const bool include = filters[i].name == "--include";
    if (i == 0) {
      value = include ? matched : !matched;
    } else {
      value = include ? value || matched : value && !matched;
    }
  }
  return value;
}

bool doesSingleFileMatchPatterns(const std::string& name,
                                 const std::vector<filterOptionType>& filters) {
  return filters.empty() || matchFiltersForStr(name, filters);
}

}  // namespace zibutil
