/*
 * Writes default texts into settings fields through typed pointers, choosing the conversion by the
 * pointer type held in each variant. Text that cannot be parsed gives zero or false, not an error.
 */
#include "cloudsdk/sdk/utils/default_tag.h"

#include <algorithm>
#include <limits>

#include "base/strconv.h"

namespace cloudsdk::utils {
namespace {

// The Go parser leaves the nearest limit in place of a number out of range.
std::int64_t ParseDefaultInt(std::string_view text) {
  const base::Result<std::int64_t> value = base::ParseInt(text);
  if (value) return *value;
  const auto* num = value.error().detail<base::NumError>();
  // Text that is no number gives 0; "99999999999999999999" is out of range and gives the largest
  // 64-bit value.
  if (num == nullptr || !num->out_of_range) return 0;
  return text.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
}

// Joins several lambdas into one callable, so that std::visit picks one by argument type; a
// variant type that no lambda accepts fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

void InitStructWithDefaultTag(const std::vector<DefaultTag>& fields) {
  for (const DefaultTag& tag : fields) {
    // An empty text leaves the field's present value alone.
    if (tag.default_text.empty()) continue;
    const std::string_view text = tag.default_text;
    // Int values are clamped before the cast, so "3000000000" gives the largest 32-bit int instead
    // of wrapping. A duration text is a bare count of nanoseconds.
    std::visit(Overloaded{
                   [&](std::int64_t* f) { *f = ParseDefaultInt(text); },
                   [&](int* f) {
                     *f = static_cast<int>(std::clamp<std::int64_t>(
                         ParseDefaultInt(text), std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max()));
                   },
                   [&](std::chrono::nanoseconds* f) {
                     *f = std::chrono::nanoseconds(ParseDefaultInt(text));
                   },
                   [&](std::string* f) { *f = std::string(text); },
                   [&](bool* f) { *f = base::ParseBool(text).value_or(false); },
               },
               tag.field);
  }
}

}  // namespace cloudsdk::utils
