/*
 * Takes one JSON document from the test data directory through a full round trip: decode to a
 * Workflow, encode with a two-space indent, compare with a golden file. The decoded value then
 * serves the checks on template types, artifact types, node lookup and summed durations, so these
 * depend on the order of templates and artifacts in the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/json.h"
#include "build_paths/build_paths.h"
#include "workflow/v1alpha1/raw_items.h"
#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {
namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(SourcePath(WORKFLOW_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened yields an empty string, which shows only in the caller's checks.
  text << in.rdbuf();
  return text.str();
}

TEST(Fixture, DecodesAndReencodesToTheGoldenText) {
  auto wf = Unmarshal<Workflow>(ReadFile("fixture.json"));
  ASSERT_TRUE(wf) << wf.error().message();
  auto text = base::MarshalIndent(kube::ToJson(*wf), "  ");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text + "\n", ReadFile("fixture.golden.json"));

  EXPECT_EQ(wf->Spec.Templates[0].GetType(), "Steps");
  EXPECT_EQ(wf->Spec.Templates[1].GetType(), "DAG");
  EXPECT_EQ(wf->Spec.Templates[2].GetType(), "Container");
  std::vector<std::string> kinds;
  for (const auto& artifact : wf->Spec.Templates[2].Inputs.Artifacts) {
    kinds.push_back(artifact.GetType());
    EXPECT_TRUE(artifact.HasLocation()) << artifact.Name;
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"S3", "Git", "HTTP", "Artifactory", "HDFS", "Raw",
                                             "ZIB", "GCS"}));
  EXPECT_EQ(FindByDisplayName(wf->Status.Nodes, "a")->ID, "wf-1");
  EXPECT_EQ(String(GetResourcesDuration(wf->Status.Nodes)), "7s*(1 cpu),1m0s*(100Mi memory)");
}

}  // namespace
}  // namespace workflow::v1alpha1
