/*
 * Reads and writes the block-style configuration format. Reading is a recursive descent over one
 * text: items fill a map, a value may open a nested body or list, and a single shared position
 * only moves forward. A parsing step returns false on failure, and the first failure, with its
 * line and column, is what the caller gets in place of a map. Writing uses two functions that call
 * each other, one for the lines of a block and one for a single value, and gives up at the first
 * value without a written form.
 */
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "base/strconv.h"
#include "util/viper/codecs.h"
#include "util/viper/path.h"

namespace viper {
namespace {

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Decoded Document() {
    Map map;
    if (!Body(map, false)) return std::unexpected(error_);
    return map;
  }

 private:
  // Keeps only the first message, and returns false so that a step can record the failure and
  // leave in one statement.
  bool Fail(std::string_view what) {
    if (error_.empty()) error_ = fmt::format("At {}:{}: {}", line_, column_, what);
    return false;
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Must not be called at the end of the text, since it reads the current byte. The position
  // changes nowhere else, which keeps line and column in step with it.
  void Advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }

  bool SkipSpace() {
    while (!AtEnd()) {
      char c = Peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Advance();
      } else if (c == '#' || text_.substr(pos_).starts_with("//")) {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else if (text_.substr(pos_).starts_with("/*")) {
        // Starting two bytes on keeps the star of the opening mark from also serving as the
        // closing one.
        size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return Fail("comment not terminated");
        while (pos_ < end + 2) Advance();
      } else {
        break;
      }
    }
    return true;
  }

  // Items until the end of the text, or until "}" when `nested`.
  bool Body(Map& map, bool nested) {
    while (true) {
      if (!SkipSpace()) return false;
      if (AtEnd()) return nested ? Fail("expected \"}\"") : true;
      if (Peek() == '}') {
        if (!nested) return Fail("unexpected \"}\"");
        Advance();
        return true;
      }
      if (!Item(map)) return false;
      if (!SkipSpace()) return false;
      // The comma is optional, which lets blocks with one item per line and inline objects such as
      // { a = 1, b = 2 } share this loop.
      if (Peek() == ',') Advance();
    }
  }

  bool Key(std::string& key) {
    if (Peek() == '"') return String(key);
    if (!IsIdentStart(Peek())) return Fail("expected a key");
    while (!AtEnd() && IsIdentChar(Peek())) {
      key += Peek();
      Advance();
    }
    return true;
  }

  bool Item(Map& map) {
    std::string key;
    if (!Key(key)) return false;
    if (!SkipSpace()) return false;
    std::vector<std::string> labels;
    while (Peek() == '"') {
      std::string label;
      if (!String(label) || !SkipSpace()) return false;
      labels.push_back(std::move(label));
    }
    Value value;
    if (labels.empty() && Peek() == '=') {
      Advance();
      if (!SkipSpace() || !ValueText(value)) return false;
    } else if (Peek() == '{') {
      Advance();
      Map block;
      if (!Body(block, true)) return false;
      // Wraps from the last label to the first: for a "b" "c" { x = 1 } the block becomes {c: {x:
      // 1}}, then {b: {c: {x: 1}}}, which is stored under a.
      for (auto it = labels.rbegin(); it != labels.rend(); ++it) block = Map{{*it, Value(block)}};
      value = std::move(block);
    } else {
      return Fail("expected \"=\" or \"{\" after the key");
    }
    Value& slot = map[key];
    // Repeated blocks merge one level deep, so service "a" { } followed by service "b" { } keeps
    // both labels, while a name found in both takes the later value whole. Any other repeat of a
    // key replaces what was there.
    if (slot.is<Map>() && value.is<Map>()) {
      for (auto& [k, v] : *value.get<Map>()) (*slot.get<Map>())[k] = std::move(v);
    } else {
      slot = std::move(value);
    }
    return true;
  }

