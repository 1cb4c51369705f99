#include "workflow/v1alpha1/register.h"

#include <gtest/gtest.h>

namespace workflow::v1alpha1 {
namespace {

TEST(Register, TenKindsInOrderThenTheObjectModelKinds) {
  Scheme scheme;
  ASSERT_TRUE(AddToScheme(scheme));
  std::vector<std::string> names;
  for (const auto& kind : scheme.Kinds()) {
    EXPECT_EQ(kind.GroupVersion.String(), "workflow.vemo.example.com/v1alpha1");
    names.push_back(kind.Name);
  }
  const std::vector<std::string> want = {"Workflow",
                                         "WorkflowList",
                                         "WorkflowEventBinding",
                                         "WorkflowEventBindingList",
                                         "WorkflowTemplate",
                                         "WorkflowTemplateList",
                                         "CronWorkflow",
                                         "CronWorkflowList",
                                         "ClusterWorkflowTemplate",
                                         "ClusterWorkflowTemplateList",
                                         "WatchEvent",
                                         "ListOptions",
                                         "GetOptions",
                                         "DeleteOptions",
                                         "CreateOptions",
                                         "UpdateOptions",
                                         "PatchOptions"};
  EXPECT_EQ(names, want);
  ASSERT_TRUE(AddToScheme(scheme));
  EXPECT_EQ(scheme.Kinds().size(), want.size());
  EXPECT_TRUE(scheme.Recognizes(SchemeGroupVersion(), "CronWorkflow"));
  EXPECT_FALSE(scheme.Recognizes({"other", "v1alpha1"}, "CronWorkflow"));
}

}  // namespace
}  // namespace workflow::v1alpha1
