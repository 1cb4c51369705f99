/*
 * Drives the REST client against a recording transport, so that what would go over the wire can be
 * compared as plain text. A request is built by chained calls, sent by Do, DoRaw or Watch, and
 * then read back from the transport; scripted replies have to be queued before the call that
 * consumes them. Rate limiting runs on a fake clock, which makes waiting times exact without real
 * delays. Separate tests cover configurations that are refused and the text forms of durations and
 * option records.
 */
#include "kube/request.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/clock.h"
#include "kube/duration.h"
#include "kube/errors.h"
#include "kube/recording_transport.h"
#include "kube/token_bucket.h"

namespace kube {
namespace {

using namespace std::chrono_literals;

// Tests that count requests or read them by index rely on the fixture being built anew for each
// test, which gives them an empty recording and an empty reply queue.
class RequestTest : public ::testing::Test {
 protected:
  // The defaults describe the core group, whose empty name leaves a single version segment, as in
  // /api/v1. A named group adds its own segment, as in /apis/apps/v1.
  RESTClient Client(GroupVersion gv = {"", "v1"}, std::string api_path = "/api") {
    RestConfig config;
    config.Host = "https://10.0.0.1:6443";
    config.APIPath = std::move(api_path);
    config.GroupVersion = std::move(gv);
    config.BearerToken = "secret-token";
    config.UserAgent = "test-agent";
    // A negative rate switches the limiter off, so these tests do not wait on a real clock.
    config.QPS = -1;
    // The client gets a plain pointer, so the transport has to outlive the clients and requests
    // made from it.
    config.Transport = &transport_;
    return *RESTClient::For(config);
  }

  testing::RecordingTransport transport_;
};

// One Timeout(30s) call shows up twice: as timeout=30s in the query for the server, and as the
// read timeout of the exchange. TimeoutSeconds is a separate list option and travels under its own
// name. Sorting the parameters by name makes the whole URL comparable as one string.
TEST_F(RequestTest, ListSendsSortedEscapedQueryAndTimeLimit) {
  ListOptions options;
  options.LabelSelector = "app=demo";
  options.TimeoutSeconds = 30;
  auto list =
      Client().Get().Namespace("demo").Resource("pods").Params(ToQuery(options)).Timeout(30s).Do();
  ASSERT_TRUE(list) << list.error().message();
  auto sent = transport_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].url,
            "https://10.0.0.1:6443/api/v1/namespaces/demo/pods"
            "?labelSelector=app%3Ddemo&timeout=30s&timeoutSeconds=30");
  EXPECT_EQ(sent[0].read_timeout, 30s);
  EXPECT_EQ(transport_.Header(0, "Authorization"), "Bearer secret-token");
  EXPECT_EQ(transport_.Header(0, "User-Agent"), "test-agent");
  EXPECT_EQ(transport_.Header(0, "Accept"), "application/json, */*");
  EXPECT_TRUE(sent[0].body.empty());
}

