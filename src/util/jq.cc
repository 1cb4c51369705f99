/*
 * Reads and changes a JSON document by dotted paths such as items.[0].name. Steps cuts a path into
 * member names and bracketed indexes; Query walks them to a pointer into the document, and the
 * QueryTo methods convert what it finds. Set and Remove go through WalkToLastStep instead, which
 * stops one step early and creates missing objects on the way. The document is held by a shared
 * pointer, and a change through a pointer from Query changes the document itself. SplitArgs offers
 * the same quote-aware splitting for other text.
 */
#include "util/jq.h"

#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <utility>

#include "base/strconv.h"

namespace util {
namespace {

using base::ErrorKind;
using base::Fail;

constexpr std::uint64_t kExactFloatInteger = std::uint64_t{1} << 53;

// Integer nodes beyond 2^53 are decoded numbers kept exact; smaller ones
// were placed by the caller.
bool IsDecodedNumber(const base::Json& v) {
  // The bound itself is left out on both sides: 9007199254740992 counts as placed by the caller,
  // 9007199254740993 as decoded.
  switch (v.type()) {
    case base::Json::value_t::number_float:
      return true;
    case base::Json::value_t::number_unsigned:
      return v.get<std::uint64_t>() > kExactFloatInteger;
    case base::Json::value_t::number_integer: {
      const std::int64_t i = v.get<std::int64_t>();
      return i < -static_cast<std::int64_t>(kExactFloatInteger) ||
             i > static_cast<std::int64_t>(kExactFloatInteger);
    }
    default:
      return false;
  }
}

// The default value text of a decoded number, every digit of an exact integer kept.
std::string NumberText(const base::Json& v) {
  switch (v.type()) {
    case base::Json::value_t::number_unsigned:
      return base::FormatDefault(base::IntegerDigits(false, v.get<std::uint64_t>()));
    case base::Json::value_t::number_integer: {
      const std::int64_t i = v.get<std::int64_t>();
      // Negating as unsigned gives the magnitude even of the lowest int64, which has no positive
      // signed form. For -5 the cast gives 2^64 - 5, and 0 minus that wraps round to 5.
      return base::FormatDefault(base::IntegerDigits(
          i < 0, i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i)));
    }
    default:
      return base::FormatFloat(v.get<double>());
  }
}

// The name of a value's kind in "type of value and path mismatch".
std::string TypeName(const base::Json& v) {
  // Must come before the switch, which would name a large decoded integer int64 or uint64.
  if (IsDecodedNumber(v)) return "float64";
  switch (v.type()) {
    case base::Json::value_t::null:
      return "<nil>";
    case base::Json::value_t::boolean:
      return "bool";
    case base::Json::value_t::number_integer:
      return "int64";
    case base::Json::value_t::number_unsigned:
      return "uint64";
    case base::Json::value_t::string:
      return "string";
    case base::Json::value_t::array:
      return "[]interface {}";
    case base::Json::value_t::object:
      return "map[string]interface {}";
    default:
      return v.type_name();
  }
}

// A failed write gives an empty text, which ListKeys tests for.
std::string StringOf(const base::Json& v) {
  auto text = base::WriteJson(v, base::JsonForm{.escape_html = false, .newline = true});
  return text ? std::move(*text) : std::string();
}

// The part of the pattern that RE2 objects to is quoted at the end; a code outside the list gives
// a fixed text without it.
std::string RegexpErrorText(const RE2& re) {
  std::string code;
  switch (re.error_code()) {
    case RE2::ErrorBadEscape:
      code = "invalid escape sequence";
      break;
    case RE2::ErrorBadCharClass:
      code = "invalid character class";
      break;
    case RE2::ErrorBadCharRange:
      code = "invalid character class range";
      break;
    case RE2::ErrorMissingBracket:
      code = "missing closing ]";
      break;
    case RE2::ErrorMissingParen:
      code = "missing closing )";
      break;
    case RE2::ErrorUnexpectedParen:
      code = "unexpected )";
      break;
    case RE2::ErrorTrailingBackslash:
      code = "trailing backslash at end of expression";
      break;
    case RE2::ErrorRepeatArgument:
      code = "missing argument to repetition operator";
      break;
    case RE2::ErrorRepeatSize:
      code = "invalid repeat count";
      break;
    case RE2::ErrorRepeatOp:
      code = "invalid nested repetition operator";
      break;
    case RE2::ErrorBadPerlOp:
      code = "invalid or unsupported Perl syntax";
      break;
    case RE2::ErrorBadUTF8:
      code = "invalid UTF-8";
      break;
    case RE2::ErrorBadNamedCapture:
      code = "invalid named capture";
      break;
    case RE2::ErrorPatternTooLarge:
      code = "expression too large";
      break;
    default:
      return "regexp/syntax: internal error";
  }
  return "error parsing regexp: " + code + ": `" + re.error_arg() + "`";
}

constexpr std::string_view kSetRoot = "exp [.] is not allowed to be set";

// Something must stand between the brackets, so "[]" is a member name. So is "items[0]": an index
// needs a step of its own, as in "items.[0]".
bool IsIndexStep(std::string_view step) {
  return step.size() >= 3 && step.front() == '[' && step.back() == ']';
}

// SplitArgs with a compiled separator; given_pattern tells a caller's
// pattern from the white-space default.
base::Result<std::vector<std::string>> Split(std::string_view input, const RE2& separator,
                                             bool given_pattern, bool keep_quotes) {
  std::vector<std::string> tokens;
  std::string current;
  bool in_single = false;
  bool in_double = false;
  // The separator is tested against one character at a time, so a pattern that needs two
  // characters never matches. Inside quotes separators are ordinary text, and so is a quote mark
  // of the other kind; a quote left open runs to the end of the input.
  for (std::size_t i = 0; i < input.size();) {
    const base::Rune r = base::DecodeRune(input, i);
    const std::string_view ch = input.substr(i, r.size);
    i += r.size;
    // Checked inside the loop, so an empty input gives no error even with a bad pattern.
    if (!separator.ok()) return Fail(ErrorKind::kInvalidArgument, RegexpErrorText(separator));
    if (ch == "'" && !in_double) {
      in_single = !in_single;
      if (keep_quotes) current += ch;
    } else if (ch == "\"" && !in_single) {
      in_double = !in_double;
      if (keep_quotes) current += ch;
    } else if (in_single || in_double || !RE2::PartialMatch(ch, separator)) {
      current += ch;
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    } else if (given_pattern) {
      // With a caller's pattern, a separator that opens the input or follows another becomes a
      // token itself: "a..b" split at dots gives "a", "." and "b". White space in the same place
      // is dropped.
      tokens.emplace_back(ch);
    }
  }
  // A caller's pattern always yields a last token, even an empty one, so the result has at least
  // one element. WalkToLastStep relies on this when it takes the last step.
  if (!current.empty() || given_pattern) tokens.push_back(std::move(current));
  return tokens;
}

base::Result<std::vector<std::string>> Steps(std::string_view path) {
  // Quotes protect a dot inside a name and are then dropped: a."b.c".d gives the steps a, b.c and
  // d.
  static const RE2 kDot("\\.");
  return Split(path, kDot, true, false);
}

// The element an index step names in the current value.
base::Result<base::Json*> IndexStep(base::Json& current, const std::string& step) {
  // The number is parsed before the value's kind is looked at, so "[x]" reports the bad number
  // even when the value is no array.
  auto index = base::Atoi(std::string_view(step).substr(1, step.size() - 2));
  if (!index) return base::Fail(index.error());
  if (!current.is_array()) return Fail(ErrorKind::kInvalidArgument, step + " is not an array. []");
  // A negative index is out of range; it does not count from the end.
  if (*index < 0 || static_cast<std::uint64_t>(*index) >= current.size()) {
    return Fail(ErrorKind::kNotFound, step + " index out of range.");
  }
  return &current[static_cast<std::size_t>(*index)];
}

std::unexpected<base::Error> NotAnObject(const std::string& step) {
  return Fail(ErrorKind::kInvalidArgument, step + " is not an object. map[]");
}

// The object a member step of Set or Remove walks into; a missing member
// becomes an empty object.
base::Result<base::Json*> MemberStepCreating(base::Json& current, const std::string& step) {
  if (!current.is_object()) return NotAnObject(step);
  auto it = current.find(step);
  if (it == current.end()) it = current.emplace(step, base::Json::object()).first;
  return &*it;
}

// Only members that are not objects give a key, and arrays are not entered: {"a":{"b":1,"c":[2]}}
// gives a.b and a.c. An empty object gives none.
void CollectKeys(const base::Json& object, const std::string& prefix,
                 std::vector<std::string>& keys) {
  for (const auto& [name, member] : object.items()) {
    if (member.is_object()) {
      CollectKeys(member, prefix + name + ".", keys);
    } else {
      keys.push_back(prefix + name);
    }
  }
}

}  // namespace

