// Defaults for the fields of the cloud-API client's settings records, given
// as texts the way the records' declarations state them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cloudsdk::utils {

// One field of a settings record with its default text.
struct DefaultTag {
  std::string_view default_text;
  std::variant<std::int64_t*, int*, std::chrono::nanoseconds*, std::string*, bool*> field;
};
// Fills each field whose default text is not empty, in order.
void InitStructWithDefaultTag(const std::vector<DefaultTag>& fields);

}  // namespace cloudsdk::utils
