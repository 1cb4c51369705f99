/*
 * Turns YAML text into JSON text in one pass. YAMLToJSON runs the parser over a Builder, whose
 * event methods keep a stack of open collections: scalars, aliases and closed collections go
 * through Add, which places them in the collection on top or makes them the root. Plain scalars
 * get their JSON type in Scalar. A failure comes from a parser exception, from the error the
 * Builder keeps or from the final Marshal, and is returned as a parse error in each case.
 */
#include "pkg/vemo/yaml_json.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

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
  // "0x1F" gives 31, "017" gives 15 and "0b101" gives 5. A lone "0" stays decimal, and "08" fails
  // on its 8, so that Scalar goes on to Float and gets 8.0.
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
  // A bare sign, underscores alone or a prefix without digits is no number.
  if (i >= s.size()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    const unsigned digit = c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                  : 99;
    if (digit >= static_cast<unsigned>(radix)) return std::nullopt;
    // Tests for overflow before it can happen. At 1844674407370955161 in base 10 a further 5 still
    // fits, giving the uint64 maximum, while a 6 is refused and the text is left to Float.
    if (value > (kMax - digit) / radix) return std::nullopt;
    value = value * radix + digit;
  }
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;  // of the lowest int64
  if (negative) {
    if (value > kMinMagnitude) return std::nullopt;
    // The lowest int64 is returned by name, since its magnitude, 2^63, has no positive int64 that
    // could be negated.
    return OrderedJson(value == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(value));
  }
  // Signed wherever it fits, so only values from 2^63 up are stored as unsigned.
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
  // At least one digit must stand before or after the dot: ".5" and "1." pass, "." and "+" do not.
  if (i == digits || (i == digits + 1 && dot)) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    // The exponent's sign may be left out, its digits may not: "1e3" gives 1000, "1e" stays text.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t e = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == e) return std::nullopt;
  }
  // The whole text must be used up, so a version such as "1.2.3" stays text.
  if (i != s.size()) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

// Unquoted words such as no and off become bools; quoting keeps them as text. Integer goes before
// Float, which would accept "12" as well and make it 12.0.
OrderedJson Scalar(const std::string& tag, const std::string& s) {
  if (tag != "?") return s;  // quoted, or tagged
  if (OneOf(s, {"", "~", "null", "Null", "NULL"})) return nullptr;
  if (OneOf(s, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"})) return true;
  if (OneOf(s, {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"})) return false;
  if (auto i = Integer(s)) return *i;
  if (auto f = Float(s)) return *f;
  return s;
}

// Builds the first document's JSON from the parser's events, without the
// parser's own node graph.
class Builder : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  // The event carries no spelling, so a null that stands as a map key is written "null" however
  // the source put it.
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    const std::string key = "null";
    Add(nullptr, anchor, &key);
  }
  // Passes anchor 0, which means none, as the value is already stored. As a map key, a string
  // stands for itself and another scalar for its JSON text.
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    const OrderedJson& value = anchors_[anchor];
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    Add(value, 0, value.is_structured() ? nullptr : &text);
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Add(Scalar(tag, value), anchor, &value);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    stack_.push_back({OrderedJson::array(), std::nullopt, anchor});
  }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    stack_.push_back({OrderedJson::object(), std::nullopt, anchor});
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapEnd() override { Close(); }

  OrderedJson& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    OrderedJson value;
    std::optional<std::string> key;  // a map's key waiting for its value
    YAML::anchor_t anchor;
  };

  // The frame leaves the stack before Add runs, so that its parent is on top. A collection's
  // anchor is stored only here, once its contents are complete.
  void Close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Add(std::move(frame.value), frame.anchor, nullptr);
  }

  // key_text: the value's text when it stands as a map key; nullptr for a collection.
  void Add(OrderedJson value, YAML::anchor_t anchor, const std::string* key_text) {
    // Stored as a copy, and before the value is moved away below.
    if (anchor != 0) anchors_[anchor] = value;
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    // For a map, calls alternate between a key and its value; whether the frame holds a waiting
    // key tells which one this is.
    Frame& top = stack_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(value));
    } else if (!top.key) {
      if (key_text == nullptr) {
        // An event method has no result to stop the parser with, so the error is kept for
        // YAMLToJSON to find. The placeholder key lets the value that follows pair up as usual.
        error_ = "error converting YAML to JSON: a map key is not a scalar";
        top.key = "";
      } else {
        top.key = *key_text;
      }
    } else {
      // A repeated key takes the later value. The waiting key must then be cleared, or the next
      // key would be stored as a value.
      top.value[*top.key] = std::move(value);
      top.key.reset();
    }
  }

  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, OrderedJson> anchors_;
  OrderedJson root_;
  std::string error_;
};

}  // namespace

base::Result<std::string> YAMLToJSON(const std::string& yaml) {
  Builder builder;
  try {
    std::istringstream in(yaml);
    YAML::Parser parser(in);
    // Called once, so documents after the first are ignored. Input without a document leaves the
    // root null.
    parser.HandleNextDocument(builder);
  } catch (const YAML::Exception& e) {
    // The parser's mark counts lines from 0, the message from 1.
    return base::Fail(base::ErrorKind::kParse, "error converting YAML to JSON: yaml: " + e.msg +
                                                   " at line " + std::to_string(e.mark.line + 1));
  }
  if (!builder.error().empty()) return base::Fail(base::ErrorKind::kParse, builder.error());
  auto text = base::Marshal(builder.root());
  if (!text) {
    return base::Fail(base::ErrorKind::kParse,
                      "error converting YAML to JSON: " + text.error().message());
  }
  return text;
}

}  // namespace pkg::vemo
