/*
 * Checks the logic attached to workflow records: phase predicates, type selection, template
 * storage, conditions, durations, metrics, locks, time-to-live and sorting. Records are built by
 * hand and their results compared with literal values, often from a table of cases. Where one
 * record is reused the order of calls matters, because storing a template, taking a lock or even
 * reading the TTL strategy can change the state that later checks see.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {
namespace {

// Fulfilled is wider than Completed: a daemoned pod is fulfilled as soon as it is Running, though
// not while Pending, and skipped or omitted nodes are fulfilled without having completed.
TEST(Phases, NodePredicates) {
  struct Case {
    std::string phase;
    std::string type;
    bool daemoned;
    bool fulfilled, completed, failed_or_error, omitted, active_suspend;
  };
  const Case cases[] = {
      {"Running", "Pod", true, true, false, false, false, false},
      {"Pending", "Pod", true, false, false, false, false, false},
      {"Skipped", "Skipped", false, true, false, false, false, false},
      {"Omitted", "Skipped", false, true, false, false, true, false},
      {"Error", "Pod", false, true, true, true, false, false},
      {"Running", "Suspend", false, false, false, false, false, true},
      {"", "Pod", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    NodeStatus node;
    node.Phase = c.phase;
    node.Type = c.type;
    // Assigned only for true rows, so the other rows test a node whose flag was never set.
    if (c.daemoned) node.Daemoned = true;
    EXPECT_EQ(node.Fulfilled(), c.fulfilled) << c.phase;
    EXPECT_EQ(node.Completed(), c.completed) << c.phase;
    EXPECT_EQ(node.FailedOrError(), c.failed_or_error) << c.phase;
    EXPECT_EQ(node.Omitted(), c.omitted) << c.phase;
    EXPECT_EQ(node.IsActiveSuspendNode(), c.active_suspend) << c.phase;
  }
}

TEST(Phases, WorkflowInErrorIsFulfilledNotFailed) {
  WorkflowStatus status;
  status.Phase = "Error";
  EXPECT_TRUE(status.Fulfilled());
  // At workflow level Error is kept apart from Failed, unlike the node predicate FailedOrError,
  // which covers both.
  EXPECT_FALSE(status.Failed());
  EXPECT_FALSE(status.Successful());
  status.Nodes["a"].Type = "Suspend";
  status.Nodes["a"].Phase = "Running";
  // The search looks at the nodes only; the workflow's own Error phase does not hide a running
  // suspend node.
  EXPECT_TRUE(status.AnyActiveSuspendNode());
}

TEST(Nodes, GetTemplateScope) {
  struct Case {
    std::string scope;
    std::string want_scope, want_name;
  };
  // An empty scope means local with no name. A value without a slash is taken as a name in the
  // namespaced scope, and with slashes the first two parts count, so extra is dropped.
  const Case cases[] = {{"", "local", ""},
                        {"x", "namespaced", "x"},
                        {"cluster/t/extra", "cluster", "t"},
                        {"namespaced/wt", "namespaced", "wt"}};
  for (const auto& c : cases) {
    NodeStatus node;
    node.TemplateScope = c.scope;
    EXPECT_EQ(node.GetTemplateScope(), std::make_pair(c.want_scope, c.want_name)) << c.scope;
  }
}

TEST(Workflow, NodeID) {
  Workflow wf;
  wf.ObjectMeta.Name = "wf";
  EXPECT_EQ(wf.NodeID("step-a"), "wf-3500639397");
  // The node named like the workflow gets the bare workflow name as its ID; other names get a
  // numeric suffix derived from the node name.
  EXPECT_EQ(wf.NodeID("wf"), "wf");
  // Stored under the ID computed above for step-a, so that key and name agree when the node is
  // looked up.
  wf.Status.Nodes["wf-3500639397"].Name = "step-a";
  ASSERT_TRUE(wf.GetNodeByName("step-a"));
  EXPECT_FALSE(wf.GetNodeByName("step-b"));
}

TEST(Workflow, StoredTemplates) {
  struct Case {
    std::string scope;
    std::optional<TemplateRef> ref;
    std::optional<std::string> want;
  };
  // A template reference wins over the scope and resource passed in, and its last flag selects the
  // cluster prefix. Without a reference the scope, resource and template name form the key, except
  // in the local scope, which has no key at all.
  const Case cases[] = {
      {"local", TemplateRef{"wt", "main", false, true}, "cluster/wt/main"},
      {"namespaced", TemplateRef{"wt", "main", false, false}, "namespaced/wt/main"},
      {"local", std::nullopt, std::nullopt},
      {"namespaced", std::nullopt, "namespaced/res/tmpl"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveTemplateReference(c.scope, "res", "tmpl", c.ref), c.want) << c.scope;
  }

  Workflow wf;
  WorkflowStep local;
  local.Template = "main";
  v1alpha1::Template first;
  first.Name = "first";
  // With no key for a local step, storing reports false and the later lookup finds nothing.
  EXPECT_EQ(wf.SetStoredTemplate("local", "wf", local, first), false);
  EXPECT_FALSE(wf.GetStoredTemplate("local", "wf", local));

  v1alpha1::Template second;
  second.Name = "second";
  EXPECT_EQ(wf.SetStoredTemplate("namespaced", "wt", local, first), true);
  // The first template stored under a key stays. The second call maps to the same
  // namespaced/wt/main, returns false and leaves the stored entry named first.
  EXPECT_EQ(wf.SetStoredTemplate("namespaced", "wt", local, second), false);
  auto stored = wf.GetStoredTemplate("namespaced", "wt", local);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Name, "first");
  EXPECT_TRUE(wf.Status.StoredTemplates.contains("namespaced/wt/main"));
}

TEST(Workflow, TemplateLookupFallsBackToStoredSpec) {
  Workflow wf;
  wf.Spec.Templates.emplace_back().Name = "a";
  wf.Status.StoredWorkflowSpec.emplace().Templates.emplace_back().Name = "b";
  EXPECT_TRUE(wf.GetTemplateByName("a"));
  // Template b exists only in the stored spec, so it is found only if the lookup goes on after the
  // workflow's own templates.
  EXPECT_TRUE(wf.GetTemplateByName("b"));
  EXPECT_FALSE(wf.GetTemplateByName("c"));
}

TEST(Templates, GetType) {
  v1alpha1::Template both;
  // An empty JSON object already counts as a container, and a container takes precedence over
  // steps when both are set.
  both.Container.value = kube::Json::object();
  both.Steps.emplace();
  EXPECT_EQ(both.GetType(), "Container");
  EXPECT_TRUE(both.IsPodType());
  v1alpha1::Template empty_steps;
  empty_steps.Steps.emplace();
  EXPECT_EQ(empty_steps.GetType(), "Steps");
  EXPECT_FALSE(empty_steps.IsLeaf());
  v1alpha1::Template suspend;
  suspend.Suspend.emplace();
  EXPECT_EQ(suspend.GetType(), "Suspend");
  v1alpha1::Template named;
  named.Name = "n";
  EXPECT_EQ(named.GetTemplateName(), "n");
  named.Template = "t";
  // The Template member, once set, takes precedence over Name.
  EXPECT_EQ(named.GetTemplateName(), "t");
  named.Inputs.Parameters.emplace_back().Name = "p";
  // The base template comes back without inputs, and the source template must keep its own
  // parameter.
  EXPECT_TRUE(named.GetBaseTemplate().Inputs.IsEmpty());
  EXPECT_FALSE(named.Inputs.IsEmpty());
}

TEST(Artifacts, LocationTypes) {
  ArtifactLocation git_and_raw;
  git_and_raw.Git.emplace().Repo = "r";
  git_and_raw.Raw.emplace();
  // With several locations set the type follows a fixed precedence, here Git before Raw.
  EXPECT_EQ(git_and_raw.GetType(), "Git");
  EXPECT_EQ(ArtifactLocation{}.GetType(), "");

  struct Case {
    const char* name;
    ArtifactLocation location;
    bool want;
  };
  ArtifactLocation raw;
  raw.Raw.emplace();
  ArtifactLocation s3_without_key;
  // Filled by position, so reordering the members of S3Bucket would silently change what this
  // sets: endpoint and bucket only.
  s3_without_key.S3.emplace().S3Bucket = {"e", "b", "", {}, {}, {}, "", false};
  ArtifactLocation s3 = s3_without_key;
  s3.S3->Key = "k";
  ArtifactLocation hdfs;
  hdfs.HDFS.emplace();
  ArtifactLocation zib;
  zib.ZIB.emplace().ZIBBucket = {"e", "b", {}, {}};
  zib.ZIB->Key = "k";
  ArtifactLocation gcs;
  gcs.GCS.emplace().Key = "k";
  // A location needs its required parts, not just a member that is present: S3 needs a key, GCS a
  // bucket and HDFS addresses. Raw is the exception, as empty data is valid content.
  const Case cases[] = {{"raw with empty data", raw, true},
                        {"s3 without key", s3_without_key, false},
                        {"s3", s3, true},
                        {"hdfs without addresses", hdfs, false},
                        {"zib", zib, true},
                        {"gcs without bucket", gcs, false},
                        {"none", {}, false}};
  for (const auto& c : cases) EXPECT_EQ(c.location.HasLocation(), c.want) << c.name;

  Artifact artifact;
  EXPECT_FALSE(artifact.GetArchive().Tar);
  EXPECT_FALSE(artifact.GetArchive().None);
  EXPECT_EQ(GitArtifact{}.GetDepth(), 0u);
  EXPECT_EQ(ArtifactRepositoryRef{}.GetConfigMap(), "artifact-repositories");
}

TEST(Conditions, UpsertJoinRemove) {
  Conditions list = {{"A", "True", "a"}, {"B", "False", ""}};
  // Only the message is merged: b is appended to a after a comma, while the status stays True
  // despite the False passed in.
  UpsertConditionMessage(list, {"A", "False", "b"});
  EXPECT_EQ(list[0], (Condition{"A", "True", "a, b"}));
  // This form replaces the whole entry, status and message alike.
  UpsertCondition(list, {"B", "True", "x"});
  EXPECT_EQ(list[1], (Condition{"B", "True", "x"}));
  // A is replaced, losing its joined message, C is added and B is left alone.
  JoinConditions(list, {{"C", "True", ""}, {"A", "Unknown", ""}});
  EXPECT_EQ(list, (Conditions{{"A", "Unknown", ""}, {"B", "True", "x"}, {"C", "True", ""}}));
  RemoveCondition(list, "B");
  // Removing a type that is not in the list has no effect.
  RemoveCondition(list, "Z");
  EXPECT_EQ(list, (Conditions{{"A", "Unknown", ""}, {"C", "True", ""}}));
}

TEST(Conditions, DisplayString) {
  // The label has 11 characters and is padded to 12; with the space in the format that makes two
  // spaces before None.
  EXPECT_EQ(DisplayString({}, "%-12s %s\n", {}), "Conditions:  None\n");
  // A width smaller than the label does not cut it, and a doubled percent sign prints one.
  EXPECT_EQ(DisplayString({}, "%5s|%s 100%%", {}), "Conditions:|None 100%");
  Conditions list = {{"A", "True", "done"}, {"B", "False", ""}};
  // Each line shows the icon, a space and the type. B has no icon, so its line starts with the
  // space, and no message, so its status False is shown instead.
  EXPECT_EQ(DisplayString(list, "%s|%s;", {{"A", "*"}}), "Conditions:|;* A|done; B|False;");
}

TEST(Durations, Text) {
  struct Case {
    std::int64_t seconds;
    std::string want;
  };
  // Units below the largest one are printed even when zero, as in 1h0m0s, and a negative duration
  // carries a single leading sign.
  const Case cases[] = {{90, "1m30s"}, {3600, "1h0m0s"}, {45, "45s"}, {0, "0s"}, {-90, "-1m30s"}};
  for (const auto& c : cases) EXPECT_EQ(ResourceDuration{c.seconds}.String(), c.want);

  EXPECT_EQ(String(ResourcesDuration{{"memory", {60}}}), "1m0s*(100Mi memory)");
  EXPECT_EQ(String(ResourcesDuration{{"cpu", {7200}}}), "2h0m0s*(1 cpu)");
  EXPECT_EQ(String(ResourcesDuration{}), "");
  EXPECT_EQ(ResourceQuantityDenominator("ephemeral-storage").String(), "10Gi");

  Nodes nodes;
  nodes["a"].ResourcesDuration = {{"cpu", {1}}};
  nodes["b"].ResourcesDuration = {{"cpu", {2}}, {"memory", {3}}};
  // Durations are added per resource over the nodes: cpu is 1 + 2 = 3, and memory, present in one
  // node only, stays 3.
  EXPECT_EQ(GetResourcesDuration(nodes), (ResourcesDuration{{"cpu", {3}}, {"memory", {3}}}));
}

TEST(Metrics, GetDesc) {
  Prometheus gauge;
  gauge.Name = "requests";
  gauge.Labels = {MetricLabel{"b", "2"}, MetricLabel{"a", "1"}};
  gauge.Gauge.emplace();
  // Labels are sorted by key, so the description does not depend on the order in which they were
  // added.
  EXPECT_EQ(gauge.GetDesc(), "requests{a=1,b=2,}");
  EXPECT_EQ(gauge.GetMetricType(), "Gauge");
  EXPECT_FALSE(gauge.IsRealtime());

  Prometheus histogram;
  histogram.Name = "h";
  histogram.Histogram.emplace().Buckets = {{"1e6"}, {"0.5"}, {"100"}};
  // Buckets are ordered by numeric value, not as text, and printed from the parsed number, which
  // turns 1e6 into 1e+06.
  EXPECT_EQ(histogram.GetDesc(), "h{bucket=0.5,bucket=100,bucket=1e+06,}");
  histogram.Histogram->Buckets = {{"x"}, {"1e400"}, {"-1e400"}, {"1e-400"}, {"0x1p-2"}};
  // GetBuckets keeps the given order. Text that is no number gives 0, overflow gives a signed
  // infinity, underflow gives 0, and the hexadecimal form is 1 times 2 to the power -2, or 0.25.
  EXPECT_EQ(histogram.Histogram->GetBuckets(),
            (std::vector<double>{0, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 0, 0.25}));
  histogram.SetValueString("7");
  EXPECT_EQ(histogram.GetValueString(), "7");
  EXPECT_EQ(Prometheus{}.GetMetricType(), "Unknown");
}

TEST(Lists, RemoveAndContainsString) {
  // Only the first match is removed; the second a stays.
  EXPECT_EQ(RemoveString({"a", "b", "a"}, "a"), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(RemoveString({"a"}, "z"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(ContainsString({"a", "b"}, "b"));
  EXPECT_FALSE(ContainsString({}, "b"));
}

TEST(Shutdown, ShouldExecute) {
  struct Case {
    std::string strategy;
    bool on_exit, want;
  };
  // Stop still lets exit work run, Terminate does not, and an empty or unknown strategy blocks
  // nothing.
  const Case cases[] = {{"", false, true},
                        {"Stop", true, true},
                        {"Stop", false, false},
                        {"Terminate", true, false},
                        {"Other", false, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldExecute(c.strategy, c.on_exit), c.want) << c.strategy << c.on_exit;
  }
}

TEST(Synchronization, SemaphoreHolders) {
  SemaphoreStatus status;
  // Holders are stored by the part after the slash, so ns/wf-1 becomes wf-1, and a key without a
  // slash is used whole. Acquiring again for the same holder changes nothing and returns false.
  EXPECT_TRUE(status.LockAcquired("ns/wf-1", "sem", {}));
  EXPECT_FALSE(status.LockAcquired("ns/wf-1", "sem", {}));
  EXPECT_TRUE(status.LockAcquired("wf-2", "sem", {}));
  EXPECT_EQ(status.GetHolding("sem").second.Holders, (std::vector<std::string>{"wf-1", "wf-2"}));
  EXPECT_TRUE(status.LockReleased("ns/wf-1", "sem"));
  EXPECT_TRUE(status.LockReleased("ns/wf-2", "sem"));
  // Releasing the last holder empties the semaphore's entry but keeps it, so its index is still 0
  // and not the -1 of an unknown name.
  auto [index, entry] = status.GetHolding("sem");
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(entry.Holders.empty());
  EXPECT_FALSE(status.LockReleased("ns/wf-1", "other"));
  EXPECT_EQ(status.GetWaiting("sem").first, -1);
  EXPECT_TRUE(status.LockWaiting("", "sem", {"a"}));
  // Waiting again on the same semaphore replaces the holders in the existing entry, leaving one
  // entry that lists b.
  EXPECT_TRUE(status.LockWaiting("", "sem", {"b"}));
  EXPECT_EQ(status.Waiting.size(), 1u);
  EXPECT_EQ(status.Waiting[0].Holders, (std::vector<std::string>{"b"}));
}

TEST(Synchronization, MutexHolders) {
  MutexStatus status;
  status.Holding.push_back({"mtx", "wf-2"});
  // A mutex has one holder, so acquiring it overwrites wf-2 in the existing entry.
  EXPECT_TRUE(status.LockAcquired("ns/wf-1", "mtx", {}));
  EXPECT_EQ(status.GetHolding("mtx").second.Holder, "wf-1");
  EXPECT_FALSE(status.LockAcquired("ns/wf-1", "mtx", {}));
  // Release goes by the mutex name: wf-9 is not the recorded holder, yet the entry is removed.
  // Unlike a semaphore, nothing remains, so the next release returns false.
  EXPECT_TRUE(status.LockReleased("ns/wf-9", "mtx"));
  EXPECT_TRUE(status.Holding.empty());
  EXPECT_FALSE(status.LockReleased("ns/wf-1", "mtx"));
  // The result tells whether the status changed: an empty holder list or a repeated one gives
  // false, a different one true.
  EXPECT_FALSE(status.LockWaiting("", "mtx", {}));
  EXPECT_TRUE(status.LockWaiting("", "mtx", {"a"}));
  EXPECT_FALSE(status.LockWaiting("", "mtx", {"a"}));
  EXPECT_TRUE(status.LockWaiting("", "mtx", {"b", "c"}));
}

TEST(Synchronization, GetStatus) {
  SynchronizationStatus status;
  status.Mutex.emplace();
  // Compares addresses: the result must point into the record itself, not at a copy.
  EXPECT_EQ(*status.GetStatus("Mutex"), &*status.Mutex);
  // A known kind without a status is a successful null pointer; only an unknown kind is an error.
  EXPECT_EQ(*status.GetStatus("Semaphore"), nullptr);
  auto unknown = status.GetStatus(Synchronization{}.GetType());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "invalid syncType in GetStatus");
}

TEST(TimeToLive, SpecificationRule) {
  WorkflowSpec spec;
  EXPECT_FALSE(spec.GetTTLStrategy());
  spec.TTLSecondsAfterFinished = 30;
  EXPECT_EQ(spec.GetTTLStrategy(), (TTLStrategy{30, {}, {}}));
  // The older seconds field only shapes the returned value here; the spec's own strategy must stay
  // unset.
  EXPECT_FALSE(spec.TTLStrategy);
  spec.TTLStrategy = TTLStrategy{{}, 10, {}};
  EXPECT_EQ(spec.GetTTLStrategy(), (TTLStrategy{30, 10, {}}));
  // When a strategy exists but lacks its first value, the getter writes 30 into the spec itself.
  // That is why the later 99 has no effect: the value is already filled.
  EXPECT_EQ(spec.TTLStrategy, (TTLStrategy{30, 10, {}}));
  spec.TTLSecondsAfterFinished = 99;
  EXPECT_EQ(spec.GetTTLStrategy(), (TTLStrategy{30, 10, {}}));
}

TEST(TimeToLive, WorkflowPrefersItsOwnThenStoredThenDefault) {
  Workflow wf;
  const TTLStrategy fallback{1, {}, {}};
  EXPECT_EQ(wf.GetTTLStrategy(fallback), fallback);
  // Each step adds a source of higher priority, so the result moves from the default 1 to the
  // stored 2 and then to the workflow's own 3.
  wf.Status.StoredWorkflowSpec.emplace().TTLStrategy = TTLStrategy{2, {}, {}};
  EXPECT_EQ(wf.GetTTLStrategy(fallback), (TTLStrategy{2, {}, {}}));
  wf.Spec.TTLStrategy = TTLStrategy{3, {}, {}};
  EXPECT_EQ(wf.GetTTLStrategy(fallback), (TTLStrategy{3, {}, {}}));
}

TEST(Templates, ReferencesAndExpansion) {
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((WorkflowTemplateRef{"wt", true}.ToTemplateRef("main").Template), "main");
  DAGTask task;
  EXPECT_FALSE(task.ShouldExpand());
  task.WithSequence.emplace();
  EXPECT_TRUE(task.ShouldExpand());
  WorkflowStep step;
  EXPECT_FALSE(step.ContinuesOn("Failed"));
  // The first flag covers Error and the second Failed.
  step.ContinueOn = ContinueOn{true, false};
  EXPECT_TRUE(step.ContinuesOn("Error"));
  EXPECT_FALSE(step.ContinuesOn("Failed"));

  WorkflowTemplate wt;
  // The write must reach the template, so the accessor has to return a reference.
  wt.GetWorkflowSpec().Entrypoint = "main";
  EXPECT_EQ(wt.Spec.WorkflowSpec.Entrypoint, "main");
  WorkflowTemplates list(2);
  list[0].ObjectMeta.Name = "b";
  list[1].ObjectMeta.Name = "a";
  // The lambda is needed because Less also takes workflows in this file, so its bare name would
  // not tell std::sort which one is meant.
  std::sort(list.begin(), list.end(), [](const auto& i, const auto& j) { return Less(i, j); });
  EXPECT_EQ(list[0].ObjectMeta.Name, "a");
}

// Counts from a fixed instant, so the times do not depend on the clock.
kube::Time At(int seconds) {
  return kube::Time(base::SystemTime{} + std::chrono::seconds(1'700'000'000 + seconds));
}

// With 2000 workflows and only 20 creation times there are many ties, which puts the comparison's
// handling of equal elements to the test. The fixed seed gives the same list on each run.
TEST(Workflows, SortManyWithSharedTimes) {
  std::mt19937 random(7);
  Workflows list(2000);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].ObjectMeta.Name = "wf-" + std::to_string(i);
    list[i].ObjectMeta.CreationTimestamp = At(static_cast<int>(random() % 20));
    if (random() % 2) list[i].Status.FinishedAt = At(100 + static_cast<int>(random() % 20));
  }
  Sort(list);
  for (std::size_t i = 1; i < list.size(); ++i) {
    const Workflow& a = list[i - 1];
    const Workflow& b = list[i];
    // Ties are expected, so the check is that no neighbour belongs earlier, not that each pair is
    // strictly ordered.
    ASSERT_FALSE(Less(b, a)) << i;
    const bool a_done = !a.Status.FinishedAt.IsZero(), b_done = !b.Status.FinishedAt.IsZero();
    ASSERT_TRUE(!a_done || b_done) << "unfinished workflows come first, at " << i;
    if (!a_done && !b_done) {
      ASSERT_GE(a.ObjectMeta.CreationTimestamp.time(), b.ObjectMeta.CreationTimestamp.time());
    } else if (a_done && b_done) {
      ASSERT_GE(a.Status.FinishedAt.time(), b.Status.FinishedAt.time());
    }
  }
  // Fulfilled goes by the phase, which is never set here, so even workflows with a finish time are
  // filtered out.
  auto finished = Filter(list, [](const Workflow& wf) { return wf.Status.Fulfilled(); });
  EXPECT_TRUE(finished.empty());
}

}  // namespace
}  // namespace workflow::v1alpha1
