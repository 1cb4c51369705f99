/*
 * Implements the functions that templates have built in and gathers them in one table, made on
 * first use. An entry gives the parameter kinds, a flag for a repeating last parameter, and a
 * function over the argument list; eq, ne, call and index instead use a second slot whose function
 * also receives the argument types. The six comparisons come down to Equal and Less, and the three
 * escapers share one adapter. Failures are returned as error results for the caller to pass on.
 */
#include "pkg/vemo/template_builtins.h"

#include <cstdint>
#include <string>

#include "base/strconv.h"
#include "base/unicode.h"
#include "base/url.h"
#include "pkg/vemo/template_data.h"
#include "pkg/vemo/template_printf.h"

namespace pkg::vemo::template_internal {
namespace {

using V = TemplateValue;
using Args = std::vector<V>;
using Types = std::vector<std::string_view>;

// The kinds that compare: anything else (null, lists, maps, records) is
// invalid for ordering and compares only by identity.
enum class Basic { kInvalid, kBool, kInt, kUint, kFloat, kString };

// The JSON library's is_number_integer is also true for unsigned numbers, so the unsigned test has
// to come first.
Basic KindOf(const V& v) {
  if (v.is_boolean()) return Basic::kBool;
  if (v.is_number_unsigned()) return Basic::kUint;
  if (v.is_number_integer()) return Basic::kInt;
  if (v.is_number_float()) return Basic::kFloat;
  if (v.is_string()) return Basic::kString;
  return Basic::kInvalid;
}

// No value at all: null or missing.
bool IsZero(const V& v) { return v.is_null() || IsMissing(v); }

// No value, or a reference to nothing.
bool IsNil(const V& v) { return IsZero(v) || IsNilPointer(v); }

// The type of what a value leads to: a reference's record's.
std::string PointeeType(const V& v) {
  std::string type = TypeName(v);
  // The type name of a record held by reference starts with a star: "*vemo.ResourceJobAttribute"
  // becomes "vemo.ResourceJobAttribute".
  if (IsRecord(v) && type.starts_with('*')) type.erase(0, 1);
  return type;
}

// What a value that does not order is: a list, a map, a record or a
// reference; only two of one such kind compare.
enum class Shape { kList, kMap, kRecord, kReference };

// Meant for values that are neither basic nor null or missing; whatever is not a list or a record
// counts as a map.
Shape ShapeOf(const V& v) {
  if (v.is_array()) return Shape::kList;
  if (!IsRecord(v)) return Shape::kMap;
  return TypeName(v).starts_with('*') ? Shape::kReference : Shape::kRecord;
}

// An integer and an unsigned one compare by value whatever their signs.
bool EqualMixed(const V& signed_value, const V& unsigned_value) {
  const auto i = signed_value.get<std::int64_t>();
  // The sign is tested before the cast, which would turn -1 into the largest unsigned value.
  return i >= 0 && static_cast<std::uint64_t>(i) == unsigned_value.get<std::uint64_t>();
}

// ta and tb: the types of a and b where they are lists a record holds.
base::Result<bool> Equal(const V& a, const V& b, std::string_view ta = {},
                         std::string_view tb = {}) {
  const Basic k1 = KindOf(a), k2 = KindOf(b);
  // Of two different kinds, a signed and an unsigned integer are settled by value, and a null or
  // missing operand is merely unequal to the other. Everything else is an error, so 3 against 3.0
  // fails instead of giving true or false.
  if (k1 != k2) {
    if (k1 == Basic::kInt && k2 == Basic::kUint) return EqualMixed(a, b);
    if (k1 == Basic::kUint && k2 == Basic::kInt) return EqualMixed(b, a);
    if (!IsZero(a) && !IsZero(b)) return Err("incompatible types for comparison");
    return false;
  }
  switch (k1) {
    case Basic::kBool:
      return a.get<bool>() == b.get<bool>();
    case Basic::kInt:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Basic::kUint:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Basic::kFloat:
      return a.get<double>() == b.get<double>();
    case Basic::kString:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Basic::kInvalid:
      break;
  }
  // From here on neither operand is of a basic kind. A null or missing one skips the shape test,
  // because it has no shape to compare.
  if (!IsZero(a) && !IsZero(b) && ShapeOf(a) != ShapeOf(b)) {
    return Err("non-comparable types " + Sprintf("%s", {a}) + ": " + TypeName(a, ta) + ", " +
               TypeName(b, tb) + ": " + Sprintf("%v", {b}));
  }
  // Nothing equals nothing: two nulls are equal, while a null and an empty list are not.
  if (IsNil(a) || IsNil(b)) return IsNil(a) == IsNil(b);
  if (!Comparable(b))
    return Err("non-comparable type " + Sprintf("%s", {b}) + ": " + TypeName(b, tb));
  // The type names must agree too, so records with equal fields but different types are unequal.
  return TypeName(a) == TypeName(b) && a == b;
}

base::Result<bool> Less(const V& a, const V& b) {
  const Basic k1 = KindOf(a), k2 = KindOf(b);
  if (k1 == Basic::kInvalid || k2 == Basic::kInvalid) return Err("invalid type for comparison");
  if (k1 != k2) {
    // A negative signed value is below every unsigned one, so its sign decides before the cast
    // could wrap it. The branch after this one is the mirror case, where a negative right side
    // makes the answer false.
    if (k1 == Basic::kInt && k2 == Basic::kUint) {
      const auto i = a.get<std::int64_t>();
      return i < 0 || static_cast<std::uint64_t>(i) < b.get<std::uint64_t>();
    }
    if (k1 == Basic::kUint && k2 == Basic::kInt) {
      const auto i = b.get<std::int64_t>();
      return i >= 0 && a.get<std::uint64_t>() < static_cast<std::uint64_t>(i);
    }
    return Err("incompatible types for comparison");
  }
  switch (k1) {
    case Basic::kInt:
      return a.get<std::int64_t>() < b.get<std::int64_t>();
    case Basic::kUint:
      return a.get<std::uint64_t>() < b.get<std::uint64_t>();
    case Basic::kFloat:
      return a.get<double>() < b.get<double>();
    case Basic::kString:
      return a.get_ref<const std::string&>() < b.get_ref<const std::string&>();
    // Booleans end up here: they can be tested for equality but have no order.
    default:
      return Err("invalid type for comparison");
  }
}

base::Result<bool> LessOrEqual(const V& a, const V& b) {
  auto less = Less(a, b);
  // Leaves on an error as well as on true, so Equal sees only operands that Less was able to
  // order.
  if (!less || *less) return less;
  return Equal(a, b);
}

// True when the first argument equals at least one of the others. It stops at the first match, so
// a later argument of another kind does no harm: eq 1 1 "x" is true, while eq 1 2 "x" fails at the
// text. types must have an entry for each argument.
base::Result<V> Eq(Args& args, const Types& types) {
  if (args.size() < 2) return Err("missing argument for comparison");
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto equal = Equal(args[0], args[i], types[0], types[i]);
    if (!equal) return base::Fail(equal.error());
    if (*equal) return V(true);
  }
  return V(false);
}

base::Result<V> Ne(Args& args, const Types& types) {
  auto equal = Equal(args[0], args[1], types[0], types[1]);
  if (!equal) return base::Fail(equal.error());
  return V(!*equal);
}

// A comparison's truth, or its negation.
template <auto F, bool kNegate = false>
base::Result<V> Compare(Args& args) {
  auto truth = F(args[0], args[1]);
  if (!truth) return base::Fail(truth.error());
  // Negation derives two operators from the other two: ge is not Less, and gt is not LessOrEqual.
  // For 3 and 2, LessOrEqual is false, so gt is true. An error has already been returned above and
  // is never negated.
  return V(*truth != kNegate);
}

base::Result<V> Len(Args& args) {
  const V& v = args[0];
  if (IsMissing(v)) return Err("reflect: call of reflect.Value.Type on zero Value");
  if (v.is_null() || IsNilPointer(v)) return Err("len of nil pointer");
  // Counts bytes, not characters: a text of one two-byte UTF-8 character has length 2.
  if (v.is_string()) return V(static_cast<std::int64_t>(v.get_ref<const std::string&>().size()));
  if (v.is_array() || (v.is_object() && !IsRecord(v)))
    return V(static_cast<std::int64_t>(VisibleSize(v)));
  return Err("len of type " + PointeeType(v));
}

// The position an index value names in a list or text of the given length.
base::Result<std::int64_t> Position(const V& index, std::string_view index_type, std::size_t length,
                                    const char* what) {
  std::int64_t x = 0;
  if (index.is_number_unsigned()) {
    // A value too large for the signed type comes out negative here and is refused by the range
    // test below.
    x = static_cast<std::int64_t>(index.get<std::uint64_t>());
  } else if (index.is_number_integer()) {
    x = index.get<std::int64_t>();
  } else if (IsZero(index)) {
    return Err("cannot index slice/array with nil");
  } else {
    return Err("cannot index slice/array with type " + TypeName(index, index_type));
  }
  if (x < 0 || static_cast<std::uint64_t>(x) > length)
    return Err("index out of range: " + std::to_string(x));
  // one past the end passes the check above and fails where it is read
  if (static_cast<std::uint64_t>(x) == length)
    return Err(std::string("reflect: ") + what + " index out of range");
  return x;
}

// Goes one level deeper with each further argument: index x 1 "a" takes element 1 of x and then
// that element's key "a". Without further arguments the value itself is the result. Only the first
// value may be null without being called a nil pointer in the error.
base::Result<V> Index(Args& args, const Types& types) {
  V item = std::move(args[0]);
  if (IsZero(item)) return Err("index of untyped nil");
  for (std::size_t i = 1; i < args.size(); ++i) {
    const V& index = args[i];
    const std::string_view index_type = types[i];
    if (item.is_null() || IsNilPointer(item)) return Err("index of nil pointer");
    if (item.is_array()) {
      auto at = Position(index, index_type, item.size(), "slice");
      if (!at) return base::Fail(at.error());
      // The element lives inside item, so it is moved into a value of its own before item is
      // overwritten.
      item = V(std::move(item[static_cast<std::size_t>(*at)]));
    } else if (item.is_string()) {
      const auto& text = item.get_ref<const std::string&>();
      auto at = Position(index, index_type, text.size(), "string");
      if (!at) return base::Fail(at.error());
      // Indexing a text gives a byte as a number: position 1 of "abc" gives 98. The cast through
      // unsigned char keeps bytes from 0x80 upwards from turning negative.
      item = V(static_cast<std::uint64_t>(static_cast<unsigned char>(text[*at])));
    } else if (item.is_object() && !IsRecord(item)) {
      if (IsZero(index)) return Err("value is nil; should be of type string");
      if (!index.is_string())
        return Err("value has type " + TypeName(index, index_type) + "; should be string");
      const auto& key = index.get_ref<const std::string&>();
      // A hidden key is handled like an absent one: both give the map's zero value and no error.
      auto found = IsHidden(key) ? item.end() : item.find(key);
      item = found == item.end() ? MapZero(item) : V(std::move(*found));
    } else {
      return Err("can't index item of type " + PointeeType(item));
    }
  }
  return item;
}

// No value a template holds is a function: call fails on whatever it is given.
base::Result<V> CallFunction(Args& args, const Types& types) {
  if (IsZero(args[0])) return Err("call of nil");
  return Err("non-function of type " + TypeName(args[0], types[0]));
}

// The operands in their default text forms, a blank between two that are
// not texts.
std::string Sprint(const Args& args) {
  std::string format;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // For 1, 2 and "a" the format becomes "%v %v%v" and the result "1 2a": one text beside the gap
    // is enough to leave the blank out.
    if (i > 0 && !args[i - 1].is_string() && !args[i].is_string()) format += ' ';
    format += "%v";
  }
  return Sprintf(format, args);
}

