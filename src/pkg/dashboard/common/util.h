// Small helpers of the dashboard views: the local time text of a time stamp
// and list membership. Pure functions, safe to call from any thread.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "base/clock.h"

namespace pkg::dashboard::common {

// t in the local zone of the current clock, to the whole second (the fraction
// is dropped): "2022-04-07 09:40:11".
std::string FormatTime(base::SystemTime t);

// Whether list is a std::vector holding an element equal to value; any
// other second argument (an array, a single value, a vector of another
// element type) gives false.
template <class T, class L>
bool IsExistItem(const T& value, const L& list) {
  if constexpr (std::is_same_v<L, std::vector<T>>) {
    return std::find(list.begin(), list.end(), value) != list.end();
  } else {
    return false;
  }
}

}  // namespace pkg::dashboard::common
