#include "util/yaml_json.h"

#include <yaml.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "base/strconv.h"

namespace util {
namespace {

using base::Json;

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";
// The writer recurses into a document, so nesting is bounded.
constexpr std::size_t kMaxDepth = 10000;

bool OneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::ranges::find(words, s) != words.end();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool DecimalFloat(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  } else {
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// The one or two digits at the front of rest, taken off it.
std::optional<int> TakeNumber(std::string_view& rest) {
  if (rest.empty() || !IsDigit(rest[0])) return std::nullopt;
  int n = rest[0] - '0';
  rest.remove_prefix(1);
  if (!rest.empty() && IsDigit(rest[0])) {
    n = n * 10 + rest[0] - '0';
    rest.remove_prefix(1);
  }
  return n;
}

bool Take(std::string_view& rest, char c) {
  if (rest.empty() || rest[0] != c) return false;
  rest.remove_prefix(1);
  return true;
}

int DaysIn(int month, int year) {
  if (month == 2) return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// A date yyyy-m-d, alone, or with "T" or "t", h:m:s, a fraction of up to nine
// digits and a zone ("Z" or +hh:mm, any digits), or with blanks, h:m:s and a
// fraction but no zone.
bool Timestamp(std::string_view s) {
  if (s.size() < 5 || !std::all_of(s.begin(), s.begin() + 4, IsDigit) || s[4] != '-') return false;
  const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::string_view rest = s.substr(5);
  const auto month = TakeNumber(rest);
  const auto day = Take(rest, '-') ? TakeNumber(rest) : std::nullopt;
  if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*month, year))
    return false;
  if (rest.empty()) return true;
  const bool zone = Take(rest, 'T') || Take(rest, 't');
  if (!zone && !Take(rest, ' ')) return false;
  if (!zone) rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  const auto hour = TakeNumber(rest);
  const auto minute = Take(rest, ':') ? TakeNumber(rest) : std::nullopt;
  const auto second = Take(rest, ':') ? TakeNumber(rest) : std::nullopt;
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return false;
  if (rest.size() >= 2 && (rest[0] == '.' || rest[0] == ',') && IsDigit(rest[1])) {
    rest.remove_prefix(1);
    for (int i = 0; i < 9 && !rest.empty() && IsDigit(rest[0]); ++i) rest.remove_prefix(1);
  }
  if (!zone) return rest.empty();
  if (rest == "Z") return true;
  if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return false;
  return IsDigit(rest[1]) && IsDigit(rest[2]) && IsDigit(rest[4]) && IsDigit(rest[5]);
}

// A scalar's value and the name of the core tag it resolves to.
struct Resolved {
  std::string_view tag;  // "null", "bool", "int", "float" or "str"
  Json value;
};

// A plain scalar that starts with a digit or a sign: the integer or the float
// that its text without "_" reads as, by prefix (0x, 0o, 0b, 0 for octal).
std::optional<Resolved> Number(std::string_view text) {
  std::string plain(text);
  std::erase(plain, '_');
  if (auto i = base::ParseInt(plain, 0)) return Resolved{"int", *i};
  if (auto u = base::ParseUint(plain, 0)) return Resolved{"int", *u};
  if (DecimalFloat(plain)) {
    // a float beyond the range stays text
    if (auto f = base::ParseFloat(plain)) return Resolved{"float", *f};
  }
  // the binary prefix also takes a sign after it: 0b-101 is -5
  if (plain.size() > 2 && plain.starts_with("0b") && (plain[2] == '-' || plain[2] == '+')) {
    if (auto i = base::ParseInt(std::string_view(plain).substr(2), 2)) return Resolved{"int", *i};
  }
  return std::nullopt;
}

Resolved ResolvePlain(const std::string& s) {
  // no null, flag or number starts otherwise; most texts end here
  if (!s.empty() && std::string_view("~nNtTfFyYoO0123456789+-.").find(s[0]) == s.npos)
    return {"str", s};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (OneOf(s, {"", "~", "null", "Null", "NULL"})) return {"null", nullptr};
  if (OneOf(s, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"}))
    return {"bool", true};
  if (OneOf(s, {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"}))
    return {"bool", false};
  if (OneOf(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return {"float", kInf};
  if (OneOf(s, {"-.inf", "-.Inf", "-.INF"})) return {"float", -kInf};
  if (OneOf(s, {".nan", ".NaN", ".NAN"}))
    return {"float", std::numeric_limits<double>::quiet_NaN()};
  if (s[0] == '.') {
    // the text as it stands, "_" only between digits: ._5 is text
    if (auto f = base::ParseFloat(s)) return {"float", *f};
  } else if (IsDigit(s[0]) || s[0] == '+' || s[0] == '-') {
    if (auto n = Number(s)) return *n;
  }
  return {"str", s};
}

// A scalar's value. tag is the scalar's tag, empty when it has none; plain
// says that an untagged scalar was written plain, not quoted.
base::Result<Json> ScalarValue(const std::string& text, std::string_view tag, bool plain) {
  if (tag.empty() && !plain) return Json(text);
  if (!tag.empty()) {
    if (!tag.starts_with(kCoreTag)) return Json(text);
    tag.remove_prefix(kCoreTag.size());
    if (tag == "str") return Json(text);
    if (tag == "binary") {
      auto bytes = base::Base64Decode(text);
      if (!bytes)
        return base::Fail(base::ErrorKind::kParse, "!!binary value contains invalid base64 data");
      return Json(std::move(*bytes));
    }
    if (tag == "timestamp" && Timestamp(text)) return Json(text);
    if (!OneOf(tag, {"null", "bool", "int", "float", "timestamp"})) return Json(text);
  }
  Resolved resolved = ResolvePlain(text);
  if (tag.empty() || tag == resolved.tag) return std::move(resolved.value);
  // an integer takes a float tag, up to the largest signed one
  if (tag == "float" && resolved.value.is_number_integer() && !resolved.value.is_number_unsigned())
    return Json(resolved.value.get<double>());
  return base::Fail(base::ErrorKind::kParse, "cannot decode !!" + std::string(resolved.tag) + " `" +
                                                 text + "` as a !!" + std::string(tag));
}

// A scalar key's member name: the text of its value, a float with the
// digits of a 32-bit float.
std::string KeyText(const Json& key) {
  if (key.is_string()) return key.get<std::string>();
  if (key.is_null()) return "null";
  if (key.is_boolean()) return key.get<bool>() ? "true" : "false";
  if (!key.is_number_float()) return key.dump();
  const auto narrow = static_cast<float>(key.get<double>());
  if (std::isnan(narrow)) return ".nan";
  if (std::isinf(narrow)) return narrow > 0 ? ".inf" : "-.inf";
  return base::FormatDefault(base::ShortestDigits(narrow));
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

// Sets the members of a merged map, or of each map of a merged list with the
// earlier maps winning, over those of map; false when value is neither.
bool Merge(Json& map, Json value, bool aliased) {
  if (value.is_object()) {
    for (auto& [name, member] : value.items()) map[name] = std::move(member);
    return true;
  }
  if (!value.is_array() || aliased) return false;
  if (!std::ranges::all_of(value, [](const Json& item) { return item.is_object(); })) return false;
  for (auto item = value.rbegin(); item != value.rend(); ++item)
    Merge(map, std::move(*item), false);
  return true;
}

// Builds the first document's JSON from the parser's events, without a
// node graph of the parser's own. Nodes are counted as a decoder visits
// them: an alias once for itself and once for each node it repeats, a merge
// key and a merged list not at all.
class Builder {
 public:
  void Scalar(const std::string& text, std::string_view tag, bool plain,
              const std::string& anchor) {
    const bool merge = text == "<<" && (plain || tag == "tag:yaml.org,2002:merge") && AwaitingKey();
    if (!merge) Count(1, 0);
    auto value = ScalarValue(text, tag, plain);
    if (!value) return Fail(value.error().message());
    if (!anchor.empty()) anchors_[anchor] = {*value, 1, 0, true};
    Add(std::move(*value), merge ? Source::kMergeKey : Source::kNode, merge ? 0 : 1, 0);
  }
  void Alias(const std::string& anchor) {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return Fail("unknown anchor '" + anchor + "' referenced");
    const Anchored& anchored = it->second;
    if (!anchored.complete) return Fail("anchor '" + anchor + "' value contains itself");
    Count(1 + anchored.nodes, anchored.nodes);
    if (stack_.size() + anchored.depth > kMaxDepth) return Fail(DepthError());
    Add(anchored.value, Source::kAlias, 1 + anchored.nodes, anchored.depth);
  }
  void Open(Json empty, std::string anchor) {
    // the list of a merge is not a value of its own
    const bool merged_list = empty.is_array() && !stack_.empty() && stack_.back().merging;
    const std::size_t nodes = merged_list ? 0 : 1;
    Count(nodes, 0);
    if (stack_.size() >= kMaxDepth) return Fail(DepthError());
    if (!anchor.empty()) anchors_[anchor] = {.opened = ++opened_};
    stack_.push_back({std::move(empty), std::nullopt, false, std::move(anchor), opened_, nodes, 1});
  }
  void Close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!frame.anchor.empty()) {
      // an anchor of the same name set inside the collection names that node
      // from then on
      Anchored& anchored = anchors_[frame.anchor];
      if (anchored.opened == frame.opened)
        anchored = {frame.value, frame.nodes, frame.depth, true, frame.opened};
    }
    Add(std::move(frame.value), Source::kNode, frame.nodes, frame.depth);
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  enum class Source { kNode, kAlias, kMergeKey };
  struct Frame {
    Json value;
    std::optional<std::string> key;  // a map's key waiting for its value
    bool merging;                    // the waiting key is a merge
    std::string anchor;
    std::size_t opened;       // which collection this is, in the order opened
    std::size_t nodes;        // as the decoder counts them
    std::size_t depth;        // levels of collections, this one included
    bool zero_key = false;    // the waiting key is a float zero
    std::string zero_member;  // the member that a float zero key set
  };
  struct Anchored {
    Json value;
    std::size_t nodes = 0;
    std::size_t depth = 0;
    bool complete = false;   // false while the anchored collection is open
    std::size_t opened = 0;  // the anchored collection, in the order opened
  };

  static std::string DepthError() { return "exceeded max depth of " + std::to_string(kMaxDepth); }

  bool AwaitingKey() const {
    return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().key;
  }

  void Fail(std::string message) {
    if (error_.empty()) error_ = "error converting YAML to JSON: yaml: " + std::move(message);
  }

  void Count(std::size_t nodes, std::size_t aliased) {
    nodes_ += nodes;
    aliased_ += aliased;
    if (aliased_ > 100 && nodes_ > 1000 &&
        static_cast<double>(aliased_) / static_cast<double>(nodes_) > AllowedAliasRatio(nodes_)) {
      Fail("document contains excessive aliasing");
    }
  }

  void Add(Json value, Source source, std::size_t nodes, std::size_t depth) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    top.nodes += nodes;
    top.depth = std::max(top.depth, depth + 1);
    if (top.value.is_array()) {
      top.value.push_back(std::move(value));
    } else if (!top.key) {
      if (value.is_structured()) return Fail("a map key is not a scalar");
      top.key = KeyText(value);
      top.zero_key = value.is_number_float() && value.get<double>() == 0;
      top.merging = source == Source::kMergeKey;
    } else {
      if (!top.merging) {
        // 0.0 and -0.0 are one key, with the sign of the later
        if (top.zero_key) {
          if (!top.zero_member.empty() && top.zero_member != *top.key)
            top.value.erase(top.zero_member);
          top.zero_member = *top.key;
        }
        top.value[*top.key] = std::move(value);
      } else if (!Merge(top.value, std::move(value), source == Source::kAlias)) {
        Fail("map merge requires map or sequence of maps as the value");
      }
      top.key.reset();
      top.merging = false;
    }
  }

  std::vector<Frame> stack_;
  std::map<std::string, Anchored, std::less<>> anchors_;
  Json root_;
  std::string error_;
  std::size_t opened_ = 0;   // collections opened so far
  std::size_t nodes_ = 0;    // every node visited, those of aliases included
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

// libyaml reads UTF-16 text when it starts with a byte order mark of it.
bool Utf8(std::string_view text) {
  return !text.starts_with("\xFE\xFF") && !text.starts_with("\xFF\xFE");
}

// Byte offsets of the character positions that libyaml marks, in UTF-8 text
// read forward. libyaml counts from after a byte order mark.
class Offsets {
 public:
  explicit Offsets(std::string_view text)
      : text_(text), start_(text.starts_with("\xEF\xBB\xBF") ? 3 : 0), byte_(start_) {}

  std::size_t Byte(std::size_t character) {
    if (character < character_) {
      character_ = 0;
      byte_ = start_;
    }
    for (; character_ < character && byte_ < text_.size(); ++character_) {
      ++byte_;
      while (byte_ < text_.size() && (static_cast<unsigned char>(text_[byte_]) & 0xC0) == 0x80)
        ++byte_;
    }
    return byte_;
  }

 private:
  std::string_view text_;
  std::size_t start_;
  std::size_t character_ = 0;
  std::size_t byte_;
};

// Whether raw, a double-quoted scalar after its anchor and tag, has the
// escape "\/", which is refused here; line then moves on to the escape's.
bool SlashEscape(std::string_view raw, std::size_t& line) {
  for (std::size_t i = raw.find('"') + 1; i + 1 < raw.size(); ++i) {
    if (raw[i] == '\n') ++line;
    if (raw[i] != '\\') continue;
    if (raw[++i] == '/') return true;
    if (raw[i] == '\n') ++line;
  }
  return false;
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
struct TokenDeleter {
  void operator()(yaml_token_t* t) const { yaml_token_delete(t); }
};

using Parser = std::unique_ptr<yaml_parser_t, ParserDeleter>;

Parser NewParser(const std::string& text) {
  Parser parser(new yaml_parser_t);
  if (!yaml_parser_initialize(parser.get())) return nullptr;
  yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  return parser;
}

// Where a backslash escapes a quote, in the escapes' grammar of a
// double-quoted scalar: the last of an odd run of backslashes before "'".
std::vector<std::size_t> QuoteEscapes(std::string_view text) {
  std::vector<std::size_t> at;
  for (std::size_t quote = text.find('\''); quote != text.npos;
       quote = text.find('\'', quote + 1)) {
    std::size_t run = 0;
    while (run < quote && text[quote - run - 1] == '\\') ++run;
    if (run % 2 == 1) at.push_back(quote - 1);
  }
  return at;
}

// The escape "\'" of a double-quoted scalar stands for "'" here; libyaml
// refuses it. A first reading, with each such backslash doubled so that
// libyaml passes it in any style, tells which of them stand in double-quoted
// scalars; those are written "\x27", which libyaml reads, and the rest of the
// text stays as it was. The first reading takes the scanner's tokens, so it
// goes on past the first document as far as the scanner does; where it fails,
// the scalars scanned before are mended.
std::string MendQuoteEscapes(const std::string& text) {
  const std::vector<std::size_t> escapes = QuoteEscapes(text);
  if (escapes.empty() || !Utf8(text)) return text;
  std::string doubled;
  doubled.reserve(text.size() + escapes.size());
  std::size_t copied = 0;
  for (std::size_t at : escapes) {
    doubled.append(text, copied, at - copied);
    doubled += '\\';
    copied = at;
  }
  doubled.append(text, copied);

  // Escape i stands at escapes[i] + i in the doubled text.
  std::vector<bool> quoted(escapes.size());
  Parser parser = NewParser(doubled);
  if (!parser) return text;
  Offsets offsets(doubled);
  std::size_t next = 0;
  for (bool done = false; !done && next < escapes.size();) {
    yaml_token_t token;
    if (!yaml_parser_scan(parser.get(), &token)) break;
    std::unique_ptr<yaml_token_t, TokenDeleter> owned(&token);
    done = token.type == YAML_STREAM_END_TOKEN;
    if (token.type != YAML_SCALAR_TOKEN) continue;
    const std::size_t from = offsets.Byte(token.start_mark.index);
    const std::size_t to = offsets.Byte(token.end_mark.index);
    while (next < escapes.size() && escapes[next] + next < from) ++next;
    for (; next < escapes.size() && escapes[next] + next < to; ++next) {
      quoted[next] = token.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    }
  }

  std::string mended;
  mended.reserve(text.size() + 2 * escapes.size());
  copied = 0;
  for (std::size_t i = 0; i < escapes.size(); ++i) {
    if (!quoted[i]) continue;
    mended.append(text, copied, escapes[i] - copied);
    mended += "\\x27";
    copied = escapes[i] + 2;
  }
  mended.append(text, copied);
  return mended;
}

// One reading of text.
base::Result<std::string> Read(const std::string& text) {
  Parser parser = NewParser(text);
  if (!parser)
    return base::Fail(base::ErrorKind::kParse, "error converting YAML to JSON: out of memory");
  const bool utf8 = Utf8(text);
  Offsets offsets(text);
  Builder builder;
  for (bool done = false; !done && builder.error().empty();) {
    yaml_event_t event;
    if (!yaml_parser_parse(parser.get(), &event))
      return base::Fail(base::ErrorKind::kParse, ParseError(*parser));
    std::unique_ptr<yaml_event_t, EventDeleter> owned(&event);
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        const auto& s = event.data.scalar;
        std::string value(reinterpret_cast<const char*>(s.value), s.length);
        if (s.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE && utf8 && value.find('/') != value.npos) {
          const std::size_t from = offsets.Byte(event.start_mark.index);
          const std::size_t to = offsets.Byte(event.end_mark.index);
          std::size_t line = event.start_mark.line + 1;
          if (SlashEscape(std::string_view(text).substr(from, to - from), line)) {
            return base::Fail(base::ErrorKind::kParse,
                              "error converting YAML to JSON: yaml: line " + std::to_string(line) +
                                  ": found unknown escape character");
          }
        }
        builder.Scalar(value, Text(s.tag), s.plain_implicit != 0, Text(s.anchor));
        break;
      }
      case YAML_ALIAS_EVENT:
        builder.Alias(Text(event.data.alias.anchor));
        break;
      case YAML_SEQUENCE_START_EVENT:
        builder.Open(Json::array(), Text(event.data.sequence_start.anchor));
        break;
      case YAML_MAPPING_START_EVENT:
        builder.Open(Json::object(), Text(event.data.mapping_start.anchor));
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
  auto json = base::Marshal(builder.root());
  if (!json) {
    return base::Fail(base::ErrorKind::kParse,
                      "error converting YAML to JSON: " + json.error().message());
  }
  return json;
}

}  // namespace

base::Result<std::string> YAMLToJSON(const std::string& yaml) {
  return Read(MendQuoteEscapes(yaml));
}

}  // namespace util
