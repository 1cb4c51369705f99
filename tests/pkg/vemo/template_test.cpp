/*
 * Checks templates from source text to output, along with helpers that are called directly. Most
 * tests go through Render, which folds parse and execution failures into one result, and feed it
 * either a service turned into records by ServiceData or a small inline value. Tests whose output
 * depends on the time zone or the environment install a scoped substitute before they build data
 * or render, so the expected text does not vary with the machine.
 */
#include "pkg/vemo/template.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/env.h"
#include "pkg/config/server_config.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/template_data.h"

namespace pkg::vemo {
namespace {

using base::OrderedJson;

// The name deployments appears in error texts that tests compare in full, so it cannot change here
// alone. A parse error returns before Execute is reached.
base::Result<std::string> Render(const std::string& text, const OrderedJson& data) {
  auto t = Template::Parse("deployments", text, TemplateFuncs());
  if (!t) return base::Fail(t.error());
  return t->Execute(data);
}

// Expected texts in several tables rest on these values. Resource is left unset, which is what
// lets the rows with not, or, with and default see an empty value.
OrderedJson Data() {
  Service s;
  s.KubeName = "demo-beta";
  s.Namespace = "demo";
  // Stays an integer in the template, so %03d writes 002 and eq can match it against the constant
  // 2.
  s.Instance = 2;
  // The empty middle entry matters: range still visits it and writes 1=; while transformToJSONList
  // drops it.
  s.Domains = {"a.example.com", "", "b.example.com"};
  // Reaches the template as a float64: it prints as 10, but %s gives %!s(float64=10).
  s.AutoScaler.Strategies = {{"qps", 10}};
  s.CpuRequest = 500;
  crd::Container c;
  c.Name = "main";
  c.Image = "img";
  s.Containers = {c};
  return ServiceData(s).value;
}

TEST(TemplateTest, Renders) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The trim marker {{- eats the white space before an action and -}} the space after it, so two
  // spaces on either side of .Namespace vanish and give ademob. A piped value goes in as the last
  // argument, which is why the instance fills %d after .Namespace fills %s. In the $last row, =
  // assigns to the outer variable; := would declare a new one that ends with the loop body.
  // Ranging over an absent map key runs the else branch.
  const Case cases[] = {
      {"name: {{ .KubeName }}", "name: demo-beta"},
      {"a  {{- .Namespace -}}  b", "ademob"},
      {"{{/* a comment */}}x{{- /* trimmed */ -}} y", "xy"},
      {"{{ .CpuRequest }} {{ .Instance | printf \"%s-%d\" .Namespace }}", "500 demo-2"},
      {"{{ $n := .Namespace }}{{ $n }}/{{ $.KubeName }}", "demo/demo-beta"},
      {"{{ if eq .Instance 1 }}one{{ else if eq .Instance 2 }}two{{ else }}many{{ end }}", "two"},
      {"{{ if and .Namespace (not .Resource) }}yes{{ end }}", "yes"},
      {"{{ or .Resource \"none\" }}", "none"},
      {"{{ range $i, $d := .Domains }}{{ $i }}={{ $d }};{{ end }}",
       "0=a.example.com;1=;2=b.example.com;"},
      {"{{ range .Containers }}{{ .Name }}:{{ .Image }}{{ end }}", "main:img"},
      {"{{ range $k, $v := .AutoScaler.Strategies }}{{ $k }}={{ $v }}{{ end }}", "qps=10"},
      {"{{ range .AutoScaler.Strategies.none }}x{{ else }}empty{{ end }}", "empty"},
      {"{{ with .Containers }}{{ len . }}{{ end }}{{ with .Resource }}no{{ end }}", "1"},
      {"{{ (index .Containers 0).Name }} {{ index .AutoScaler.Strategies \"qps\" }}", "main 10"},
      {"{{ .KubeName | quote }} {{ .Resource | default \"cpu\" }}", "\"demo-beta\" cpu"},
      {"{{ \"a:b\" | b64enc }}", "YTpi"},
      {"x:{{ .Domains | toJson | nindent 2 }}", "x:\n  [\"a.example.com\",\"\",\"b.example.com\"]"},
      {"{{ transformToJSONList .Domains }}", "[\"a.example.com\", \"b.example.com\"]"},
      {"{{ range $i, $d := .Domains }}{{ $x := $d }}{{ $y := $x }}{{ end }}{{ .KubeName }}",
       "demo-beta"},
      // an element outlives the range only as a copy
      {"{{ $last := 0 }}{{ range $d := .Domains }}{{ $last = $d }}{{ end }}{{ $last }}",
       "b.example.com"},
      {"{{ ne .Namespace \"demo\" }} {{ .AutoScaler.Strategies.none }}", "false <no value>"},
  };
  for (const auto& c : cases) {
    auto out = Render(c.text, Data());
    // Stops the test before a failed result is dereferenced; a mere difference in text lets the
    // later rows run.
    ASSERT_TRUE(out) << c.text << ": " << out.error().message();
    EXPECT_EQ(*out, c.want) << c.text;
  }
}

// The texts the language's printf gives, verb by verb.
TEST(TemplateTest, PrintfVerbsFlagsWidthAndPrecision) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A bad verb keeps its width: %3d over .Domains pads the empty domain to three spaces inside
  // %!d(string=   ). A star takes its width from the arguments, and a negative one aligns left, so
  // -3 and 1 give 1 and two spaces. An unusable width still consumes its argument, so 5 is printed
  // after BADWIDTH. Ties round to even, making 2.5 under %+.0f come out as +2, and %.0d of zero
  // writes nothing.
  const Case cases[] = {
      {R"({{ .Instance | printf "%03d" }})", "002"},
      {R"({{ printf "%5s|%-3d|" "k" 7 }})", "    k|7  |"},
      {R"({{ printf "%x %.2f" 255 1.5 }})", "ff 1.50"},
      {R"({{ printf "%X %o %b %#x %#o %#b %#X" 255 8 5 255 8 5 255 }})",
       "FF 10 101 0xff 010 0b101 0XFF"},
      {R"({{ printf "%+d % d %+.1e %E" 5 5 1234.5 0.000012 }})", "+5  5 +1.2e+03 1.200000E-05"},
      {R"({{ printf "%g %G %v %v %v" 1e21 0.0000001 1000000.0 0.5 1.0 }})",
       "1e+21 1E-07 1e+06 0.5 1"},
      {R"({{ printf "%t %v %s %v" true false "x" -3 }})", "true false x -3"},
      {R"({{ printf "%q %q %c %U %#U" "a\"b" 65 66 67 68 }})", R"("a\"b" 'A' B U+0043 U+0044 'D')"},
      {R"({{ printf "%.3d|%8.3d|%-8d|%.0d|" 7 -7 42 0 }})", "007|    -007|42      ||"},
      {R"({{ printf "%08.3f|%+08d|% 05d|%05.1f" 3.14159 42 42 -2.5 }})",
       "0003.142|+0000042| 0042|-02.5"},
      {R"({{ printf "%-6.2f|%+.0f|%e|%x|%X" 1.005 2.5 0.0 1.5 -1.5 }})",
       "1.00  |+2|0.000000e+00|0x1.8p+00|-0X1.8P+00"},
      {R"({{ printf "%6.2s|%-5t|%5.2v|%.1q" "abc" true "abc" "xyz" }})",
       R"(    ab|true |   ab|"x")"},
      {R"({{ printf "%x|% x|%#X|%# x" "hi" "hi" "hi" "hi" }})", "6869|68 69|0X6869|0x68 0x69"},
      {R"({{ printf "%*d|%-*d|%.*f|%*d" 4 7 3 8 2 3.14159 -3 1 }})", "   7|8  |3.14|1  "},
      {R"({{ printf "%d%%|%v|%+v" 50 1.5 7 }})", "50%|1.5|7"},
      // Lists and maps apply the verb to each element, and to keys.
      {R"({{ printf "%v|%3d" .Domains .Domains }})",
       "[a.example.com  b.example.com]|[%!d(string=a.example.com) %!d(string=   ) "
       "%!d(string=b.example.com)]"},
      {R"({{ printf "%v|%5.1f|%s" .AutoScaler.Strategies 3.14159 .AutoScaler.Strategies }})",
       "map[qps:10]|  3.1|map[qps:%!s(float64=10)]"},
      // A wrong, missing or extra argument.
      {R"({{ printf "%d|%s|%t|%x" "x" 5 1 true }})",
       "%!d(string=x)|%!s(int=5)|%!t(int=1)|%!x(bool=true)"},
      {R"({{ printf "%5d|" "x" }})", "%!d(string=    x)|"},
      {R"({{ printf "%s %d" "a" }})", "a %!d(MISSING)"},
      {R"({{ printf "%d" 1 2 "x" }})", "1%!(EXTRA int=2, string=x)"},
      {R"({{ printf "%v %d" nil nil }})", "<nil> %!d(<nil>)"},
      {R"({{ printf "%*d" "w" 5 }})", "%!(BADWIDTH)5"},
      {R"({{ printf "%.*d" 1.5 5 }})", "%!(BADPREC)5"},
      {R"({{ printf "100%" }})", "100%!(NOVERB)"},
      {R"({{ printf "%z" 1 }})", "%!z(int=1)"},
  };
  for (const auto& c : cases) {
    auto out = Render(c.text, Data());
    ASSERT_TRUE(out) << c.text << ": " << out.error().message();
    EXPECT_EQ(*out, c.want) << c.text;
  }
}

// The outcome depends on what the dot holds: a plain map prints <no value> for an absent key,
// while a record knows its type and rejects an unknown field.
TEST(TemplateTest, MapKeysMissingAreEmptyButRecordFieldsFail) {
  auto map = Render("[{{ .a }}]", OrderedJson{{"b", 1}});
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, "[<no value>]");
  auto record = Render("line\n{{ .Nope }}", Data());
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message(),
            "template: deployments:2:3: executing \"deployments\" at <.Nope>: can't evaluate field "
            "Nope in type vemo.Service");
}

