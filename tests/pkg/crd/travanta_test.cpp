/*
 * Checks the JSON form of BroadcastJob and the client set that serves it. The client tests start
 * from the fixture's config, build a Clientset on it and talk to a fake API server, whose request
 * log then shows what was sent and in which order. Two behaviours get special attention: jobs are
 * sent with just the type header the caller gave them, and the clients of one set share a single
 * rate limiter.
 */
#include <gtest/gtest.h>

#include "fakes/kube/server.h"
#include "pkg/crd/travanta/client.h"

namespace pkg::crd::travanta {
namespace {

// Collection path for creating jobs; the other targets append /j1 and, for status calls, /status.
constexpr char kJobs[] = "/apis/apps.travanta.example.com/v1alpha1/namespaces/ns/broadcastjobs";

BroadcastJob Job(const std::string& name) {
  BroadcastJob job;
  job.ObjectMeta.Name = name;
  job.ObjectMeta.Namespace = "ns";
  return job;
}

TEST(BroadcastJobTest, JsonForm) {
  // Both policies are written as {} when empty, whereas parallelism, paused, conditions and the
  // start and completion times are left out.
  EXPECT_EQ(*kube::EncodeText(Job("j1")),
            R"({"metadata":{"name":"j1","namespace":"ns","creationTimestamp":null},)"
            R"("spec":{"template":{"metadata":{"creationTimestamp":null},)"
            R"("spec":{"containers":null}},"completionPolicy":{},"failurePolicy":{}},)"
            R"("status":{"active":0,"succeeded":0,"failed":0,"desired":0,"phase":""}})");
  // Covers forms that are easily lost in decoding: parallelism as the text "50%", a null
  // lastProbeTime beside a set lastTransitionTime, and template metadata without a
  // creationTimestamp, which must not gain one.
  const std::string stored =
      R"({"kind":"BroadcastJob","apiVersion":"apps.travanta.example.com/v1alpha1",)"
      R"("metadata":{"name":"j1","namespace":"ns","creationTimestamp":"2024-05-01T08:30:00Z"},)"
      R"("spec":{"parallelism":"50%","template":{"metadata":{"labels":{"app":"j"}},)"
      R"("spec":{"containers":[{"image":"img","name":"c"}]}},"completionPolicy":{"type":"Always",)"
      R"("activeDeadlineSeconds":600,"ttlSecondsAfterFinished":30},"paused":true,)"
      R"("failurePolicy":{"type":"Continue","restartLimit":3}},"status":{"conditions":[{)"
      R"("type":"Complete","status":"True","lastProbeTime":null,)"
      R"("lastTransitionTime":"2024-05-01T08:35:00Z","reason":"done","message":"all nodes"}],)"
      R"("startTime":"2024-05-01T08:30:00Z","completionTime":"2024-05-01T08:35:00Z","active":0,)"
      R"("succeeded":3,"failed":0,"desired":3,"phase":"completed"}})";
  auto job = kube::DecodeText<BroadcastJob>(stored);
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(*kube::EncodeText(*job), stored);

  kube::Scheme scheme;
  ASSERT_TRUE(AddToScheme(scheme));
  ASSERT_NE(scheme.KindFor<BroadcastJobList>(), nullptr);
  EXPECT_EQ(scheme.KindFor<BroadcastJobList>()->GroupVersion, SchemeGroupVersion());
  EXPECT_TRUE(scheme.Recognizes(SchemeGroupVersion(), "WatchEvent"));
}

class TravantaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  // Returns a fresh config by value, so a test can change its limits without affecting others. The
  // transport is only borrowed from the fixture.
  kube::RestConfig Config() const {
    kube::RestConfig config;
    config.Host = server_.url();
    config.QPS = -1;
    config.Transport = transport_.get();
    return config;
  }