// An empty namespace drops the namespaces segment altogether, and the resource is lowercased, so
// Deployments becomes deployments. A prefix is cleaned before it is joined: /x/../y leaves y.
// Repeating a parameter keeps both values in the order given, and in the query a space becomes a
// plus sign and an ampersand %26.
TEST_F(RequestTest, BuildsPathsFromTheirParts) {
  RESTClient apps = Client({"apps", "v1"}, "/apis");
  const struct {
    Request request;
    const char* url;
  } cases[] = {
      {apps.Get().Namespace("").Resource("deployments"), "/apis/apps/v1/deployments"},
      {apps.Put().Namespace("ns").Resource("Deployments").Name("d").SubResource({"status"}),
       "/apis/apps/v1/namespaces/ns/deployments/d/status"},
      {apps.Get().Resource("nodes").Name("n1"), "/apis/apps/v1/nodes/n1"},
      {apps.Get().Prefix("/x/../y").Resource("r"), "/apis/apps/v1/y/r"},
      {apps.Get().Param("q", "a b&c").Param("q", "2"), "/apis/apps/v1?q=a+b%26c&q=2"},
      {Client().Get().Namespace("ns").Resource("pods").Name("p").SubResource({"log"}),
       "/api/v1/namespaces/ns/pods/p/log"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.request.URL(), std::string("https://10.0.0.1:6443") + c.url);

  RestConfig root;
  // A host without a scheme and without TLS settings becomes an http URL, and its own path stays
  // in front of what the request adds. The unversioned client adds no group or version, so the
  // prefix has to supply them; it may start with a slash or not.
  root.Host = "10.0.0.2:8080/base";
  root.Transport = &transport_;
  auto raw = RESTClient::Unversioned(root);
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_EQ(
      raw->Post().Prefix("apis/extensions/v1beta1").Namespace("ns").Resource("ingresses").URL(),
      "http://10.0.0.2:8080/base/apis/extensions/v1beta1/namespaces/ns/ingresses");
  EXPECT_EQ(raw->Post().Prefix("/apis/autoscaling/v1").Resource("horizontalpodautoscalers").URL(),
            "http://10.0.0.2:8080/base/apis/autoscaling/v1/horizontalpodautoscalers");
}

// The chained calls cannot return an error, so a bad part is remembered in the request and
// reported when it is sent. One part may collect several reasons: the name "/%" lists both
// forbidden characters in a single message.
TEST_F(RequestTest, RefusedPartsSendNothing) {
  RESTClient client = Client();
  const struct {
    Request request;
    const char* error;
  } cases[] = {
      {client.Get().Resource("pods").Name(""), "resource name may not be empty"},
      {client.Get().Resource("pods").Name("a/b"),
       R"(invalid resource name "a/b": [may not contain '/'])"},
      {client.Get().Resource("pods").Name("a%b"),
       R"(invalid resource name "a%b": [may not contain '%'])"},
      {client.Get().Resource("pods").Name("/%"),
       R"(invalid resource name "/%": [may not contain '/' may not contain '%'])"},
      {client.Get().Resource("pods").Name("."), R"(invalid resource name ".": [may not be '.'])"},
      {client.Get().Resource("pods").Name(".."),
       R"(invalid resource name "..": [may not be '..'])"},
      {client.Get().Namespace("a/b").Resource("pods"),
       R"(invalid namespace "a/b": [may not contain '/'])"},
      {client.Get().Resource("p/x"), R"(invalid resource "p/x": [may not contain '/'])"},
      {client.Get().Resource("pods").Name("p").SubResource({".."}),
       R"(invalid subresource "..": [may not be '..'])"},
  };
  // Each row is copied because the table is const, which gives DoRaw a request it may change.
  for (auto c : cases) {
    auto r = c.request.DoRaw();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(r.error().kind(), base::ErrorKind::kInvalidArgument);
  }
  // The refusal has to come before the transport is reached, or a malformed path would already
  // have left.
  EXPECT_TRUE(transport_.requests().empty());
}

TEST_F(RequestTest, SendsBodiesWithTheirContentTypes) {
  RESTClient client = Client();
  ASSERT_TRUE(client.Post().Resource("pods").JsonBody(R"({"a":1})").DoRaw());
  // The patch type is set before JsonBody is called and must survive it; JsonBody supplies
  // application/json only where no type has been chosen.
  ASSERT_TRUE(client.Patch(kMergePatchType).Resource("pods").Name("p").JsonBody("{}").DoRaw());
  // The header is set in lower case and looked up below as Content-Type. The recorder compares
  // names exactly, so this passes only if the request normalizes the name.
  ASSERT_TRUE(
      client.Post().Resource("pods").Body("raw").SetHeader("content-type", "text/x").DoRaw());
  DeleteOptions options;
  options.PropagationPolicy = kDeletePropagationBackground;
  // A grace period of zero differs from one left unset and must appear in the body.
  options.GracePeriodSeconds = 0;
  ASSERT_TRUE(client.Delete()
                  .Resource("pods")
                  .Name("p")
                  .JsonBody(DeleteOptionsBody(options, {"", "v1"}))
                  .DoRaw());
  auto sent = transport_.requests();
  EXPECT_EQ(sent[0].body, R"({"a":1})");
  EXPECT_EQ(transport_.Header(0, "Content-Type"), "application/json");
  EXPECT_EQ(transport_.Header(1, "Content-Type"), kMergePatchType);
  EXPECT_EQ(transport_.Header(2, "Content-Type"), "text/x");
  EXPECT_EQ(sent[3].method, "DELETE");
  EXPECT_EQ(sent[3].body, R"({"kind":"DeleteOptions","apiVersion":"v1","gracePeriodSeconds":0,)"
                          R"("propagationPolicy":"Background"})");
}

// When the body is a Status object, its message and reason are used as they are. Otherwise both
// are made from the code, the verb and the resource: a 409 means AlreadyExists for POST but
// Conflict for PUT. Plain text from a 500 is quoted with its line end trimmed, and a 302 is
// reported as an error instead of being followed.
TEST_F(RequestTest, RepliesOutside2xxBecomeStatusErrors) {
  RESTClient client = Client();
  const struct {
    int status;
    const char* body;
    const char* content_type;
    const char* verb;
    const char* text;
    const char* reason;
  } cases[] = {
      {404,
       R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",)"
       R"("message":"pods \"p\" not found","reason":"NotFound","details":{"name":"p","kind":"pods"},"code":404})",
       "application/json", "GET", R"(pods "p" not found)", "NotFound"},
      {404, "404 page not found", "text/plain", "GET",
       "the server could not find the requested resource (get pods p)", "NotFound"},
      {409, "", "application/json", "POST", "the server reported a conflict (post pods p)",
       "AlreadyExists"},
      {409, "", "application/json", "PUT", "the server reported a conflict (put pods p)",
       "Conflict"},
      {500, "boom\n", "text/plain", "GET",
       R"(an error on the server ("boom") has prevented the request from succeeding (get pods p))",
       "InternalError"},
      {401, "{}", "application/json", "GET",
       "the server has asked for the client to provide credentials (get pods p)", "Unauthorized"},
      {302, "", "text/html", "GET",
       "the server responded with the status code 302 but did not return more information (get "
       "pods p)",
       "Unknown"},
  };
  for (const auto& c : cases) {
    // One reply is queued and one request takes it, so no row can receive the answer meant for
    // another.
    transport_.Reply(c.status, c.body, c.content_type);
    auto r = client.Verb(c.verb).Resource("pods").Name("p").DoRaw();
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.text);
    EXPECT_EQ(r.error().kind(), base::ErrorKind::kServer);
    EXPECT_EQ(ReasonForError(r.error()), c.reason);
    EXPECT_EQ(StatusOf(r.error())->Code, c.status);
  }
  transport_.Reply(404, R"({"kind":"Status","status":"Failure","reason":"NotFound","code":404})");
  auto missing = client.Get().Resource("pods").Name("p").Do();
  EXPECT_TRUE(IsNotFound(missing.error()));
  EXPECT_FALSE(IsConflict(missing.error()));
  // This body carries no kind member, and the reason must be found all the same.
  transport_.Reply(409, R"({"status":"Failure","reason":"AlreadyExists","code":409})");
  EXPECT_TRUE(IsAlreadyExists(client.Post().Resource("pods").Do().error()));
  transport_.Reply(409, R"({"status":"Failure","reason":"Conflict","code":409})");
  EXPECT_TRUE(IsConflict(client.Put().Resource("pods").Name("p").Do().error()));
  // The reason helpers look for a server status and not at the error's kind, so a local kNotFound
  // error does not count.
  EXPECT_FALSE(IsNotFound(base::Error(base::ErrorKind::kNotFound, "x")));

  // A failure below HTTP has no status to convert and keeps the kind the transport gave it.
  transport_.Fail(base::Error(base::ErrorKind::kConnect, "connection refused"));
  auto down = client.Get().Resource("pods").Do();
  EXPECT_EQ(down.error().kind(), base::ErrorKind::kConnect);
}