// The records a template reaches from the service: the configuration without
// its secrets, the handles, times, and JSON forms by the JSON names.
TEST(TemplateTest, ServiceRecordsAsTemplatesSeeThem) {
  // The zone decides the expected date: 1700000000 seconds is 22:13:20 UTC on 14 November 2023,
  // and eight hours more make it 06:13:20 on the 15th.
  base::FakeClock clock;
  clock.SetZone({"CST", std::chrono::hours(8)});
  base::ScopedClock pinned(clock);
  config::Record initial;
  initial.Region = "r1";
  // This value and the one in DBAddress both contain the word secret, which the leak check below
  // searches for. A value without it would let that check pass whatever the template printed.
  initial.DockerPassword = "pw-secret";
  initial.DBAddress = "u:db-secret@tcp(h:1)/d";
  initial.PluginImages = {{"initializer", "init:1"}};
  config::ServerConfig server(initial);
  Service s;
  s.ServerConfig = &server;
  KubeClient client;
  // An empty client is still a set reference, so it counts as true and its JSON is {}. Database
  // stays null, which counts as false and is written as null.
  s.KubeClient = &client;
  // The 250 milliseconds show that trailing zeros of the fraction are dropped: both the printed
  // and the JSON form write .25.
  s.CreatedTime =
      base::SystemTime(std::chrono::seconds(1700000000)) + std::chrono::milliseconds(250);
  s.AutoScaler.MaxReplica = 3;
  crd::Container c;
  c.Name = "main";
  c.Env = std::vector<crd::EnvVar>{{"MODE", "serve"}};
  s.Containers = {c};
  const OrderedJson data = ServiceData(s).value;
  const std::pair<std::string, std::string> cases[] = {
      {"{{ .ServerConfig.Region }} {{ index .ServerConfig.PluginImages \"initializer\" }}",
       "r1 init:1"},
      {"{{ if .KubeClient }}client{{ end }}{{ if .Database }}db{{ end }}", "client"},
      {"{{ .CreatedTime }}", "2023-11-15 06:13:20.25 +0800 CST"},
      {"{{ toJson .CreatedTime }}", "\"2023-11-15T06:13:20.25+08:00\""},
      {"{{ toJson .AutoScaler }}", R"({"min":0,"max":3})"},
      {"{{ range .Containers }}{{ toJson . }} {{ toJson .Env }}{{ end }}",
       R"({"name":"main","env":[{"name":"MODE","value":"serve"}],"image":"","command":"",)"
       R"("commands":null,"args":null,"port":0} [{"name":"MODE","value":"serve"}])"},
      {"{{ toJson .KubeClient }} {{ toJson .Database }}", "{} null"},
  };
  for (const auto& [text, want] : cases) {
    auto out = Render(text, data);
    ASSERT_TRUE(out) << text << ": " << out.error().message();
    EXPECT_EQ(*out, want) << text;
  }
  // No secret of the configuration is reachable, printed or written as JSON.
  for (const std::string text : {"{{ .ServerConfig }}", "{{ toJson . }}"}) {
    // The second template writes the whole service, so it also covers the configuration nested
    // inside it.
    auto out = Render(text, data);
    ASSERT_TRUE(out) << text << ": " << out.error().message();
    EXPECT_EQ(out->find("secret"), std::string::npos) << *out;
    // The field's name must be absent too, not just its value.
    EXPECT_EQ(out->find("DockerPassword"), std::string::npos) << *out;
  }
  // An action shows the configuration a reference leads to; printf shows the reference.
  EXPECT_TRUE(Render("{{ .ServerConfig }}", data)->starts_with("{"));
  EXPECT_TRUE(Render("{{ printf \"%v\" .ServerConfig }}", data)->starts_with("&{"));
  // A withheld field such as DockerPassword gets the same wording as one that does not exist,
  // while clientset is reported as unexported.
  const std::pair<std::string, std::string> errors[] = {
      {"{{ .ServerConfig.DockerPassword }}",
       "can't evaluate field DockerPassword in type *config.ServerConfig"},
      {"{{ .KubeClient.Config }}", "can't evaluate field Config in type *vemo.KubeClient"},
      {"{{ .KubeClient.clientset }}",
       "clientset is an unexported field of struct type *vemo.KubeClient"},
      {"{{ .CreatedTime.Unix }}", "can't evaluate field Unix in type time.Time"},
  };
  for (const auto& [text, want] : errors) {
    auto out = Render(text, data);
    ASSERT_FALSE(out) << text;
    // Only the ending is compared, so these rows do not depend on the position or template name at
    // the front.
    EXPECT_TRUE(out.error().message().ends_with(want)) << out.error().message();
  }
}

