// The include and exclude filters of the batch commands: shell patterns
// ("*", "?", bracket classes with "^" or "!" for the complement, no escape)
// matched against the base name of an entry, applied in the order given.
// Plain values and pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "zibutil/lib/options.h"

namespace zibutil {

struct filterOptionType {
  std::string name;     // "--include" or "--exclude"
  std::string pattern;  // with every "[!" turned into "[^"
};

struct FilterList {
  bool ok = true;  // false: a pattern with a directory part ended the walk
  std::vector<filterOptionType> filters;
};

// The filters of an argument list: each "--include" or "--exclude" takes the
// next entry as its pattern (a last one without a pattern is passed over).
FilterList getFilter(const std::vector<std::string>& args);
// The filters a caller passed in the options map: the ordered argument list
// of the command line under "include" and "exclude", or one pattern of text
// under each ("--include" first).
FilterList getFilterFromOptions(const OptionMapType& options);

// The filters of the options map for a batch command: refused when a pattern
// has a directory part, or when there are filters without recursive.
base::Result<std::vector<filterOptionType>> CollectFilters(const OptionMapType& options,
                                                           bool recursive);

bool filterSingleStr(const std::string& name, const std::string& pattern, bool include);
bool matchFiltersForStr(const std::string& name, const std::vector<filterOptionType>& filters);
std::vector<std::string> matchFiltersForStrs(const std::vector<std::string>& names,
                                             const std::vector<filterOptionType>& filters);
bool doesSingleFileMatchPatterns(const std::string& name,
                                 const std::vector<filterOptionType>& filters);

}  // namespace zibutil
