/*
 * Drives VemoV1Client over HTTP against a fake API server and checks both ends of a call: the
 * object or error that comes back, and the request the server logged. The fixture starts the
 * server before each test, and clients borrow its transport. The server's log is read by index, so
 * the order of calls in a test decides which entry is which. The last test uses a recording
 * transport instead, where URLs and read timeouts can be inspected without a server.
 */
#include <gtest/gtest.h>

#include "fakes/kube/server.h"
#include "kube/errors.h"
#include "kube/recording_transport.h"
#include "pkg/crd/client/vemo_v1_client.h"

namespace pkg::crd::client {
namespace {

using namespace std::chrono_literals;

constexpr char kBase[] = "/apis/vemo.example.com/v1";

// An empty ns leaves the object without a namespace, the form used here for TenantResource, whose
// paths have no namespaces segment.
template <class T>
T Named(const std::string& name, const std::string& ns) {
  T object;
  object.ObjectMeta.Name = name;
  object.ObjectMeta.Namespace = ns;
  return object;
}

class VemoV1ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  VemoV1Client Client(std::string user_agent = "") const {
    kube::RestConfig config;
    config.Host = server_.url();
    // Negative QPS follows the Kubernetes client convention for no client-side throttling, so the
    // tests are not slowed by a rate limiter.
    config.QPS = -1;
    config.UserAgent = std::move(user_agent);
    // The config takes a raw pointer while the fixture keeps ownership, so a client must not be
    // used after the fixture is gone.
    config.Transport = transport_.get();
    auto client = VemoV1Client::NewForConfig(config);
    EXPECT_TRUE(client) << client.error().message();
    return *client;
  }

  fakes::kube::Server server_;
  std::unique_ptr<base::HttpTransport> transport_ = base::NewCurlTransport();
};

TEST_F(VemoV1ClientTest, RequestsOfTheFourResources) {
  // The client's status requests, on a server that gives these kinds the sub-resource.
  server_.SetStatusSubresource("vemo.example.com", "services", true);
  server_.SetStatusSubresource("vemo.example.com", "models", true);
  const kube::Context ctx = kube::Background();
  VemoV1Client client = Client("cluster-lib/1.0");
  ASSERT_TRUE(client.TenantResources().Create(ctx, Named<TenantResource>("r1", "")));
  // Drops the POST that created r1, so that sent[0] below is the GET and eight requests remain.
  server_.ClearRequests();
  auto r1 = client.TenantResources().Get(ctx, "r1", {});
  ASSERT_TRUE(r1) << r1.error().message();
  // The ID joins namespace and name with a slash, and the slash stays when the namespace is empty.
  EXPECT_EQ(r1->ID(), "/r1");

  auto s1 = client.Services("ns").Create(ctx, Named<Service>("s1", "ns"));
  ASSERT_TRUE(s1) << s1.error().message();
  // Works on the object the server returned, not on a new one, so the PUT carries the metadata the
  // server assigned.
  s1->Status.Status = "Running";
  auto status = client.Services("ns").UpdateStatus(ctx, *s1);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->Status.Status, "Running");

  ASSERT_TRUE(client.Models("ns").Create(ctx, Named<Model>("m1", "ns")));
  const std::string patch = R"({"status":{"phase":"Ready"}})";
  // The last argument lists sub-resources, which become path segments after the name: {"status"}
  // gives .../models/m1/status.
  auto patched = client.Models("ns").Patch(ctx, "m1", kube::kMergePatchType, patch, {"status"});
  ASSERT_TRUE(patched) << patched.error().message();
  EXPECT_EQ(patched->Status.Phase, "Ready");

  ASSERT_TRUE(client.QuendaEndpoints("ns").Create(ctx, Named<QuendaEndpoint>("q1", "ns")));
  kube::DeleteOptions options;
  options.GracePeriodSeconds = 5;
  ASSERT_TRUE(client.QuendaEndpoints("ns").Delete(ctx, "q1", options));
  // Without options the DELETE has neither body nor content type, unlike the one above, whose
  // options are sent as JSON.
  ASSERT_TRUE(client.Services("ns").Delete(ctx, "s1", std::nullopt));

  auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 8u);
  const struct {
    std::string method;
    std::string target;
    std::string content_type;
  } want[] = {
      {"GET", std::string(kBase) + "/tenantresources/r1", ""},
      {"POST", std::string(kBase) + "/namespaces/ns/services", "application/json"},
      {"PUT", std::string(kBase) + "/namespaces/ns/services/s1/status", "application/json"},
      {"POST", std::string(kBase) + "/namespaces/ns/models", "application/json"},
      {"PATCH", std::string(kBase) + "/namespaces/ns/models/m1/status", kube::kMergePatchType},
      {"POST", std::string(kBase) + "/namespaces/ns/quendaendpoints", "application/json"},
      {"DELETE", std::string(kBase) + "/namespaces/ns/quendaendpoints/q1", "application/json"},
      {"DELETE", std::string(kBase) + "/namespaces/ns/services/s1", ""},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(sent[i].method, want[i].method) << i;
    EXPECT_EQ(sent[i].target, want[i].target) << i;
    EXPECT_EQ(sent[i].HeaderValue("Content-Type"), want[i].content_type) << i;
    EXPECT_EQ(sent[i].HeaderValue("User-Agent"), "cluster-lib/1.0") << i;
  }
  // A status update sends the whole object with kind and apiVersion filled in, not just the status
  // part.
  Service whole = *s1;
  whole.TypeMeta = {"Service", "vemo.example.com/v1"};
  EXPECT_EQ(sent[2].body, *kube::EncodeText(whole));
  EXPECT_EQ(sent[4].body, patch);
  // The options are labelled with this client's own group version.
  EXPECT_EQ(
      sent[6].body,
      R"({"kind":"DeleteOptions","apiVersion":"vemo.example.com/v1","gracePeriodSeconds":5})");
  EXPECT_EQ(sent[7].body, "");
}

TEST_F(VemoV1ClientTest, ConflictAndNotFoundKeepTheirReasons) {
  const kube::Context ctx = kube::Background();
  // The client is a temporary that ends with this statement, so the interface must keep working
  // without it.
  ServiceInterface services = Client().Services("ns");
  auto missing = services.Get(ctx, "s1", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(kube::IsNotFound(missing.error()));
  EXPECT_EQ(missing.error().message(), R"(services.vemo.example.com "s1" not found)");
  auto created = services.Create(ctx, Named<Service>("s1", "ns"));
  ASSERT_TRUE(created);
  // The first update moves the stored resource version on. Sending the same object again therefore
  // presents an old version and must be refused as a conflict.
  ASSERT_TRUE(services.Update(ctx, *created));
  auto stale = services.Update(ctx, *created);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(kube::IsConflict(stale.error()));
}

TEST(VemoV1ClientDefaultsTest, TimeOutsAndUserAgent) {
  kube::testing::RecordingTransport transport;
  kube::RestConfig config;
  config.Host = "http://10.0.0.1:6443";
  config.QPS = -1;
  config.Transport = &transport;
  auto client = VemoV1Client::NewForConfig(config);
  ASSERT_TRUE(client) << client.error().message();
  // Defaults are applied to a copy, so the caller's config still has no group version.
  EXPECT_FALSE(config.GroupVersion);
  kube::ListOptions options;
  // One value shows up three times: as timeout=30s and timeoutSeconds=30 in the query, and as a 30
  // s read timeout. Without it the read timeout is zero.
  options.TimeoutSeconds = 30;
  ASSERT_TRUE(client->Models("ns").List(kube::Background(), options));
  ASSERT_TRUE(client->Models("ns").List(kube::Background(), {}));
  // List must leave the caller's options as they were.
  EXPECT_EQ(options.TimeoutSeconds, 30);
  EXPECT_FALSE(options.Watch);
  auto sent = transport.requests();
  EXPECT_EQ(sent[0].url,
            "http://10.0.0.1:6443/apis/vemo.example.com/v1/namespaces/ns/models"
            "?timeout=30s&timeoutSeconds=30");
  EXPECT_EQ(sent[0].read_timeout, 30s);
  EXPECT_EQ(sent[1].read_timeout, 0ms);
  EXPECT_EQ(transport.Header(0, "User-Agent"), kube::DefaultUserAgent());

  kube::RestConfig defaults;
  // Only the group version and API path are filled in; rate limiting fields keep their initial
  // values.
  ASSERT_TRUE(setConfigDefaults(defaults));
  EXPECT_EQ(defaults.GroupVersion->String(), "vemo.example.com/v1");
  EXPECT_EQ(defaults.APIPath, "/apis");
  EXPECT_EQ(defaults.RateLimiter, nullptr);
  EXPECT_EQ(defaults.QPS, 0);
}

}  // namespace
}  // namespace pkg::crd::client
