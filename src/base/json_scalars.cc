// The codecs of texts, booleans and numbers under each Scalars policy. The
// lenient ones read any scalar and word their failures as "<reader>:
// <reason>" ("fuzzy decode int8: exceed range").
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/json_record.h"
#include "base/strconv.h"

namespace base {
namespace {

// The result is an ordinary parse error, reported later through JsonReading::Fail, so it keeps
// this wording and never passes through the rules' mismatch text.
Error LenientError(std::string_view reader, std::string_view reason) {
  return Error(ErrorKind::kParse, std::string(reader) + ": " + std::string(reason));
}

// A number's text: integers as their digits, others in the writer's
// shortest form (a document read with floats holds 12 as the float 12).
std::string NumberText(const JsonIn& in) {
  if (in.is_number_float()) return FormatJsonFloat(in.number());
  return in.Dump();
}

}  // namespace

// Lists and objects are the kinds refused here. A null gives empty text, so under kLenient it
// overwrites what the field held, unlike the strict read.
Result<std::string> LenientJsonString(const JsonIn& in) {
  switch (in.type()) {
    case JsonIn::Type::string:
      return in.string();
    case JsonIn::Type::number_integer:
    case JsonIn::Type::number_unsigned:
    case JsonIn::Type::number_float:
      return NumberText(in);
    case JsonIn::Type::null:
      return std::string();
    case JsonIn::Type::boolean:
      return std::string(in.boolean() ? "true" : "false");
    default:
      return Fail(LenientError("fuzzyStringDecoder", "not number or string or bool"));
  }
}

Result<bool> LenientJsonBool(const JsonIn& in) {
  constexpr std::string_view kReader = "fuzzyBoolDecoder";
  switch (in.type()) {
    case JsonIn::Type::string: {
      // Letter case is ignored, so "TRUE" is true. Text is not read as a number here: "1" is
      // refused although the number 1 is true.
      const std::string lowered = ToLowerAscii(in.string());
      if (lowered == "true") return true;
      if (lowered == "false" || lowered.empty()) return false;
      return Fail(LenientError(kReader, "unsupported bool value: " + lowered));
    }
    case JsonIn::Type::number_integer:
    case JsonIn::Type::number_unsigned:
    case JsonIn::Type::number_float: {
      // The number goes through its text so that a whole number held as a float is parsed like an
      // integer. Any nonzero result is true, negative ones included.
      const Result<std::int64_t> number = ParseInt(NumberText(in));
      if (!number) return Fail(LenientError(kReader, "get value from json.number failed"));
      return *number != 0;
    }
    case JsonIn::Type::null:
      return false;
    case JsonIn::Type::boolean:
      return in.boolean();
    default:
      return Fail(LenientError(kReader, "not number or string or nil"));
  }
}

namespace {

template <class F>
Result<F> ReadFloatText(std::string_view reader, std::string_view text) {
  F out{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Both tests are needed: from_chars stops quietly at the first character it cannot use, so
  // "1.5x" would otherwise read as 1.5. It also takes no leading space or plus sign.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail(LenientError(reader, "invalid number: " + std::string(text)));
  }
  return out;
}

// Text is parsed straight into F, while JSON numbers are converted by a cast and may round: the
// integer 16777217 becomes 16777216 as a float.
template <class F>
Result<F> LenientFloat(const JsonIn& in) {
  const std::string_view reader =
      sizeof(F) == 4 ? "nullableFuzzyFloat32Decoder" : "nullableFuzzyFloat64Decoder";
  switch (in.type()) {
    case JsonIn::Type::string:
      if (in.string().empty()) return F(0);
      return ReadFloatText<F>(reader, in.string());
    case JsonIn::Type::number_integer:
      return static_cast<F>(in.integer());
    case JsonIn::Type::number_unsigned:
      return static_cast<F>(in.unsigned_integer());
    case JsonIn::Type::number_float:
      return static_cast<F>(in.number());
    case JsonIn::Type::null:
      return F(0);
    case JsonIn::Type::boolean:
      return in.boolean() ? F(1) : F(0);
    default:
      return Fail(LenientError(reader, "not number or string"));
  }
}

// The lenient reading of one integer text into an I.
template <class I>
Result<I> LenientIntegerText(std::string_view text, std::string_view name) {
  const std::string reader = "fuzzy decode " + std::string(name);
  // A point anywhere in the text selects the floating-point path, which demands that the whole
  // text be a number. The two paths also word range failures differently: for int8, "300.0" gives
  // "exceed range" and "300" gives "overflow".
  if (text.find('.') != std::string_view::npos) {
    auto number = ReadFloatText<double>(reader, text);
    if (!number) return Fail(number.error());
    // The bounds as floats; the 64-bit upper bounds are one more than the largest value.
    const double lower = static_cast<double>(std::numeric_limits<I>::min());
    const double upper = sizeof(I) == 8 ? std::ldexp(1.0, std::is_signed_v<I> ? 63 : 64)
                                        : static_cast<double>(std::numeric_limits<I>::max());
    // The bounds are tested before the fraction is cut. For int8, "127.5" is refused although it
    // would cut to 127, and for uint8 "-0.5" is refused; "3.9" passes and becomes 3.
    if (*number > upper || *number < lower) return Fail(LenientError(reader, "exceed range"));
    const double cut = std::trunc(*number);
    // 2^63 and 2^64 pass the bound test but do not fit; they become the largest value.
    if (cut >= static_cast<double>(std::numeric_limits<I>::max())) {
      return std::numeric_limits<I>::max();
    }
    // The cast is defined only because the tests above leave a value inside I's range; converting
    // a float beyond it is undefined behaviour.
    return static_cast<I>(cut);
  }
  // The leading integer is read and the rest of the text left unread.
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (std::is_unsigned_v<I> && begin != end && *begin == '-') {
    return Fail(LenientError(reader, "invalid integer: " + std::string(text)));
  }
  I out{};
  const auto [stop, ec] = std::from_chars(begin, end, out);
  if (ec == std::errc::result_out_of_range) return Fail(LenientError(reader, "overflow"));
  if (ec != std::errc()) {
    return Fail(LenientError(reader, "invalid integer: " + std::string(text)));
  }
  (void)stop;
  return out;
}

// Every scalar is first turned into text, so one parser settles range and syntax for all of them.
// Any temporary string made for an argument lasts until the call returns, which is long enough for
// the view passed down.
template <class I>
Result<I> LenientInteger(const JsonIn& in, std::string_view name) {
  switch (in.type()) {
    case JsonIn::Type::string:
      return LenientIntegerText<I>(in.string().empty() ? "0" : in.string(), name);
    case JsonIn::Type::number_integer:
    case JsonIn::Type::number_unsigned:
    case JsonIn::Type::number_float:
      return LenientIntegerText<I>(NumberText(in), name);
    case JsonIn::Type::null:
      return LenientIntegerText<I>("0", name);
    case JsonIn::Type::boolean:
      return LenientIntegerText<I>(in.boolean() ? "1" : "0", name);
    default:
      // This failure names a general reader instead of the integer type, since the value's kind is
      // refused before any text is parsed.
      return Fail(LenientError("fuzzyIntegerDecoder", "not number or string"));
  }
}

template <class I>
void Store(void* v, I value) {
  std::memcpy(v, &value, sizeof(value));
}

template <class I>
void ReadLenientInteger(const JsonIn& in, void* v, JsonReading& at) {
  Result<I> read = LenientJsonInteger<I>(in);
  // Returning before Store leaves the field's earlier value in place when the read fails.
  if (!read) return at.Fail(read.error());
  Store(v, *read);
}

// Stores value in the integer of `bits` bits at v.
void StoreInteger(void* v, int bits, bool is_signed, std::int64_t s, std::uint64_t u) {
  switch (bits) {
    case 8:
      return is_signed ? Store(v, static_cast<std::int8_t>(s))
                       : Store(v, static_cast<std::uint8_t>(u));
    case 16:
      return is_signed ? Store(v, static_cast<std::int16_t>(s))
                       : Store(v, static_cast<std::uint16_t>(u));
    case 32:
      return is_signed ? Store(v, static_cast<std::int32_t>(s))
                       : Store(v, static_cast<std::uint32_t>(u));
    default:
      return is_signed ? Store(v, s) : Store(v, u);
  }
}

}  // namespace

Result<float> LenientJsonFloat32(const JsonIn& in) { return LenientFloat<float>(in); }
Result<double> LenientJsonFloat64(const JsonIn& in) { return LenientFloat<double>(in); }

// The type's name is built from its size and sign, giving "int8" or "uint64" in the error texts
// whatever the platform calls the type.
template <class I>
Result<I> LenientJsonInteger(const JsonIn& in) {
  return LenientInteger<I>(in,
                           (std::is_signed_v<I> ? "int" : "uint") + std::to_string(8 * sizeof(I)));
}

// The template's body is visible only in this source file, so callers elsewhere link against these
// instantiations. A further integer type would need its own line here.
template Result<std::int8_t> LenientJsonInteger(const JsonIn&);
template Result<std::uint8_t> LenientJsonInteger(const JsonIn&);
template Result<std::int16_t> LenientJsonInteger(const JsonIn&);
template Result<std::uint16_t> LenientJsonInteger(const JsonIn&);
template Result<std::int32_t> LenientJsonInteger(const JsonIn&);
template Result<std::uint32_t> LenientJsonInteger(const JsonIn&);
template Result<std::int64_t> LenientJsonInteger(const JsonIn&);
template Result<std::uint64_t> LenientJsonInteger(const JsonIn&);

// The lenient branch replaces v even for a null, while the strict one returns early and keeps it.
// A field held in an optional never gets here with a null, because the optional's codec resets
// itself first.
void JsonCodec<std::string>::Read(const JsonIn& in, std::string& v, JsonReading& at) {
  if (at.rules().scalars == Scalars::kLenient) {
    Result<std::string> read = LenientJsonString(in);
    if (!read) return at.Fail(read.error());
    v = std::move(*read);
    return;
  }
  if (in.is_null()) return;
  if (!in.is_string()) return at.Mismatch(in, kJsonKind<std::string>);
  v = in.string();
}

// All policies other than kLenient behave alike here: kWhole and kTruncate loosen integers only.
void JsonCodec<bool>::Read(const JsonIn& in, bool& v, JsonReading& at) {
  if (at.rules().scalars == Scalars::kLenient) {
    Result<bool> read = LenientJsonBool(in);
    if (!read) return at.Fail(read.error());
    v = *read;
    return;
  }
  if (in.is_null()) return;
  if (!in.is_boolean()) return at.Mismatch(in, kJsonKind<bool>);
  v = in.boolean();
}

std::string JsonIntegerName(int bits, bool is_signed, const JsonRules& rules) {
  // Only signed types are renamed: with int_bits at 64, std::int64_t is called "int" while
  // std::uint64_t stays "uint64".
  if (is_signed && bits == rules.int_bits) return "int";
  return (is_signed ? "int" : "uint") + std::to_string(bits);
}

// One compiled body serves every integer type, so v is untyped and bits must match its real width.
// The kind is used only to name the type in a mismatch; any refusal leaves *v untouched.
void ReadJsonInteger(const JsonIn& in, void* v, int bits, bool is_signed, const JsonKind& kind,
                     JsonReading& at) {
  const Scalars scalars = at.rules().scalars;
  if (scalars == Scalars::kLenient) {
    switch (bits) {
      case 8:
        return is_signed ? ReadLenientInteger<std::int8_t>(in, v, at)
                         : ReadLenientInteger<std::uint8_t>(in, v, at);
      case 16:
        return is_signed ? ReadLenientInteger<std::int16_t>(in, v, at)
                         : ReadLenientInteger<std::uint16_t>(in, v, at);
      case 32:
        return is_signed ? ReadLenientInteger<std::int32_t>(in, v, at)
                         : ReadLenientInteger<std::uint32_t>(in, v, at);
      default:
        return is_signed ? ReadLenientInteger<std::int64_t>(in, v, at)
                         : ReadLenientInteger<std::uint64_t>(in, v, at);
    }
  }
  if (in.is_null()) return;
  // The range, as integers and as floats (the upper one exclusive).
  const std::int64_t min = is_signed ? -(std::int64_t{1} << (bits - 2)) * 2 : 0;
  // Unsigned 64 bits needs its own case, since shifting a 64-bit value by 64 is undefined.
  const std::uint64_t max = is_signed
                                ? (std::uint64_t{1} << (bits - 1)) - 1
                                : (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1);
  const double low = static_cast<double>(min);
  // A power of two is exact as a double, whereas the largest 64-bit integers are not and would
  // round up to it. Hence the limit is exclusive: 128 for int8, 2^64 for uint64.
  const double high = std::ldexp(1.0, is_signed ? bits - 1 : bits);
  // Only kTruncate reports a number out of range as an overflow; the other policies treat it as a
  // value of the wrong kind.
  const JsonProblem beyond =
      scalars == Scalars::kTruncate ? JsonProblem::kOverflow : JsonProblem::kKind;
  // Unsigned values are compared as unsigned first, so one above the signed 64-bit maximum is
  // judged by its true size instead of wrapping to a negative.
  if (in.is_number_unsigned()) {
    const std::uint64_t u = in.unsigned_integer();
    if (u > max) return at.Mismatch(in, kind, beyond);
    return StoreInteger(v, bits, is_signed, static_cast<std::int64_t>(u), u);
  }
  if (in.is_number_integer()) {
    const std::int64_t s = in.integer();
    // The s > 0 test guards the cast: -5 for an int8 would turn into a huge unsigned number and be
    // refused. Negatives are judged by min alone, which is 0 for unsigned fields.
    if (s < min || (s > 0 && static_cast<std::uint64_t>(s) > max)) {
      return at.Mismatch(in, kind, beyond);
    }
    return StoreInteger(v, bits, is_signed, s, static_cast<std::uint64_t>(s));
  }
  if (in.is_number_float() && (scalars == Scalars::kWhole || scalars == Scalars::kTruncate)) {
    const double d = in.number();
    const double cut = std::trunc(d);
    // Under kWhole 3.0 reads as 3 and 3.5 is refused; under kTruncate 3.9 reads as 3.
    if (scalars == Scalars::kWhole && cut != d) return at.Mismatch(in, kind);
    // The range is tested after the cut, so 255.9 fits a uint8 as 255 and -0.5 becomes 0. Written
    // as a negation, the test also refuses NaN, for which every comparison is false, before the
    // casts below.
    if (!(cut >= low && cut < high)) return at.Mismatch(in, kind, beyond);
    if (is_signed) {
      const auto s = static_cast<std::int64_t>(cut);
      return StoreInteger(v, bits, true, s, static_cast<std::uint64_t>(s));
    }
    const auto u = static_cast<std::uint64_t>(cut);
    return StoreInteger(v, bits, false, static_cast<std::int64_t>(u), u);
  }
  // What reaches this point is a text, boolean, list or object, or a float under kStrict, even a
  // whole one such as 3.0.
  at.Mismatch(in, kind);
}

void ReadJsonFloat(const JsonIn& in, void* v, int bits, const JsonKind& kind, JsonReading& at) {
  double d = 0;
  if (at.rules().scalars == Scalars::kLenient) {
    // The 32-bit case is read as a float from the start, so a text is rounded once, not first to
    // double and then to float.
    if (bits == 32) {
      Result<float> read = LenientFloat<float>(in);
      if (!read) return at.Fail(read.error());
      return Store(v, *read);
    }
    Result<double> read = LenientFloat<double>(in);
    if (!read) return at.Fail(read.error());
    return Store(v, *read);
  }
  if (in.is_null()) return;
  if (const auto* digits = in.raw_text()) {
    // An integer literal beyond 64 bits still reads as a float.
    Result<double> read = ParseFloat(std::string(digits->begin(), digits->end()));
    // Digits that do not parse are reported as a mismatch, so the rules word the error and it
    // names the field.
    if (!read) return at.Mismatch(in, kind);
    d = *read;
  } else if (in.is_number()) {
    d = in.number();
  } else {
    return at.Mismatch(in, kind);
  }
  if (bits == 32) return Store(v, static_cast<float>(d));
  Store(v, d);
}

}  // namespace base
