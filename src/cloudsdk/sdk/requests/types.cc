/*
 * Parses the held text anew on each getter call and returns a malformed text as an error, so a bad
 * value surfaces at the read, not when it is set.
 */
#include "cloudsdk/sdk/requests/types.h"

#include "base/strconv.h"

namespace cloudsdk::requests {

base::Result<long> Integer::GetValue() const {
  static_assert(sizeof(long) == sizeof(std::int64_t), "the native integer is 64 bits wide");
  return base::Atoi(text_);
}

base::Result<std::int64_t> Integer::GetValue64() const { return base::ParseInt(text_); }

base::Result<bool> Boolean::GetValue() const { return base::ParseBool(text_); }

base::Result<double> Float::GetValue() const { return base::ParseFloat(text_); }

}  // namespace cloudsdk::requests
