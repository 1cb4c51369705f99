#include "util/yaml_json.h"

#include <yaml.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/strconv.h"

namespace util {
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
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = base::AsciiLower(s[i]);
    const unsigned digit = c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                  : 99;
    if (digit >= static_cast<unsigned>(radix)) return std::nullopt;
    if (value > (kMax - digit) / radix) return std::nullopt;
    value = value * radix + digit;
  }
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;  // of the lowest int64
  if (negative) {
    if (value > kMinMagnitude) return std::nullopt;
    return OrderedJson(value == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(value));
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
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t e = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == e) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

// A plain scalar's value.
OrderedJson Resolve(const std::string& s) {
  // no null, flag or number starts otherwise; most texts end here
  if (!s.empty() && std::string_view("~nNtTfFyYoO0123456789+-.").find(s[0]) == s.npos) return s;
  if (OneOf(s, {"", "~", "null", "Null", "NULL"})) return nullptr;
  if (OneOf(s, {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"})) return true;
  if (OneOf(s, {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"})) return false;
  if (auto i = Integer(s)) return *i;
  if (auto f = Float(s)) return *f;
  return s;
}

// The share of a document's nodes that aliases may contribute: nearly all
// in a small document, a tenth in a large one, so that a few anchors used
// over and over cannot multiply a small text into a vast document.
double AllowedAliasRatio(std::size_t nodes) {
  constexpr double kLow = 400000, kHigh = 4000000;
  if (nodes <= kLow) return 0.99;
  if (nodes >= kHigh) return 0.10;
  return 0.99 - 0.89 * ((nodes - kLow) / (kHigh - kLow));
}

// Builds the first document's JSON from the parser's events, without a
// node graph of the parser's own.
class Builder {
 public:
  // The scalar's text stands as given when it is quoted or tagged.
  void Scalar(std::string text, const std::string& anchor, bool plain) {
    ++nodes_;
    OrderedJson value = plain ? Resolve(text) : OrderedJson(text);
    // a null key reads "null", whatever spelling the document used
    if (plain && value.is_null()) text = "null";
    Add(std::move(value), anchor, &text, 1);
  }
  void Alias(const std::string& anchor) {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) {
      Fail("yaml: unknown anchor '" + anchor + "' referenced");
      return;
    }
    const Anchored& anchored = it->second;
    nodes_ += anchored.nodes;
    aliased_ += anchored.nodes;
    if (aliased_ > 100 && nodes_ > 1000 &&
        static_cast<double>(aliased_) / static_cast<double>(nodes_) > AllowedAliasRatio(nodes_)) {
      Fail("yaml: document contains excessive aliasing");
      return;
    }
    const OrderedJson& value = anchored.value;
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    Add(value, "", value.is_structured() ? nullptr : &text, anchored.nodes);
  }
  void Open(OrderedJson empty, std::string anchor) {
    ++nodes_;
    stack_.push_back({std::move(empty), std::nullopt, std::move(anchor), 1});
  }
  void Close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    Add(std::move(frame.value), frame.anchor, nullptr, frame.nodes);
  }

  OrderedJson& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    OrderedJson value;
    std::optional<std::string> key;  // a map's key waiting for its value
    std::string anchor;
    std::size_t nodes;  // the nodes of the collection, its keys included
  };
  struct Anchored {
    OrderedJson value;
    std::size_t nodes;
  };

  void Fail(std::string message) {
    if (error_.empty()) error_ = "error converting YAML to JSON: " + std::move(message);
  }

  // key_text: the value's text when it stands as a map key; nullptr for a collection.
  void Add(OrderedJson value, const std::string& anchor, const std::string* key_text,
           std::size_t nodes) {
    if (!anchor.empty()) anchors_[anchor] = {value, nodes};
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    top.nodes += nodes;
    if (top.value.is_array()) {
      top.value.push_back(std::move(value));
    } else if (!top.key) {
      if (key_text == nullptr) Fail("a map key is not a scalar");
      top.key = key_text == nullptr ? std::string() : *key_text;
    } else {
      top.value[*top.key] = std::move(value);
      top.key.reset();
    }
  }

  std::vector<Frame> stack_;
  std::map<std::string, Anchored, std::less<>> anchors_;
  OrderedJson root_;
  std::string error_;
  std::size_t nodes_ = 0;    // every node met, those of aliases included
  std::size_t aliased_ = 0;  // the nodes that aliases repeated
};

std::string Text(const yaml_char_t* text) {
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

// The parser's complaint, with the 1-based line where it has one.
std::string ParseError(const yaml_parser_t& parser) {
  std::string where;
  if (parser.error == YAML_SCANNER_ERROR || parser.error == YAML_PARSER_ERROR)
    where = "line " + std::to_string(parser.problem_mark.line + 1) + ": ";
  const std::string problem =
      parser.problem ? parser.problem : "unknown problem parsing YAML content";
  return "error converting YAML to JSON: yaml: " + where + problem;
}

struct ParserDeleter {
  void operator()(yaml_parser_t* p) const {
    yaml_parser_delete(p);
    delete p;
  }
};
struct EventDeleter {
  void operator()(yaml_event_t* e) const { yaml_event_delete(e); }
};

}  // namespace

base::Result<std::string> YAMLToJSON(const std::string& yaml) {
  std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t);
  if (!yaml_parser_initialize(parser.get()))
    return base::Fail(base::ErrorKind::kParse, "error converting YAML to JSON: out of memory");
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(yaml.data()),
                               yaml.size());
  Builder builder;
  for (bool done = false; !done && builder.error().empty();) {
    yaml_event_t event;
    if (!yaml_parser_parse(parser.get(), &event))
      return base::Fail(base::ErrorKind::kParse, ParseError(*parser));
    std::unique_ptr<yaml_event_t, EventDeleter> owned(&event);
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        const auto& s = event.data.scalar;
        builder.Scalar(std::string(reinterpret_cast<const char*>(s.value), s.length),
                       Text(s.anchor), s.tag == nullptr && s.style == YAML_PLAIN_SCALAR_STYLE);
        break;
      }
      case YAML_ALIAS_EVENT:
        builder.Alias(Text(event.data.alias.anchor));
        break;
      case YAML_SEQUENCE_START_EVENT:
        builder.Open(OrderedJson::array(), Text(event.data.sequence_start.anchor));
        break;
      case YAML_MAPPING_START_EVENT:
        builder.Open(OrderedJson::object(), Text(event.data.mapping_start.anchor));
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        builder.Close();
        break;
      case YAML_DOCUMENT_END_EVENT:  // the first document only
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      default:
        break;
    }
  }
  if (!builder.error().empty()) return base::Fail(base::ErrorKind::kParse, builder.error());
  auto text = base::Marshal(builder.root());
  if (!text) {
    return base::Fail(base::ErrorKind::kParse,
                      "error converting YAML to JSON: " + text.error().message());
  }
  return text;
}

}  // namespace util
