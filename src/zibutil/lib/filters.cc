/*
 * Gathers filters from the options map and applies them to names. CollectFilters calls
 * getFilterFromOptions, which brings either form of the options to one argument list for getFilter
 * to parse. Matching goes through matches, which checks the brackets of a pattern before fnmatch
 * sees it. No state is kept between calls.
 */
#include "zibutil/lib/filters.h"

#include <fnmatch.h>

#include <cctype>

namespace zibutil {
namespace {

std::string lastElement(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool hasDirPart(const std::string& pattern) {
  if (pattern.find_first_of("/\\") != std::string::npos) return true;
  return pattern.size() >= 2 && std::isalpha(static_cast<unsigned char>(pattern[0])) &&
         pattern[1] == ':';
}

// A bracket expression must be closed; an open one matches nothing.
bool wellFormed(const std::string& pattern) {
  // Looks for the closing bracket of each "[" and goes on behind it. A "]" directly after the "["
  // or after its complement sign is a member of the class, not its end: "[]a]" is closed at its
  // last character, while "[]" is open and fails.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '[') continue;
    size_t j = i + 1;
    if (j < pattern.size() && (pattern[j] == '^' || pattern[j] == '!')) ++j;
    if (j < pattern.size() && pattern[j] == ']') ++j;
    j = pattern.find(']', j);
    if (j == std::string::npos) return false;
    i = j;
  }
  return true;
}

bool matches(const std::string& pattern, const std::string& name) {
  // An ill-formed pattern counts as a mismatch, so as an exclude it removes nothing, and as an
  // include it adds nothing.
  return wellFormed(pattern) && ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

std::string bangToCaret(std::string pattern) {
  for (size_t at = pattern.find("[!"); at != std::string::npos; at = pattern.find("[!", at + 2)) {
    pattern[at + 1] = '^';
  }
  return pattern;
}

}  // namespace

FilterList getFilter(const std::vector<std::string>& args) {
  FilterList list;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--include" && args[i] != "--exclude") continue;
    std::string pattern = bangToCaret(args[i + 1]);
    // The walk ends at the first such pattern; the list keeps the filters found before it, but ok
    // tells the caller to refuse them.
    if (hasDirPart(pattern)) {
      list.ok = false;
      return list;
    }
    list.filters.push_back({args[i], std::move(pattern)});
  }
  return list;
}

FilterList getFilterFromOptions(const OptionMapType& options) {
  // A word list under either key is taken whole and alone, since it carries both kinds of filter
  // in the order given; the second loop runs only when neither key holds one.
  for (const char* key : {"include", "exclude"}) {
    auto found = options.find(key);
    if (found == options.end()) continue;
    if (const auto* words = std::get_if<std::vector<std::string>>(&found->second)) {
      return getFilter(*words);
    }
  }
  std::vector<std::string> words;
  // Separate texts carry no order between them, so include goes first: "*.txt" and "a*" become
  // --include "*.txt" --exclude "a*". An empty or missing text adds no filter.
  for (const char* key : {"include", "exclude"}) {
    std::string pattern = ValueOr(GetString(key, options));
    if (!pattern.empty()) {
      words.push_back(std::string("--") + key);
      words.push_back(std::move(pattern));
    }
  }
  return getFilter(words);
}

base::Result<std::vector<filterOptionType>> CollectFilters(const OptionMapType& options,
                                                           bool recursive) {
  FilterList list = getFilterFromOptions(options);
  // Checked before recursive, so a pattern with a directory part gets this message in either case.
  if (!list.ok) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "--include or --exclude does not support format containing dir info");
  }
  if (!recursive && !list.filters.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "--include or --exclude only work with --recursive");
  }
  // A member of a local is not moved on return by itself, so without std::move the vector would be
  // copied.
  return std::move(list.filters);
}

bool filterSingleStr(const std::string& name, const std::string& pattern, bool include) {
  const bool matched = matches(pattern, lastElement(name));
  return include ? matched : !matched;
}

bool matchFiltersForStr(const std::string& name, const std::vector<filterOptionType>& filters) {
  if (filters.empty()) return true;
  const std::string base = lastElement(name);
  bool value = false;
  for (size_t i = 0; i < filters.size(); ++i) {
    const bool matched = matches(filters[i].pattern, base);
    const bool include = filters[i].name == "--include";
    // The first filter sets the start value: a leading include begins with only its matches, a
    // leading exclude with everything but its matches. Starting from a fixed false would make a
    // lone exclude reject every name.
    if (i == 0) {
      value = include ? matched : !matched;
    } else if (include) {
      value = value || matched;
    } else {
      value = value && !matched;
    }
  }
  return value;
}

std::vector<std::string> matchFiltersForStrs(const std::vector<std::string>& names,
                                             const std::vector<filterOptionType>& filters) {
  if (filters.empty()) return names;
  std::vector<std::string> kept;
  // Keeps the order of names, and duplicates with it.
  for (const std::string& name : names) {
    if (matchFiltersForStr(name, filters)) kept.push_back(name);
  }
  return kept;
}

bool doesSingleFileMatchPatterns(const std::string& name,
                                 const std::vector<filterOptionType>& filters) {
  return filters.empty() || matchFiltersForStr(name, filters);
}

}  // namespace zibutil