// A burst of 2 lets two requests go at once; at 5 per second each later one waits 0.2 seconds,
// which gives 0, 0, 0.2, 0.4 and 0.6. Time moves here only because waiting advances the fake
// clock.
TEST(TokenBucketTest, RequestsLeaveAtTheRate) {
  base::FakeClock clock;
  testing::RecordingTransport transport;
  RestConfig config;
  config.Host = "http://h";
  config.GroupVersion = GroupVersion{"", "v1"};
  config.QPS = 5;
  config.Burst = 2;
  config.Clock = &clock;
  config.Transport = &transport;
  auto client = RESTClient::For(config);
  ASSERT_TRUE(client) << client.error().message();
  auto start = clock.Steady();
  std::vector<double> left;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(client->Get().Resource("pods").DoRaw());
    left.push_back(std::chrono::duration<double>(clock.Steady() - start).count());
  }
  std::vector<double> want = {0, 0, 0.2, 0.4, 0.6};
  ASSERT_EQ(left.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(left[i], want[i], 1e-6) << i;

  struct Sink : StreamSink {
    bool Write(std::string_view) override { return true; }
  } sink;
  // The fifth request has just used up the last token, so a watch that took one would move the
  // clock by 0.2 seconds.
  auto before = clock.Steady();
  ASSERT_TRUE(client->Get().Resource("pods").Param("watch", "true").Watch(sink));
  EXPECT_EQ(clock.Steady(), before);  // a watch does not wait
}

