/*
 * Turns JSON values into text and text into JSON values, for both the Json and the OrderedJson
 * type, through templates shared by the two. Writing walks the value recursively and appends to
 * one string, stopping at the first value that has no JSON form. Reading tries nlohmann first and
 * runs the slower Scanner only when that fails or nests too deep. Scanner either supplies the
 * wording of the error or shows the text to be well formed, and then it is repaired and parsed
 * once more. Raw text travels inside a value as a binary whose subtype marks it as compact JSON or
 * as an error held back until the value is written.
 */
#include "base/json.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/strconv.h"

namespace base {
namespace {

constexpr char kHex[] = "0123456789abcdef";
// The reader refuses documents nested deeper than this.
constexpr std::size_t kMaxDepth = 10000;
// Integers up to this magnitude are exact as floats and are held as floats.
constexpr std::uint64_t kExactFloatInteger = std::uint64_t{1} << 53;
// Binary subtypes of raw text values: compact JSON text, or the writer's error.
constexpr std::uint8_t kRawText = kRawTextSubtype;
constexpr std::uint8_t kRawError = 0x45;

// Returns a pointer into v, not a copy, so it is good only while v lives unchanged. Null means
// that v is not a binary or carries no subtype or a different one. The type is tested first
// because get_binary throws on other types.
template <class J>
const std::vector<std::uint8_t>* RawBytes(const J& v, std::uint8_t subtype) {
  if (!v.is_binary()) return nullptr;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != subtype) return nullptr;
  return &bytes;
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Appends s as a quoted JSON string. ASCII goes byte by byte and everything else rune by rune, so
// the output stays valid UTF-8 even when s is not.
void AppendJsonString(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      if (b >= 0x20 && b != '"' && b != '\\' &&
          !(escape_html && (b == '<' || b == '>' || b == '&'))) {
        out += static_cast<char>(b);
        continue;
      }
      if (!AppendEscape(out, b, "\"\\nrt")) {
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      continue;
    }
    const Rune r = DecodeRune(s, i);
    // Size 1 is what tells a bad byte from a real U+FFFD in the text, which takes three bytes and
    // is copied as it stands. Only the one bad byte is skipped, so decoding resumes at the next.
    if (r.value == kRuneError && r.size == 1) {
      out += "\\ufffd";
    } else if (r.value == 0x2028 || r.value == 0x2029) {
      out += r.value == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out += '"';
}

// Keeps references to the form and the output, which must both outlive it. Text is appended as the
// walk goes, so after a failure the output holds an unfinished document; WriteAny drops it.
template <class J>
class Writer {
 public:
  Writer(const JsonForm& form, std::string& out) : form_(form), out_(out) {}

  // depth is the number of containers around v and matters only for indentation. The recursion
  // goes through WriteArray and WriteObject, which pass depth + 1 and return the first failure
  // unchanged.
  base::Result<void> Write(const J& v, std::size_t depth) {
    switch (v.type()) {
      case nlohmann::json::value_t::null:
        out_ += "null";
        return {};
      case nlohmann::json::value_t::boolean:
        out_ += v.template get<bool>() ? "true" : "false";
        return {};
      case nlohmann::json::value_t::number_integer:
        out_ += std::to_string(v.template get<std::int64_t>());
        return {};
      case nlohmann::json::value_t::number_unsigned:
        out_ += std::to_string(v.template get<std::uint64_t>());
        return {};
      case nlohmann::json::value_t::number_float: {
        const double d = v.template get<double>();
        // JSON has no spelling for NaN or the infinities, so they fail the whole write.
        if (!std::isfinite(d)) {
          return base::Fail(base::ErrorKind::kInvalidArgument,
                            "json: unsupported value: " + FormatFloat(d));
        }
        out_ += FormatJsonFloat(d);
        return {};
      }
      case nlohmann::json::value_t::string:
        AppendJsonString(out_, v.template get_ref<const std::string&>(), form_.escape_html);
        return {};
      case nlohmann::json::value_t::array:
        return WriteArray(v, depth);
      case nlohmann::json::value_t::object:
        return WriteObject(v, depth);
      case nlohmann::json::value_t::binary:
        // A binary is written only if its subtype marks it as raw text. One marked as an error
        // fails with the message in its bytes, and any other leaves the switch for the unsupported
        // type failure below.
        if (const auto* text = RawBytes(v, kRawText)) {
          AppendRaw(*text, depth);
          return {};
        }
        if (const auto* error = RawBytes(v, kRawError)) {
          return base::Fail(base::ErrorKind::kInvalidArgument,
                            std::string(error->begin(), error->end()));
        }
        break;
      case nlohmann::json::value_t::discarded:
        break;
    }
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      std::string("json: unsupported type: ") + v.type_name());
  }

 private:
  // An empty indent means compact output, so this writes nothing, not even the line break. With an
  // indent of two spaces, depth 2 gives a line break and four spaces.
  void NewLine(std::size_t depth) {
    if (form_.indent.empty()) return;
    out_ += '\n';
    for (std::size_t i = 0; i < depth; ++i) out_ += form_.indent;
  }

  // Compact text with the form's escapes and indentation.
  void AppendRaw(const std::vector<std::uint8_t>& text, std::size_t depth) {
    // The text must be well-formed JSON without space between tokens, as CompactJson leaves it:
    // the loop below adds its own line breaks and would copy old ones along. escaped means that
    // the byte before was a backslash that still awaits its partner.
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<char>(text[i]);
      // In well-formed JSON these bytes occur only inside strings and not straight after a
      // backslash, so in_string and escaped can stay as they are.
      if (form_.escape_html && (c == '<' || c == '>' || c == '&')) {
        out_ += "\\u00";
        out_ += kHex[text[i] >> 4];
        out_ += kHex[text[i] & 0xF];
        continue;
      }
      // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9; masking the lowest bit matches both
      // last bytes at once. The i += 2 and the loop's own step together pass all three.
      if (form_.escape_html && text[i] == 0xE2 && i + 2 < text.size() && text[i + 1] == 0x80 &&
          (text[i + 2] & ~1) == 0xA8) {
        out_ += text[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        i += 2;
        continue;
      }
      if (in_string) {
        out_ += c;
        // A quote ends the string unless it is escaped. In \\" the first backslash sets escaped
        // and the second clears it, so the quote closes the string.
        in_string = escaped || c != '"';
        escaped = !escaped && c == '\\';
        continue;
      }
      if (form_.indent.empty()) {
        out_ += c;
        in_string = c == '"';
        continue;
      }
      switch (c) {
        case '{':
        case '[':
          out_ += c;
          // An empty container stays on one line, as WriteArray and WriteObject write it. Its
          // closing bracket is consumed here, so depth is neither raised nor lowered for it.
          if (i + 1 < text.size() && (text[i + 1] == '}' || text[i + 1] == ']')) {
            out_ += static_cast<char>(text[++i]);
          } else {
            NewLine(++depth);
          }
          break;
        case '}':
        case ']':
          // Lowered before the line break so that the bracket lines up with the line that opened
          // it. For {"a":[1]} from depth 0, depth is 1 after the brace, 2 after the bracket, then
          // 1 and 0 at the closers. Unbalanced text would wrap the unsigned count.
          NewLine(--depth);
          out_ += c;
          break;
        case ',':
          out_ += c;
          NewLine(depth);
          break;
        case ':':
          out_ += ": ";
          break;
        default:
          out_ += c;
          in_string = c == '"';
      }
    }
  }

  base::Result<void> WriteArray(const J& v, std::size_t depth) {
    if (v.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    bool first = true;
    for (const auto& element : v) {
      if (!first) out_ += ',';
      first = false;
      // Elements sit one level deeper than the brackets, and the break before the closing bracket
      // returns to the array's own depth.
      NewLine(depth + 1);
      if (auto r = Write(element, depth + 1); !r) return r;
    }
    NewLine(depth);
    out_ += ']';
    return {};
  }

  base::Result<void> WriteObject(const J& v, std::size_t depth) {
    if (v.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    bool first = true;
    // Members come out in the order in which J iterates them; nothing is sorted here.
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      NewLine(depth + 1);
      AppendJsonString(out_, it.key(), form_.escape_html);
      out_ += form_.indent.empty() ? ":" : ": ";
      if (auto r = Write(it.value(), depth + 1); !r) return r;
    }
    NewLine(depth);
    out_ += '}';
    return {};
  }

  const JsonForm& form_;
  std::string& out_;
};

// The final newline is added only once the whole value has been written, and a failure returns the
// error without the partial text.
template <class J>
base::Result<std::string> WriteAny(const J& value, const JsonForm& form) {
  std::string out;
  Writer<J> writer(form, out);
  if (auto r = writer.Write(value, 0); !r) return base::Fail(r.error());
  if (form.newline) out += '\n';
  return out;
}

// Reports the first syntax error of a text the way the reader words it, or
// nothing when the text is one well-formed value. Also notes the first number
// too large for a float and whether strings need U+FFFD replacements.
class Scanner {
 public:
  // Both can be set at once, when a number overflows before a later syntax error, so a caller has
  // to look at syntax_error first.
  struct Outcome {
    std::optional<std::string> syntax_error;
    std::optional<std::string> overflow_number;
  };

  static Outcome Scan(std::string_view text) {
    Scanner s(text);
    return s.Run();
  }

 private:
  // Each state says what the bytes so far allow next. The kinds ending in OrEmpty differ from
  // their plain forms only in accepting the closing bracket, which is how [] passes and [1,] does
  // not.
  enum class State {
    kBeginValue,
    kBeginValueOrEmpty,
    kBeginStringOrEmpty,
    kBeginString,
    kEndValue,
    kEndTop,
    kInString,
    kInStringEsc,
    kInStringEscU,
    kInStringEscU1,
    kInStringEscU12,
    kInStringEscU123,
    kNeg,
    kOne,
    kZero,
    kDot,
    kDot0,
    kE,
    kESign,
    kE0,
    kT,
    kTr,
    kTru,
    kF,
    kFa,
    kFal,
    kFals,
    kN,
    kNu,
    kNul,
  };
  // What is being read in an open container, one entry on the stack for each. An object's entry
  // turns from key to value at a colon and back at a comma.
  enum class Parse { kObjectKey, kObjectValue, kArrayValue };

  explicit Scanner(std::string_view text) : text_(text) {}

  static bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool IsHex(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // Swaps the double quotes that Quote puts round the character for single ones. The byte is taken
  // as a code point of its own, so byte 0xC3 of a longer sequence is shown as U+00C3.
  static std::string QuoteChar(unsigned char c) {
    if (c == '\'') return R"('\'')";
    if (c == '"') return R"('"')";
    std::string rune;
    AppendRune(rune, c);
    const std::string q = Quote(rune);
    return "'" + q.substr(1, q.size() - 2) + "'";
  }

  Outcome Run() {
    for (pos_ = 0; pos_ < text_.size(); ++pos_) {
      Step(static_cast<unsigned char>(text_[pos_]));
      if (outcome_.syntax_error) return outcome_;
    }
    // A number has no closing mark, so one more space stands in for the end of the text: "12" then
    // moves on to kEndTop. A cut-off literal such as "tr" reports that space as an invalid
    // character, while an open string or array just stays unfinished and gets the message below.
    if (state_ != State::kEndTop) Step(' ');
    if (!outcome_.syntax_error && state_ != State::kEndTop) {
      outcome_.syntax_error = "unexpected end of JSON input";
    }
    return outcome_;
  }

  // Only records the message and leaves the state alone. Run looks for it after each byte and
  // stops there, so the first error is the one kept.
  void Error(unsigned char c, std::string_view context) {
    outcome_.syntax_error = "invalid character " + QuoteChar(c) + " " + std::string(context);
  }

  // The entry is pushed before the check, so kMaxDepth open containers pass and the next one
  // fails, the same limit that HoldNumbers applies.
  void Push(unsigned char c, Parse p, State next) {
    stack_.push_back(p);
    if (stack_.size() > kMaxDepth) return Error(c, "exceeded max depth");
    state_ = next;
  }

  void StartNumber() { number_start_ = pos_; }
  // Runs while pos_ is on the byte after the number, or at the end of the text, so the slice holds
  // just the literal. It is copied because strtod needs a terminating NUL. A literal such as 1e400
  // comes back infinite, and only the first of these is kept.
  void EndNumber() {
    if (outcome_.overflow_number) return;
    const std::string literal(text_.substr(number_start_, pos_ - number_start_));
    errno = 0;
    const double v = std::strtod(literal.c_str(), nullptr);
    if (std::isinf(v)) outcome_.overflow_number = literal;
  }

  // Space leaves the state unchanged, so the wait for a value goes on. The first byte alone
  // decides the kind of value, and numbers also note where they start, with the minus sign
  // included.
  void BeginValue(unsigned char c) {
    if (IsSpace(c)) return;
    switch (c) {
      case '{':
        return Push(c, Parse::kObjectKey, State::kBeginStringOrEmpty);
      case '[':
        return Push(c, Parse::kArrayValue, State::kBeginValueOrEmpty);
      case '"':
        state_ = State::kInString;
        return;
      case '-':
        StartNumber();
        state_ = State::kNeg;
        return;
      case '0':
        StartNumber();
        state_ = State::kZero;
        return;
      case 't':
        state_ = State::kT;
        return;
      case 'f':
        state_ = State::kF;
        return;
      case 'n':
        state_ = State::kN;
        return;
      default:
        if (c >= '1' && c <= '9') {
          StartNumber();
          state_ = State::kOne;
          return;
        }
        Error(c, "looking for beginning of value");
    }
  }

  // c is the first byte after a finished value, and the top of the stack decides what may follow.
  // A key is a string like any other and also ends here; only the kObjectKey entry makes the colon
  // required.
  void EndValue(unsigned char c) {
    if (stack_.empty()) {
      // Outside all containers the value was the whole document. c is passed on at once, so in
      // "1x" the x is reported as coming after the top-level value.
      state_ = State::kEndTop;
      return EndTop(c);
    }
    if (IsSpace(c)) {
      state_ = State::kEndValue;
      return;
    }
    switch (stack_.back()) {
      case Parse::kObjectKey:
        if (c == ':') {
          stack_.back() = Parse::kObjectValue;
          state_ = State::kBeginValue;
          return;
        }
        return Error(c, "after object key");
      case Parse::kObjectValue:
        if (c == ',') {
          stack_.back() = Parse::kObjectKey;
          // Goes to kBeginString and not to kBeginStringOrEmpty, which is what refuses a comma
          // before the closing brace.
          state_ = State::kBeginString;
          return;
        }
        if (c == '}') return Pop();
        return Error(c, "after object key:value pair");
      case Parse::kArrayValue:
        if (c == ',') {
          state_ = State::kBeginValue;
          return;
        }
        if (c == ']') return Pop();
        return Error(c, "after array element");
    }
  }

  // A closed container is itself a finished value of the one around it, so the parent carries on
  // in kEndValue.
  void Pop() {
    stack_.pop_back();
    state_ = stack_.empty() ? State::kEndTop : State::kEndValue;
  }

  void EndTop(unsigned char c) {
    if (!IsSpace(c)) Error(c, "after top-level value");
  }

  // The byte that ends a number belongs to what follows and must be handled in the same step. In
  // [1] the closing bracket ends the 1 and then pops the array.
  void EndNumberThen(unsigned char c) {
    EndNumber();
    EndValue(c);
  }

  void Literal(unsigned char c, unsigned char want, State next, std::string_view context) {
    if (c == want) {
      state_ = next;
      return;
    }
    Error(c, context);
  }

  // Moves the machine on by one byte. A case that falls through accepts all that the next one does
  // and a little more.
  void Step(unsigned char c) {
    switch (state_) {
      case State::kBeginValue:
        return BeginValue(c);
      case State::kBeginValueOrEmpty:
        if (IsSpace(c)) return;
        if (c == ']') return Pop();
        return BeginValue(c);
      case State::kBeginStringOrEmpty:
        if (IsSpace(c)) return;
        if (c == '}') return Pop();
        [[fallthrough]];
      case State::kBeginString:
        if (IsSpace(c)) return;
        if (c == '"') {
          state_ = State::kInString;
          return;
        }
        return Error(c, "looking for beginning of object key string");
      case State::kEndValue:
        return EndValue(c);
      case State::kEndTop:
        return EndTop(c);
      case State::kInString:
        if (c == '"') {
          state_ = State::kEndValue;
          return;
        }
        if (c == '\\') {
          state_ = State::kInStringEsc;
          return;
        }
        // Raw control characters are refused, but bytes from 0x80 up pass without a UTF-8 check;
        // ReplaceInvalidText deals with bad ones later.
        if (c < 0x20) return Error(c, "in string literal");
        return;
      case State::kInStringEsc:
        switch (c) {
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
          case '\\':
          case '/':
          case '"':
            state_ = State::kInString;
            return;
          case 'u':
            state_ = State::kInStringEscU;
            return;
          default:
            return Error(c, "in string escape code");
        }
      case State::kInStringEscU:
      case State::kInStringEscU1:
      case State::kInStringEscU12:
      case State::kInStringEscU123:
        if (!IsHex(c)) return Error(c, "in \\u hexadecimal character escape");
        state_ = state_ == State::kInStringEscU     ? State::kInStringEscU1
                 : state_ == State::kInStringEscU1  ? State::kInStringEscU12
                 : state_ == State::kInStringEscU12 ? State::kInStringEscU123
                                                    : State::kInString;
        return;
      case State::kNeg:
        if (c == '0') {
          state_ = State::kZero;
          return;
        }
        if (c >= '1' && c <= '9') {
          state_ = State::kOne;
          return;
        }
        return Error(c, "in numeric literal");
      case State::kOne:
        if (IsDigit(c)) return;
        [[fallthrough]];
      // After a leading zero no digit may follow, so "01" ends the number at 0 and reports the 1
      // as coming after the top-level value. Numbers in kOne have used up their digits above and
      // share the rest.
      case State::kZero:
        if (c == '.') {
          state_ = State::kDot;
          return;
        }
        if (c == 'e' || c == 'E') {
          state_ = State::kE;
          return;
        }
        return EndNumberThen(c);
      case State::kDot:
        if (IsDigit(c)) {
          state_ = State::kDot0;
          return;
        }
        return Error(c, "after decimal point in numeric literal");
      case State::kDot0:
        if (IsDigit(c)) return;
        if (c == 'e' || c == 'E') {
          state_ = State::kE;
          return;
        }
        return EndNumberThen(c);
      case State::kE:
        if (c == '+' || c == '-') {
          state_ = State::kESign;
          return;
        }
        [[fallthrough]];
      // The sign is optional but a digit is not: "1e" and "1e+" both fail here, at the latest on
      // the space that Run adds.
      case State::kESign:
        if (IsDigit(c)) {
          state_ = State::kE0;
          return;
        }
        return Error(c, "in exponent of numeric literal");
      case State::kE0:
        if (IsDigit(c)) return;
        return EndNumberThen(c);
      case State::kT:
        return Literal(c, 'r', State::kTr, "in literal true (expecting 'r')");
      case State::kTr:
        return Literal(c, 'u', State::kTru, "in literal true (expecting 'u')");
      case State::kTru:
        return Literal(c, 'e', State::kEndValue, "in literal true (expecting 'e')");
      case State::kF:
        return Literal(c, 'a', State::kFa, "in literal false (expecting 'a')");
      case State::kFa:
        return Literal(c, 'l', State::kFal, "in literal false (expecting 'l')");
      case State::kFal:
        return Literal(c, 's', State::kFals, "in literal false (expecting 's')");
      case State::kFals:
        return Literal(c, 'e', State::kEndValue, "in literal false (expecting 'e')");
      case State::kN:
        return Literal(c, 'u', State::kNu, "in literal null (expecting 'u')");
      case State::kNu:
        return Literal(c, 'l', State::kNul, "in literal null (expecting 'l')");
      case State::kNul:
        return Literal(c, 'l', State::kEndValue, "in literal null (expecting 'l')");
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  // Index in text_ of the first character of the number being read; it has no meaning outside a
  // number.
  std::size_t number_start_ = 0;
  State state_ = State::kBeginValue;
  std::vector<Parse> stack_;
  Outcome outcome_;
};

std::optional<std::uint32_t> Hex4(std::string_view s, std::size_t pos) {
  if (pos + 4 > s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    const char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return v;
}

// A well-formed text with U+FFFD in place of bytes that are not UTF-8 and of
// surrogate escapes that do not form a pair, which the reader accepts.
std::string ReplaceInvalidText(std::string_view text) {
  // ParseAny calls this only after Scanner has accepted the text, so escapes are complete and what
  // lies outside strings is plain ASCII that can be copied.
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!in_string) {
      in_string = c == '"';
      out += text[i++];
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += text[i++];
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
      const auto unit = Hex4(text, i + 2);
      if (unit && *unit >= 0xD800 && *unit <= 0xDFFF) {
        const auto low =
            *unit < 0xDC00 && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u'
                ? Hex4(text, i + 8)
                : std::nullopt;
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
      } else {
        out.append(text.substr(i, 6));
        i += 6;
      }
    } else if (c == '\\') {
      // Both bytes are taken together so that an escaped quote does not end the string and the
      // second of two backslashes does not start another escape.
      out.append(text.substr(i, 2));
      i += 2;
    } else if (c >= 0x80) {
      const Rune r = DecodeRune(text, i);
      // Each bad byte gets its own U+FFFD, written as UTF-8 here and not as an escape.
      if (r.value == kRuneError && r.size == 1) {
        AppendRune(out, kRuneError);
      } else {
        out.append(text.substr(i, r.size));
      }
      i += r.size;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A failed parse comes back as a discarded value, not as an exception. Json can use nlohmann's own
// parser unless numbers are to be kept exact; the other cases build the document through
// JsonBuilder, which is given the number mode.
template <class J>
J ParseValue(std::string_view text, JsonNumbers numbers) {
  if (std::is_same_v<J, Json> && numbers != JsonNumbers::kExact) {
    return J::parse(text, nullptr, false);
  }
  J doc;
  JsonBuilder<J> builder(doc, numbers);
  if (!J::sax_parse(text, &builder)) return J(J::value_t::discarded);
  return doc;
}

// With kFloat, integers exact as floats become floats, as every decoded
// number is. Returns false, leaving the rest, once nesting goes beyond the
// reader's limit.
template <class J>
bool HoldNumbers(J& root, JsonNumbers numbers) {
  const bool to_float = numbers == JsonNumbers::kFloat;
  // An explicit list instead of recursion, so that deep documents do not use up the call stack.
  // The pointers stay good because only numbers are overwritten and no container changes size.
  std::vector<std::pair<J*, std::size_t>> pending = {{&root, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    switch (v->type()) {
      case J::value_t::number_unsigned:
        // The bound is inclusive: 9007199254740992 becomes a float, while 9007199254740993, which
        // a double cannot hold, stays an integer.
        if (to_float && v->template get<std::uint64_t>() <= kExactFloatInteger)
          *v = static_cast<double>(v->template get<std::uint64_t>());
        break;
      case J::value_t::number_integer:
        if (to_float &&
            v->template get<std::int64_t>() >= -static_cast<std::int64_t>(kExactFloatInteger)) {
          // nlohmann reads only negative literals as signed, so a signed 0 was "-0".
          const std::int64_t i = v->template get<std::int64_t>();
          *v = i == 0 ? -0.0 : static_cast<double>(i);
        }
        break;
      case J::value_t::array:
      case J::value_t::object:
        // The root has depth 0, so a container at this depth is the one beyond the limit, empty or
        // not. The walk runs in every number mode because ParseAny relies on it for this check.
        if (depth == kMaxDepth) return false;
        for (auto& child : *v) pending.emplace_back(&child, depth + 1);
        break;
      default:
        break;
    }
  }
  return true;
}

template <class J>
std::string Describe(const J& v) {
  switch (v.type()) {
    case J::value_t::string:
      return "string";
    case J::value_t::boolean:
      return "bool";
    case J::value_t::array:
      return "array";
    case J::value_t::object:
      return "object";
    case J::value_t::number_integer:
    case J::value_t::number_unsigned:
      return "number " + v.dump();
    // Uses the writer's own float format, so a message shows a number as WriteJson would.
    case J::value_t::number_float:
      return "number " + FormatJsonFloat(v.template get<double>());
    case J::value_t::binary:
      // Raw text is described as a number with its characters unchanged.
      if (const auto* text = RawBytes(v, kRawText)) {
        return "number " + std::string(text->begin(), text->end());
      }
      return v.type_name();
    default:
      return v.type_name();
  }
}

}  // namespace

base::Result<std::string> WriteJson(const Json& value, const JsonForm& form) {
  return WriteAny(value, form);
}

base::Result<std::string> WriteJson(const OrderedJson& value, const JsonForm& form) {
  return WriteAny(value, form);
}

std::string DescribeJsonValue(const Json& v) { return Describe(v); }

std::string DescribeJsonValue(const OrderedJson& v) { return Describe(v); }

// Leaves out a number's value: 12 gives "number" here and "number 12" from DescribeJsonValue.
std::string DescribeJsonKind(const Json& v) { return v.is_number() ? "number" : Describe(v); }

Error JsonUnmarshalError(std::string_view kind, std::string_view target) {
  return Error(ErrorKind::kParse,
               "json: cannot unmarshal " + std::string(kind) + " into " + std::string(target));
}

std::string FormatJsonFloat(double v) {
  const double magnitude = std::fabs(v);
  const DecimalDigits digits = ShortestDigits(v);
  // Zero is excluded because it lies below 1e-6 but is written plainly. The lower bound itself is
  // plain and the upper is not: 0.000001 keeps its decimals, while 1e21 gets an exponent.
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    std::string text = FormatExponent(digits);
    // The writer drops the leading zero of a negative exponent: 1e-07 -> 1e-7.
    const std::size_t n = text.size();
    // Matches only a two-digit negative exponent that starts with 0. In 1e-10 the digit is 1, and
    // in 1e-100 the fourth character from the end is the minus sign, so both stay whole.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
    return text;
  }
  return FormatPlain(digits);
}

std::string QuoteJson(std::string_view s, bool escape_html) {
  std::string out;
  AppendJsonString(out, s, escape_html);
  return out;
}

// The text takes one parse when nlohmann accepts it within the depth limit. Text held back by the
// test below for its byte-order mark or NUL ends as a syntax error, since Scanner allows neither
// byte anywhere it can stand.
template <class J>
base::Result<J> ParseAny(std::string_view text, JsonNumbers numbers) {
  // nlohmann skips a leading byte-order mark and ends the text at a NUL
  // byte; the reader refuses both.
  if (!text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos) {
    J value = ParseValue<J>(text, numbers);
    if (!value.is_discarded() && HoldNumbers(value, numbers)) return value;
  }
  const Scanner::Outcome outcome = Scanner::Scan(text);
  // Checked before the overflow, so a text with both faults is reported as malformed.
  if (outcome.syntax_error) return base::Fail(base::ErrorKind::kParse, *outcome.syntax_error);
  if (outcome.overflow_number) {
    return base::Fail(
        JsonUnmarshalError("number " + *outcome.overflow_number, "Go value of type float64"));
  }
  // Reached when Scanner finds nothing wrong but the first parse failed, as it does on invalid
  // UTF-8 or a lone surrogate escape.
  J value = ParseValue<J>(ReplaceInvalidText(text), numbers);
  if (value.is_discarded()) return base::Fail(base::ErrorKind::kParse, "invalid JSON text");
  // The result can be ignored because Scanner has already refused any text nested beyond the
  // limit.
  HoldNumbers(value, numbers);
  return value;
}

base::Result<Json> ParseJson(std::string_view text, JsonNumbers numbers) {
  return ParseAny<Json>(text, numbers);
}

base::Result<OrderedJson> ParseOrderedJson(std::string_view text, JsonNumbers numbers) {
  return ParseAny<OrderedJson>(text, numbers);
}

// Removes the space between tokens and changes nothing else: escapes, number spellings and invalid
// UTF-8 in strings stay as written. The scan comes first so that the loop needs to know only
// whether it is inside a string. A number too large for a float is no error here.
base::Result<std::string> CompactJson(std::string_view text) {
  const Scanner::Outcome outcome = Scanner::Scan(text);
  if (outcome.syntax_error) return base::Fail(base::ErrorKind::kParse, *outcome.syntax_error);
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      in_string = escaped || c != '"';
      escaped = !escaped && c == '\\';
    } else if (IsJsonSpace(c)) {
      continue;
    } else {
      in_string = c == '"';
    }
    out += c;
  }
  return out;
}

// Does not report bad text to its caller. The message is stored in the value, and WriteJson fails
// with it when it reaches that value.
OrderedJson RawJsonText(std::string_view type, std::string_view text) {
  auto compact = CompactJson(text);
  const std::string content = compact ? std::move(*compact)
                                      : "json: error calling MarshalJSON for type " +
                                            std::string(type) + ": " + compact.error().message();
  // The move above took only the string inside compact, so the test still tells success from
  // failure and picks the matching subtype.
  return OrderedJson::binary(std::vector<std::uint8_t>(content.begin(), content.end()),
                             compact ? kRawText : kRawError);
}

// Null also for a value that carries a stored error, since its subtype differs. The bytes belong
// to value.
const std::vector<std::uint8_t>* RawTextBytes(const Json& value) {
  return RawBytes(value, kRawText);
}

const std::vector<std::uint8_t>* RawTextBytes(const OrderedJson& value) {
  return RawBytes(value, kRawText);
}

namespace {

// Appends a plain reading form that is not JSON: strings are bare and members are sorted.
// {"b":[1,null],"a":"x"} gives map[a:x b:[1 <nil>]].
template <class J>
void AppendText(std::string& out, const J& v) {
  switch (v.type()) {
    case J::value_t::null:
      out += "<nil>";
      return;
    case J::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case J::value_t::number_integer:
    case J::value_t::number_unsigned: {
      // The unsigned test comes first because a large unsigned value read as int64_t would look
      // negative.
      const bool negative = !v.is_number_unsigned() && v.template get<std::int64_t>() < 0;
      // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude of
      // 2^63 has no signed form.
      const std::uint64_t magnitude =
          negative ? 0 - static_cast<std::uint64_t>(v.template get<std::int64_t>())
                   : v.template get<std::uint64_t>();
      // Beyond 2^53 an integer of a decoded document stands for a float: its
      // float form, every digit kept.
      out += magnitude > kExactFloatInteger ? FormatDefault(IntegerDigits(negative, magnitude))
                                            : (negative ? "-" : "") + std::to_string(magnitude);
      return;
    }
    case J::value_t::number_float:
      out += FormatFloat(v.template get<double>());
      return;
    case J::value_t::string:
      out += v.template get_ref<const std::string&>();
      return;
    case J::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : v) {
        if (!first) out += ' ';
        first = false;
        AppendText(out, element);
      }
      out += ']';
      return;
    }
    case J::value_t::object: {
      // Sorts pointers, so no key or value is copied. The sort makes the output independent of the
      // order in which J keeps its members; keys compare byte by byte.
      std::vector<std::pair<const std::string*, const J*>> members;
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out += "map[";
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ' ';
        out += *members[i].first;
        out += ':';
        AppendText(out, *members[i].second);
      }
      out += ']';
      return;
    }
    case J::value_t::binary:
      // Raw text goes in as it stands. A stored error or any other binary adds nothing, so unlike
      // WriteJson this has no way to fail.
      if (const auto* text = RawBytes(v, kRawText)) out.append(text->begin(), text->end());
      return;
    case J::value_t::discarded:
      return;
  }
}

}  // namespace

std::string FormatJsonText(const Json& value) {
  std::string out;
  AppendText(out, value);
  return out;
}

std::string FormatJsonText(const OrderedJson& value) {
  std::string out;
  AppendText(out, value);
  return out;
}

}  // namespace base