// Starts from null rather than an empty object, so setting a member on it fails until it holds an
// object.
JQ::JQ() : JQ(base::Json()) {}

JQ::JQ(base::Json data) : data_(std::make_shared<base::Json>(std::move(data))) {}

// A missing member, a member step below null and an index out of range give kNotFound; a member
// step into an array or a scalar gives kInvalidArgument. The pointer stays good only while the
// document lives and the value it names is neither removed nor moved by a change to the array
// around it.
base::Result<base::Json*> JQ::Query(std::string_view path) const {
  if (path == ".") return data_.get();
  auto steps = Steps(path);
  if (!steps) return base::Fail(steps.error());
  base::Json* current = data_.get();
  for (const std::string& step : *steps) {
    if (IsIndexStep(step)) {
      auto element = IndexStep(*current, step);
      if (!element) return element;
      current = *element;
    } else if (current->is_object()) {
      auto it = current->find(step);
      if (it == current->end()) return Fail(ErrorKind::kNotFound, step + " does not exist.");
      current = &*it;
    } else if (current->is_null()) {
      return Fail(ErrorKind::kNotFound, step + " does not exist.");
    } else {
      return Fail(ErrorKind::kInvalidArgument,
                  step + " is not an object 2. " + base::FormatJsonText(*current));
    }
  }
  return current;
}

