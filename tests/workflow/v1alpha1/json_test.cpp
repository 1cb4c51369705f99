/*
 * Pins the JSON text that workflow records write and accept: which empty members appear, which are
 * dropped, and what survives a round trip. Two helpers wrap encoding and decoding; on an error
 * they record a non-fatal failure and return an empty value, so the test carries on. Tests that
 * need item texts kept byte for byte decode with Unmarshal, because the DecodeText path behind
 * Read rewrites them in compact form.
 */
#include <gtest/gtest.h>

#include "workflow/v1alpha1/raw_items.h"
#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {
namespace {

template <class T>
std::string Text(const T& value) {
  auto text = Marshal(value);
  // The streamed part runs only when the check fails, so error() is not called on a successful
  // result.
  EXPECT_TRUE(text) << text.error().message();
  return text.value_or("");
}

// T needs a default constructor, since a failed decode falls back to an empty T.
template <class T>
T Read(std::string_view text) {
  auto value = kube::DecodeText<T>(text);
  EXPECT_TRUE(value) << value.error().message();
  return value.value_or(T{});
}

TEST(RecordJson, RecordsMadeInCode) {
  Workflow wf;
  wf.ObjectMeta.Name = "wf";
  // Even with nothing but a name set, the metadata, arguments and null times are written; other
  // empty members are left out.
  EXPECT_EQ(Text(wf),
            R"({"metadata":{"name":"wf","creationTimestamp":null},"spec":{"arguments":{}},)"
            R"("status":{"startedAt":null,"finishedAt":null}})");

  Template main;
  main.Name = "main";
  EXPECT_EQ(Text(main), R"({"name":"main","arguments":{},"inputs":{},"outputs":{},"metadata":{}})");

  NodeStatus node;
  node.ID = "wf-1";
  node.Name = "wf[0].a";
  node.Type = "Pod";
  EXPECT_EQ(Text(node),
            R"({"id":"wf-1","name":"wf[0].a","type":"Pod","startedAt":null,"finishedAt":null})");

  WorkflowList list;
  // An empty list is written as [] and not as null.
  EXPECT_EQ(Text(list), R"({"metadata":{},"items":[]})");
}

TEST(RecordJson, ZeroFormsOfKubernetesRecords) {
  Template script;
  script.Name = "s";
  script.Script.emplace().Source = "echo";
  // No container members are set here, yet name and resources are written in their zero form,
  // while the equally empty image is left out.
  script.InitContainers.emplace_back();
  EXPECT_EQ(Text(script), R"({"name":"s","arguments":{},"inputs":{},"outputs":{},"metadata":{},)"
                          R"("script":{"name":"","resources":{},"source":"echo"},)"
                          R"("initContainers":[{"name":"","resources":{}}]})");

  S3Artifact s3;
  EXPECT_EQ(Text(s3), R"({"endpoint":"","bucket":"","accessKeySecret":{"key":""},)"
                      R"("secretKeySecret":{"key":""},"key":""})");
}

// Decoding splits one flat object: source goes to the record's own member, and the keys it does
// not claim, image and name, stay as JSON in the inline container. Encoding merges them again,
// container keys first.
TEST(RecordJson, InlineContainerTakesTheKeysTheRecordLeaves) {
  auto script = Read<ScriptTemplate>(R"({"image":"alpine","source":"echo hi","name":"x"})");
  EXPECT_EQ(script.Source, "echo hi");
  ASSERT_TRUE(script.Container.value);
  EXPECT_EQ(*script.Container.value, kube::Json::parse(R"({"image":"alpine","name":"x"})"));
  EXPECT_EQ(Text(script), R"({"image":"alpine","name":"x","source":"echo hi"})");

  auto user = Read<UserContainer>(R"({"name":"side","mirrorVolumeMounts":true})");
  EXPECT_EQ(user.MirrorVolumeMounts, true);
  EXPECT_EQ(*user.Container.value, kube::Json::parse(R"({"name":"side"})"));
}

// The keys of the nested objects are not in alphabetical order (memory before cpu, operator before
// key), so a JSON type that sorts its keys would fail here.
TEST(RecordJson, KubernetesRecordsKeepTheirMemberOrder) {
  const std::string text =
      R"({"name":"t","container":{"name":"main","image":"img:1","command":["python"],)"
      R"("resources":{"limits":{"memory":"1Gi","cpu":"2"}}},)"
      R"("script":{"name":"s","image":"alpine","source":"echo"},)"
      R"("tolerations":[{"operator":"Exists","key":"k"}]})";
  const std::string kept[] = {
      R"("container":{"name":"main","image":"img:1","command":["python"],)"
      R"("resources":{"limits":{"memory":"1Gi","cpu":"2"}}})",
      R"("script":{"name":"s","image":"alpine","source":"echo"})",
      R"("tolerations":[{"operator":"Exists","key":"k"}])",
  };
  auto unmarshalled = Unmarshal<Template>(text);
  ASSERT_TRUE(unmarshalled) << unmarshalled.error().message();
  // Both decoding paths must keep the order. Searching for fragments, not comparing whole texts,
  // leaves out members such as arguments that the encoder adds.
  for (const std::string& written : {Text(*unmarshalled), Text(Read<Template>(text))}) {
    for (const std::string& member : kept) {
      EXPECT_NE(written.find(member), std::string::npos) << member << " in " << written;
    }
  }
  // Made in code: the members as inserted.
  Template made;
  made.Name = "m";
  made.Container.value = kube::Json{{"name", "c"}, {"image", "i"}};
  EXPECT_NE(Text(made).find(R"("container":{"name":"c","image":"i"})"), std::string::npos);
}

// A null container or affinity leaves no trace in the output and does not decide the template
// type. A null accessKeySecret comes back in its zero form instead, just like the secretKeySecret
// that was absent.
TEST(RecordJson, NullKubernetesRecordsReadAsUnset) {
  auto tmpl = Read<Template>(R"({"name":"t","container":null,"affinity":null})");
  EXPECT_EQ(tmpl.GetType(), "Unknown");
  EXPECT_EQ(Text(tmpl), R"({"name":"t","arguments":{},"inputs":{},"outputs":{},"metadata":{}})");
  auto zib = Read<ZIBArtifact>(R"({"endpoint":"e","bucket":"b","key":"k","accessKeySecret":null})");
  EXPECT_EQ(Text(zib), R"({"endpoint":"e","bucket":"b","accessKeySecret":{"key":""},)"
                       R"("secretKeySecret":{"key":""},"key":"k"})");
}

// The number 5 is held as the text 5 and written back in quotes, so a round trip changes its JSON
// type.
TEST(RecordJson, ParameterValueIsWrittenAsText) {
  auto parameter = Read<Parameter>(R"({"name":"n","value":5})");
  ASSERT_TRUE(parameter.Value);
  EXPECT_EQ(parameter.Value->Value, "5");
  EXPECT_EQ(Text(parameter), R"({"name":"n","value":"5"})");
}

TEST(RecordJson, ItemKeepsItsTextAndIsWrittenCompact) {
  WorkflowStep step;
  // The item stores the given text as it is, space included; the space goes only when the step is
  // encoded.
  step.WithItems.emplace_back().UnmarshalJSON("[1, 2]");
  EXPECT_EQ(step.WithItems[0].Value, "[1, 2]");
  EXPECT_EQ(Text(step), R"({"arguments":{},"withItems":[[1,2]]})");
}

TEST(RecordJson, ItemsReadInADocumentKeepTheirBytes) {
  auto wf = Unmarshal<Workflow>(
      R"({"metadata":{"name":"wf"},"spec":{"templates":[)"
      R"({"name":"s","steps":[[{"name":"a","withItems":[[1, 2], {"b": 1, "a": 2}, "x\u0041"]}]]},)"
      R"({"name":"d","dag":{"tasks":[{"name":"t","template":"s","withItems":[ 3.0 ]}]}}]}})");
  ASSERT_TRUE(wf) << wf.error().message();
  const auto& items = (*wf->Spec.Templates[0].Steps)[0].Steps->at(0).WithItems;
  ASSERT_EQ(items.size(), 3u);
  // An item's text runs from its first to its last byte: inner spaces, key order and the escape
  // stay, while the blanks around 3.0 in its array do not belong to it.
  EXPECT_EQ(items[0].Value, "[1, 2]");
  EXPECT_EQ(items[1].Value, R"({"b": 1, "a": 2})");
  EXPECT_EQ(items[2].Value, R"("x\u0041")");
  EXPECT_EQ(wf->Spec.Templates[1].DAG->Tasks[0].WithItems[0].Value, "3.0");
  EXPECT_EQ(Text((*wf->Spec.Templates[0].Steps)[0]),
            R"([{"name":"a","arguments":{},"withItems":[[1,2],{"b":1,"a":2},"x\u0041"]}])");

  // The same kind of item read through DecodeText has already lost its space, which is why only
  // Unmarshal can be used where bytes matter.
  auto plain = kube::DecodeText<WorkflowStep>(R"({"withItems":[[1, 2]]})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->WithItems[0].Value, "[1,2]");
  // A malformed item has to fail the whole document, not just be skipped.
  EXPECT_FALSE(Unmarshal<Workflow>(R"({"spec":{"templates":[{"withItems":[1,}]}})"));
}

TEST(RecordJson, ItemAndAmountTextsAreWrittenAsRead) {
  // Reading these numbers as doubles and printing them would change spellings such as 1e3, 1.50
  // and 1E+2, so the original text has to be carried through.
  auto step = Unmarshal<WorkflowStep>(R"({"withItems":[1e3,1.50, "\u00e9", -0, 1E+2]})");
  ASSERT_TRUE(step) << step.error().message();
  EXPECT_EQ(Text(*step), R"({"arguments":{},"withItems":[1e3,1.50,"\u00e9",-0,1E+2]})");
  auto histogram = Unmarshal<Histogram>(R"({"value":"v","buckets":[1e3, 1.50, "2"]})");
  ASSERT_TRUE(histogram) << histogram.error().message();
  EXPECT_EQ(histogram->Buckets[0].Value, "1e3");
  EXPECT_EQ(histogram->Buckets[0].Float64().value_or(0), 1000);
  EXPECT_EQ(Text(*histogram), R"({"value":"v","buckets":[1e3,1.50,"2"]})");
  // Made in code, an amount or item is written compact, as it stands otherwise.
  Histogram made;
  made.Buckets = {Amount{" 1e3 "}};
  EXPECT_EQ(Text(made), R"({"value":"","buckets":[1e3]})");
}

TEST(RecordJson, DecodingMatchesKeysExactlyAndIgnoresUnknownOnes) {
  // The lowercase keys give the values; the capitalised ones and extra pass without an error.
  auto wf = Read<Workflow>(R"({"metadata":{"Name":"no","name":"wf"},"spec":{"Entrypoint":"x",)"
                           R"("entrypoint":"main","extra":1}})");
  EXPECT_EQ(wf.ObjectMeta.Name, "wf");
  EXPECT_EQ(wf.Spec.Entrypoint, "main");
}

// Steps is optional so that an empty list can still mark the template as a Steps template;
// dropping it when empty would turn the type into Unknown.
TEST(RecordJson, StepsPresentButEmptyStayApartFromAbsent) {
  auto with_steps = Read<Template>(R"({"name":"t","steps":[]})");
  ASSERT_TRUE(with_steps.Steps);
  EXPECT_TRUE(with_steps.Steps->empty());
  EXPECT_EQ(with_steps.GetType(), "Steps");
  auto without = Read<Template>(R"({"name":"t"})");
  EXPECT_FALSE(without.Steps);
  EXPECT_EQ(without.GetType(), "Unknown");
}

TEST(RecordJson, CopyIsDeep) {
  Workflow wf;
  wf.Spec.Templates.emplace_back().Name = "a";
  wf.Status.Nodes["n"].Name = "n";
  Workflow copy = wf;
  copy.Spec.Templates[0].Name = "b";
  copy.Status.Nodes["n"].Name = "m";
  EXPECT_EQ(wf.Spec.Templates[0].Name, "a");
  EXPECT_EQ(wf.Status.Nodes["n"].Name, "n");
}

TEST(RecordJson, InvalidItemFailsTheDocument) {
  WorkflowStep step;
  // An Item can be built from any text. The text is checked on use, so encoding, String and
  // DeepCopyInto each report the failure.
  step.WithItems.push_back(Item{"{oops"});
  auto text = Marshal(step);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(),
            "json: error calling MarshalJSON for type v1alpha1.Item: invalid character 'o' "
            "looking for beginning of object key string");
  EXPECT_FALSE(step.WithItems[0].String());
  Item out;
  EXPECT_FALSE(step.WithItems[0].DeepCopyInto(out));
}

}  // namespace
}  // namespace workflow::v1alpha1
