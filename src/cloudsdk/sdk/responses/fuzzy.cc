#include "cloudsdk/sdk/responses/fuzzy.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/json.h"
#include "base/strconv.h"

namespace cloudsdk::responses {

namespace {

std::unexpected<base::Error> Fail(std::string_view operation, std::string_view message) {
  return base::Fail(base::ErrorKind::kParse, std::string(operation) + ": " + std::string(message));
}

// The number's text: integers as their digits, others in the JSON writer's
// shortest form (a document read as Go reads it holds 12 as the float 12).
std::string NumberText(const nlohmann::json& value) {
  if (value.is_number_float()) return base::FormatJsonFloat(value.get<double>());
  return value.dump();
}

template <class F>
base::Result<F> ReadFloat(std::string_view operation, std::string_view text) {
  F out{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail(operation, "invalid number: " + std::string(text));
  }
  return out;
}

template <class F>
base::Result<F> FuzzyFloat(std::string_view operation, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.empty()) return F(0);
      return ReadFloat<F>(operation, text);
    }
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return value.get<F>();
    case nlohmann::json::value_t::null:
      return F(0);
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? F(1) : F(0);
    default:
      return Fail(operation, "not number or string");
  }
}

// The kind's name and bounds as floating-point numbers; the 64-bit upper
// bounds are one more than the kind's largest value.
template <class I>
struct Bounds;
#define VEMO_FUZZY_BOUNDS(type, label, low, high)   \
  template <>                                       \
  struct Bounds<type> {                             \
    static constexpr std::string_view name = label; \
    static constexpr double lower = low;            \
    static constexpr double upper = high;           \
  };
VEMO_FUZZY_BOUNDS(std::int8_t, "int8", -128.0, 127.0)
VEMO_FUZZY_BOUNDS(std::uint8_t, "uint8", 0.0, 255.0)
VEMO_FUZZY_BOUNDS(std::int16_t, "int16", -32768.0, 32767.0)
VEMO_FUZZY_BOUNDS(std::uint16_t, "uint16", 0.0, 65535.0)
VEMO_FUZZY_BOUNDS(std::int32_t, "int32", -2147483648.0, 2147483647.0)
VEMO_FUZZY_BOUNDS(std::uint32_t, "uint32", 0.0, 4294967295.0)
VEMO_FUZZY_BOUNDS(std::int64_t, "int64", -9223372036854775808.0, 9223372036854775808.0)
VEMO_FUZZY_BOUNDS(std::uint64_t, "uint64", 0.0, 18446744073709551616.0)
#undef VEMO_FUZZY_BOUNDS

// The integer conversion of one text.
template <class I>
base::Result<I> ConvertInteger(std::string_view text) {
  const std::string operation = "fuzzy decode " + std::string(Bounds<I>::name);
  if (text.find('.') != std::string_view::npos) {
    auto number = ReadFloat<double>(operation, text);
    if (!number) return std::unexpected(number.error());
    if (*number > Bounds<I>::upper || *number < Bounds<I>::lower) {
      return Fail(operation, "exceed range");
    }
    const double cut = std::trunc(*number);
    // 2^63 and 2^64 pass the bound test but do not fit; they become the largest value.
    if (cut >= static_cast<double>(std::numeric_limits<I>::max())) {
      return std::numeric_limits<I>::max();
    }
    return static_cast<I>(cut);
  }
  // The leading integer is read and the rest of the text left unread.
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (std::is_unsigned_v<I> && begin != end && *begin == '-') {
    return Fail(operation, "invalid integer: " + std::string(text));
  }
  I out{};
  const auto [stop, ec] = std::from_chars(begin, end, out);
  if (ec == std::errc::result_out_of_range) return Fail(operation, "overflow");
  if (ec != std::errc()) return Fail(operation, "invalid integer: " + std::string(text));
  (void)stop;
  return out;
}

template <class I>
base::Result<I> FuzzyInteger(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return ConvertInteger<I>(text.empty() ? "0" : text);
    }
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return ConvertInteger<I>(NumberText(value));
    case nlohmann::json::value_t::null:
      return ConvertInteger<I>("0");
    case nlohmann::json::value_t::boolean:
      return ConvertInteger<I>(value.get<bool>() ? "1" : "0");
    default:
      return Fail("fuzzyIntegerDecoder", "not number or string");
  }
}

}  // namespace

base::Result<std::string> FuzzyString(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return NumberText(value);
    case nlohmann::json::value_t::null:
      return std::string();
    case nlohmann::json::value_t::boolean:
      return std::string(value.get<bool>() ? "true" : "false");
    default:
      return Fail("fuzzyStringDecoder", "not number or string or bool");
  }
}

base::Result<bool> FuzzyBool(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: {
      const std::string lowered = base::ToLowerAscii(value.get_ref<const std::string&>());
      if (lowered == "true") return true;
      if (lowered == "false" || lowered.empty()) return false;
      return Fail("fuzzyBoolDecoder", "unsupported bool value: " + lowered);
    }
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: {
      const base::Result<std::int64_t> number = base::ParseInt(NumberText(value));
      if (!number) return Fail("fuzzyBoolDecoder", "get value from json.number failed");
      return *number != 0;
    }
    case nlohmann::json::value_t::null:
      return false;
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    default:
      return Fail("fuzzyBoolDecoder", "not number or string or nil");
  }
}

base::Result<float> FuzzyFloat32(const nlohmann::json& value) {
  return FuzzyFloat<float>("nullableFuzzyFloat32Decoder", value);
}
base::Result<double> FuzzyFloat64(const nlohmann::json& value) {
  return FuzzyFloat<double>("nullableFuzzyFloat64Decoder", value);
}

base::Result<std::int8_t> FuzzyInt8(const nlohmann::json& v) {
  return FuzzyInteger<std::int8_t>(v);
}
base::Result<std::uint8_t> FuzzyUint8(const nlohmann::json& v) {
  return FuzzyInteger<std::uint8_t>(v);
}
base::Result<std::int16_t> FuzzyInt16(const nlohmann::json& v) {
  return FuzzyInteger<std::int16_t>(v);
}
base::Result<std::uint16_t> FuzzyUint16(const nlohmann::json& v) {
  return FuzzyInteger<std::uint16_t>(v);
}
base::Result<std::int32_t> FuzzyInt32(const nlohmann::json& v) {
  return FuzzyInteger<std::int32_t>(v);
}
base::Result<std::uint32_t> FuzzyUint32(const nlohmann::json& v) {
  return FuzzyInteger<std::uint32_t>(v);
}
base::Result<std::int64_t> FuzzyInt64(const nlohmann::json& v) {
  return FuzzyInteger<std::int64_t>(v);
}
base::Result<std::uint64_t> FuzzyUint64(const nlohmann::json& v) {
  return FuzzyInteger<std::uint64_t>(v);
}

const nlohmann::json* FindMemberAnyCase(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  if (auto exact = object.find(key); exact != object.end()) return &*exact;
  const std::string folded = base::ToLowerAscii(key);
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (base::ToLowerAscii(it.key()) == folded) return &it.value();
  }
  return nullptr;
}

}  // namespace cloudsdk::responses
