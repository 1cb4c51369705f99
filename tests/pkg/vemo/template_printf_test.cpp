#include "pkg/vemo/template_printf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "pkg/vemo/template.h"
#include "pkg/vemo/template_data.h"
#include "pkg/vemo/template_funcs.h"

namespace pkg::vemo {
namespace {

using base::OrderedJson;

OrderedJson I(std::int64_t v) { return OrderedJson(v); }
OrderedJson U(std::uint64_t v) { return OrderedJson(v); }
OrderedJson F(double v) { return OrderedJson(v); }
OrderedJson S(const char* v) { return OrderedJson(v); }
OrderedJson N() { return OrderedJson(); }
OrderedJson L(std::vector<OrderedJson> items) {
  OrderedJson out = OrderedJson::array();
  for (auto& item : items) out.push_back(std::move(item));
  return out;
}
OrderedJson M(std::vector<std::pair<std::string, OrderedJson>> members) {
  OrderedJson out = OrderedJson::object();
  for (auto& [key, value] : members) out[key] = std::move(value);
  return out;
}

// Records: a pair by value and by reference, a reference to nothing, a time,
// and a record holding one of each kind of field.
OrderedJson Pair(const char* type = "vemo.Pair") {
  return Record(type, M({{"Name", S("x")}, {"Count", I(1)}}));
}
OrderedJson NilPair() { return Record("*vemo.Pair", M({{kNilKey, true}})); }
OrderedJson Job() {
  OrderedJson counts = M({{kZeroKey, I(0)}, {"b", I(2)}, {"a", I(1)}});
  return Record(
      "vemo.Job",
      M({{"Name", S("j")},
         {"When", Record("time.Time", M({{kTextKey, S("2024-01-02 03:04:05 +0000 UTC")}}))},
         {"Ref", NilPair()},
         {"Tags", L({I(1), N()})},
         {"Counts", std::move(counts)},
         {"Nothing", N()}}));
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMaxU = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;

struct PrintfCase {
  std::string format;
  std::vector<OrderedJson> args;
  std::string want;
};

// Each row: a form the formatter writes, with its neighbours (width, "-",
// precision, the same value inside a list).
TEST(SprintfTest, WritesWhatTheFormatterWrites) {
  const PrintfCase cases[] = {
      // %U: the 64 bits of a negative number, at least four digits, the
      // character only when printable, never zero-padded.
      {"%U", {I(-1)}, "U+FFFFFFFFFFFFFFFF"},
      {"%10U|%-10U|%010U", {I(65), I(65), I(65)}, "    U+0041|U+0041    |    U+0041"},
      {"%.2U|%.6U|%U",
       {I(85), I(85), L({I(-1), I(0x1F600)})},
       "U+0055|U+000055|[U+FFFFFFFFFFFFFFFF U+1F600]"},
      {"%#U|%#U|%#U|%#U|%#12U|",
       {I(1), I(0x1F600), I(0xD800), I(-1), I(120)},
       "U+0001|U+1F600 '😀'|U+D800|U+FFFFFFFFFFFFFFFF|  U+0078 'x'|"},
      // Unsigned values from 2^63 up.
      {"%U|%x|%d|%c",
       {U(kMaxU), U(kMaxU), U(kTwo63), U(kMaxU)},
       "U+FFFFFFFFFFFFFFFF|ffffffffffffffff|9223372036854775808|\uFFFD"},
      {"%*d|%.*d|%-*d|",
       {U(kMaxU), I(5), U(kTwo63), I(5), U(4), I(7)},
       "%!(BADWIDTH)5|%!(BADPREC)5|7   |"},
      // %+q: ASCII only; # still prefers back quotes.
      {"%+q|%+q|%+q|%+10q|%+q",
       {S("é"), S("😀\x01"), I(233), S("é"), L({S("é"), I(0x1F600)})},
       R"("\u00e9"|"\U0001f600\x01"|'\u00e9'|  "\u00e9"|["\u00e9" '\U0001f600'])"},
      {"%#+q|%+.1q|%q", {S("é"), S("éa"), S("é")}, "`é`|\"\\u00e9\"|\"é\""},
      // #: the shortest digits kept, zeros added up to six significant ones.
      {"%#g|%#g|%#g|%#.3g|%#g|%#G",
       {F(0.1234567891), F(1.0), F(1e21), F(1.0), F(0.0), F(1e-7)},
       "0.1234567891|1.00000|1.00000e+21|1.00|0.00000|1.00000E-07"},
      {"%#e|%#.0e|%#.0f|%#12g|%-#12g|",
       {F(1.0), F(1.0), F(1.0), F(0.5), F(0.5)},
       "1.000000e+00|1.e+00|1.|    0.500000|0.500000    |"},
      {"%#d|%#o|%#z",
       {L({F(0.1234567891), S("x")}), F(0.5), F(1e21)},
       "[%!d(float64=0.1234567891) %!d(string=x)]|%!o(float64=0.500000)|"
       "%!z(float64=1.00000e+21)"},
      // Hex floats: the mantissa normalised and rounded half to even.
      {"%x|%.0X|%.1x|%.1x|%x",
       {F(1.0), F(3.0), F(1.03125), F(1.09375), F(-0.0)},
       "0x1p+00|0X1P+02|0x1.0p+00|0x1.2p+00|-0x0p+00"},
      {"%x|%x|%X|%.3x|%.20x",
       {F(5e-324), F(2.2250738585072014e-308), F(1e300), F(2.0 / 3), F(1.0 / 3)},
       "0x1p-1074|0x1p-1022|0X1.7E43C8800759CP+996|0x1.555p-01|0x1.55555555555550000000p-02"},
      {"%#x|%#X|%#.0x|%+x|% x|%012x|%-12x|",
       {F(1.0), F(1.0), F(1.0), F(1.5), F(1.5), F(-1.5), F(1.5)},
       "0x1.0000p+00|0X1.P+00|0x1.p+00|+0x1.8p+00| 0x1.8p+00|-000x1.8p+00|0x1.8p+00   |"},
      {"%x|%X|%x",
       {L({F(1.5), F(0.1)}), F(kInf), F(std::nan(""))},
       "[0x1.8p+00 0x1.999999999999ap-04]|+Inf|NaN"},
      // %b: the exact mantissa and binary exponent, subnormals too.
      {"%b|%b|%b|%b|%.3b|%10b|%b",
       {F(5e-324), F(1.0), F(0.0), F(1e300), F(1.0), F(0.5), F(-2.2250738585072014e-308)},
       "1p-1074|4503599627370496p-52|0p-1074|6724873095247260p+944|4503599627370496p-52|"
       "4503599627370496p-53|-4503599627370496p-1074"},
      {"%.30f|%.25e|%.20g",
       {F(0.1), F(0.1), F(0.1)},
       "0.100000000000000005551115123126|1.0000000000000000555111512e-01|0.10000000000000000555"},
      // The 0 flag pads characters, quoted runes and a nil with zeros.
      {"%05c|%-05c|%05q|%06q|%08U|%05c",
       {I(65), I(65), I(65), S("ab"), I(65), L({I(65)})},
       "0000A|A    |00'A'|00\"ab\"|  U+0041|[0000A]"},
      {"%06v|%011v|%-8v|%6d|%06s",
       {N(), N(), N(), N(), N()},
       "0<nil>|000000<nil>|<nil>   |%!d(<nil>)|%!s(<nil>)"},
      // A nil inside a list or map: <nil> for any verb, never padded.
      {"%6d|%06v|%x|%s|%5v",
       {L({N()}), M({{"a", N()}}), L({N(), I(1)}), L({L({N()})}), L({N(), S("x")})},
       "[<nil>]|map[00000a:<nil>]|[<nil> 1]|[[<nil>]]|[<nil>     x]"},
      // %w is a bad verb for the whole value, a list or map named once.
      {"%w|%w|%5w|%w|%w|%w",
       {L({I(1), S("a")}), M({{"a", I(1)}}), L({I(1), N()}), N(), I(3), L({L({I(1)})})},
       "%!w([]interface {}=[1 a])|%!w(map[string]interface {}=map[a:1])|"
       "%!w([]interface {}=[    1 <nil>])|%!w(<nil>)|%!w(int=3)|%!w([]interface {}=[[1]])"},
      {"%O|%#O|%O|%08O|%O",
       {I(8), I(8), I(-8), I(8), F(1.5)},
       "0o10|0o010|-0o10|0o00000010|%!O(float64=1.5)"},
      // A record: each field under the verb and its flags, named under %+v.
      {"%v|%d|%+v|%5v|%-4x|%06d",
       {Pair(), Pair(), Pair(), Pair(), Pair(), Pair()},
       "{x 1}|{%!d(string=x) 1}|{Name:x Count:1}|{    x     1}|{78   1   }|"
       "{%!d(string=00000x) 000001}"},
      {"%v|%+v|%s|%+d",
       {Pair("*vemo.Pair"), Pair("*vemo.Pair"), Pair("*vemo.Pair"), Pair("*vemo.Pair")},
       "&{x 1}|&{Name:x Count:1}|&{x %!s(int=1)}|&{%!d(string=x) +1}"},
      {"%+v|%v|%+5v",
       {L({Pair(), I(2)}), M({{"k", Pair()}}), L({Pair()})},
       "[{Name:x Count:1} 2]|map[k:{x 1}]|[{Name:    x Count:    1}]"},
      {"%+v|%s|%06v|%q",
       {Job(), Job(), Job(), Job()},
       "{Name:j When:2024-01-02 03:04:05 +0000 UTC Ref:<nil> Tags:[1 <nil>] Counts:map[a:1 b:2] "
       "Nothing:<nil>}|"
       "{j 2024-01-02 03:04:05 +0000 UTC %!s(*vemo.Pair=<nil>) [%!s(int=1) <nil>] "
       "map[a:%!s(int=1) b:%!s(int=2)] <nil>}|"
       "{00000j 2024-01-02 03:04:05 +0000 UTC 0<nil> [000001 <nil>] map[00000a:000001 "
       "00000b:000002] <nil>}|"
       R"({"j" "2024-01-02 03:04:05 +0000 UTC" %!q(*vemo.Pair=<nil>) ['\x01' <nil>] )"
       R"(map["a":'\x01' "b":'\x02'] <nil>})"},
      // A reference to nothing: the address 0 under %p and the integer verbs,
      // <nil> padded as a text.
      {"%p|%#p|%6p|%-6p|%05p|%+p|%x|%#o",
       {NilPair(), NilPair(), NilPair(), NilPair(), NilPair(), NilPair(), NilPair(), NilPair()},
       "0x0|0|   0x0|0x0   |0x00000|+0x0|0|0"},
      {"%05v|%-7v|%07s|%06d|%c",
       {NilPair(), NilPair(), NilPair(), NilPair(), NilPair()},
       "<nil>|<nil>  |%!s(*vemo.Pair=00<nil>)|000000|%!c(*vemo.Pair=<nil>)"},
      // Only a reference has an address; %w names the record once.
      {"%p|%w|%w|%p|%p",
       {Pair(), Pair(), Pair("*vemo.Pair"), I(1), N()},
       "%!p(vemo.Pair={x 1})|%!w(vemo.Pair={x 1})|%!w(*vemo.Pair=&{x 1})|%!p(int=1)|%!p(<nil>)"},
      {"%!|",
       {Pair(), Pair("*vemo.Pair"), NilPair()},
       "{%!!(string=x) %!!(int=1)}|%!(EXTRA *vemo.Pair=&{x 1}, *vemo.Pair=<nil>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sprintf(c.format, c.args), c.want) << c.format;
}

TEST(SprintfTest, PrecisionBeyondAnyBuffer) {
  EXPECT_EQ(Sprintf("%.600f", {F(1.0)}), "1." + std::string(600, '0'));
  EXPECT_EQ(Sprintf("%.600x", {F(1.0)}), "0x1." + std::string(600, '0') + "p+00");
}

// The same forms reached through a template: constants, fields, pipelines
// and range elements.
TEST(SprintfTest, ThroughTemplates) {
  const OrderedJson data = M({{"l", L({N(), F(1.5)})},
                              {"u", U(kMaxU)},
                              {"e", S("é")},
                              {"m", M({{"a", N()}})},
                              {"tiny", F(5e-324)},
                              {"p", Pair()},
                              {"n", NilPair()}});
  struct Row {
    std::string text;
    std::string want;
  };
  const Row rows[] = {
      {R"({{ -1 | printf "%U" }})", "U+FFFFFFFFFFFFFFFF"},
      // plain data holds no unsigned integers: beyond the signed range a number is a float
      {R"({{ .u | printf "%x|%d" .u }})", "0x1p+64|%!d(float64=1.8446744073709552e+19)"},
      {R"({{ printf "%+q|%+10q" .e "é" }})", R"("\u00e9"|  "\u00e9")"},
      {R"({{ .l | printf "%6d" }})", "[<nil> %!d(float64=   1.5)]"},
      {R"({{ .l | printf "%w" }})", "%!w([]interface {}=[<nil> 1.5])"},
      {R"({{ .m | printf "%06v" }})", "map[00000a:<nil>]"},
      {R"({{ 3.0 | printf "%.0X" }})", "0X1P+02"},
      {R"({{ range .l }}{{ printf "%06v|%#g|%b;" . 0.1234567891 $.tiny }}{{ end }})",
       "0<nil>|0.1234567891|1p-1074;0001.5|0.1234567891|1p-1074;"},
      {R"({{ printf "%05c" 65 | printf "%s|%-8q|" }})", "0000A|%!q(MISSING)|"},
      {R"({{ .p | printf "%+v|%d" .p }})", "{Name:x Count:1}|{%!d(string=x) 1}"},
      {R"({{ printf "%07v|%p|%+v" .n .n (index .l 1) }})", "00<nil>|0x0|1.5"},
  };
  for (const auto& r : rows) {
    auto t = Template::Parse("printf", r.text, TemplateFuncs());
    ASSERT_TRUE(t) << r.text << ": " << t.error().message();
    auto out = t->Execute(data);
    ASSERT_TRUE(out) << r.text << ": " << out.error().message();
    EXPECT_EQ(*out, r.want) << r.text;
  }
}

}  // namespace
}  // namespace pkg::vemo
