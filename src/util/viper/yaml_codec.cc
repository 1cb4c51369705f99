/*
 * Converts YAML text to a settings map and back through yaml-cpp. Reading walks the node tree with
 * FromYaml and MapFromYaml, and Resolve decides what kind of value an unquoted scalar is. Writing
 * walks the values with Emit, and EmitText asks the same Resolve whether a text needs quotes. A
 * change to Resolve therefore alters both directions at once. Library exceptions are turned into
 * error results when reading.
 */
#include <yaml-cpp/yaml.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "base/strconv.h"
#include "util/viper/codecs.h"

namespace viper {
namespace {

bool OneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (s == w) return true;
  }
  return false;
}

std::optional<double> ParseFloatText(std::string_view s) {
  if (OneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return HUGE_VAL;
  if (OneOf(s, {"-.inf", "-.Inf", "-.INF"})) return -HUGE_VAL;
  if (OneOf(s, {".nan", ".NaN", ".NAN"})) return std::nan("");
  // Only decimal characters pass, which keeps out words and hexadecimal forms that strtod would
  // accept, and at least one digit is required, so "-" or "." stays text.
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  std::string copy(s);
  char* end = nullptr;
  double d = std::strtod(copy.c_str(), &end);
  // The character test lets "1.2.3" through, but strtod stops after "1.2", so the whole text is
  // refused.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return d;
}

// The value a plain scalar stands for.
Value Resolve(const std::string& s) {
  if (OneOf(s, {"", "~", "null", "Null", "NULL"})) return {};
  if (OneOf(s, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) {
    return true;
  }
  if (OneOf(s, {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) {
    return false;
  }
  // Integers are tried first, since the float parser would accept "10" as well.
  if (auto i = base::ParseInt(s, 0)) return MachineInt{*i};
  if (auto d = ParseFloatText(s)) return *d;
  return s;
}

Value FromYaml(const YAML::Node& node);

// Keys that are not text are kept in their text form.
Map MapFromYaml(const YAML::Node& node) {
  Map map;
  for (const auto& entry : node) {
    const YAML::Node& key = entry.first;
    // A scalar key is resolved before it becomes text, so its name is that of the value and may
    // differ from the spelling in the file. A repeated name keeps the later entry.
    std::string name = key.IsScalar() ? ToString(FromYaml(key)) : YAML::Dump(key);
    map[name] = FromYaml(entry.second);
  }
  return map;
}

Value FromYaml(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map:
      return MapFromYaml(node);
    case YAML::NodeType::Sequence: {
      List list;
      for (const auto& child : node) list.push_back(FromYaml(child));
      return list;
    }
    case YAML::NodeType::Scalar: {
      const std::string& tag = node.Tag();
      // yaml-cpp tags quoted scalars "!", so a quoted "123" stays text while a plain 123 becomes
      // an integer.
      if (tag == "!" || tag == "tag:yaml.org,2002:str") return node.Scalar();
      return Resolve(node.Scalar());
    }
    default:
      return {};
  }
}

void Emit(YAML::Emitter& out, const Value& v);

// The text "yes" is written in quotes, because bare it would be read back as true.
void EmitText(YAML::Emitter& out, const std::string& s) {
  // Text that would read back as another kind of value is quoted.
  if (!Resolve(s).is<std::string>()) {
    out << YAML::DoubleQuoted << s;
  } else {
    out << s;
  }
}

void Emit(YAML::Emitter& out, const Value& v) {
  if (const auto* s = v.get<std::string>()) {
    EmitText(out, *s);
  } else if (const auto* b = v.get<bool>()) {
    out << (*b ? "true" : "false");
  } else if (const auto* i = v.get<std::int64_t>()) {
    out << std::to_string(*i);
  } else if (const auto* m = v.get<MachineInt>()) {
    out << std::to_string(m->value);
  } else if (const auto* d = v.get<double>()) {
    // These need the YAML spellings that ParseFloatText recognises.
    if (std::isnan(*d)) {
      out << ".nan";
    } else if (std::isinf(*d)) {
      out << (*d > 0 ? ".inf" : "-.inf");
    } else {
      std::string text = FormatFloat(*d);
      // A whole number formatted as "3" is written "3.0"; otherwise it would be read back as an
      // integer.
      out << (text.find('.') == std::string::npos ? text + ".0" : text);
    }
  } else if (const auto* t = v.get<DateTime>()) {
    out << t->text;
  } else if (const auto* l = v.get<List>()) {
    out << YAML::BeginSeq;
    for (const Value& e : *l) Emit(out, e);
    out << YAML::EndSeq;
  } else if (const auto* texts = v.get<StringList>()) {
    out << YAML::BeginSeq;
    for (const std::string& e : *texts) EmitText(out, e);
    out << YAML::EndSeq;
  } else if (const auto* map = v.get<Map>()) {
    out << YAML::BeginMap;
    for (const auto& [key, value] : *map) {
      out << YAML::Key;
      // Keys are quoted by the same rule as values, so a key named "on" is not read back as a
      // boolean.
      EmitText(out, key);
      out << YAML::Value;
      Emit(out, value);
    }
    out << YAML::EndMap;
  } else {
    out << YAML::Null;
  }
}

}  // namespace

Decoded ReadYaml(std::string_view text) {
  try {
    YAML::Node doc = YAML::Load(std::string(text));
    // An empty document is an empty configuration, not an error; a top-level list or scalar is
    // refused below.
    if (doc.IsNull()) return Map{};
    if (!doc.IsMap()) return std::unexpected(std::string("the document is not a YAML mapping"));
    return MapFromYaml(doc);
  } catch (const YAML::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Encoded WriteYaml(const Map& settings) {
  YAML::Emitter out;
  Emit(out, settings);
  // The emitter records a failure in its state, so it has to be checked before the text is used.
  if (!out.good()) return std::unexpected(out.GetLastError());
  return std::string(out.c_str()) + "\n";
}

}  // namespace viper
