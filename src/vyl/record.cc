#include "vyl/record.h"

#include "base/strconv.h"

namespace vyl {

bool SameKey(std::string_view a, std::string_view b) { return base::EqualFoldAscii(a, b); }

void Reading::Mismatch(const Json& got, std::string_view type) const {
  if (*first) return;
  std::string text = "json: cannot unmarshal " + base::DescribeJsonValue(got);
  if (record.empty()) {
    text += " into Go value of type " + std::string(type);
  } else {
    text += " into Go struct field " + std::string(record) + "." + path + " of type " +
            std::string(type);
  }
  first->emplace(base::ErrorKind::kParse, std::move(text));
}

Reading Reading::Into(std::string_view key) const {
  Reading inner = *this;
  if (!record.empty()) inner.path += "." + std::string(key);
  return inner;
}

void Kind<std::string>::Read(const Json& in, std::string& v, const Reading& at) {
  if (in.is_null()) return;
  if (!in.is_string()) return at.Mismatch(in, Name());
  v = in.get_ref<const std::string&>();
}

void Kind<bool>::Read(const Json& in, bool& v, const Reading& at) {
  if (in.is_null()) return;
  if (!in.is_boolean()) return at.Mismatch(in, Name());
  v = in.get<bool>();
}

void Kind<Json>::Write(const Json& v, OrderedJson& out) {
  switch (v.type()) {
    case Json::value_t::object:
      out = OrderedJson::object();
      for (const auto& [key, item] : v.items()) Write(item, out[key]);
      break;
    case Json::value_t::array:
      out = OrderedJson::array();
      for (const Json& item : v) Write(item, out.emplace_back());
      break;
    case Json::value_t::string:
      out = v.get_ref<const std::string&>();
      break;
    case Json::value_t::boolean:
      out = v.get<bool>();
      break;
    case Json::value_t::number_integer:
      out = v.get<std::int64_t>();
      break;
    case Json::value_t::number_unsigned:
      out = v.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      out = v.get<double>();
      break;
    case Json::value_t::null:
      out = nullptr;
      break;
    default:
      // Not JSON (binary, discarded): the writer refuses it.
      out = OrderedJson(OrderedJson::value_t::discarded);
  }
}

std::optional<std::int64_t> ReadInteger(const Json& in, const Reading& at, std::string_view type,
                                        std::int64_t min, std::int64_t max) {
  if (in.is_number_unsigned()) {
    const std::uint64_t v = in.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(v);
  } else if (in.is_number_integer()) {
    const std::int64_t v = in.get<std::int64_t>();
    if (v >= min && v <= max) return v;
  }
  at.Mismatch(in, type);
  return std::nullopt;
}

}  // namespace vyl