  // The caller has already seen the opening quote, which is skipped unchecked. Decoded text is
  // appended to out, so callers pass an empty string.
  bool String(std::string& out) {
    Advance();
    while (true) {
      if (AtEnd() || Peek() == '\n') return Fail("string not terminated");
      char c = Peek();
      Advance();
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) return Fail("string not terminated");
      char e = Peek();
      Advance();
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '"':
        case '\\':
          out += e;
          break;
        case 'u': {
          if (pos_ + 4 > text_.size()) return Fail("invalid escape");
          std::string hex(text_.substr(pos_, 4));
          char* end = nullptr;
          unsigned long code = std::strtoul(hex.c_str(), &end, 16);
          // The conversion stops at the first byte that is no hex digit, so 00g1 leaves end two
          // bytes in and is refused.
          if (end != hex.c_str() + 4) return Fail("invalid escape");
          for (int i = 0; i < 4; ++i) Advance();
          base::AppendRune(out, static_cast<char32_t>(code));
          break;
        }
        default:
          return Fail("invalid escape");
      }
    }
  }

  bool ValueText(Value& value) {
    char c = Peek();
    if (c == '"') {
      std::string s;
      if (!String(s)) return false;
      value = std::move(s);
      return true;
    }
    if (c == '[') {
      Advance();
      List list;
      while (true) {
        if (!SkipSpace()) return false;
        if (Peek() == ']') {
          Advance();
          break;
        }
        Value item;
        if (!ValueText(item) || !SkipSpace()) return false;
        list.push_back(std::move(item));
        if (Peek() == ',') {
          Advance();
        } else if (Peek() != ']') {
          return Fail("expected \",\" or \"]\" in a list");
        }
      }
      value = std::move(list);
      return true;
    }
    if (c == '{') {
      Advance();
      Map block;
      if (!Body(block, true)) return false;
      value = std::move(block);
      return true;
    }
    std::string word;
    // The plus sign is accepted only here, so that 1e+06 is one word; minus and dot already count
    // as identifier characters.
    while (!AtEnd() && (IsIdentChar(Peek()) || Peek() == '+')) {
      word += Peek();
      Advance();
    }
    if (word == "true" || word == "false") {
      value = word == "true";
      return true;
    }
    // Integers are tried before floats, so 5 stays an integer. A word with an underscore is turned
    // away, and as strtod stops at that sign, 1_000 ends as an error.
    if (auto i = base::ParseInt(word, 0); i && word.find('_') == std::string::npos) {
      value = MachineInt{*i};
      return true;
    }
    char* end = nullptr;
    double d = std::strtod(word.c_str(), &end);
    // The whole word must be used up, and the finite test refuses inf and nan, which strtod would
    // accept.
    if (!word.empty() && end == word.c_str() + word.size() && std::isfinite(d)) {
      value = d;
      return true;
    }
    return Fail("expected a value");
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::string error_;
};

std::string QuoteHcl(std::string_view s) {
  return "\"" + EscapeText(s, "\n\t\r\"\\", "\\u{:04x}") + "\"";
}

// A key with a dot is quoted even though the reader would take it bare. An empty key is quoted
// too, because a bare key needs a first character.
std::string KeyHcl(std::string_view key) {
  bool bare = !key.empty() && IsIdentStart(key[0]);
  for (char c : key) bare = bare && IsIdentChar(c) && c != '.';
  return bare ? std::string(key) : QuoteHcl(key);
}

std::expected<std::string, std::string> InlineHcl(const Value& v, const std::string& indent);

// The indent is the prefix of this block's own lines; a nested block gets two spaces more, and its
// closing brace returns to this indent.
std::expected<std::string, std::string> BlockHcl(const Map& map, const std::string& indent) {
  std::string out;
  for (const auto& [key, value] : map) {
    if (const auto* sub = value.get<Map>()) {
      auto body = BlockHcl(*sub, indent + "  ");
      if (!body) return body;
      out += indent + KeyHcl(key) + " {\n" + *body + indent + "}\n";
      continue;
    }
    auto text = InlineHcl(value, indent);
    if (!text) return text;
    out += indent + KeyHcl(key) + " = " + *text + "\n";
  }
  return out;
}

// Here the indent is that of the line the value starts on, so the closing brace of an inline
// object lines up with that line.
std::expected<std::string, std::string> InlineHcl(const Value& v, const std::string& indent) {
  if (const auto* s = v.get<std::string>()) return QuoteHcl(*s);
  if (const auto* t = v.get<DateTime>()) return QuoteHcl(t->text);
  if (const auto* b = v.get<bool>()) return std::string(*b ? "true" : "false");
  if (const auto* i = v.get<std::int64_t>()) return std::to_string(*i);
  if (const auto* m = v.get<MachineInt>()) return std::to_string(m->value);
  if (const auto* d = v.get<double>()) {
    if (!std::isfinite(*d)) return std::unexpected(std::string("a float that is not finite"));
    return FormatFloat(*d);
  }
  if (const auto* m = v.get<Map>()) {
    auto body = BlockHcl(*m, indent + "  ");
    if (!body) return body;
    return "{\n" + *body + indent + "}";
  }
  List items;
  if (const auto* l = v.get<List>()) items = *l;
  if (const auto* l = v.get<StringList>()) items.assign(l->begin(), l->end());
  // Whatever is neither a list nor one of the kinds handled above ends here, and the error fails
  // the whole document, not just this key.
  if (!v.is<List>() && !v.is<StringList>()) {
    return std::unexpected(std::string("a value without HCL form (null)"));
  }
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    auto item = InlineHcl(items[i], indent);
    if (!item) return item;
    out += (i > 0 ? ", " : "") + *item;
  }
  return out + "]";
}

}  // namespace

Decoded ReadHcl(std::string_view text) { return Parser(text).Document(); }

Encoded WriteHcl(const Map& settings) { return BlockHcl(settings, ""); }

}  // namespace viper