  fakes::kube::Server server_;
  std::unique_ptr<base::HttpTransport> transport_ = base::NewCurlTransport();
};

TEST_F(TravantaTest, JobsKeepTheCallersTypeHeader) {
  auto clients = Clientset::NewForConfig(Config());
  ASSERT_TRUE(clients) << clients.error().message();
  // Both accessors must return the same object, not two equal clients.
  EXPECT_EQ(&clients->Apps(), &clients->AppsV1alpha1());
  BroadcastJobInterface jobs = clients->AppsV1alpha1().BroadcastJobs("ns");
  const kube::Context ctx = kube::Background();
  // This job has no type header while the next one does, so the two bodies can be compared below.
  auto created = jobs.Create(ctx, Job("j1"));
  ASSERT_TRUE(created) << created.error().message();
  BroadcastJob typed = Job("j2");
  typed.TypeMeta = {"BroadcastJob", "apps.travanta.example.com/v1alpha1"};
  ASSERT_TRUE(jobs.Create(ctx, typed));
  // Each write passes on the object returned by the one before, which keeps the resource version
  // current and avoids a conflict.
  auto updated = jobs.Update(ctx, *created);
  ASSERT_TRUE(updated) << updated.error().message();
  updated->Status.Phase = "running";
  auto status = jobs.UpdateStatus(ctx, *updated);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->Status.Phase, "running");
  ASSERT_TRUE(
      jobs.Patch(ctx, "j1", kube::kMergePatchType, R"({"status":{"desired":2}})", {"status"}));
  kube::DeleteOptions options;
  options.PropagationPolicy = kube::kDeletePropagationBackground;
  ASSERT_TRUE(jobs.Delete(ctx, "j1", options));

  auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 6u);
  // Listed in call order: two creates, update, status update, status patch, delete.
  const std::string targets[] = {kJobs,
                                 kJobs,
                                 std::string(kJobs) + "/j1",
                                 std::string(kJobs) + "/j1/status",
                                 std::string(kJobs) + "/j1/status",
                                 std::string(kJobs) + "/j1"};
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].target, targets[i]) << i;
  // Parsed rather than searched as text, so that only top-level keys count. The client must not
  // add kind or apiVersion by itself.
  auto body = fakes::kube::json::parse(sent[0].body);
  EXPECT_FALSE(body.contains("kind"));
  EXPECT_FALSE(body.contains("apiVersion"));
  EXPECT_TRUE(sent[1].body.starts_with(
      R"({"kind":"BroadcastJob","apiVersion":"apps.travanta.example.com/v1alpha1",)"));
  EXPECT_EQ(sent[3].method, "PUT");
  EXPECT_EQ(sent[4].method, "PATCH");
  // The delete options are labelled with plain "v1", not with the group version of the jobs.
  EXPECT_EQ(sent[5].body,
            R"({"kind":"DeleteOptions","apiVersion":"v1","propagationPolicy":"Background"})");
}

TEST_F(TravantaTest, TheBurstRuleAndTheSharedLimiter) {
  kube::RestConfig config = Config();
  // A positive QPS with a zero burst and no limiter of the caller's own is refused when the set is
  // built, before any request. The fixture's QPS of -1 does not reach this rule.
  config.QPS = 5;
  config.Burst = 0;
  auto refused = Clientset::NewForConfig(config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Burst is required to be greater than 0 when RateLimiter is not set and QPS is set "
            "to greater than 0");
  config.Burst = 10;
  auto clients = Clientset::NewForConfig(config);
  ASSERT_TRUE(clients);
  EXPECT_NE(clients->Apps().RESTClient().RateLimiter(), nullptr);
  // Pointer equality shows that the job and discovery clients draw on one limiter, so the QPS of 5
  // covers them together instead of each separately.
  EXPECT_EQ(clients->Apps().RESTClient().RateLimiter(),
            clients->Discovery().RESTClient().RateLimiter());
  // The limiter is created on a copy of the config, so the caller's config stays without one and
  // can be used again.
  EXPECT_EQ(config.RateLimiter, nullptr);
  auto version = clients->ServerVersion();
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_EQ(version->GitVersion, "v1.20.4");
}

}  // namespace
}  // namespace pkg::crd::travanta
