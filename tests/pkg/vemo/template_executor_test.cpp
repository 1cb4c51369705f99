/*
 * Fixes the behaviour of the template language itself, using small templates over plain JSON data.
 * Each row pairs a template and its data with one expected string, which is the rendered text or
 * the full error message, so the wording and position of errors are checked as strictly as output.
 * Errors found while parsing name only the line; errors met while executing also give an offset,
 * the template's name and the failing piece. Numbers from JSON are floats while a constant such as
 * 1 is an int, and that difference decides many of the comparison rows. The last tests cover
 * unsigned input and the limit on nesting.
 */
#include "pkg/vemo/template_executor.h"

#include <gtest/gtest.h>

#include "template_outcome.h"

namespace pkg::vemo {
namespace {

// The language over plain data: missing values, null, comparison with nil,
// range's else, index, constants.
TEST(TemplateExecutorTest, MissingValuesNullIndexAndConstants) {
  // A missing name and a null behave differently. .x.y with no x prints <no value>, but .a.y with
  // a null a fails, and so does .a.b.c when b is null; that error points at offset 4, the dot of
  // the second name. Parentheses lift the failure: (.a).y prints <no value>. eq accepts nil or a
  // missing value on either side, yet refuses lists, and refuses 1 against 1.0 because their kinds
  // differ. When a range is empty, its variables hold the ranged value itself in the else branch,
  // hence [] for an empty list.
  const JsonCase cases[] = {
      // A missing value prints <no value> and so does a field of it; a
      // pipeline hands printf nil.
      {"{{.x.y}}", "{\"a\":1}", "<no value>"},
      {"{{.x.y.z}}", "{\"a\":1}", "<no value>"},
      {"{{range .l}}{{.x.y}}{{end}}", "{\"l\":[{}]}", "<no value>"},
      {"{{.x.y | printf \"%v\"}}", "{\"a\":1}", "<nil>"},
      // A field of null fails.
      {"{{.a.y}}", "{\"a\":null}",
       "template: deployments:1:4: executing \"deployments\" at <.a.y>: nil pointer evaluating "
       "interface {}.y"},
      {"{{.a.b.c}}", "{\"a\":{\"b\":null}}",
       "template: deployments:1:4: executing \"deployments\" at <.a.b.c>: nil pointer evaluating "
       "interface {}.c"},
      {"{{range .l}}{{.y}}{{end}}", "{\"l\":[null]}",
       "template: deployments:1:14: executing \"deployments\" at <.y>: nil pointer evaluating "
       "interface {}.y"},
      {"{{(.a).y}}", "{\"a\":null}", "<no value>"},
      // Null inside a list or map prints <nil>, at the top of an action <no value>.
      {"{{.}}", "{\"a\":[null]}", "map[a:[<nil>]]"},
      {"{{.a}}", "{\"a\":{\"b\":[null,1]}}", "map[b:[<nil> 1]]"},
      {"{{range .a}}{{.}}{{end}}", "{\"a\":[null]}", "<no value>"},
      {"{{.a | printf \"%v\"}}", "{\"a\":[null]}", "[<nil>]"},
      {"{{.a}}", "{\"a\":null}", "<no value>"},
      // eq and ne compare nil and a missing value with anything.
      {"{{eq .a nil}} {{ne .a nil}} {{eq .m nil}} {{eq .m 1}} {{eq 1 .m}} {{eq .l nil}}",
       "{\"a\":1,\"l\":[1]}", "false true true false false false"},
      {"{{range .l}}{{eq . nil}}{{end}}", "{\"l\":[null,1]}", "truefalse"},
      {"{{.m | eq nil}}", "{}", "true"},
      {"{{eq .l .l}}", "{\"l\":[1]}",
       "template: deployments:1:2: executing \"deployments\" at <eq .l .l>: error calling eq: "
       "non-comparable type [%!s(float64=1)]: []interface {}"},
      {"{{eq 1 1.0}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <eq 1 1.0>: error calling eq: "
       "incompatible types for comparison"},
      {"{{eq 1}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <eq 1>: error calling eq: missing "
       "argument for comparison"},
      // The range's variables hold its value in the else branch.
      {"{{range $v := .l}}{{else}}[{{$v}}]{{end}}", "{\"l\":[]}", "[[]]"},
      {"{{range $i, $v := .l}}{{else}}[{{$i}}{{$v}}]{{end}}", "{\"l\":[]}", "[[][]]"},
      {"{{range $k, $v := .m}}{{$k}}={{$v}};{{else}}none{{end}}", "{\"m\":{\"b\":1,\"a\":2}}",
       "a=2;b=1;"},
      {"{{range $v := .m}}{{else}}{{$v}}{{end}}", "{\"m\":{}}", "map[]"},
      {"{{range .n}}y{{else}}n{{end}}", "{\"n\":null}", "n"},
      {"{{range .s}}y{{end}}", "{\"s\":\"abc\"}",
       "template: deployments:1:8: executing \"deployments\" at <.s>: range can't iterate over "
       "abc"},
      // index: one error text, a text's bytes, a map without the key.
      {"{{index .l 9}}", "{\"l\":[1]}",
       "template: deployments:1:2: executing \"deployments\" at <index .l 9>: error calling index: "
       "index out of range: 9"},
      {"{{index .l -1}}", "{\"l\":[1]}",
       "template: deployments:1:2: executing \"deployments\" at <index .l -1>: error calling "
       "index: index out of range: -1"},
      {"{{index .l 1}}", "{\"l\":[1]}",
       "template: deployments:1:2: executing \"deployments\" at <index .l 1>: error calling index: "
       "reflect: slice index out of range"},
      {"{{index .l 1.0}}", "{\"l\":[1]}",
       "template: deployments:1:2: executing \"deployments\" at <index .l 1.0>: error calling "
       "index: cannot index slice/array with type float64"},
      {"{{index .l nil}}", "{\"l\":[1]}",
       "template: deployments:1:2: executing \"deployments\" at <index .l nil>: error calling "
       "index: cannot index slice/array with nil"},
      {"{{index .s 0}} {{index .s 2 | printf \"%c\"}}", "{\"s\":\"abc\"}", "97 c"},
      {"{{index .s 3}}", "{\"s\":\"abc\"}",
       "template: deployments:1:2: executing \"deployments\" at <index .s 3>: error calling index: "
       "reflect: string index out of range"},
      {"{{index .m \"x\"}} {{index . \"m\" \"y\" 0}}", "{\"m\":{\"y\":[5]}}", "<no value> 5"},
      {"{{index .m 1}}", "{\"m\":{}}",
       "template: deployments:1:2: executing \"deployments\" at <index .m 1>: error calling index: "
       "value has type int; should be string"},
      {"{{index .n 0}}", "{\"n\":null}",
       "template: deployments:1:2: executing \"deployments\" at <index .n 0>: error calling index: "
       "index of untyped nil"},
      {"{{index .l 0 0}}", "{\"l\":[null]}",
       "template: deployments:1:2: executing \"deployments\" at <index .l 0 0>: error calling "
       "index: index of nil pointer"},
      {"{{index 1 0}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <index 1 0>: error calling index: "
       "can't index item of type int"},
      {"{{len .q}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <len .q>: error calling len: "
       "reflect: call of reflect.Value.Type on zero Value"},
      {"{{len .n}}", "{\"n\":null}",
       "template: deployments:1:2: executing \"deployments\" at <len .n>: error calling len: len "
       "of nil pointer"},
      {"{{len .s}} {{len .m}}", "{\"s\":\"é\",\"m\":{\"a\":1}}", "2 1"},
      // Character and number constants, quoted texts.
      {"{{'a'}} {{'\\n'}} {{'\\''}} {{'é'}} {{'\\x41'}} {{'\\u00e9'}} {{'\\377'}}", "{}",
       "97 10 39 233 65 233 255"},
      {"{{printf \"%c%c\" 'h' 'i'}} {{eq 'a' 97}}", "{}", "hi true"},
      {"{{'ab'}}", "{}", "template: deployments:1: malformed character constant: 'ab'"},
      {"{{''}}", "{}", "template: deployments:1: invalid syntax"},
      {"{{'a}}", "{}", "template: deployments:1: unterminated character constant"},
      {"{{1_000}} {{0x1F}} {{0o17}} {{0b101}} {{017}} {{1e3}} {{0x1p-2}} {{+5}} {{1.0}} {{.5}}",
       "{}", "1000 31 15 5 15 1000 0.25 5 1 0.5"},
      // a signed decimal exponent belongs to the number, not to an operator after it
      {"{{5e-324}} {{1e+3}} {{-2.5E-3}} {{1_0e-1_0}} {{printf \"%b\" 5e-324}}", "{}",
       "5e-324 1000 -0.0025 1e-09 1p-1074"},
      {"{{9223372036854775808}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <9223372036854775808>: "
       "9223372036854775808 overflows int"},
      {"{{18446744073709551616}}", "{}",
       "template: deployments:1: integer overflow: \"18446744073709551616\""},
      {"{{08}}", "{}", "template: deployments:1: integer overflow: \"08\""},
      {"{{\"\\x41\\u00e9\\t\"}}", "{}", "Aé\t"},
      {"{{\"\\q\"}}", "{}", "template: deployments:1: invalid syntax"},
      {"{{nil}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <nil>: nil is not a command"},
      {"{{ # }}", "{}", "template: deployments:1: unexpected \"#\" in command"},
  };
  // Two index errors look alike but come from different checks. For a list of one element, 9 and
  // -1 are rejected with the index in the message, while 1, equal to the length, gets past that
  // check and fails with the reflect wording. Texts are counted in bytes, so len of é is 2. Among
  // the constants, 017 is octal 15, 0x1p-2 is 1 times 2 to the power -2, or 0.25, and 1_0e-1_0 is
  // 10e-10, printed as 1e-09. 9223372036854775808 parses and fails only when executed;
  // 18446744073709551616 is refused while parsing.
  for (const auto& c : cases) ExpectOutcome(c);
}

// Covers functions built into the language, including slice, whose errors and bound handling
// differ from those of index.
TEST(TemplateExecutorTest, BuiltinComparisonPrintingAndSlicing) {
  // Because .a is a float, gt .a 0 fails while gt . 1.0 works and prints 23 for the list 1, 2, 3.
  // A piped value comes last, so 3 | le 2.0 asks whether 2 is at most 3. print puts a blank
  // between 1 and 2 but none next to "a" or "b", which gives 1 2ab3. slice turns its bounds into
  // integers: "1" and "2" select the second element, 1.7 counts as 1 and nil as 0. lt with one
  // operand fails on the argument count, unlike eq, which has its own message.
  const JsonCase cases[] = {
      // The comparisons order numbers and texts of one kind.
      {"{{gt 2 1}} {{lt 2 1}} {{ge 1 1}} {{le 1 2}} {{lt \"a\" \"b\"}} {{gt 1.5 2.5}}", "{}",
       "true false true true true false"},
      {"{{gt .a 0}}", "{\"a\":1}",
       "template: deployments:1:2: executing \"deployments\" at <gt .a 0>: error calling gt: "
       "incompatible types for comparison"},
      {"{{lt .z 0}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <lt .z 0>: error calling lt: "
       "invalid type for comparison"},
      {"{{lt true false}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <lt true false>: error calling lt: "
       "invalid type for comparison"},
      {"{{lt 1}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <lt>: wrong number of args for lt: "
       "want 2 got 1"},
      {"{{range .l}}{{if gt . 1.0}}{{.}}{{end}}{{end}}", "{\"l\":[1,2,3]}", "23"},
      {"{{.a | le 2.0}}", "{\"a\":3}", "true"},
      // print puts a blank between two operands that are no texts, println
      // between all; the escapers print their operands first.
      {"{{print 1 2 \"a\" \"b\" 3 nil .x}}|{{print}}|{{print .l .m}}",
       "{\"l\":[1,null],\"m\":{\"a\":null}}", "1 2ab3 <nil> <nil>||[1 <nil>] map[a:<nil>]"},
      {"{{println 1 \"a\"}}|{{println}}|{{println nil .x}}", "{}", "1 a\n|\n|<nil> <nil>\n"},
      {"{{html \"<a href='x'>&\\\"\\u0000\"}}|{{html nil}}|{{html 1 2}}|{{html .l}}",
       "{\"l\":[1,\"<\"]}", "&lt;a href=&#39;x&#39;&gt;&amp;&#34;�|&lt;no value&gt;|1 2|[1 &lt;]"},
      {"{{js \"\\u0378\\U0001F600\\u00ad\"}}", "{}", "\\u0378😀\\u00AD"},
      {"{{js \"a'b\\\"<>&=\\\\\\n\\u2028é\\u007f\"}}|{{js 1 2}}", "{}",
       "a\\'b\\\"\\u003C\\u003E\\u0026\\u003D\\\\\\u000A\\u2028é\x7f|1 2"},
      {"{{urlquery \"a b&c=d/é~-_.*\"}}|{{urlquery 1 \"a\"}}|{{.a | urlquery}}", "{\"a\":\"x y\"}",
       "a+b%26c%3Dd%2F%C3%A9~-_.%2A|1a|x+y"},
      // slice is the library's: bounds read as integers, an empty list gives
      // nothing.
      {"{{slice .l 1 2}}|{{slice .l 1}}|{{slice .l}}|{{slice .l \"1\" \"2\"}}|{{slice .l "
       "1.7}}|{{slice .l nil}}",
       "{\"l\":[1,2,3]}", "[2]|[2 3]|[1 2 3]|[2]|[2 3]|[1 2 3]"},
      {"{{slice .e}}|{{slice .l 1 | len}}", "{\"e\":[],\"l\":[1,2,3]}", "<no value>|2"},
      {"{{slice .l 2 1}}", "{\"l\":[1,2,3]}",
       "template: deployments:1:2: executing \"deployments\" at <slice .l 2 1>: error calling "
       "slice: reflect.Value.Slice: slice index out of bounds"},
      {"{{slice \"abc\" 1}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <slice \"abc\" 1>: error calling "
       "slice: list should be type of slice or array but string"},
      {"{{slice .x}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <slice .x>: error calling slice: "
       "runtime error: invalid memory address or nil pointer dereference"},
  };
  // An expected string containing <no value> or <nil> is ordinary output here; error rows begin
  // with "template:".
  for (const auto& c : cases) ExpectOutcome(c);
}

// The language's syntax: comments and trim markers, numbers, declarations,
// pipelines, the words of its errors and the line they name.
TEST(TemplateExecutorTest, SyntaxCommentsNumbersAndErrorLines) {
  const JsonCase cases[] = {
      {"{{/* c */ -}} x{{- /* c */}}", "{}", "x"},
      {"{{ /* c */ }}", "{}", "template: deployments:1: unexpected \"/\" in command"},
      {"{{/* c */ x}}", "{}", "template: deployments:1: comment ends before closing delimiter"},
      {"{{/* a\nb */}}\n{{.q 1}}", "{}",
       "template: deployments:3:2: executing \"deployments\" at <.q>: q is not a method but has "
       "arguments"},
      {"{{ .a -}}  {{- .b }} {{-3}} {{3 -}}", "{\"a\":1,\"b\":2}", "12 -3 3"},
      {"{{1.5.5}}", "{}", "template: deployments:1: unexpected \".5\" in operand"},
      {"{{.é}} {{.x_1}}", "{\"é\":1,\"x_1\":2}", "1 2"},
      {"{{ééé}}", "{}", "template: deployments:1: function \"ééé\" not defined"},
      // A trailing "|" ends the pipeline; a constant cannot take its value.
      {"{{.a |}}", "{\"a\":1}", "1"},
      {"{{.a | 1}}", "{\"a\":1}",
       "template: deployments:1: non executable command in pipeline stage 2"},
      {"{{.a\n|\nprintf \"%d\" 1 2 |\nlen}}", "{\"a\":1}", "27"},
      {"{{.a,}}", "{}", "template: deployments:1: unexpected \",\" in operand"},
      {"{{$x, $y := 1}}", "{}", "template: deployments:1: too many declarations in command"},
      {"{{range $i, 1 := .l}}{{end}}", "{}",
       "template: deployments:1: range can only initialize variables"},
      {"{{with .a}}x{{else with .b}}y{{end}}", "{}",
       "template: deployments:1: unexpected <with> in else"},
      {"{{if true}}x{{else}}y{{else}}z{{end}}", "{}",
       "template: deployments:1: expected end; found {{else}}"},
      {"{{end \"abcdefghijklmn\"}}", "{}",
       "template: deployments:1: unexpected \"\\\"abcdefghi\"... in end"},
      {"{{.a.b.c\n  | printf \"%v\" 'x}}", "{}",
       "template: deployments:2: unterminated character constant in action started at "
       "deployments:1"},
      {"{{if\n.a}}{{end}}{{)}}", "{}", "template: deployments:2: unexpected \")\" in command"},
      {"{{len.x}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <len>: wrong number of args for "
       "len: want 1 got 0"},
  };
  // A function name directly followed by a field, as in len.x, is read as len without operands, so
  // the row fails on the argument count and not on the missing x.
  for (const auto& c : cases) ExpectOutcome(c);
}

// break and continue, variables known where they are in scope, call, and
// operands given to a field.
TEST(TemplateExecutorTest, LoopControlVariablesCallAndFieldOperands) {
  // With "=", range fills the variables declared last, whatever names it is given. In the $w row,
  // $w receives the whole list, while the elements go to $v, which ends as 2, giving [1 2]2. In
  // the $i, $v row the two are on top in the right order: the steps print 05 and 16, and the final
  // values print 16 again. A break inside an inner range ends only that range, so [[1,2,3],[4]]
  // gives 1;4;. The else branch of a range does not count as inside the loop, so break there is a
  // parse error.
  const JsonCase cases[] = {
      {"{{range .l}}{{if eq . 2.0}}{{break}}{{end}}{{.}}{{end}}", "{\"l\":[1,2,3]}", "1"},
      {"{{range .l}}{{if eq . 2.0}}{{continue}}{{end}}{{.}}{{end}}", "{\"l\":[1,2,3]}", "13"},
      {"{{range .l}}{{range .}}{{if eq . 2.0}}{{break}}{{end}}{{.}}{{end}};{{end}}",
       "{\"l\":[[1,2,3],[4]]}", "1;4;"},
      {"{{range .l}}{{with .}}{{continue}}{{end}}x{{end}}", "{\"l\":[1,null]}", "x"},
      {"{{range .l}}{{else}}{{break}}{{end}}", "{\"l\":[]}",
       "template: deployments:1: {{break}} outside {{range}}"},
      {"{{range .l}}{{break 1}}{{end}}", "{}",
       "template: deployments:1: unexpected \"1\" in {{break}}"},
      // A variable is known from its declaration to its control's end.
      {"{{range $v := .l}}{{end}}{{$v}}", "{\"l\":[1]}",
       "template: deployments:1: undefined variable \"$v\""},
      {"{{if .a}}{{$x := 1}}{{else}}{{$x}}{{end}}", "{\"a\":false}",
       "template: deployments:1:30: executing \"deployments\" at <$x>: undefined variable: $x"},
      {"{{$x := 1}}{{($x := 2)}}{{$x}}", "{}", "22"},
      // range with "=" sets the variables on top of the stack at each step.
      {"{{$w := 0}}{{$v := 0}}{{range $w = .l}}{{end}}{{$w}}{{$v}}", "{\"l\":[1,2]}", "[1 2]2"},
      {"{{$i := 0}}{{$v := 0}}{{range $i, $v = .l}}{{$i}}{{$v}}{{end}}{{$i}}{{$v}}",
       "{\"l\":[5,6]}", "051616"},
      {"{{range $v = .l}}{{end}}", "{\"l\":[1,2]}",
       "template: deployments:1:13: executing \"deployments\" at <.l>: undefined variable: $v"},
      // No value is a function.
      {"{{call .f}}", "{\"f\":1}",
       "template: deployments:1:2: executing \"deployments\" at <call .f>: error calling call: "
       "non-function of type float64"},
      {"{{call .z 1}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <call .z 1>: error calling call: "
       "call of nil"},
      {"{{if false}}{{call .f}}{{end}}ok", "{}", "ok"},
      // A field takes no operands, but one of a missing value is missing.
      {"{{.a 1}}", "{\"a\":1}",
       "template: deployments:1:2: executing \"deployments\" at <.a>: a is not a method but has "
       "arguments"},
      {"{{(.a).b 1}}", "{\"a\":{\"b\":1}}",
       "template: deployments:1:3: executing \"deployments\" at <.a>: b is not a method but has "
       "arguments"},
      {"{{.a | .b}}", "{\"a\":1}",
       "template: deployments:1:7: executing \"deployments\" at <.b>: b is not a method but has "
       "arguments"},
      {"{{$x := .a}}{{$x 1}}", "{\"a\":1}",
       "template: deployments:1:14: executing \"deployments\" at <$x>: can't give argument to "
       "non-function $x"},
      {"{{.x.y 1}}", "{}", "<no value>"},
      {"{{.a.b 1}}", "{\"a\":null}",
       "template: deployments:1:4: executing \"deployments\" at <.a.b>: nil pointer evaluating "
       "interface {}.b"},
  };
  // When an undefined variable is noticed depends on the scope. After a range's end it is refused
  // while parsing, but $x declared in the if branch and used in the else branch parses, and fails
  // only when that branch runs. A declaration in parentheses prints its value, so ($x := 2)
  // followed by $x gives 22. Similarly, call on a number fails only if it is reached, as the row
  // with if false shows.
  for (const auto& c : cases) ExpectOutcome(c);
}

// Unsigned integers in plain data are read as a JSON reader reads them: an
// integer within the signed range, a float beyond it.
TEST(TemplateExecutorTest, PlainDataHoldsNoUnsignedIntegers) {
  // The document is built in code so that both numbers enter as std::uint64_t. The second is 2 to
  // the power 63, one above the signed maximum.
  base::OrderedJson data = {{"small", std::uint64_t{5}}, {"big", std::uint64_t{1} << 63}};
  // eq fails on an int against a float, so the two comparisons prove the kind each number was
  // given, which printing 5 alone would not. The large one compares equal exactly because a power
  // of two has no rounding error as a double.
  EXPECT_EQ(Outcome("{{.small}} {{eq .small 5}} {{.big}} {{eq .big 9223372036854775808.0}}", data),
            "5 true 9.223372036854776e+18 true");
}

// Returns the text joined to itself the given number of times, and an empty string when the count
// is zero or less.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Controls and parenthesized pipelines nest a thousand levels deep, and a
// template nested deeper is refused instead of running out of stack.
TEST(TemplateExecutorTest, NestingIsBoundedAtAThousandLevels) {
  // For n = 2 this gives {{((1))}}, so n is exactly the expression depth.
  const auto parens = [](int n) { return "{{" + Repeat("(", n) + "1" + Repeat(")", n) + "}}"; };
  const auto ifs = [](int n) { return Repeat("{{if true}}", n) + "x" + Repeat("{{end}}", n); };
  // $.l is used because the dot inside a range is the current element, while $ still means the
  // whole data. With a list of one element each level runs once, so the output is a single x.
  const auto ranges = [](int n) { return Repeat("{{range $.l}}", n) + "x" + Repeat("{{end}}", n); };
  // The opening if is the first level and each else if adds another, hence n - 1 repeats. For n =
  // 3 there are one if and two else if, all closed by the same end.
  const auto else_ifs = [](int n) {
    return "{{if false}}" + Repeat("{{else if false}}", n - 1) + "{{else}}y{{end}}";
  };
  // The pairs at 1000 and 1001 fix the exact limit, and the rows at 100000 must be refused while
  // parsing, before depth can exhaust the stack. That is why ranges(100000) needs no list in its
  // data. Controls and parentheses share one count: 500 ifs around 500 parentheses reach 1000 and
  // pass, and one more parenthesis fails. The message follows the construct that crosses the
  // limit, expression depth for a parenthesis and nesting depth for a control.
  const JsonCase cases[] = {
      {parens(1000), "{}", "1"},
      {parens(1001), "{}", "template: deployments:1: max expression depth exceeded"},
      {parens(100000), "{}", "template: deployments:1: max expression depth exceeded"},
      {ifs(1000), "{}", "x"},
      {ifs(1001), "{}", "template: deployments:1: max nesting depth exceeded"},
      {ranges(1000), "{\"l\":[1]}", "x"},
      {ranges(100000), "{}", "template: deployments:1: max nesting depth exceeded"},
      {else_ifs(1000), "{}", "y"},
      {else_ifs(1001), "{}", "template: deployments:1: max nesting depth exceeded"},
      // both count towards the bound
      {Repeat("{{if true}}", 500) + parens(500) + Repeat("{{end}}", 500), "{}", "1"},
      {Repeat("{{if true}}", 500) + parens(501) + Repeat("{{end}}", 500), "{}",
       "template: deployments:1: max expression depth exceeded"},
  };
  for (const auto& c : cases) {
    // Only the first 40 characters are shown on failure, because the largest template here,
    // ranges(100000), is about two million characters long.
    EXPECT_EQ(OutcomeOnJson(c.text, c.data), c.want) << c.text.substr(0, 40) << "...";
  }
}

}  // namespace
}  // namespace pkg::vemo