TEST(TokenBucketTest, DefaultsAndRefusals) {
  base::FakeClock clock;
  RestConfig config;
  config.Clock = &clock;
  auto standard = RateLimiterFor(config);  // 5 per second, burst 10
  ASSERT_TRUE(standard && *standard);
  auto start = clock.Steady();
  // The first ten calls use the burst, and the eleventh waits for one token at 5 per second, which
  // is 200ms.
  for (int i = 0; i < 11; ++i) (*standard)->Wait();
  EXPECT_EQ(clock.Steady() - start, 200ms);

  config.QPS = -1;
  // Having no limiter is a successful result holding a null pointer, unlike the refusals below,
  // where the result itself fails.
  EXPECT_EQ(*RateLimiterFor(config), nullptr);
  config.QPS = 5;
  config.Burst = -1;
  EXPECT_FALSE(RateLimiterFor(config));
  EXPECT_FALSE(TokenBucket::New(5, 0, clock));
  EXPECT_FALSE(TokenBucket::New(0, 1, clock));
  // A limiter supplied by the caller is handed back as the same object. Burst is still -1 at this
  // point, so the rate settings are not checked in that case.
  auto mine = std::make_shared<TokenBucket>(1, 1, clock);
  config.RateLimiter = mine;
  EXPECT_EQ(*RateLimiterFor(config), mine);
}

TEST(RESTClientTest, RefusesUnusableConfigurations) {
  // Starts from a configuration that is accepted and applies one change, so the message in a row
  // can be traced to that change.
  auto config = [](std::function<void(RestConfig&)> change) {
    RestConfig c;
    c.Host = "h";
    c.GroupVersion = GroupVersion{"", "v1"};
    change(c);
    return c;
  };
  const struct {
    RestConfig config;
    const char* error;
  } cases[] = {
      {config([](RestConfig& c) { c.Host = ""; }), "host must be a URL or a host:port pair"},
      {config([](RestConfig& c) { c.GroupVersion.reset(); }),
       "GroupVersion is required when initializing a RESTClient"},
      {config([](RestConfig& c) {
         c.TLSClientConfig.Insecure = true;
         c.TLSClientConfig.CAData = "x";
       }),
       "specifying a root certificates file with the insecure flag is not allowed"},
      {config([](RestConfig& c) {
         c.BearerToken = "t";
         c.Username = "u";
       }),
       "username/password or bearer token may be set, but not both"},
      {config([](RestConfig& c) { c.TLSClientConfig.CAFile = "/nonexistent/ca.pem"; }),
       "open /nonexistent/ca.pem: no such file or directory"},
  };
  // Loading happens while the client is built: a missing CA file already fails here, not at the
  // first request.
  for (const auto& c : cases) {
    auto client = RESTClient::For(c.config);
    ASSERT_FALSE(client) << c.error;
    EXPECT_EQ(client.error().message(), c.error);
  }
  testing::RecordingTransport transport;
  // TLS settings turn the bare host into an https URL, and with no API path the version follows
  // directly. The Basic header is the base64 form of the user name and password joined by a colon.
  auto client = RESTClient::For(config([&](RestConfig& c) {
    c.Username = "admin";
    c.Password = "pw";
    c.TLSClientConfig.Insecure = true;
    c.QPS = -1;
    c.Transport = &transport;
  }));
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Get().URL(), "https://h/v1");
  ASSERT_TRUE(client->Get().DoRaw());
  EXPECT_EQ(transport.Header(0, "Authorization"), "Basic YWRtaW46cHc=");
  EXPECT_FALSE(transport.requests()[0].verify_tls);

  // The certificate texts here are not real PEM, so the client has to pass them through unparsed
  // for the transport to interpret.
  auto pem = RESTClient::For(config([&](RestConfig& c) {
    c.TLSClientConfig.CAData = "CA PEM";
    c.TLSClientConfig.CertData = "CERT PEM";
    c.TLSClientConfig.KeyData = "KEY PEM";
    c.Transport = &transport;
  }));
  ASSERT_TRUE(pem);
  ASSERT_TRUE(pem->Get().DoRaw());
  // Index 1, because the previous client sent its request through the same transport.
  const base::HttpRequest sent = transport.requests()[1];
  EXPECT_EQ(sent.url, "https://h/v1");
  EXPECT_EQ(sent.ca_pem, "CA PEM");
  EXPECT_EQ(sent.client_cert_pem, "CERT PEM");
  EXPECT_EQ(sent.client_key_pem, "KEY PEM");
  EXPECT_TRUE(sent.verify_tls);
}

