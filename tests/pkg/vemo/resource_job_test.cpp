/*
 * Checks three kinds of KubeClient calls against the fake API server: jobs rendered from a
 * template, the wait for a Deployment to settle, and the listing of workflows. The job tests fill
 * their attributes through Job(), run an operation, then look at both the job that arrived and the
 * lines caught by sink_, because secrets must reach the first and stay out of the second. The wait
 * tests put SteppingClock in place of the real clock, and its hook changes the pods between two
 * polls. Each wait is then judged by its sleeps, its requests and its progress lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/color.h"
#include "base/json.h"
#include "base/strconv.h"
#include "build_paths/build_paths.h"
#include "kube/errors.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/kube_fixture.h"

namespace pkg::vemo {
namespace {

using fakes::kube::json;

// Each secret has its own text, so a leaked line shows which field it came from. The ids "sid" and
// "rid" are not secret and appear in the log as they are. Fields left unset stay empty and still
// take up a place in the logged record.
ResourceJobAttribute Job() {
  ResourceJobAttribute j;
  j.StsAccessKeyId = "sid";
  j.StsAccessKeySecret = "sts-secret-1";
  j.StsSecurityToken = "sts-token-2";
  j.ResourceAccessId = "rid";
  j.ResourceAccessKey = "res-key-3";
  j.DatabaseAddress = "root:db-pass-4@tcp(db:3306)/vemo";
  j.ResourceName = "rg1";
  j.Namespace = "vemo-resource";
  j.JobName = "job-1";
  j.Action = "CreateResource";
  j.InstanceCount = 2;
  j.ResourceMgrJobImage = "mgr:1";
  j.RYXDefaultPassword = "ryx-pass-5";
  return j;
}

// Must be kept in step with Job(). For the database only the password inside the address is
// listed, so a line that shows the password without the rest of the address fails too.
const char* const kSecrets[] = {"sts-secret-1", "sts-token-2", "res-key-3", "db-pass-4",
                                "ryx-pass-5"};

using ResourceJobTest = KubeClientTest;

// The operations differ only in the name that starts their log line; the request is the same for
// all, so a table of member pointers covers them in one loop.
TEST_F(ResourceJobTest, SevenOperationsCreateTheSameJob) {
  using Operation = base::Result<void> (KubeClient::*)(const ResourceJobAttribute&) const;
  const std::pair<const char*, Operation> operations[] = {
      {"CreateResourceJob", &KubeClient::CreateResourceJob},
      {"DeleteResourceJob", &KubeClient::DeleteResourceJob},
      {"DeleteResourceInstanceJob", &KubeClient::DeleteResourceInstanceJob},
      {"CreateNetworkInterfaceJob", &KubeClient::CreateNetworkInterfaceJob},
      {"DeleteNetworkInterfaceJob", &KubeClient::DeleteNetworkInterfaceJob},
      {"CreateVYLJob", &KubeClient::CreateVYLJob},
      {"DeleteVYLJob", &KubeClient::DeleteVYLJob},
  };
  // In the record below one space separates two fields, so a run of n empty fields shows as n + 1
  // spaces: 17 give 18, and 5 give 6. The two spaces before the 2 stand for one more empty field.
  // Secret fields are replaced by three stars.
  const ResourceJobAttribute job = Job();
  // Seventeen empty fields before the image, five after it.
  const std::string record = "&{sid *** *** rid *** *** rg1 vemo-resource job-1 CreateResource  2" +
                             std::string(18, ' ') + "mgr:1" + std::string(6, ' ') + "***}";
  for (const auto& [name, operation] : operations) {
    server_->ClearRequests();
    auto created = (client_.*operation)(job);
    // The job is not removed between rounds, so once it exists later rounds may be refused as
    // duplicates. That is accepted here, since the request is what counts.
    EXPECT_TRUE(created || kube::IsAlreadyExists(created.error())) << name;
    EXPECT_TRUE(sink_.Has(std::string(name) + ": " + record)) << name;
    // Exactly one request is sent: the operation does not look for an existing job first.
    ASSERT_EQ(Sent(), std::vector<std::string>{"POST /apis/batch/v1/namespaces/vemo-resource/jobs"})
        << name;
    // Both sides are parsed, so key order and spacing do not matter. The secrets are expected in
    // clear text, which shows that only the log is masked.
    EXPECT_EQ(json::parse(Last().body),
              json::parse(R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"job-1"},
                "spec":{"template":{"spec":{"restartPolicy":"Never","containers":[{"name":"mgr",
                "image":"mgr:1","env":[{"name":"ACTION","value":"CreateResource"},
                {"name":"KEY","value":"res-key-3"},
                {"name":"DB","value":"root:db-pass-4@tcp(db:3306)/vemo"}]}]}}}})"))
        << name;
  }
  EXPECT_FALSE(server_->Get("batch", "jobs", "vemo-resource", "job-1").is_null());
  // Makes sure the rendering was logged at all; without such a line the search for secrets below
  // would prove little.
  EXPECT_TRUE(sink_.Contains("RenderTemplate {"));
  for (const auto& line : sink_.lines()) {
    for (const char* secret : kSecrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }

  // Without its template the operation must fail before it contacts the server, hence the empty
  // request list.
  server_->ClearRequests();
  std::filesystem::remove(dir_ / "template" / "resource-mgr-job.yaml");
  auto missing = client_.CreateVYLJob(job);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with(
      "fail to read template file [template/resource-mgr-job.yaml]: "));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ResourceJobTest, ExampleTemplatePassesCredentialsInTheEnvironment) {
  // The example takes the place of the fixture's template of the same name. Without
  // overwrite_existing the copy would fail on the file already there.
  std::filesystem::copy(SourcePath(VEMO_EXAMPLE_TEMPLATES) + "/resource-mgr-job.yaml",
                        dir_ / "template" / "resource-mgr-job.yaml",
                        std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(client_.CreateResourceJob(Job()));
  const json stored = server_->Get("batch", "jobs", "vemo-resource", "job-1");
  const json& container = stored["spec"]["template"]["spec"]["containers"][0];
  EXPECT_EQ(container["image"], "mgr:1");
  // Arguments and command would put values on the process's command line, so the template must
  // define neither.
  EXPECT_FALSE(container.contains("args"));
  EXPECT_FALSE(container.contains("command"));
  // Turns the list into a map for lookup by name. A variable that is missing reads as an empty
  // string and fails its comparison. The conversion needs string values, so the instance count
  // must be the text "2", not a YAML number.
  std::map<std::string, std::string> env;
  for (const auto& e : container["env"]) env[e["name"]] = e["value"];
  EXPECT_EQ(env["ACTION"], "CreateResource");
  EXPECT_EQ(env["STS_ACCESS_KEY_SECRET"], "sts-secret-1");
  EXPECT_EQ(env["DATABASE_ADDRESS"], "root:db-pass-4@tcp(db:3306)/vemo");
  EXPECT_EQ(env["RYX_DEFAULT_PASSWORD"], "ryx-pass-5");
  EXPECT_EQ(env["INSTANCE_COUNT"], "2");
  for (const auto& line : sink_.lines()) {
    for (const char* secret : kSecrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(ResourceJobTest, NoSecretReachesTheLogInAnyFormAtAnyVerbosity) {
  ResourceJobAttribute job = Job();
  // Characters that every escaping form writes differently.
  const std::string tricky = "\"\\<&\u00e9";
  // Pointers let one loop overwrite all five fields and remember the values in the same order; the
  // indexes into secrets further down rely on that order.
  std::string* fields[] = {&job.StsAccessKeySecret, &job.StsSecurityToken, &job.ResourceAccessKey,
                           &job.DatabaseAddress, &job.RYXDefaultPassword};
  std::vector<std::string> secrets;
  // The index keeps the values apart, from s0 to s4. The ending -S3cr3t has no character that
  // quoting would change, so it also betrays forms not listed below.
  for (std::string* field : fields) {
    *field = "s" + std::to_string(secrets.size()) + tricky + "-S3cr3t";
    secrets.push_back(*field);
  }
  // Each secret passes through a different template function, and the last one is used twice,
  // formatted and raw. The masking therefore cannot rely on finding the plain value in the
  // rendered text.
  WriteTemplate("resource-mgr-job.yaml", R"(apiVersion: batch/v1
kind: Job
metadata:
  name: {{ .JobName }}
  annotations:
    quote: {{ .StsAccessKeySecret | quote }}
    squote: {{ .StsSecurityToken | squote }}
    b64: {{ .ResourceAccessKey | b64enc }}
    json: {{ .DatabaseAddress | toJson }}
    printf: {{ printf "%q" .RYXDefaultPassword }}
    raw: |-
      {{ .RYXDefaultPassword }}
spec: {}
)");
  // The flag belongs to the whole process. It is restored before the first assertion, because a
  // failing ASSERT leaves the test at once and later tests would run at level 10.
  const int verbosity = FLAGS_v;
  FLAGS_v = 10;
  auto created = client_.CreateResourceJob(job);
  FLAGS_v = verbosity;
  ASSERT_TRUE(created) << created.error().message();
  const json annotations =
      server_->Get("batch", "jobs", "vemo-resource", "job-1")["metadata"]["annotations"];
  // The values read back are whole, so escaping has not damaged them and masking has not touched
  // the job.
  EXPECT_EQ(annotations["quote"], secrets[0]);
  EXPECT_EQ(annotations["squote"], secrets[1]);
  EXPECT_EQ(annotations["json"], secrets[3]);
  EXPECT_EQ(annotations["raw"], secrets[4]);
  ASSERT_TRUE(sink_.Contains("RenderTemplate {"));
  // Each secret is searched for in every form it could take in a log line. The quoted forms lose
  // their first and last character, the quotes, so they are also found in the middle of a longer
  // string.
  for (const std::string& secret : secrets) {
    const std::string html = base::QuoteJson(secret);
    const std::string plain = base::QuoteJson(secret, false);
    const std::string quoted = base::Quote(secret);
    const std::string forms[] = {secret,
                                 html.substr(1, html.size() - 2),
                                 plain.substr(1, plain.size() - 2),
                                 quoted.substr(1, quoted.size() - 2),
                                 base::Base64Encode(secret),
                                 "-S3cr3t"};
    for (const auto& line : sink_.lines()) {
      for (const std::string& form : forms) EXPECT_EQ(line.find(form), std::string::npos) << line;
    }
  }
}

// A fake clock that lets the test change the cluster at each sleep.
class SteppingClock : public base::FakeClock {
 public:
  // The sleep is recorded before the hook runs, so the hook sees 1 at the first sleep. Its changes
  // are in place when the caller wakes and polls.
  void Sleep(base::Duration d) override {
    FakeClock::Sleep(d);
    if (step) step(sleeps().size());
  }
  // May stay empty, in which case sleeping has no further effect.
  std::function<void(size_t)> step;
};

// The replica count is the target, shown as the last number of a progress line.
json Deployment(int replicas) {
  return {{"apiVersion", "apps/v1"},
          {"kind", "Deployment"},
          {"metadata", {{"name", "d"}, {"namespace", "ns"}}},
          {"spec", {{"replicas", replicas}}}};
}

// The phase is Running whether or not the container is ready, so the wait has to go by the ready
// flag. The label is app=d for any name passed in.
json Instance(const std::string& name, bool ready) {
  return {{"apiVersion", "v1"},
          {"kind", "Pod"},
          {"metadata", {{"name", name}, {"namespace", "ns"}, {"labels", {{"app", "d"}}}}},
          {"status",
           {{"phase", "Running"},
            {"containerStatuses", json::array({{{"ready", ready}, {"state", json::object()}}})}}}};
}

class WaitTest : public KubeClientTest {
 protected:
  // The client's rate limiter keeps the real clock.
  void SetUp() override {
    KubeClientTest::SetUp();
    // Emplaced only after the base set-up, which is why use_ is optional rather than a plain
    // member.
    use_.emplace(clock_);
  }
  void TearDown() override {
    // The real clock comes back before the fixture is taken down.
    use_.reset();
    KubeClientTest::TearDown();
  }

  // Counts only the reads of Deployment d. Pod requests, and deletions made by the hook, do not
  // disturb the number.
  size_t Polls() {
    size_t n = 0;
    for (const auto& line : Sent()) n += line == "GET /apis/apps/v1/namespaces/ns/deployments/d";
    return n;
  }

  // Declared before use_, so it is destroyed after it and the scope never refers to a dead clock.
  SteppingClock clock_;
  std::optional<base::ScopedClock> use_;
  // Colours are off by default, so the expected lines hold no escape codes.
  base::ScopedColor plain_{false};
};

// The wait sleeps first and checks the limit before polling. With a limit of 1 the first sleep of
// 2 seconds already passes it, so no request is sent.
TEST_F(WaitTest, TimesOutAfterTheWaitThatPassesTheLimit) {
  auto quick = client_.WaitForCompletion("ns", "d", 1);
  ASSERT_FALSE(quick);
  EXPECT_EQ(quick.error().message(), "Wait for [d] in [ns] to complete timeout");
  EXPECT_EQ(clock_.sleeps(), std::vector<base::Duration>{std::chrono::seconds(2)});
  EXPECT_TRUE(Sent().empty());

  server_->Seed(Deployment(2));
  server_->ClearRequests();
  auto slow = client_.WaitForCompletion("ns", "d", 10);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "Wait for [d] in [ns] to complete timeout");
  // The clock still holds the one sleep of the first call. With a limit of 10, the sleeps end at
  // 2, 4, 6, 8, 10 and 12 seconds: the first five are each followed by a poll, as 10 does not
  // exceed the limit, and the sixth ends in the timeout.
  EXPECT_EQ(clock_.sleeps().size(), 1u + 6u);
  EXPECT_EQ(Polls(), 5u);
  EXPECT_TRUE(sink_.Has("[PROGRESS] [0/0/2]"));

  // A Deployment that does not exist ends the wait with its own error, not with a timeout.
  auto missing = client_.WaitForCompletion("ns", "zz", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(kube::IsNotFound(missing.error()));
}

TEST_F(WaitTest, RollingUpdateEndsWhenTheCountsMatch) {
  server_->Seed(Deployment(2));
  server_->Seed(Instance("d-1", true));
  server_->Seed(Instance("d-2", true));
  server_->Seed(Instance("d-3", false));
  // Carries the label app=d but not the name prefix. If it were counted, the number of unready
  // pods could never reach 0 and the wait would time out.
  server_->Seed(Instance("x-1", false));
  // Before the second poll the new instance is ready and an old one gone.
  clock_.step = [this](size_t sleeps) {
    // The first poll follows sleep 1 and must see the old state, so the change waits for sleep 2.
    if (sleeps != 2) return;
    server_->Seed(Instance("d-3", true));
    ASSERT_TRUE(client_.DeletePod("ns", "d-1"));
  };
  server_->ClearRequests();
  ASSERT_TRUE(client_.WaitForCompletion("ns", "d", 60));
  EXPECT_EQ(Polls(), 2u);
  EXPECT_EQ(clock_.sleeps().size(), 2u);
  // Each poll reads the Deployment and then its pods. Index 1 is thus the pod list of the first
  // poll, ahead of the hook's deletion.
  EXPECT_EQ(Sent()[1], "GET /api/v1/namespaces/ns/pods");
  EXPECT_EQ(server_->requests()[1].Param("labelSelector"), "app=d");
  EXPECT_TRUE(sink_.Has("[Running][1/1] d-1"));
  EXPECT_TRUE(sink_.Has("[Running][0/1] d-3"));
  // The numbers are unready, ready and wanted pods. At first d-1 and d-2 are ready and d-3 is not:
  // 1/2/2. Then d-1 is gone and d-3 ready: 0/2/2, which ends the wait.
  EXPECT_TRUE(sink_.Has("[PROGRESS] [1/2/2]"));
  EXPECT_TRUE(sink_.Has("[Running][1/1] d-3"));
  EXPECT_TRUE(sink_.Has("[PROGRESS] [0/2/2]"));
  EXPECT_TRUE(sink_.Has("[d] in [ns] update success"));
  EXPECT_FALSE(sink_.Contains("x-1"));
}

TEST_F(WaitTest, ColoursShowReadiness) {
  // Overrides the fixture's plain_ until the end of this test.
  base::ScopedColor colour(true);
  server_->Seed(Deployment(1));
  server_->Seed(Instance("d-1", true));
  server_->Seed(Instance("d-2", false));
  clock_.step = [this](size_t sleeps) {
    // The unready d-2 is one pod too many for a single replica; once it is gone, the second poll
    // finds 0 unready and 1 ready.
    if (sleeps == 2) {
      ASSERT_TRUE(client_.DeletePod("ns", "d-2"));
    }
  };
  ASSERT_TRUE(client_.WaitForCompletion("ns", "d", 60));
  // Code 92 is bright green and 91 bright red. Both pods are in phase Running, so the colour
  // follows readiness, not the phase.
  EXPECT_TRUE(sink_.Has("[\x1b[92mRunning\x1b[0m][1/1] d-1"));
  EXPECT_TRUE(sink_.Has("[\x1b[91mRunning\x1b[0m][0/1] d-2"));
  EXPECT_TRUE(sink_.Has("[\x1b[92md\x1b[0m] in [\x1b[92mns\x1b[0m] update success"));
}

TEST_F(ResourceJobTest, WorkflowList) {
  // All workflows live in the namespace vemo-workflow; the namespace they serve is only a label.
  // The argument of GetWorkflowList is matched against that label and does not appear in the path.
  const auto workflow = [](const std::string& name, const std::string& ns) {
    return json{{"apiVersion", "workflow.vemo.example.com/v1alpha1"},
                {"kind", "Workflow"},
                {"metadata",
                 {{"name", name},
                  {"namespace", "vemo-workflow"},
                  {"labels", {{"service.workflow.vemo.example.com/namespace", ns}}}}}};
  };
  server_->Seed(workflow("w1", "demo"));
  server_->Seed(workflow("w2", "other"));
  server_->ClearRequests();
  auto list = client_.GetWorkflowList("demo");
  ASSERT_TRUE(list) << list.error().message();
  // The slash inside the label key is sent as %2F and the equals sign as %3D.
  EXPECT_EQ(Last().target,
            "/apis/workflow.vemo.example.com/v1alpha1/namespaces/vemo-workflow/workflows"
            "?labelSelector=service.workflow.vemo.example.com%2Fnamespace%3Ddemo");
  ASSERT_EQ(list->Items.size(), 1u);
  EXPECT_EQ(list->Items[0].ObjectMeta.Name, "w1");
  auto empty = client_.GetWorkflowList("none");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Items.empty());

  server_->Inject(
      {.method = "GET",
       .path = "/apis/workflow.vemo.example.com/v1alpha1/namespaces/vemo-workflow/workflows",
       .status = 500});
  auto failed = client_.GetWorkflowList("demo");
  ASSERT_FALSE(failed);
  // The caller gets the server's message unchanged, while the log line adds which namespace was
  // asked for.
  EXPECT_EQ(failed.error().message(), "injected failure 500");
  EXPECT_TRUE(sink_.Has("Failed to get workflow list for [demo]: injected failure 500"));
}

}  // namespace
}  // namespace pkg::vemo
