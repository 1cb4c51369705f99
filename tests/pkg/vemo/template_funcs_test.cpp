/*
 * Runs a table of templates over JSON text and compares each result with one expected string,
 * whether the template yields output or fails. A row goes from ExpectOutcome to OutcomeOnJson,
 * which parses the data, and then to Outcome, which parses the template under the name deployments
 * and executes it. That name opens the expected error texts. A failure at any of these stages
 * comes back as a string, so a broken row shows up as a mismatch and not as a crash.
 */
#include "pkg/vemo/template_funcs.h"

#include <gtest/gtest.h>

#include "template_outcome.h"

namespace pkg::vemo {
namespace {

// A number read from the data is a float64, while a constant takes the type its parameter needs if
// the value fits. So indent 2.0 .a works and indent 1.5 .a is refused, yet indent .n .a fails even
// with n equal to 2. A piped value becomes the last argument, and an error about it points at the
// last word written in that command: <2> in .s | indent 2, and <upper> in 1 | upper.
TEST(TemplateFuncsTest, ParametersUnicodeAndJson) {
  // The column in an error counts from zero: in {{b64enc .n}} the dot is at 9. For a chain such as
  // .m.z it is the last field's place, hence 10. Case is mapped one character at a time, so ß
  // stays ß and a final Σ becomes σ. The last trim result ends in an invisible U+200B, which is
  // not white space and must survive edits to the row. 12345678901234567890 exceeds
  // 9223372036854775807, so it is held as a float and loses its last digits.
  const JsonCase cases[] = {
      // A text parameter refuses another kind, a constant as written.
      {"{{b64enc .n}}", "{\"n\":1}",
       "template: deployments:1:9: executing \"deployments\" at <.n>: wrong type for value; "
       "expected string; got float64"},
      {"{{trim .l}}", "{\"l\":[1]}",
       "template: deployments:1:7: executing \"deployments\" at <.l>: wrong type for value; "
       "expected string; got []interface {}"},
      {"{{upper 1}}", "{}",
       "template: deployments:1:8: executing \"deployments\" at <1>: expected string; found 1"},
      {"{{1 | upper}}", "{}",
       "template: deployments:1:6: executing \"deployments\" at <upper>: wrong type for value; "
       "expected string; got int"},
      {"{{range .l}}{{upper .}}{{end}}", "{\"l\":[\"a\",2]}",
       "template: deployments:1:20: executing \"deployments\" at <.>: wrong type for value; "
       "expected string; got float64"},
      {"{{.m.n | b64enc}}", "{\"m\":{\"n\":true}}",
       "template: deployments:1:9: executing \"deployments\" at <b64enc>: wrong type for value; "
       "expected string; got bool"},
      // A missing value is no text; null is of no type.
      {"{{lower .z}}", "{}",
       "template: deployments:1:8: executing \"deployments\" at <.z>: invalid value; expected "
       "string"},
      {"{{lower .z}}", "{\"z\":null}",
       "template: deployments:1:8: executing \"deployments\" at <.z>: wrong type for value; "
       "expected string; got interface {}"},
      {"{{lower .m.z}}", "{\"m\":{}}",
       "template: deployments:1:10: executing \"deployments\" at <.m.z>: invalid value; expected "
       "string"},
      // An integer parameter, and a negative count.
      {"{{indent -1 .a}}", "{\"a\":\"x\"}",
       "template: deployments:1:2: executing \"deployments\" at <indent -1 .a>: error calling "
       "indent: strings: negative Repeat count"},
      {"{{nindent -2 .a}}", "{\"a\":\"x\"}",
       "template: deployments:1:2: executing \"deployments\" at <nindent -2 .a>: error calling "
       "nindent: strings: negative Repeat count"},
      {"{{.a | indent 2}}", "{\"a\":\"x\\ny\"}", "  x\n  y"},
      {"{{indent 1.5 .a}}", "{\"a\":\"x\"}",
       "template: deployments:1:9: executing \"deployments\" at <1.5>: expected integer; found "
       "1.5"},
      {"{{indent 2.0 .a}}", "{\"a\":\"x\"}", "  x"},
      {"{{indent .n .a}}", "{\"a\":\"x\",\"n\":2}",
       "template: deployments:1:9: executing \"deployments\" at <.n>: wrong type for value; "
       "expected int; got float64"},
      {"{{.s | indent 2}}", "{\"s\":1}",
       "template: deployments:1:14: executing \"deployments\" at <2>: wrong type for value; "
       "expected string; got float64"},
      {"{{indent 2}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <indent>: wrong number of args for "
       "indent: want 2 got 1"},
      // Unicode case and white space, replace of nothing, JSON with sorted
      // members, a number beyond the signed range as a float.
      {"{{upper \"σας é\"}} {{lower \"ΣΑΣ Ⅻ\"}} {{upper .s}}", "{\"s\":\"ǅ ß ſ ı\"}",
       "ΣΑΣ É σασ ⅻ Ǆ ß S I"},
      {"{{.s | lower | printf \"%q\"}}", "{\"s\":\"İ Ǆ\"}", "\"i ǆ\""},
      {"[{{trim \"\\u00a0x\\u3000\"}}|{{trim \"\\u2028x\\u2029\"}}|{{trim \"\\vx\\f\"}}|{{trim "
       "\"\\u0085x\\u200b\"}}]",
       "{}", "[x|x|x|x​]"},
      {"{{replace \"\" \"-\" \"abc\"}}|{{replace \"\" \"-\" \"\"}}|{{replace \"\" \".\" "
       "\"é\"}}|{{replace \"a\" \"\" \"banana\"}}",
       "{}", "-a-b-c-|-|.é.|bnn"},
      {"{{toJson .m}}|{{toJson .l}}|{{.m | toJson | printf \"%s\"}}",
       "{\"m\":{\"b\":1,\"a\":{\"d\":2,\"c\":[]}},\"l\":[{\"z\":1,\"a\":null}]}",
       "{\"a\":{\"c\":[],\"d\":2},\"b\":1}|[{\"a\":null,\"z\":1}]|{\"a\":{\"c\":[],\"d\":2},\"b\":"
       "1}"},
      {"{{.a}} {{quote .a}} {{.a | printf \"%v\"}} {{toJson .a}}", "{\"a\":12345678901234567890}",
       "1.2345678901234567e+19 \"1.2345678901234567e+19\" 1.2345678901234567e+19 "
       "12345678901234567000"},
      {"{{.m.a}} {{squote .m.a}}", "{\"m\":{\"a\":18446744073709551615}}",
       "1.8446744073709552e+19 '1.8446744073709552e+19'"},
      {"{{quote nil 1 .x}}|{{squote .l}}|{{quote}}", "{\"l\":[1,\"b\"]}", "\"1\"|'[1 b]'|"},
      {"{{printf 1}}", "{}",
       "template: deployments:1:9: executing \"deployments\" at <1>: expected string; found 1"},
      {"{{printf .n}}", "{\"n\":1}",
       "template: deployments:1:9: executing \"deployments\" at <.n>: wrong type for value; "
       "expected string; got float64"},
      // A count whose padding no memory holds is refused.
      {"{{indent 9223372036854775807 \"x\"}}", "{}",
       "template: deployments:1:2: executing \"deployments\" at <indent 9223372036854775807 "
       "\"x\">: error calling indent: strings: Repeat count causes overflow"},
  };
  // A mismatch does not stop the loop, so one run reports every failing row, each with its
  // template and data.
  for (const auto& c : cases) ExpectOutcome(c);
}

}  // namespace
}  // namespace pkg::vemo