// The text that html, js and urlquery escape: a lone text as it is, else the
// operands printed, a null as "<no value>" and a reference to a record as
// the record.
std::string EscaperInput(Args& args) {
  if (args.size() == 1 && args[0].is_string()) return args[0].get<std::string>();
  for (auto& a : args) {
    if (a.is_null()) {
      a = "<no value>";
    } else if (IsRecord(a) && !IsNilPointer(a)) {
      // Dropping the star from the stored type makes Sprint see a record held by value. This and
      // the null replacement above alter the caller's arguments in place.
      a[kTypeKey] = PointeeType(a);
    }
  }
  return Sprint(args);
}

// What an escaper writes for the ASCII characters it replaces.
struct Replacement {
  char c;
  std::string_view with;
};

// A null result means that the character needs no replacement. Otherwise the pointer leads into
// the table, so the table must outlive it; both callers pass a static one.
template <std::size_t N>
const std::string_view* Find(const Replacement (&table)[N], char c) {
  for (const auto& r : table)
    if (r.c == c) return &r.with;
  return nullptr;
}

// Going byte by byte cannot split a character, because the replaced ones are ASCII and no byte of
// a longer UTF-8 sequence is. Output is not scanned again, so the ampersand of an inserted entity
// stays single.
std::string EscapeHtml(std::string_view s) {
  static constexpr Replacement kHtml[] = {{'\0', "\uFFFD"}, {'"', "&#34;"}, {'\'', "&#39;"},
                                          {'&', "&amp;"},   {'<', "&lt;"},  {'>', "&gt;"}};
  std::string out;
  for (char c : s) {
    const std::string_view* with = Find(kHtml, c);
    if (with != nullptr) {
      out += *with;
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeJs(std::string_view s) {
  static constexpr Replacement kJs[] = {{'\\', "\\\\"},   {'\'', "\\'"},    {'"', "\\\""},
                                        {'<', "\\u003C"}, {'>', "\\u003E"}, {'&', "\\u0026"},
                                        {'=', "\\u003D"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const base::Rune r = base::DecodeRune(s, i);
    // The range test guards the cast: a larger code point cut down to a char could match a table
    // entry by accident.
    const std::string_view* with = r.value < 0x80 ? Find(kJs, static_cast<char>(r.value)) : nullptr;
    if (with != nullptr) {
      out += *with;
    } else if (r.value < ' ' || (r.value >= 0x80 && !base::IsPrint(r.value))) {
      out += Sprintf("\\u%04X", {V(static_cast<std::int64_t>(r.value))});
    } else {
      // a byte that is not UTF-8 goes as it is
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  return out;
}

// Adapts a text-to-text function to the signature the table expects. F is a template argument, so
// it has to be of exactly this function type.
template <std::string (*F)(std::string_view)>
base::Result<V> Escaper(Args& args) {
  return V(F(EscaperInput(args)));
}

std::string QueryEscape(std::string_view s) { return base::QueryEscape(s); }

FuncMap BuildBuiltins() {
  using P = Param;
  // Returns the last argument itself, not a boolean. It tests none of the arguments, so the short
  // circuit of "and" and "or" is left to the caller.
  const auto truth_of_last = [](Args& args) -> base::Result<V> { return std::move(args.back()); };
  FuncMap funcs;
  funcs["and"] = {{P::kValue, P::kValue}, true, truth_of_last};
  funcs["or"] = {{P::kValue, P::kValue}, true, truth_of_last};
  funcs["not"] = {
      {P::kValue}, false, [](Args& args) -> base::Result<V> { return V(!Truth(args[0])); }};
  funcs["eq"] = {{P::kValue, P::kValue}, true, nullptr, Eq};
  funcs["ne"] = {{P::kValue, P::kValue}, false, nullptr, Ne};
  funcs["lt"] = {{P::kValue, P::kValue}, false, Compare<Less>};
  funcs["le"] = {{P::kValue, P::kValue}, false, Compare<LessOrEqual>};
  funcs["gt"] = {{P::kValue, P::kValue}, false, Compare<LessOrEqual, true>};
  funcs["ge"] = {{P::kValue, P::kValue}, false, Compare<Less, true>};
  funcs["len"] = {{P::kValue}, false, Len};
  funcs["call"] = {{P::kValue, P::kValue}, true, nullptr, CallFunction};
  funcs["index"] = {{P::kValue, P::kValue}, true, nullptr, Index};
  funcs["print"] = {{P::kAny}, true, [](Args& args) -> base::Result<V> { return V(Sprint(args)); }};
  funcs["println"] = {{P::kAny}, true, [](Args& args) -> base::Result<V> {
                        std::string format;
                        // Unlike print, this puts a blank between texts as well: "a" and "b" give
                        // "a b" and a newline, and no operands give the newline alone.
                        for (std::size_t i = 0; i < args.size(); ++i) format += i ? " %v" : "%v";
                        return V(Sprintf(format + "\n", args));
                      }};
  funcs["printf"] = {{P::kString, P::kAny}, true, [](Args& args) -> base::Result<V> {
                       // The format is copied out before its argument is erased, which leaves only
                       // the operands for Sprintf.
                       const std::string format = args[0].get<std::string>();
                       args.erase(args.begin());
                       return V(Sprintf(format, args));
                     }};
  funcs["html"] = {{P::kAny}, true, Escaper<EscapeHtml>};
  funcs["js"] = {{P::kAny}, true, Escaper<EscapeJs>};
  funcs["urlquery"] = {{P::kAny}, true, Escaper<QueryEscape>};
  return funcs;
}

}  // namespace

const FuncMap& Builtins() {
  // The language runs this initialisation once even if several threads arrive together, and the
  // reference stays valid for later calls.
  static const FuncMap funcs = BuildBuiltins();
  return funcs;
}

}  // namespace pkg::vemo::template_internal
