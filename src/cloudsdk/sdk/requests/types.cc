#include "cloudsdk/sdk/requests/types.h"

#include <charconv>
#include <cmath>

#include "cloudsdk/sdk/utils/utils.h"

namespace cloudsdk::requests {

namespace {

base::Error SyntaxError(std::string_view func, const std::string& text, std::string_view why) {
  return base::Error(base::ErrorKind::kParse, "strconv." + std::string(func) + ": parsing \"" +
                                                  text + "\": " + std::string(why));
}

base::Result<std::int64_t> ParseInt(std::string_view func, const std::string& text) {
  const utils::DecimalParse parsed = utils::ParseDecimal(text);
  if (parsed.status == utils::DecimalParse::kSyntax) {
    return std::unexpected(SyntaxError(func, text, "invalid syntax"));
  }
  if (parsed.status == utils::DecimalParse::kRange) {
    return std::unexpected(SyntaxError(func, text, "value out of range"));
  }
  return parsed.value;
}

}  // namespace

base::Result<long> Integer::GetValue() const {
  static_assert(sizeof(long) == sizeof(std::int64_t), "the native integer is 64 bits wide");
  return ParseInt("Atoi", text_);
}

base::Result<std::int64_t> Integer::GetValue64() const { return ParseInt("ParseInt", text_); }

base::Result<bool> Boolean::GetValue() const {
  const std::string& t = text_;
  if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
    return false;
  }
  return std::unexpected(SyntaxError("ParseBool", t, "invalid syntax"));
}

base::Result<double> Float::GetValue() const {
  std::string_view digits = text_;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool whole = end == digits.data() + digits.size() && !digits.empty();
  if (ec == std::errc::result_out_of_range && whole) {
    return std::unexpected(SyntaxError("ParseFloat", text_, "value out of range"));
  }
  if (ec != std::errc() || !whole || digits.starts_with('+')) {
    return std::unexpected(SyntaxError("ParseFloat", text_, "invalid syntax"));
  }
  return value;
}

}  // namespace cloudsdk::requests
