/*
 * Renders templates over records converted by ServiceData and ResourceJobData, and compares either
 * the produced text or the error's text. The conversion has to keep more than JSON would: unsigned
 * integers, typed lists, nil references, times and the names of record types, since all of these
 * show in the output or in messages. Each row goes through Outcome, which gives one string for
 * success and failure alike, so a row needs no separate error field. Some rows at the end of the
 * list test use plain JSON instead, to show how the same template behaves when element types are
 * not known.
 */
#include "pkg/vemo/template_data.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "pkg/vemo/resource_job_attribute.h"
#include "template_outcome.h"

namespace pkg::vemo {
namespace {

// A service as the table model holds it: one container whose lists are
// unset, an update time and no creation time, no configuration or handles.
Service TableService(std::uint64_t id) {
  Service s;
  s.ID = id;
  s.Namespace = "ns";
  s.Instance = 2;
  // CpuRequest and AutoScaler belong to the embedded ServiceOption, so templates reach them both
  // directly and through .ServiceOption.
  s.CpuRequest = 500;
  s.AutoScaler.MaxReplica = 3;
  // The single key lets templates look up one strategy that exists and one that does not.
  s.AutoScaler.Strategies = {{"qps", 10}};
  crd::Container c;
  c.Name = "main";
  // Env, Commands and Args of this container stay untouched, which is what the rows on unset lists
  // rely on.
  s.Containers = {c};
  s.UpdatedTime = *base::ParseRfc3339("2024-01-02T03:04:05Z");
  return s;
}

// The service record's fields by their names and kinds, as the reference
// engine renders the same record.
TEST(TemplateDataTest, ServiceFieldsByTheirKinds) {
  // The expected times end in +0000 UTC, so the local zone must not come from the machine that
  // runs the test.
  base::FakeClock clock;  // local time is UTC
  base::ScopedClock pinned(clock);
  struct Case {
    std::string text;
    // The id varies by row because the unsigned rows need 9223372036854775808, one above the
    // signed maximum, and 18446744073709551615, the unsigned maximum.
    std::uint64_t id;
    std::string want;  // the text, or the error's
  };
  // In error texts the number after the line is a zero-based offset into that line, and for a
  // chain of fields it points at the second one: in {{.ServerConfig.Region}} the second dot is at
  // 15. A piped value becomes the last operand, so .Instance | lt 3 asks whether 3 is below 2 and
  // prints false. The maximum ID differs from -1 although both have the same bits. Written as a
  // constant, 18446744073709551615 does not fit an int and fails before any comparison.
  const Case cases[] = {
      // The engine's own functions over the record's fields.
      {"{{gt .Instance 0}} {{lt .Instance 0}} {{ge .Instance 2}} {{le .Instance 1}} {{ne .Instance "
       "2}}",
       7u, "true false true false false"},
      {"{{range .Containers}}{{gt $.Instance 1}}{{end}} {{.Instance | lt 3}}", 7u, "true false"},
      {"{{print .Instance .Namespace}}|{{println .Instance}}|{{html .Namespace}}|{{js "
       ".Namespace}}|{{urlquery .Namespace}}",
       7u, "2ns|2\n|ns|ns|ns"},
      {"{{slice .Containers 0 1 | len}} {{slice .Domains}}", 7u, "1 <no value>"},
      // An unsigned field beyond the signed range.
      {"{{.ID}} {{.ID | printf \"%d\"}} {{gt .ID 9223372036854775807}} {{toJson .ID}}",
       9223372036854775808u, "9223372036854775808 9223372036854775808 true 9223372036854775808"},
      {"{{.ID}} {{eq .ID -1}} {{gt .ID 0}} {{lt -1 .ID}} {{quote .ID}}", 18446744073709551615u,
       "18446744073709551615 false true true \"18446744073709551615\""},
      {"{{eq .ID 18446744073709551615}}", 18446744073709551615u,
       "template: deployments:1:9: executing \"deployments\" at <18446744073709551615>: "
       "18446744073709551615 overflows int"},
      // The embedded record by its name.
      {"{{.ServiceOption.CpuRequest}} {{.CpuRequest}} {{.ServiceOption.AutoScaler.MaxReplica}}", 7u,
       "500 500 3"},
      {"{{printf \"%.40s\" (toJson .)}}", 7u, "{\"CpuRequest\":500,\"SchedulePolicy\":\"\",\"S"},
      {"{{with .ServiceOption}}{{.CpuRequest}}{{end}} {{.ServiceOption.Instance}}", 7u,
       "template: deployments:1:62: executing \"deployments\" at <.ServiceOption.Instance>: can't "
       "evaluate field Instance in type vemo.ServiceOption"},
      // A reference to nothing.
      {"{{.ServerConfig}}|{{printf \"%d\" .ServerConfig}}|{{quote .ServerConfig}}|{{eq "
       ".ServerConfig nil}}|{{if .ServerConfig}}y{{else}}n{{end}}",
       7u, "<nil>|0|\"<nil>\"|true|n"},
      {"{{printf \"%5v|%x|%s\" .ServerConfig .ServerConfig .ServerConfig}} {{.ServerConfig | "
       "printf \"%d\"}} {{toJson .ServerConfig}}",
       7u, "<nil>|0|%!s(*config.ServerConfig=<nil>) 0 null"},
      {"{{.ServerConfig.Region}}", 7u,
       "template: deployments:1:15: executing \"deployments\" at <.ServerConfig.Region>: nil "
       "pointer evaluating *config.ServerConfig.Region"},
      // what a reference to nothing has, and what it has not
      {"{{.ServerConfig.Nope}}", 7u,
       "template: deployments:1:15: executing \"deployments\" at <.ServerConfig.Nope>: can't "
       "evaluate field Nope in type *config.ServerConfig"},
      {"{{.ServerConfig.DockerPassword}}", 7u,
       "template: deployments:1:15: executing \"deployments\" at <.ServerConfig.DockerPassword>: "
       "nil pointer evaluating *config.ServerConfig.DockerPassword"},
      {"{{.KubeClient.kubeVersion}}", 7u,
       "template: deployments:1:13: executing \"deployments\" at <.KubeClient.kubeVersion>: nil "
       "pointer evaluating *vemo.KubeClient.kubeVersion"},
      {"{{.KubeClient.Nope}}", 7u,
       "template: deployments:1:13: executing \"deployments\" at <.KubeClient.Nope>: can't "
       "evaluate field Nope in type *vemo.KubeClient"},
      // Lists left unset.
      {"{{range .Containers}}{{.Env}} {{len .Env}} {{.Commands}} {{len .Args}} {{if "
       ".Env}}e{{else}}none{{end}}{{end}}",
       7u, "[] 0 [] 0 none"},
      {"{{range .Containers}}{{range .Env}}x{{else}}no env{{end}} {{.Args | printf \"%v\"}}{{end}}",
       7u, "no env []"},
      // Times: the zero time when unset, the text under %q, compared with eq.
      {"{{.CreatedTime}}|{{toJson .CreatedTime}}|{{.UpdatedTime}}", 7u,
       "0001-01-01 00:00:00 +0000 UTC|\"0001-01-01T00:00:00Z\"|2024-01-02 03:04:05 +0000 UTC"},
      {"{{printf \"%q\" .UpdatedTime}}|{{.UpdatedTime | printf \"%s\"}}|{{quote "
       ".UpdatedTime}}|{{printf \"%q\" .CreatedTime}}",
       7u,
       "\"2024-01-02 03:04:05 +0000 UTC\"|2024-01-02 03:04:05 +0000 UTC|\"2024-01-02 03:04:05 "
       "+0000 UTC\"|\"0001-01-01 00:00:00 +0000 UTC\""},
      {"{{eq .CreatedTime .UpdatedTime}} {{eq .UpdatedTime .UpdatedTime}} {{ne .CreatedTime "
       ".CreatedTime}}",
       7u, "false true false"},
      {"{{lt .CreatedTime .UpdatedTime}}", 7u,
       "template: deployments:1:2: executing \"deployments\" at <lt .CreatedTime .UpdatedTime>: "
       "error calling lt: invalid type for comparison"},
      // A map of the record gives its elements' zero value for a missing key.
      {"{{index .AutoScaler.Strategies \"qps\"}} {{index .AutoScaler.Strategies \"none\"}} {{eq "
       "(index .AutoScaler.Strategies \"none\") 0.0}} [{{.AutoScaler.Strategies.none}}]",
       7u, "10 0 true [<no value>]"},
      {"{{index .Namespace 0}} {{index .Namespace 1 | printf \"%c\"}}", 7u, "110 s"},
      {"{{upper .Instance}}", 7u,
       "template: deployments:1:8: executing \"deployments\" at <.Instance>: wrong type for value; "
       "expected string; got int"},
      {"{{.Nope}}", 7u,
       "template: deployments:1:2: executing \"deployments\" at <.Nope>: can't evaluate field Nope "
       "in type vemo.Service"},
  };
  // A fresh record is built for each row, with only the ID differing. A few results are easy to
  // misread: index on a text gives a byte, so .Namespace 0 is 110, the code of n. The first 40
  // characters of toJson show the embedded record's fields written first, without a ServiceOption
  // key around them. A nil reference is <nil> when printed, null in toJson and false in an if.
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.text, ServiceData(TableService(c.id)).value), c.want) << c.text;
  }
}

