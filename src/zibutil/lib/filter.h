// The include and exclude filters of the batch commands and of cp: each
// "--include PATTERN" or "--exclude PATTERN" of the process's argument list,
// in order, tested on the base name of a file or object. Pure functions but
// for the argument list, which the program sets once before any command runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zibutil {

struct filterOptionType {
  std::string name;     // "--include" or "--exclude"
  std::string pattern;  // with every "[!" made "[^"
};

// The process's arguments, as the program was started.
const std::vector<std::string>& ProcessArgs();
void SetProcessArgs(std::vector<std::string> args);

// Not ok, with the filters found so far, when a pattern has a directory part.
std::pair<bool, std::vector<filterOptionType>> getFilter(const std::vector<std::string>& args);

// The filters of ProcessArgs(), refused when a pattern has a directory part
// or when there are filters without recursive.
base::Result<std::vector<filterOptionType>> CollectFilters(bool recursive);

// Whether the base name of name passes the filters, in their order: the
// first filter gives the start value, an include ORs its match in, an
// exclude ANDs its mismatch in.
bool matchFiltersForStr(const std::string& name, const std::vector<filterOptionType>& filters);
// True without filters.
bool doesSingleFileMatchPatterns(const std::string& name,
                                 const std::vector<filterOptionType>& filters);

}  // namespace zibutil