TEST(TemplateTest, ParseErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\n{{ nosuch .X }}", "template: deployments:2: function \"nosuch\" not defined"},
      {"{{ if .X }}open", "template: deployments:1: unexpected EOF"},
      {"{{ end }}", "template: deployments:1: unexpected {{end}}"},
      {"{{ .X ", "template: deployments:1: unclosed action"},
      {"{{ \"x }}", "template: deployments:1: unterminated quoted string"},
  };
  for (const auto& [text, want] : cases) {
    // Calls Parse directly, with no data at hand, to show that the error arises before execution.
    // An undefined function is therefore caught even if its action would never run.
    auto t = Template::Parse("deployments", text, TemplateFuncs());
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error().message(), want) << text;
  }
}

TEST(TemplateTest, Getenv) {
  base::MapEnvironment env(std::map<std::string, std::string>{{"SET_VAR", "v"}});
  base::ScopedEnvironment scoped(env);
  // The template reads no field, so null data is enough. An unset variable gives empty text, not
  // <no value>.
  auto out = Render("[{{ getenv \"SET_VAR\" }}][{{ getenv \"UNSET_VAR\" }}]", OrderedJson());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "[v][]");
}

TEST(TemplateTest, TransformToJSONList) {
  EXPECT_EQ(transformToJSONList({"a", "", "b"}), "[\"a\", \"b\"]");
  // Ten characters: two brackets, two quoted letters of three each, and a comma with a space.
  // toJson, by contrast, writes no space after the comma.
  EXPECT_EQ(transformToJSONList({"a", "", "b"}).size(), 10u);
  // A dropped first entry must not leave a separator behind.
  EXPECT_EQ(transformToJSONList({"", "b"}), "[\"b\"]");
  EXPECT_EQ(transformToJSONList({}), "[]");
  // A quote or backslash cannot end the item early or add an element.
  EXPECT_EQ(transformToJSONList({"a\", \"x", "b\\", "c\n"}),
            "[\"a\\\", \\\"x\", \"b\\\\\", \"c\\n\"]");
}