// A record's lists have the types of their elements, which the messages name
// and which transformToJSONList asks for; a list of plain data holds values
// of any type.
TEST(TemplateDataTest, ListsOfRecordsHaveTheirElementsType) {
  Service s = TableService(7);
  // One element is needed so that range enters its body and the element's own type, string,
  // appears in a message.
  s.Domains = {"a"};
  const auto data = ServiceData(s).value;
  // The error names the place the wrong value came from. In {{upper .Domains}} that is the operand
  // at offset 8, but in {{.Domains | upper}} the value arrives through the pipeline, so the
  // function at offset 13 is named instead. A variable or the dot set by with is named as written,
  // while the type stays []string in each of these. An unset Args still has a list type, which is
  // why transformToJSONList accepts it and gives [].
  const std::pair<std::string, std::string> cases[] = {
      {"{{upper .Domains}}",
       "template: deployments:1:8: executing \"deployments\" at <.Domains>: wrong type for value; "
       "expected string; got []string"},
      {"{{.Domains | upper}}",
       "template: deployments:1:13: executing \"deployments\" at <upper>: wrong type for value; "
       "expected string; got []string"},
      {"{{$d := .Domains}}{{lower $d}}",
       "template: deployments:1:26: executing \"deployments\" at <$d>: wrong type for value; "
       "expected string; got []string"},
      {"{{with .Domains}}{{upper .}}{{end}}",
       "template: deployments:1:25: executing \"deployments\" at <.>: wrong type for value; "
       "expected string; got []string"},
      {"{{.Domains.x}}",
       "template: deployments:1:10: executing \"deployments\" at <.Domains.x>: can't evaluate "
       "field "
       "x in type []string"},
      {"{{range $i, $d := .Domains}}{{$d.x}}{{end}}",
       "template: deployments:1:32: executing \"deployments\" at <$d.x>: can't evaluate field x in "
       "type string"},
      {"{{range .Containers}}{{trim .Env}}{{end}}",
       "template: deployments:1:28: executing \"deployments\" at <.Env>: wrong type for value; "
       "expected string; got []v1.EnvVar"},
      {"{{transformToJSONList .Containers}}",
       "template: deployments:1:22: executing \"deployments\" at <.Containers>: wrong type for "
       "value; expected []string; got []v1.Container"},
      {"{{transformToJSONList .Domains}}|{{range .Containers}}{{transformToJSONList "
       ".Args}}{{end}}",
       "[\"a\"]|[]"},
      // and the language's functions that name a value's type
      {"{{index .Domains .Domains}}",
       "template: deployments:1:2: executing \"deployments\" at <index .Domains .Domains>: error "
       "calling index: cannot index slice/array with type []string"},
      {"{{index .AutoScaler.Strategies .Domains}}",
       "template: deployments:1:2: executing \"deployments\" at <index .AutoScaler.Strategies "
       ".Domains>: error calling index: value has type []string; should be string"},
      {"{{call .Domains}}",
       "template: deployments:1:2: executing \"deployments\" at <call .Domains>: error calling "
       "call: non-function of type []string"},
      {"{{eq .Domains .Domains}}",
       "template: deployments:1:2: executing \"deployments\" at <eq .Domains .Domains>: error "
       "calling eq: non-comparable type [a]: []string"},
      {"{{.Domains | ne .CreatedTime}}",
       "template: deployments:1:13: executing \"deployments\" at <ne .CreatedTime>: error calling "
       "ne: non-comparable types 0001-01-01 00:00:00 +0000 UTC: time.Time, []string: [a]"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Outcome(text, data), want) << text;
  // Here the list comes from JSON text, so its type is []interface {} and transformToJSONList
  // refuses it, even though both elements are texts. For the same reason a field asked of an
  // element is reported against interface {} and not string.
  const JsonCase plain[] = {
      {"{{transformToJSONList .l}}", "{\"l\":[\"a\",\"b\"]}",
       "template: deployments:1:22: executing \"deployments\" at <.l>: wrong type for value; "
       "expected []string; got []interface {}"},
      {"{{range .l}}{{.x}}{{end}}", "{\"l\":[\"a\"]}",
       "template: deployments:1:14: executing \"deployments\" at <.x>: can't evaluate field x in "
       "type interface {}"},
  };
  for (const auto& c : plain) ExpectOutcome(c);
}

// The resource job's record: texts and one integer.
TEST(TemplateDataTest, ResourceJobFieldsByTheirKinds) {
  // Fields that are not set below stay empty texts, and they still show up as gaps where the whole
  // record is printed.
  ResourceJobAttribute job;
  job.Namespace = "ns";
  job.Action = "CreateResource";
  job.InstanceCount = 2;
  // The integer keeps its kind: it formats with %03d as 002, and eq against 2.0 fails because an
  // int is not compared with a float. The range row prints the whole record in its message; each
  // empty text leaves only its separating blank, so the run of blanks depends on how many fields
  // the converted record carries. Missing fields are reported against a pointer type,
  // *vemo.ResourceJobAttribute, whereas a service is reported as plain vemo.Service.
  const std::pair<std::string, std::string> cases[] = {
      {"{{gt .InstanceCount 1}} {{.InstanceCount | printf \"%03d\"}} {{quote .InstanceCount}}",
       "true 002 \"2\""},
      {"{{index .Namespace 0}} {{slice .Namespace}}",
       "template: deployments:1:25: executing \"deployments\" at <slice .Namespace>: error calling "
       "slice: list should be type of slice or array but string"},
      {"{{upper .Action}} {{.Action | lower}} {{indent .InstanceCount .Action}}",
       "CREATERESOURCE createresource   CreateResource"},
      {"{{.Nope}}",
       "template: deployments:1:2: executing \"deployments\" at <.Nope>: can't evaluate field Nope "
       "in type *vemo.ResourceJobAttribute"},
      {"{{range .}}{{end}}",
       "template: deployments:1:8: executing \"deployments\" at <.>: range can't iterate over {  "
       "     ns  CreateResource  2                        }"},
      {"{{eq .InstanceCount 2.0}}",
       "template: deployments:1:2: executing \"deployments\" at <eq .InstanceCount 2.0>: error "
       "calling eq: incompatible types for comparison"},
  };
  for (const auto& [text, want] : cases) {
    // The text itself is added to the failure output, since the rows have no names.
    EXPECT_EQ(Outcome(text, ResourceJobData(job).value), want) << text;
  }
}

}  // namespace
}  // namespace pkg::vemo