// Leading zero units are dropped but trailing ones stay, so an hour is 1h0m0s. Below one second a
// single unit with a fraction is used: 1250us becomes 1.25ms.
TEST(DurationTest, GoText) {
  const struct {
    base::Duration d;
    const char* text;
  } cases[] = {
      {0s, "0s"},       {30s, "30s"},      {90s, "1m30s"},     {1h, "1h0m0s"},
      {1500ms, "1.5s"}, {500ms, "500ms"},  {1us, "1\u00b5s"},  {1ns, "1ns"},
      {-2s, "-2s"},     {3723s, "1h2m3s"}, {1250us, "1.25ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.text);
}

// Parameters come out in the order shown, unsorted; the sorting seen in URLs happens in the
// request.
TEST(OptionsTest, MembersTravelOnlyWhenSet) {
  EXPECT_TRUE(ToQuery(ListOptions{}).empty());
  EXPECT_TRUE(ToQuery(PodLogOptions{}).empty());
  ListOptions list;
  list.LabelSelector = "a";
  list.FieldSelector = "spec.nodeName=n";
  list.Watch = true;
  list.ResourceVersion = "5";
  // Zero is a value someone chose, so it is sent, while a member left alone is not. The same holds
  // for TailLines and for OrphanDependents set to false.
  list.TimeoutSeconds = 0;
  list.Limit = 100;
  list.Continue = "c";
  EXPECT_EQ(ToQuery(list), (Query{{"labelSelector", "a"},
                                  {"fieldSelector", "spec.nodeName=n"},
                                  {"watch", "true"},
                                  {"resourceVersion", "5"},
                                  {"timeoutSeconds", "0"},
                                  {"limit", "100"},
                                  {"continue", "c"}}));
  PodLogOptions logs;
  logs.Container = "c";
  logs.Previous = true;
  logs.SinceSeconds = 7200;
  logs.TailLines = 0;
  EXPECT_EQ(
      ToQuery(logs),
      (Query{
          {"container", "c"}, {"previous", "true"}, {"sinceSeconds", "7200"}, {"tailLines", "0"}}));
  EXPECT_EQ(ToQuery(GetOptions{"9"}), (Query{{"resourceVersion", "9"}}));
  DeleteOptions del;
  // The first precondition is unset and leaves no key behind, not even a null.
  del.Preconditions = Preconditions{std::nullopt, "3"};
  del.OrphanDependents = false;
  del.DryRun = {"All"};
  EXPECT_EQ(
      DeleteOptionsBody(del, {"vemo.example.com", "v1"}),
      R"({"kind":"DeleteOptions","apiVersion":"vemo.example.com/v1",)"
      R"("preconditions":{"resourceVersion":"3"},"orphanDependents":false,"dryRun":["All"]})");
}

}  // namespace
}  // namespace kube
