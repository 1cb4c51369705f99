#include "pkg/vemo/yaml_json.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>
#include <optional>

#include "base/json.h"

namespace pkg::vemo {
namespace {

using base::OrderedJson;

bool OneOf(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (s == w) return true;
  return false;
}

// An integer in base 10, 16 (0x), 8 (leading 0) or 2 (0b), "_" allowed.
std::optional<OrderedJson> Integer(std::string s) {
  std::erase(s, '_');
  bool negative = false;
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) negative = s[i++] == '-';
  int radix = 10;
  if (s.compare(i, 2, "0x") == 0) {
    radix = 16;
    i += 2;
  } else if (s.compare(i, 2, "0b") == 0) {
    radix = 2;
    i += 2;
  } else if (s.size() > i + 1 && s[i] == '0') {
    radix = 8;
    ++i;
  }
  if (i >= s.size()) return std::nullopt;
  unsigned __int128 value = 0;
  for (; i < s.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  }
  if (negative) {
    if (value > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1)
      return std::nullopt;
    return OrderedJson(static_cast<std::int64_t>(-static_cast<__int128>(value)));
  }
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return OrderedJson(static_cast<std::uint64_t>(value));
  return OrderedJson(static_cast<std::int64_t>(value));
}

// [-+]?(\.[0-9]+|[0-9][0-9_]*(\.[0-9_]*)?)([eE][-+][0-9]+)?, .inf, .nan.
std::optional<OrderedJson> Float(std::string s) {
  if (OneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"}))
    return std::numeric_limits<double>::infinity();
  if (OneOf(s, {"-.inf", "-.Inf", "-.INF"})) return -std::numeric_limits<double>::infinity();
  if (OneOf(s, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
  std::erase(s, '_');
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const std::size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (i == digits || (i == digits + 1 && dot)) return std::nullopt;
  bool exponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t e = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == e) return std::nullopt;
  }
  if (i != s.size() || (!dot && !exponent)) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

OrderedJson Scalar(const YAML::Node& node) {
  const std::string& s = node.Scalar();
  if (node.Tag() != "?") return s;  // quoted, or tagged
  if (OneOf(s, {"", "~", "null", "Null", "NULL"})) return nullptr;
  if (OneOf(s, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"})) return true;
  if (OneOf(s, {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"})) return false;
  if (auto i = Integer(s)) return *i;
  if (auto f = Float(s)) return *f;
  return s;
}

base::Result<OrderedJson> Convert(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return nullptr;
    case YAML::NodeType::Scalar:
      return Scalar(node);
    case YAML::NodeType::Sequence: {
      OrderedJson list = OrderedJson::array();
      for (const auto& element : node) {
        auto value = Convert(element);
        if (!value) return value;
        list.push_back(std::move(*value));
      }
      return list;
    }
    case YAML::NodeType::Map: {
      OrderedJson map = OrderedJson::object();
      for (const auto& entry : node) {
        if (!entry.first.IsScalar() && !entry.first.IsNull()) {
          return base::Fail(base::ErrorKind::kParse,
                            "error converting YAML to JSON: a map key is not a scalar");
        }
        auto value = Convert(entry.second);
        if (!value) return value;
        map[entry.first.IsNull() ? "null" : entry.first.Scalar()] = std::move(*value);
      }
      return map;
    }
  }
  return nullptr;
}

}  // namespace

base::Result<std::string> YAMLToJSON(const std::string& yaml) {
  YAML::Node root;
  try {
    root = YAML::Load(yaml);
  } catch (const YAML::Exception& e) {
    return base::Fail(base::ErrorKind::kParse, "error converting YAML to JSON: yaml: " + e.msg +
                                                   " at line " + std::to_string(e.mark.line + 1));
  }
  auto json = Convert(root);
  if (!json) return std::unexpected(json.error());
  auto text = base::Marshal(*json);
  if (!text) {
    return base::Fail(base::ErrorKind::kParse,
                      "error converting YAML to JSON: " + text.error().message());
  }
  return text;
}

}  // namespace pkg::vemo
