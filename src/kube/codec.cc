#include "kube/codec.h"

#include "base/strconv.h"

namespace kube {
base::Error TypeError(const Json& got, const Where& where, std::string_view type) {
  std::string text = "json: cannot unmarshal " + base::DescribeJsonValue(got);
  if (where.record.empty()) {
    text += " into Go value of type " + std::string(type);
  } else {
    text += " into Go struct field " + std::string(where.record) + "." + where.path + " of type " +
            std::string(type);
  }
  return base::Error(base::ErrorKind::kParse, std::move(text));
}

base::Result<void> Codec<std::string>::Decode(const Json& in, std::string& v, const Where& where) {
  if (in.is_null()) return {};
  if (!in.is_string()) return std::unexpected(TypeError(in, where, TypeName()));
  v = in.get_ref<const std::string&>();
  return {};
}

base::Result<void> Codec<bool>::Decode(const Json& in, bool& v, const Where& where) {
  if (in.is_null()) return {};
  if (!in.is_boolean()) return std::unexpected(TypeError(in, where, TypeName()));
  v = in.get<bool>();
  return {};
}

base::Result<std::int64_t> DecodeInteger(const Json& in, const Where& where, std::string_view type,
                                         std::int64_t min, std::int64_t max) {
  if (in.is_number_integer() && !in.is_number_unsigned()) {
    std::int64_t v = in.get<std::int64_t>();
    if (v >= min && v <= max) return v;
  } else if (in.is_number_unsigned()) {
    std::uint64_t v = in.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(v);
  }
  return std::unexpected(TypeError(in, where, type));
}

base::Result<void> Codec<std::uint64_t>::Decode(const Json& in, std::uint64_t& v,
                                                const Where& where) {
  if (in.is_null()) return {};
  if (in.is_number_unsigned()) {
    v = in.get<std::uint64_t>();
    return {};
  }
  return std::unexpected(TypeError(in, where, TypeName()));
}

base::Result<void> Codec<double>::Decode(const Json& in, double& v, const Where& where) {
  if (in.is_null()) return {};
  if (const auto* digits = base::RawTextBytes(in)) {
    // An integer literal beyond 64 bits still reads as a float.
    auto read = base::ParseFloat(std::string(digits->begin(), digits->end()));
    if (!read) return std::unexpected(TypeError(in, where, TypeName()));
    v = *read;
    return {};
  }
  if (!in.is_number()) return std::unexpected(TypeError(in, where, TypeName()));
  v = in.get<double>();
  return {};
}

void Codec<Time>::Encode(const Time& v, OrderedJson& out) {
  if (v.IsZero()) {
    out = nullptr;
  } else {
    out = v.String();
  }
}

base::Result<void> Codec<Time>::Decode(const Json& in, Time& v, const Where& where) {
  if (in.is_null()) {
    v = Time();
    return {};
  }
  if (!in.is_string()) return std::unexpected(TypeError(in, where, TypeName()));
  auto read = Time::Parse(in.get_ref<const std::string&>());
  if (!read) return std::unexpected(read.error());
  v = *read;
  return {};
}

base::Result<void> Codec<Quantity>::Decode(const Json& in, Quantity& v, const Where& where) {
  if (in.is_null()) return {};
  std::string text;
  if (in.is_string()) {
    text = in.get_ref<const std::string&>();
  } else if (in.is_number_float()) {
    text = base::FormatJsonFloat(in.get<double>());
  } else if (in.is_number()) {
    text = in.dump();
  } else if (const auto* digits = base::RawTextBytes(in)) {
    text.assign(digits->begin(), digits->end());
  } else {
    return std::unexpected(TypeError(in, where, TypeName()));
  }
  size_t start = text.find_first_not_of(" \t\n\r");
  size_t end = text.find_last_not_of(" \t\n\r");
  auto read = Quantity::Parse(
      start == std::string::npos ? "" : std::string_view(text).substr(start, end - start + 1));
  if (!read) return std::unexpected(read.error());
  v = *read;
  return {};
}

void Codec<IntOrString>::Encode(const IntOrString& v, OrderedJson& out) {
  if (v.Type == IntOrString::String) {
    out = v.StrVal;
  } else {
    out = v.IntVal;
  }
}

base::Result<void> Codec<IntOrString>::Decode(const Json& in, IntOrString& v, const Where& where) {
  if (in.is_null()) return {};
  if (in.is_string()) {
    v = IntOrString::FromString(in.get<std::string>());
    return {};
  }
  auto read = DecodeInteger(in, where, "int32", std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max());
  if (!read) return std::unexpected(read.error());
  v = IntOrString::FromInt(static_cast<std::int32_t>(*read));
  return {};
}

void Codec<RawJson>::Encode(const RawJson& v, OrderedJson& out) {
  if (v.value) {
    out = OrderedJson(*v.value);
  } else {
    out = nullptr;
  }
}

}  // namespace kube
