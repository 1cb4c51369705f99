// The "name: value" lines of an object's reply headers that stat and
// read-symlink print: names compared without case against those left out,
// the first value of each, "Last-Modified" in local time, the entity tag
// without its quotes, names in byte order. Pure functions but for the
// escapes of a terminal (base::OutText) in the lines.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "zib/request.h"

namespace zibutil {

// The headers but the left-out ones, with their first values.
std::map<std::string, std::string> HeaderLines(const zib::Header& headers,
                                               std::initializer_list<std::string_view> leftOut);
// Each line as format's "%-Ns: %s" with the name padded to width, both as
// standard output shows outside text.
std::string FormatHeaderLines(const std::map<std::string, std::string>& lines, int width);

}  // namespace zibutil