TEST(TemplateTest, Mask) {
  // Since abc is a prefix of abcdef, replacing it first would leave key=***def. The longer secret
  // must win even though it is listed later. The empty secret must match nothing, or asterisks
  // would appear between characters.
  EXPECT_EQ(Mask("token=abc key=abcdef", {"", "abc", "abcdef"}), "token=*** key=***");
  EXPECT_EQ(Mask("abc", {""}), "abc");
  // Each form a template can write a secret in: as it is, JSON-escaped (with
  // and without HTML escapes), quoted by quote, and b64enc's.
  const std::string secret = "tok\"en-<S3cr3t>&\\-\u00e9";
  // The last form is the base64 of the secret's 20 UTF-8 bytes, é taking two of them, which gives
  // 28 characters including one padding sign.
  const std::string forms[] = {
      secret,
      R"(tok\"en-\u003cS3cr3t\u003e\u0026\\-é)",
      R"(tok\"en-<S3cr3t>&\\-é)",
      "dG9rImVuLTxTM2NyM3Q+Jlwtw6k=",
  };
  for (const auto& form : forms) {
    // The whole string is compared, so a form masked only in part fails, as does one that loses
    // the text around it.
    EXPECT_EQ(Mask("a " + form + " b", {secret}), "a *** b") << form;
  }
}

}  // namespace
}  // namespace pkg::vemo