// The default stands in for every failure of Query, not just a missing member. A member that holds
// null is found, so null is returned and not the default.
base::Json JQ::QueryWithDefault(std::string_view path, base::Json default_value) const {
  auto value = Query(path);
  return value ? **value : std::move(default_value);
}

namespace {

// Takes the place of Query's own error in the QueryTo methods, so their callers cannot tell a
// missing member from a malformed index.
std::unexpected<base::Error> ParseFailure(std::string_view path) {
  return Fail(ErrorKind::kNotFound, "Failed to parse: " + std::string(path));
}

std::unexpected<base::Error> ConvertFailure(std::string_view kind, std::string_view path) {
  return Fail(ErrorKind::kInvalidArgument,
              "Failed to convert to " + std::string(kind) + ": " + std::string(path));
}

}  // namespace

base::Result<base::Json*> JQ::QueryToMap(std::string_view path) const {
  auto value = Query(path);
  if (!value) return ParseFailure(path);
  if (!(*value)->is_object()) return ConvertFailure("map", path);
  return value;
}

base::Result<base::Json*> JQ::QueryToArray(std::string_view path) const {
  auto value = Query(path);
  if (!value) return ParseFailure(path);
  if (!(*value)->is_array()) return ConvertFailure("array", path);
  return value;
}

base::Result<JQ> JQ::QueryToJq(std::string_view path) const {
  auto value = Query(path);
  if (!value) return ParseFailure(path);
  // Hands over the shared document together with the pointer into it, not a copy of the value
  // found.
  return JQ(data_, *value);
}

base::Result<std::string> JQ::QueryToString(std::string_view path) const {
  auto value = Query(path);
  if (!value) return ParseFailure(path);
  const base::Json& v = **value;
  // A string is returned bare, without the quotes and escapes that its JSON text would have.
  if (v.is_string()) return v.get<std::string>();
  if (IsDecodedNumber(v)) return NumberText(v);
  return StringOf(v);
}

base::Result<std::int64_t> JQ::QueryToInt64(std::string_view path) const {
  auto value = Query(path);
  if (!value) return ParseFailure(path);
  const base::Json& v = **value;
  switch (v.type()) {
    case base::Json::value_t::number_float: {
      // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. NaN fails both comparisons and so ends in
      // the conversion error.
      const double truncated = std::trunc(v.get<double>());
      // 2^63 is exact as a double; anything from it up does not fit.
      if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0) {
        return static_cast<std::int64_t>(truncated);
      }
      return ConvertFailure("int64", path);
    }
    case base::Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case base::Json::value_t::number_unsigned:
      if (v.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
      }
      return ConvertFailure("int64", path);
    case base::Json::value_t::string:
      // A text that is no integer gives the parser's own error, not the conversion error of the
      // other cases.
      return base::ParseInt(v.get_ref<const std::string&>());
    default:
      return ConvertFailure("int64", path);
  }
}

base::Result<double> JQ::QueryToFloat64(std::string_view path) const {
  auto value = Query(path);
  if (!value) return ParseFailure(path);
  // An integer within 2^53 either way is refused even though it would convert exactly; such a
  // value counts as int64 or uint64 here, as it does in TypeName.
  if (!IsDecodedNumber(**value)) return ConvertFailure("float64", path);
  return (*value)->get<double>();
}

base::Result<bool> JQ::QueryToBool(std::string_view path) const {
  auto value = Query(path);
  if (!value) return ParseFailure(path);
  const base::Json& v = **value;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return base::ParseBool(v.get_ref<const std::string&>());
  return ConvertFailure("bool", path);
}

