/*
 * Checks the JSON codec on two structs made for the purpose, Port nested in Sample, whose field
 * tables drive both directions. EncodeText is compared as exact text, so key order and omitted
 * fields count, and DecodeText is checked for the values it fills and the messages it fails with.
 * Two further tests cover how times are parsed and how a server's Status reply is read.
 */
#include "kube/codec.h"

#include <gtest/gtest.h>

#include "kube/meta.h"

namespace kube {
namespace {

struct Port {
  std::string Name;
  std::int32_t Number = 0;
  IntOrString Target;
  static const kube::Fields<Port>& Fields();
};

// Holds one field of each shape the tests tell apart: inlined and nested structs, a list, a map,
// optionals with and without kOpt, plain values and raw JSON.
struct Sample {
  TypeMeta Type;
  ObjectMeta Metadata;
  std::vector<Port> Ports;
  std::optional<Port> Main;
  std::optional<std::int64_t> Limit;
  std::map<std::string, Quantity> Resources;
  bool Paused = false;
  std::string Note;
  RawJson Template;
  std::optional<std::vector<std::string>> Steps;
  static const kube::Fields<Sample>& Fields();
};

// The table's name is what decoding errors print for the struct, as in "Port.ports.port". The
// static is built on the first call, so the returned reference stays valid.
const Fields<Port>& Port::Fields() {
  static const kube::Fields<Port> table(
      "Port", {Member("name", &Port::Name, kOpt), Member("port", &Port::Number),
               Member("targetPort", &Port::Target, kOpt)});
  return table;
}

const Fields<Sample>& Sample::Fields() {
  using R = Sample;
  // Row order is output order. The inline row has no key of its own, so kind and apiVersion land
  // at the top level. Without kOpt an unset main is written as null, while an unset limit or steps
  // is left out. The last argument of the template row is the text written while that field is
  // unset.
  static const kube::Fields<R> table(
      "Sample", {Member("", &R::Type, kInline), Member("metadata", &R::Metadata),
                 Member("ports", &R::Ports, kOpt), Member("main", &R::Main),
                 Member("limit", &R::Limit, kOpt), Member("resources", &R::Resources, kOpt),
                 Member("paused", &R::Paused), Member("note", &R::Note, kOpt),
                 RawMember("template", &R::Template, R"({"name":"","resources":{}})"),
                 Member("steps", &R::Steps, kOpt)});
  return table;
}

std::string Text(const OrderedJson& j) { return *base::WriteJson(j); }

TEST(CodecTest, WritesInTableOrderWithTheOptRule) {
  Sample s;
  // Nothing is set, so what remains is the rows without kOpt: metadata with its null time, main,
  // paused and the default template.
  EXPECT_EQ(*EncodeText(s), R"({"metadata":{"creationTimestamp":null},"main":null,"paused":false,)"
                            R"("template":{"name":"","resources":{}}})");

  s.Type = {"Sample", "demo/v1"};
  s.Metadata.Name = "a";
  s.Metadata.Labels = {{"z", "1"}, {"app", "demo"}};
  // 08:30:00.75 at two hours ahead of UTC is written as 06:30:00Z, with the fraction dropped.
  s.Metadata.CreationTimestamp = *Time::Parse("2024-05-01T08:30:00.75+02:00");
  s.Ports = {{"http", 80, IntOrString::FromString("web")}, {"", 81, IntOrString::FromInt(8081)}};
  // An optional that holds 0 counts as set, so kOpt still writes it; the empty list in Steps is
  // written as [] for the same reason.
  s.Limit = 0;
  // Quantities are written without fractions: 1.5Gi is 1536Mi (1.5 x 1024) and 0.5 is 500m. The
  // map sorts its keys, so cpu comes first.
  s.Resources = {{"memory", *Quantity::Parse("1.5Gi")}, {"cpu", *Quantity::Parse("0.5")}};
  s.Steps = std::vector<std::string>{};
  EXPECT_EQ(*EncodeText(s),
            R"({"kind":"Sample","apiVersion":"demo/v1","metadata":{"name":"a",)"
            R"("creationTimestamp":"2024-05-01T06:30:00Z","labels":{"app":"demo","z":"1"}},)"
            R"("ports":[{"name":"http","port":80,"targetPort":"web"},)"
            R"({"port":81,"targetPort":8081}],"main":null,"limit":0,)"
            R"("resources":{"cpu":"500m","memory":"1536Mi"},"paused":false,)"
            R"("template":{"name":"","resources":{}},"steps":[]})");
}

TEST(CodecTest, ReadsExactKeysAndIgnoresUnknownOnes) {
  // Keys match by exact case, so "Name" does not overwrite the name and "Ports" does not supply
  // the list.
  auto s = DecodeText<Sample>(
      R"({"kind":"Sample","metadata":{"name":"a","Name":"b","uid":"u","generation":3,)"
      R"("creationTimestamp":null,"managedFields":[{"manager":"m"}]},"extra":{"x":1},)"
      R"("Ports":[{"port":1}],"ports":[{"port":2,"targetPort":"7"}],"main":{"port":9},)"
      R"("resources":{"cpu":2},"template":{"image":"x"},"steps":null})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Type.Kind, "Sample");
  EXPECT_EQ(s->Metadata.Name, "a");
  EXPECT_EQ(s->Metadata.Generation, 3);
  EXPECT_TRUE(s->Metadata.CreationTimestamp.IsZero());
  ASSERT_EQ(s->Metadata.ManagedFields.size(), 1u);
  EXPECT_EQ(s->Metadata.ManagedFields[0].value->dump(), R"({"manager":"m"})");
  ASSERT_EQ(s->Ports.size(), 1u);
  EXPECT_EQ(s->Ports[0].Number, 2);
  // The quoted "7" stays a string and is not turned into a port number.
  EXPECT_EQ(s->Ports[0].Target, IntOrString::FromString("7"));
  ASSERT_TRUE(s->Main);
  EXPECT_EQ(s->Main->Number, 9);
  EXPECT_EQ(s->Resources.at("cpu").String(), "2");
  EXPECT_EQ(Text(ToJson(s->Template)), R"({"image":"x"})");
  // A null leaves the optional unset; it does not become an empty list.
  EXPECT_FALSE(s->Steps);
}

TEST(CodecTest, RefusesValuesOfTheWrongType) {
  // The struct named is the one that holds the field, followed by the keys from the root without
  // list indexes: a bad number in Sample's ports gives "Port.ports.port". 3000000000 is above the
  // int32 maximum of 2147483647. 1e2 is refused although it is whole, and is printed as 100.
  // Errors from parsing a quantity or a time carry no field path.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"metadata":{"generation":1.5}})",
       "json: cannot unmarshal number 1.5 into Go struct field ObjectMeta.metadata.generation "
       "of type int64"},
      {R"({"ports":[{"port":3000000000}]})",
       "json: cannot unmarshal number 3000000000 into Go struct field Port.ports.port of type "
       "int32"},
      {R"({"ports":[{"port":"80"}]})",
       "json: cannot unmarshal string into Go struct field Port.ports.port of type int32"},
      {R"({"ports":[{"targetPort":1.5}]})",
       "json: cannot unmarshal number 1.5 into Go struct field Port.ports.targetPort of type "
       "int32"},
      {R"({"paused":"yes"})",
       "json: cannot unmarshal string into Go struct field Sample.paused of type bool"},
      {R"({"metadata":[]})",
       "json: cannot unmarshal array into Go struct field Sample.metadata of type ObjectMeta"},
      {R"({"metadata":{"labels":{"a":1}}})",
       "json: cannot unmarshal number 1 into Go struct field ObjectMeta.metadata.labels of type "
       "string"},
      {R"({"resources":{"cpu":"2x"}})",
       "quantities must match the regular expression "
       "'^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'"},
      {R"({"metadata":{"creationTimestamp":"yesterday"}})",
       R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": cannot parse "yesterday" as "2006")"},
      {R"({"metadata":{"creationTimestamp":"2024-13-01T00:00:00Z"}})",
       R"(parsing time "2024-13-01T00:00:00Z": month out of range)"},
      {R"("text")", "json: cannot unmarshal string into Go value of type Sample"},
      {R"({"limit":1e2})",
       "json: cannot unmarshal number 100 into Go struct field Sample.limit of type int64"},
  };
  for (const auto& c : cases) {
    auto s = DecodeText<Sample>(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().message(), c.error) << c.text;
  }
}

TEST(TimeTest, ReadsRfc3339AndWritesUtcSeconds) {
  const struct {
    const char* text;
    const char* utc;
  } cases[] = {
      {"2024-05-01T08:30:00Z", "2024-05-01T08:30:00Z"},
      {"2024-05-01T08:30:00.999999999Z", "2024-05-01T08:30:00Z"},
      {"2024-05-01T01:00:00-07:30", "2024-05-01T08:30:00Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59Z"},
      {"", ""},
  };
  // 01:00 at -07:30 is 08:30 UTC. Fractions round down, not towards zero: half a second before
  // 1970 must stay at 23:59:59 and not become midnight. Empty text is accepted and writes back
  // empty.
  for (const auto& c : cases) {
    auto t = Time::Parse(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->String(), c.utc);
  }
  // The server's times beyond the years the clock holds are refused too.
  for (const char* bad : {"2024-05-01", "2024-02-30T00:00:00Z", "2024-05-01T08:30:00",
                          "2024-05-01T24:00:00Z", "2024-05-01T08:30:00Zjunk",
                          "2024-05-01t08:30:00Z", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z"}) {
    // The first six fail for a missing time of day, 30 February, a missing zone, hour 24, text
    // after the zone and a lower-case t.
    EXPECT_FALSE(Time::Parse(bad)) << bad;
  }
}

TEST(StatusTest, ReadsTheServerReply) {
  auto s =
      DecodeText<Status>(R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",)"
                         R"("message":"pods \"p\" not found","reason":"NotFound",)"
                         R"("details":{"name":"p","kind":"pods"},"code":404})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Type.Kind, "Status");
  EXPECT_EQ(s->Message, R"(pods "p" not found)");
  EXPECT_EQ(s->Reason, "NotFound");
  // The kind in details is the resource that was asked for, apart from the reply's own kind,
  // "Status".
  EXPECT_EQ(s->Details->Kind, "pods");
  EXPECT_EQ(s->Code, 404);
}

}  // namespace
}  // namespace kube
