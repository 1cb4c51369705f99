/*
 * Supplies the functions that templates may call beyond the language's own, as a map from a name
 * to parameter kinds, a variadic flag and a callable. BuildFuncs fills the map from the helpers
 * above it; TemplateFuncs runs it once and hands out the same constant map from then on. Callables
 * for text and integers read their operands by position and do not test them, so they rely on the
 * declared kinds having been enforced before the call.
 */
#include "pkg/vemo/template_funcs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/base64.h"
#include "base/env.h"
#include "base/strconv.h"
#include "base/unicode.h"

namespace pkg::vemo {
namespace {

using template_internal::Err;
using template_internal::JsonForm;
using template_internal::Truth;
using V = TemplateValue;
using Args = std::vector<V>;

// The longest text indent makes: a count that would make a longer one is
// refused rather than exhausting memory.
constexpr std::int64_t kMaxIndented = std::int64_t{1} << 30;

// Puts n blanks before the text and after each line feed, so an empty last line is padded too: n =
// 2 turns "a\nb" into "  a\n  b".
base::Result<std::string> Indent(std::int64_t n, const std::string& s) {
  if (n < 0) return Err("strings: negative Repeat count");
  const auto lines = 1 + std::ranges::count(s, '\n');
  // Dividing the room left by the number of lines, instead of multiplying n by it, keeps the test
  // itself from overflowing.
  if (n > (kMaxIndented - static_cast<std::int64_t>(s.size())) / lines)
    return Err("strings: Repeat count causes overflow");
  const std::string pad(static_cast<std::size_t>(n), ' ');
  std::string out = pad;
  for (char c : s) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

// A function of one text.
template <class F>
TemplateFunc OfText(F f) {
  return {{Param::kString}, false, [f](Args& args) -> base::Result<V> {
            return V(f(args[0].get_ref<const std::string&>()));
          }};
}

// The operands that are there, each in its text form between the quotes.
std::string QuoteAll(const Args& args, bool single) {
  std::string out;
  for (const auto& a : args) {
    if (a.is_null()) continue;
    // A written operand has at least its two quotes, so an empty out means that none has been
    // written yet and no blank is due.
    if (!out.empty()) out += ' ';
    out += single ? "'" + FormatValue(a) + "'" : base::Quote(FormatValue(a));
  }
  return out;
}

// s with to put at the start, after each character and at the end.
std::string Interleave(const std::string& s, const std::string& to) {
  // "ab" with "-" gives "-a-b-", and an empty s gives to once. Stepping by the decoded size keeps
  // a multi-byte character whole.
  std::string out = to;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t size = base::DecodeRune(s, i).size;
    out.append(s, i, size);
    out += to;
    i += size;
  }
  return out;
}

// The kind slice names for a value that is no list.
std::string KindName(const V& v) {
  if (template_internal::IsRecord(v)) return TypeName(v).starts_with('*') ? "ptr" : "struct";
  if (v.is_object()) return "map";
  return TypeName(v);
}

// A slice bound as the library reads any value: a number cut to an integer,
// a text read as one (0 when it is none), true as 1, anything else 0.
std::int64_t ToInt(const V& v) {
  // A value beyond the signed range turns negative, which Slice then refuses as out of bounds.
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    // a float beyond the range converts to the most negative integer
    const double d = std::trunc(v.get<double>());
    // 2.9 gives 2 and -2.9 gives -2. The upper bound is exclusive because 2^63 itself does not
    // fit; NaN fails the comparisons and is treated like a float out of range.
    return d >= -0x1p63 && d < 0x1p63 ? static_cast<std::int64_t>(d)
                                      : std::numeric_limits<std::int64_t>::min();
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_string()) return 0;
  std::string text = v.get<std::string>();
  // "2.000" reads as 2
  if (const auto dot = text.find('.');
      dot != std::string::npos && text.find_first_not_of('0', dot + 1) == std::string::npos) {
    // Only a fraction of zeros is cut off: "2.5" keeps its own, is refused by ParseInt and so
    // counts as 0.
    text.erase(dot);
  }
  return base::ParseInt(text, 0, 64).value_or(0);
}

base::Result<V> Slice(Args& args) {
  const V& list = args[0];
  if (list.is_null())
    return Err("runtime error: invalid memory address or nil pointer dereference");
  if (!list.is_array()) return Err("list should be type of slice or array but " + KindName(list));
  const auto size = static_cast<std::int64_t>(list.size());
  // An empty list gives null before the bounds are read, so no bound can fail on it.
  if (size == 0) return V();
  const std::int64_t begin = args.size() > 1 ? ToInt(args[1]) : 0;
  const std::int64_t end = args.size() > 2 ? ToInt(args[2]) : size;
  // With four items, the bounds 1 and 3 give the items at 1 and 2. Equal bounds give an empty
  // list, and end may equal the size.
  if (begin < 0 || end < begin || end > size)
    return Err("reflect.Value.Slice: slice index out of bounds");
  return V(list.begin() + begin, list.begin() + end);
}

FuncMap BuildFuncs() {
  using P = Param;
  FuncMap funcs;
  funcs["quote"] = {
      {P::kAny}, true, [](Args& args) -> base::Result<V> { return V(QuoteAll(args, false)); }};
  funcs["squote"] = {
      {P::kAny}, true, [](Args& args) -> base::Result<V> { return V(QuoteAll(args, true)); }};
  funcs["default"] = {{P::kAny, P::kAny}, true, [](Args& args) -> base::Result<V> {
                        // The fallback comes first and the value second. Whatever has no truth,
                        // not only null, gives way to the fallback.
                        if (args.size() == 1 || !Truth(args[1])) return std::move(args[0]);
                        return std::move(args[1]);
                      }};
  funcs["empty"] = {
      {P::kAny}, false, [](Args& args) -> base::Result<V> { return V(!Truth(args[0])); }};
  funcs["toJson"] = {{P::kAny}, false, [](Args& args) -> base::Result<V> {
                       auto text = base::Marshal(JsonForm(args[0]));
                       if (!text) return base::Fail(text.error());
                       return V(*text);
                     }};
  funcs["indent"] = {{P::kInt, P::kString}, false, [](Args& args) -> base::Result<V> {
                       auto text = Indent(args[0].get<std::int64_t>(), args[1].get<std::string>());
                       if (!text) return base::Fail(text.error());
                       return V(*text);
                     }};
  funcs["nindent"] = {{P::kInt, P::kString}, false, [](Args& args) -> base::Result<V> {
                        auto text = Indent(args[0].get<std::int64_t>(), args[1].get<std::string>());
                        if (!text) return base::Fail(text.error());
                        return V("\n" + *text);
                      }};
  funcs["replace"] = {
      {P::kString, P::kString, P::kString}, false, [](Args& args) -> base::Result<V> {
        const std::string from = args[0].get<std::string>();
        const std::string to = args[1].get<std::string>();
        std::string s = args[2].get<std::string>();
        // An empty from is found at every position, so the loop below could run forever on it.
        if (from.empty()) return V(Interleave(s, to));
        // The search goes on after the inserted text, so replacing "a" by "aa" comes to an end.
        for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
          s.replace(at, from.size(), to);
        }
        return V(s);
      }};
  funcs["b64enc"] = OfText([](const std::string& s) { return base::Base64Encode(s); });
  funcs["lower"] = OfText([](const std::string& s) { return base::ToLower(s); });
  funcs["upper"] = OfText([](const std::string& s) { return base::ToUpper(s); });
  funcs["trim"] = OfText([](const std::string& s) { return std::string(base::TrimSpace(s)); });
  funcs["slice"] = {{P::kAny, P::kAny}, true, Slice};
  funcs["getenv"] = OfText([](const std::string& s) { return base::Getenv(s); });
  funcs["transformToJSONList"] = {{P::kStrings}, false, [](Args& args) -> base::Result<V> {
                                    std::vector<std::string> items;
                                    for (const auto& item : args[0])
                                      items.push_back(item.get<std::string>());
                                    return V(transformToJSONList(items));
                                  }};
  return funcs;
}

}  // namespace

std::string transformToJSONList(const std::vector<std::string>& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    // The items a, "" and b give ["a", "b"]. The flag, not the index, decides on the comma, as
    // leading items may be skipped.
    if (item.empty()) continue;
    out += (first ? "" : ", ") + base::QuoteJson(item, false);
    first = false;
  }
  return out + "]";
}

const std::shared_ptr<const FuncMap>& TemplateFuncs() {
  // The language runs this initializer once, even when several threads arrive together.
  static const std::shared_ptr<const FuncMap> funcs = std::make_shared<const FuncMap>(BuildFuncs());
  return funcs;
}

}  // namespace pkg::vemo