// What QueryToBool cannot convert gets a second try through its text form. A missing path or a
// text that is no bool counts as false.
bool JQ::IsTrue(std::string_view path) const {
  if (auto b = QueryToBool(path)) return *b;
  auto text = QueryToString(path);
  if (!text) return false;
  auto b = base::ParseBool(*text);
  return b && *b;
}

// A member that holds null is present; any failure of Query, a malformed index included, reads as
// absent.
bool JQ::Has(std::string_view path) const { return Query(path).has_value(); }

namespace {

// The value holding the last step of a changing path, and that step. Earlier
// member steps create missing members as empty objects.
struct Target {
  base::Json* parent;
  std::string step;
};

base::Result<Target> WalkToLastStep(base::Json* root, std::string_view path) {
  if (path == ".") return Fail(ErrorKind::kInvalidArgument, std::string(kSetRoot));
  auto steps = Steps(path);
  if (!steps) return base::Fail(steps.error());
  base::Json* current = root;
  // Objects created on the way stay when a later step fails: on {}, setting a.b.[0] leaves
  // {"a":{"b":{}}} and returns an error, since b is no array.
  for (std::size_t i = 0; i + 1 < steps->size(); ++i) {
    const std::string& step = (*steps)[i];
    auto next = IsIndexStep(step) ? IndexStep(*current, step) : MemberStepCreating(*current, step);
    if (!next) return base::Fail(next.error());
    current = *next;
  }
  return Target{current, std::move(steps->back())};
}

}  // namespace

base::Result<void> JQ::Set(std::string_view path, base::Json value) {
  auto target = WalkToLastStep(data_.get(), path);
  if (!target) return base::Fail(target.error());
  auto& [parent, step] = *target;
  // A member may be new or take a value of another kind; only an array element is held to the kind
  // it has.
  if (!IsIndexStep(step)) {
    if (!parent->is_object()) return NotAnObject(step);
    (*parent)[step] = std::move(value);
    return {};
  }
  auto element = IndexStep(*parent, step);
  if (!element) return base::Fail(element.error());
  // Kinds are compared by name: an element 1.5 can become 2.5, but the integer 2 fails with
  // "[int64, float64]".
  const std::string want = TypeName(value);
  const std::string have = TypeName(**element);
  if (want != have) {
    return Fail(ErrorKind::kInvalidArgument,
                "type of value and path mismatch [" + want + ", " + have + "]");
  }
  **element = std::move(value);
  return {};
}

base::Result<void> JQ::Remove(std::string_view path) {
  auto target = WalkToLastStep(data_.get(), path);
  if (!target) return base::Fail(target.error());
  auto& [parent, step] = *target;
  if (!IsIndexStep(step)) {
    if (!parent->is_object()) return NotAnObject(step);
    // Erasing a member that is not there succeeds as well.
    parent->erase(step);
    return {};
  }
  auto element = IndexStep(*parent, step);
  if (!element) return base::Fail(element.error());
  // Elements lie next to each other in memory, so the distance from the first one is the index:
  // for "[2]" it is 2. IndexStep has already made sure that the array is not empty.
  parent->erase(static_cast<std::size_t>(*element - &(*parent)[0]));
  return {};
}

base::Result<std::vector<std::string>> JQ::ListKeys() const {
  std::vector<std::string> keys;
  const base::Json& v = *data_;
  // Tested before the kind, so a document that cannot be written fails here whatever it holds;
  // null then gives an empty list and another non-object an error.
  if (StringOf(v).empty()) return Fail(ErrorKind::kParse, "unexpected end of JSON input");
  if (v.is_null()) return keys;
  if (!v.is_object()) {
    return Fail(base::JsonUnmarshalError(base::DescribeJsonKind(v),
                                         "Go value of type map[string]interface {}"));
  }
  CollectKeys(v, "", keys);
  return keys;
}

std::string JQ::String() const { return StringOf(*data_); }

base::Result<JQ> NewStringQuery(std::string_view text) {
  auto data = base::ParseJson(text);
  if (!data) return base::Fail(data.error());
  return JQ(std::move(*data));
}

JQ NewQuery(base::Json data) { return JQ(std::move(data)); }

base::Result<std::vector<std::string>> SplitArgs(std::string_view input, std::string_view pattern,
                                                 bool keep_quotes) {
  // Quiet keeps RE2 from logging a bad pattern, which Split returns as an error instead. By
  // default "a 'b c'" gives a and b c, with the quotes dropped unless keep_quotes is set.
  const RE2 separator(pattern.empty() ? std::string_view("\\s+") : pattern, RE2::Quiet);
  return Split(input, separator, !pattern.empty(), keep_quotes);
}

}  // namespace util
