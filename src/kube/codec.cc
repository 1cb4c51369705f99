/*
 * Converts three Kubernetes value types that are not plain records: times as text or null,
 * quantities from text or numbers, and values that are either an integer or text. A Read reports a
 * bad value through its JsonReading and leaves the target as it was, so failure shows there and
 * not in a return value.
 */
#include "kube/codec.h"

#include <cstdint>

#include "base/strconv.h"

namespace base {

void JsonCodec<kube::Time>::Write(const kube::Time& v, OrderedJson& out, const JsonRules&) {
  if (v.IsZero()) {
    out = nullptr;
  } else {
    out = v.String();
  }
}

void JsonCodec<kube::Time>::Read(const JsonIn& in, kube::Time& v, JsonReading& at) {
  // Null resets a time, matching Write, which gives null for a zero one; the other two types keep
  // their value on null.
  if (in.is_null()) {
    v = kube::Time();
    return;
  }
  if (!in.is_string()) return at.Mismatch(in, kJsonKind<kube::Time>);
  auto read = kube::Time::Parse(in.string());
  if (!read) return at.Fail(read.error());
  v = *read;
}

void JsonCodec<kube::Quantity>::Read(const JsonIn& in, kube::Quantity& v, JsonReading& at) {
  if (in.is_null()) return;
  std::string text;
  if (in.is_string()) {
    text = in.string();
  } else if (in.is_number_float()) {
    text = FormatJsonFloat(in.number());
  } else if (in.is_number()) {
    text = in.Dump();
  } else if (const auto* digits = in.raw_text()) {
    text.assign(digits->begin(), digits->end());
  } else {
    return at.Mismatch(in, kJsonKind<kube::Quantity>);
  }
  size_t start = text.find_first_not_of(" \t\n\r");
  size_t end = text.find_last_not_of(" \t\n\r");
  // Outer blanks are cut: " 5m " has start 1 and end 2, so "5m" is parsed. Text of blanks only is
  // parsed as empty text.
  auto read = kube::Quantity::Parse(
      start == std::string::npos ? "" : std::string_view(text).substr(start, end - start + 1));
  if (!read) return at.Fail(read.error());
  v = *read;
}

void JsonCodec<kube::IntOrString>::Write(const kube::IntOrString& v, OrderedJson& out,
                                         const JsonRules&) {
  if (v.Type == kube::IntOrString::String) {
    out = v.StrVal;
  } else {
    out = v.IntVal;
  }
}

void JsonCodec<kube::IntOrString>::Read(const JsonIn& in, kube::IntOrString& v, JsonReading& at) {
  if (in.is_null()) return;
  if (in.is_string()) {
    v = kube::IntOrString::FromString(in.string());
    return;
  }
  // Refused as an int32 would be.
  const std::size_t before = at.failures();
  std::int32_t number = 0;
  JsonCodec<std::int32_t>::Read(in, number, at);
  // An unchanged failure count means the number was read; without this test a refused one would be
  // stored as 0.
  if (at.failures() == before) v = kube::IntOrString::FromInt(number);
}

}  // namespace base
