/*
 * Exercises the typed workflow clients from both ends. ClientTest starts a fake API server for
 * each test and checks the HTTP requests it saw along with the objects, errors and watch events
 * that come back. RecordedTest replaces the network with a recording transport, which also shows
 * time-outs, exact JSON text and calls that must send nothing. Limiters are shared by the clients
 * of one set, so a counting limiter shows which calls wait for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/kube/server.h"
#include "kube/errors.h"
#include "kube/recording_transport.h"
#include "workflow/client/clientset.h"

namespace workflow::client {
namespace {

using namespace std::chrono_literals;
using v1alpha1::Workflow;

// The same group and version twice: here as a URL path, below as written in the apiVersion of a
// body.
constexpr char kBase[] = "/apis/workflow.vemo.example.com/v1alpha1";
constexpr char kApiVersion[] = "workflow.vemo.example.com/v1alpha1";

// Counts calls to Wait and never blocks, so tests can tell whether an operation passed the
// limiter.
class CountingLimiter : public kube::RateLimiter {
 public:
  void Wait() override { ++waits; }
  std::atomic<int> waits{0};
};

// A limit of 0 or an absent time-out leaves the parameter out of the query.
kube::ListOptions Selected(const std::string& selector, std::int64_t limit,
                           std::optional<std::int64_t> timeout_seconds = std::nullopt) {
  kube::ListOptions options;
  options.LabelSelector = selector;
  options.Limit = limit;
  options.TimeoutSeconds = timeout_seconds;
  return options;
}

template <class T>
T Named(const std::string& name, const std::string& ns) {
  T object;
  object.ObjectMeta.Name = name;
  object.ObjectMeta.Namespace = ns;
  // The label matches the "app=a" selector of RunOperations; without it the list and the watch
  // there would find nothing.
  object.ObjectMeta.Labels = {{"app", "a"}};
  return object;
}

fakes::kube::json Body(const fakes::kube::RecordedRequest& r) {
  // An empty body gives a null value, since an empty text is not valid JSON to parse.
  return r.body.empty() ? fakes::kube::json() : fakes::kube::json::parse(r.body);
}

class ClientTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running against a server that never started.
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  kube::RestConfig Config() const {
    kube::RestConfig config;
    config.Host = server_.url();
    // Negative, because 0 would install the default limiter, as the burst test shows.
    config.QPS = -1;
    // A plain pointer: the fixture owns the transport, so clients must not be used after the
    // fixture is gone.
    config.Transport = transport_.get();
    return config;
  }
  Clientset Clients() const {
    auto clients = Clientset::NewForConfig(Config());
    EXPECT_TRUE(clients) << clients.error().message();
    return *clients;
  }

  fakes::kube::Server server_;
  std::unique_ptr<base::HttpTransport> transport_ = base::NewCurlTransport();
};

// Runs the eight operations on one object named "x" and returns what the
// server saw.
template <class Client, class T>
std::vector<fakes::kube::RecordedRequest> RunOperations(fakes::kube::Server& server,
                                                        const Client& client, const T& object) {
  const kube::Context ctx = kube::Background();
  const kube::ListOptions selected = Selected("app=a", 5);
  // Dropping earlier requests makes the returned list hold just this run, in call order. The
  // caller matches it by position, so a call added or moved here needs the same change in its
  // table.
  server.ClearRequests();
  auto created = client.Create(ctx, object);
  EXPECT_TRUE(created) << created.error().message();
  auto got = client.Get(ctx, "x", {.ResourceVersion = "0"});
  EXPECT_TRUE(got) << got.error().message();
  auto updated = client.Update(ctx, *got);
  EXPECT_TRUE(updated) << updated.error().message();
  // The last argument names a subresource, which is appended to the path as "/status".
  auto patched = client.Patch(ctx, "x", kube::kMergePatchType,
                              R"({"metadata":{"labels":{"b":"c"}}})", {"status"});
  EXPECT_TRUE(patched) << patched.error().message();
  auto list = client.List(ctx, selected);
  EXPECT_TRUE(list) << list.error().message();
  if (list) {
    EXPECT_EQ(list->Items.size(), 1u);
  }
  // One second bounds the watch on the server's side.
  auto watch = client.Watch(ctx, Selected("app=a", 0, 1));
  EXPECT_TRUE(watch) << watch.error().message();
  if (watch) {
    auto first = watch->Next();
    // Next has two levels: the outer one fails on an error, the inner one is empty at the end of
    // the stream. An object that already exists arrives first as ADDED.
    EXPECT_TRUE(first && *first && (*first)->Type == kube::kWatchAdded);
    if (first && *first) {
      EXPECT_EQ((*first)->Object.ObjectMeta.Name, "x");
    }
    watch->Stop();
  }
  kube::DeleteOptions options;
  options.PropagationPolicy = kube::kDeletePropagationForeground;
  // Zero is a real value and must be sent, unlike a field left unset.
  options.GracePeriodSeconds = 0;
  EXPECT_TRUE(client.Delete(ctx, "x", options));
  EXPECT_TRUE(client.DeleteCollection(ctx, std::nullopt, selected));
  return server.requests();
}

TEST_F(ClientTest, EightOperationsOfTheFiveResources) {
  VemoV1alpha1Client group = Clients().VemoV1alpha1();
  struct Row {
    std::string method;
    std::string target;  // after the collection's path
    std::string content_type;
    std::string kind;  // of the body; "" for a body sent unchanged or none
  };
  // One row for each call of RunOperations, in the same order. Query parameters come sorted and
  // escaped ('=' as %3D). The one number in TimeoutSeconds appears twice, as timeout=1s and as
  // timeoutSeconds=1.
  auto rows = [](const std::string& kind) -> std::vector<Row> {
    return {
        {"POST", "", "application/json", kind},
        {"GET", "/x?resourceVersion=0", "", ""},
        {"PUT", "/x", "application/json", kind},
        {"PATCH", "/x/status", kube::kMergePatchType, ""},
        {"GET", "?labelSelector=app%3Da&limit=5", "", ""},
        {"GET", "?labelSelector=app%3Da&timeout=1s&timeoutSeconds=1&watch=true", "", ""},
        {"DELETE", "/x", "application/json", "DeleteOptions"},
        {"DELETE", "?labelSelector=app%3Da&limit=5", "", ""},
    };
  };
  const std::string ns = std::string(kBase) + "/namespaces/ns/";
  // Elements of a braced list are evaluated in order, so each run finishes and copies its requests
  // before the next one clears the server.
  const struct {
    std::string collection;
    std::string kind;
    std::vector<fakes::kube::RecordedRequest> sent;
  } resources[] = {
      {ns + "workflows", "Workflow",
       RunOperations(server_, group.Workflows("ns"), Named<Workflow>("x", "ns"))},
      {ns + "cronworkflows", "CronWorkflow",
       RunOperations(server_, group.CronWorkflows("ns"), Named<v1alpha1::CronWorkflow>("x", "ns"))},
      {ns + "workfloweventbindings", "WorkflowEventBinding",
       RunOperations(server_, group.WorkflowEventBindings("ns"),
                     Named<v1alpha1::WorkflowEventBinding>("x", "ns"))},
      {ns + "workflowtemplates", "WorkflowTemplate",
       RunOperations(server_, group.WorkflowTemplates("ns"),
                     Named<v1alpha1::WorkflowTemplate>("x", "ns"))},
      {std::string(kBase) + "/clusterworkflowtemplates", "ClusterWorkflowTemplate",
       RunOperations(server_, group.ClusterWorkflowTemplates(),
                     Named<v1alpha1::ClusterWorkflowTemplate>("x", ""))},
  };
  for (const auto& resource : resources) {
    SCOPED_TRACE(resource.kind);
    std::vector<Row> want = rows(resource.kind);
    ASSERT_EQ(resource.sent.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].method + " " + want[i].target);
      const auto& got = resource.sent[i];
      EXPECT_EQ(got.method, want[i].method);
      EXPECT_EQ(got.target, resource.collection + want[i].target);
      EXPECT_EQ(got.HeaderValue("Content-Type"), want[i].content_type);
      // Rows without a kind have no body to parse here; the patch body is compared as text below.
      if (want[i].kind.empty()) continue;
      EXPECT_EQ(Body(got)["kind"], want[i].kind);
      EXPECT_EQ(Body(got)["apiVersion"], kApiVersion);
    }
    // Index 3 is the patch, which must go out byte for byte as given.
    EXPECT_EQ(resource.sent[3].body, R"({"metadata":{"labels":{"b":"c"}}})");
    // Delete options are stamped with the workflow group's version, and the zero grace period is
    // kept.
    EXPECT_EQ(resource.sent[6].body,
              R"({"kind":"DeleteOptions","apiVersion":"workflow.vemo.example.com/v1alpha1",)"
              R"("gracePeriodSeconds":0,"propagationPolicy":"Foreground"})");
    // Without delete options the collection is deleted with no body at all.
    EXPECT_EQ(resource.sent[7].body, "");
  }
}

// Goes through the ways a limiter comes about: refused, by default, from QPS and Burst, and handed
// in by the caller.
TEST_F(ClientTest, TheBurstRuleAndTheSharedLimiter) {
  kube::RestConfig config = Config();
  config.QPS = 5;
  config.Burst = 0;
  auto refused = Clientset::NewForConfig(config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Burst is required to be greater than 0 when RateLimiter is not set and QPS is set "
            "to greater than 0");

  // QPS 0 means "use the defaults", so the same zero Burst that was refused a moment ago is
  // accepted.
  config.QPS = 0;
  auto defaults = Clientset::NewForConfig(config);
  ASSERT_TRUE(defaults) << defaults.error().message();
  EXPECT_NE(defaults->VemoV1alpha1().RESTClient().RateLimiter(), nullptr);

  config.QPS = 5;
  config.Burst = 10;
  auto limited = Clientset::NewForConfig(config);
  ASSERT_TRUE(limited);
  EXPECT_NE(limited->VemoV1alpha1().RESTClient().RateLimiter(), nullptr);
  // Both clients must hold the same limiter object; with one each, the set could send at twice the
  // configured rate.
  EXPECT_EQ(limited->VemoV1alpha1().RESTClient().RateLimiter(),
            limited->Discovery().RESTClient().RateLimiter());
  EXPECT_EQ(config.RateLimiter, nullptr);  // the caller's configuration stays as it was
  EXPECT_FALSE(config.GroupVersion);
  EXPECT_EQ(config.APIPath, "");

  auto preset = std::make_shared<CountingLimiter>();
  config.RateLimiter = preset;
  // With a limiter supplied, QPS and Burst no longer matter, so a zero Burst passes again.
  config.Burst = 0;
  auto given = Clientset::NewForConfig(config);
  ASSERT_TRUE(given) << given.error().message();
  EXPECT_EQ(given->VemoV1alpha1().RESTClient().RateLimiter(), preset);
  EXPECT_EQ(given->Discovery().RESTClient().RateLimiter(), preset);
  auto version = given->ServerVersion();
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_EQ(version->GitVersion, "v1.20.4");
  // Building the clients does not wait; the one wait comes from the version request.
  EXPECT_EQ(preset->waits, 1);
}

TEST_F(ClientTest, ConfigDefaultsKeepAGivenUserAgent) {
  kube::RestConfig config;
  ASSERT_TRUE(setConfigDefaults(config));
  EXPECT_EQ(config.GroupVersion->String(), kApiVersion);
  EXPECT_EQ(config.APIPath, "/apis");
  EXPECT_EQ(config.UserAgent, kube::DefaultUserAgent());
  // The defaults fill the configuration in place. The second call runs on one already filled and
  // must leave the caller's agent alone.
  config.UserAgent = "mine/1";
  ASSERT_TRUE(setConfigDefaults(config));
  EXPECT_EQ(config.UserAgent, "mine/1");
}

TEST_F(ClientTest, TheClusterLibrarysListAndAnEmptyNamespace) {
  // Only w1 meets both conditions: w2 lacks the label and w3 is in another namespace.
  for (const auto& [name, ns, selected] : {std::tuple{"w1", "vemo-workflow", true},
                                           {"w2", "vemo-workflow", false},
                                           {"w3", "other", true}}) {
    Workflow w = Named<Workflow>(name, ns);
    if (selected) w.ObjectMeta.Labels["service.workflow.vemo.example.com/namespace"] = "demo";
    ASSERT_TRUE(Clients().VemoV1alpha1().Workflows(ns).Create(kube::Background(), w));
  }
  // Removes the three creations from the record, so that index 0 is the list request.
  server_.ClearRequests();
  kube::ListOptions options;
  options.LabelSelector = "service.workflow.vemo.example.com/namespace=demo";
  auto list = Clients().VemoV1alpha1().Workflows("vemo-workflow").List(kube::Background(), options);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->Items.size(), 1u);
  EXPECT_EQ(list->Items[0].ObjectMeta.Name, "w1");
  EXPECT_EQ(list->TypeMeta.Kind, "");
  EXPECT_EQ(server_.requests().at(0).target,
            std::string(kBase) +
                "/namespaces/vemo-workflow/workflows"
                "?labelSelector=service.workflow.vemo.example.com%2Fnamespace%3Ddemo");

  // An empty namespace drops the "/namespaces/..." part of the path, and the list covers all
  // namespaces.
  auto everywhere = Clients().VemoV1alpha1().Workflows("").List(kube::Background(), {});
  ASSERT_TRUE(everywhere);
  EXPECT_EQ(everywhere->Items.size(), 3u);
  EXPECT_EQ(server_.requests().at(1).target, std::string(kBase) + "/workflows");
}

// Kind and apiVersion are left empty on objects that are read, yet the server needs them in a
// body, so the client adds them when sending.
TEST_F(ClientTest, TypeHeaderIsEmptyWhenReadAndFilledWhenSent) {
  WorkflowInterface workflows = Clients().VemoV1alpha1().Workflows("ns");
  ASSERT_TRUE(workflows.Create(kube::Background(), Named<Workflow>("w", "ns")));
  auto got = workflows.Get(kube::Background(), "w", {});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->TypeMeta.Kind, "");
  EXPECT_EQ(got->TypeMeta.APIVersion, "");
  EXPECT_EQ(got->ObjectMeta.Namespace, "ns");
  server_.ClearRequests();
  auto updated = workflows.Update(kube::Background(), *got);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->TypeMeta.Kind, "");
  auto body = Body(server_.requests().at(0));
  EXPECT_EQ(body["kind"], "Workflow");
  EXPECT_EQ(body["apiVersion"], kApiVersion);
  EXPECT_EQ(got->TypeMeta.Kind, "");  // the caller's object keeps its own
}

TEST_F(ClientTest, ErrorsAreTheServersStatus) {
  WorkflowInterface workflows = Clients().VemoV1alpha1().Workflows("ns");
  auto missing = workflows.Get(kube::Background(), "w", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(kube::IsNotFound(missing.error()));
  EXPECT_EQ(missing.error().message(), R"(workflows.workflow.vemo.example.com "w" not found)");

  auto created = workflows.Create(kube::Background(), Named<Workflow>("w", "ns"));
  ASSERT_TRUE(created);
  auto first = workflows.Update(kube::Background(), *created);
  ASSERT_TRUE(first) << first.error().message();
  // Sends the same object again. The first update gave the stored one a newer resource version, so
  // this copy is out of date and must be refused, not overwrite the change.
  auto stale = workflows.Update(kube::Background(), *created);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(kube::IsConflict(stale.error()));
}

TEST_F(ClientTest, WatchGivesTypedEventsUntilTheServerEndsIt) {
  // The watch outlives the clients it came from.
  auto watch =
      Clients().VemoV1alpha1().Workflows("ns").Watch(kube::Background(), Selected("", 0, 1));
  WorkflowInterface workflows = Clients().VemoV1alpha1().Workflows("ns");
  ASSERT_TRUE(watch) << watch.error().message();
  // All three changes come after the watch was opened and before its first Next, so the events
  // wait in the stream until they are read.
  auto created = workflows.Create(kube::Background(), Named<Workflow>("w", "ns"));
  ASSERT_TRUE(created);
  Workflow changed = *created;
  changed.ObjectMeta.Labels["b"] = "c";
  ASSERT_TRUE(workflows.Update(kube::Background(), changed));
  ASSERT_TRUE(workflows.Delete(kube::Background(), "w", std::nullopt));

  std::vector<std::string> types;
  while (true) {
    auto event = watch->Next();
    ASSERT_TRUE(event) << event.error().message();
    // An empty event is the normal end of the stream, not an error. The loop relies on the
    // one-second limit given to the watch to get here.
    if (!*event) break;
    EXPECT_EQ((*event)->Object.ObjectMeta.Name, "w");
    EXPECT_EQ((*event)->Object.TypeMeta.Kind, "");
    if ((*event)->Type == kube::kWatchModified) {
      EXPECT_EQ((*event)->Object.ObjectMeta.Labels.at("b"), "c");
    }
    types.push_back((*event)->Type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"ADDED", "MODIFIED", "DELETED"}));
}

// Requests seen through a recording transport: what is sent, with which
// time limit, and what is never sent.
class RecordedTest : public ::testing::Test {
 protected:
  // The set of clients is local, so the returned interface has to work without it. Ordinary and
  // streaming calls use one transport, which puts both in one record, and nothing connects to the
  // address.
  WorkflowInterface Workflows(const std::string& ns = "ns") {
    kube::RestConfig config;
    config.Host = "http://10.0.0.1:6443";
    config.RateLimiter = limiter_;
    config.Transport = &transport_;
    config.StreamTransport = &transport_;
    auto clients = Clientset::NewForConfig(config);
    EXPECT_TRUE(clients) << clients.error().message();
    return clients->VemoV1alpha1().Workflows(ns);
  }

  kube::testing::RecordingTransport transport_;
  std::shared_ptr<CountingLimiter> limiter_ = std::make_shared<CountingLimiter>();
};

TEST_F(RecordedTest, TimeoutSecondsLimitsListsAndDeletionsOnly) {
  const std::string collection =
      "http://10.0.0.1:6443" + std::string(kBase) + "/namespaces/ns/workflows";
  const kube::ListOptions options = Selected("", 0, 30);
  WorkflowInterface workflows = Workflows();
  ASSERT_TRUE(workflows.List(kube::Background(), options));
  ASSERT_TRUE(workflows.DeleteCollection(kube::Background(), std::nullopt, options));
  ASSERT_TRUE(workflows.Get(kube::Background(), "w", {}));
  ASSERT_TRUE(workflows.List(kube::Background(), {}));
  auto sent = transport_.requests();
  ASSERT_EQ(sent.size(), 4u);
  // For a list and a collection deletion, 30 appears in the query and also becomes the read
  // time-out of the transport.
  for (int i : {0, 1}) {
    EXPECT_EQ(sent[i].url, collection + "?timeout=30s&timeoutSeconds=30");
    EXPECT_EQ(sent[i].read_timeout, 30s);
  }
  EXPECT_EQ(sent[2].url, collection + "/w");
  // Zero, because no TimeoutSeconds was given to this call; nothing carries over from the earlier
  // ones.
  EXPECT_EQ(sent[2].read_timeout, 0ms);
  EXPECT_EQ(sent[3].read_timeout, 0ms);
}

// Parsing 1e3 or 0.50 into a number and printing it again could give 1000 or 0.5, so such values
// are held as the text that arrived.
TEST_F(RecordedTest, ItemsAmountsAndContainersKeepTheirTextThroughTheClient) {
  const std::string workflow =
      R"({"metadata":{"name":"w"},"spec":{"templates":[{"name":"s","steps":[[{"name":"a",)"
      R"("withItems":[[1, 2], 1e3, {"a": 1}]}]],"metrics":{"prometheus":[{"name":"m",)"
      R"("help":"h","histogram":{"value":"v","buckets":[1e3, 0.50]}}]}},)"
      R"({"name":"c","container":{"name":"c","image":"i","args":["x"]}}]}})";
  // Replies are used in the order they are queued: this one answers the list, the next one the
  // get.
  transport_.Reply(200, R"({"metadata":{},"items":[)" + workflow + "]}");
  transport_.Reply(200, workflow);
  WorkflowInterface workflows = Workflows();
  auto list = workflows.List(kube::Background(), {});
  ASSERT_TRUE(list) << list.error().message();
  auto got = workflows.Get(kube::Background(), "w", {});
  ASSERT_TRUE(got) << got.error().message();
  // The same checks run on the list's item and on the single object, as both must decode alike.
  for (const Workflow* wf : {&list->Items.at(0), &*got}) {
    const auto& tmpl = wf->Spec.Templates.at(0);
    // Steps are nested: the outer list holds groups, and each group holds its own steps.
    const auto& items = (*tmpl.Steps).at(0).Steps->at(0).WithItems;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Value, "[1, 2]");
    EXPECT_EQ(items[1].Value, "1e3");
    EXPECT_EQ(items[2].Value, R"({"a": 1})");
    const auto& buckets = tmpl.Metrics->Prometheus.at(0)->Histogram->Buckets;
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_EQ(buckets[0].Value, "1e3");
    EXPECT_EQ(buckets[1].Value, "0.50");
  }
  ASSERT_TRUE(workflows.Update(kube::Background(), *got));
  const std::string sent = transport_.requests().back().body;
  // Spaces between elements may go when sending ("[1, 2]" becomes "[1,2]"), but the digits of a
  // number may not change.
  EXPECT_NE(sent.find(R"("withItems":[[1,2],1e3,{"a":1}])"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("buckets":[1e3,0.50])"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("container":{"name":"c","image":"i","args":["x"]})"), std::string::npos)
      << sent;
}

TEST_F(RecordedTest, WatchAsksForAWatchOnACopyAndSkipsTheLimiter) {
  transport_.Reply(200, R"({"type":"BOOKMARK","object":{"metadata":{"resourceVersion":"7"}}})");
  kube::ListOptions options;
  // Set to false on purpose: Watch must turn it on in its own copy, as the URL below shows, and
  // leave the caller's options alone.
  options.Watch = false;
  options.AllowWatchBookmarks = true;
  auto watch = Workflows().Watch(kube::Background(), options);
  ASSERT_TRUE(watch) << watch.error().message();
  EXPECT_FALSE(options.Watch);
  auto event = watch->Next();
  ASSERT_TRUE(event && *event);
  EXPECT_EQ((*event)->Type, kube::kWatchBookmark);
  EXPECT_EQ((*event)->Object.ObjectMeta.ResourceVersion, "7");
  // The reply held a single event, so the next read succeeds but is empty.
  auto end = watch->Next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_EQ(transport_.requests().at(0).url,
            "http://10.0.0.1:6443" + std::string(kBase) +
                "/namespaces/ns/workflows?allowWatchBookmarks=true&watch=true");
  EXPECT_EQ(limiter_->waits, 0);
  // The contrast: a list built from the same options does wait. Each Workflows() call makes new
  // clients, but they share limiter_, so the count carries on.
  ASSERT_TRUE(Workflows().List(kube::Background(), options));
  EXPECT_EQ(limiter_->waits, 1);
}

// With an empty name the path would be that of the whole collection, so a delete could reach every
// object in it. Such calls have to fail before sending.
TEST_F(RecordedTest, AnEmptyNameSendsNothing) {
  WorkflowInterface workflows = Workflows();
  const kube::Context ctx = kube::Background();
  std::vector<base::Error> errors;
  // Generic because the four results have different types. A failed ASSERT leaves just this
  // lambda, which is why the number of errors is checked afterwards.
  auto keep = [&](const auto& result) {
    ASSERT_FALSE(result);
    errors.push_back(result.error());
  };
  keep(workflows.Get(ctx, "", {}));
  // Update takes the name from the object's metadata, which is empty in a new Workflow.
  keep(workflows.Update(ctx, Workflow{}));
  keep(workflows.Delete(ctx, "", std::nullopt));
  keep(workflows.Patch(ctx, "", kube::kMergePatchType, "{}"));
  ASSERT_EQ(errors.size(), 4u);
  for (const auto& e : errors) {
    EXPECT_EQ(e.message(), "resource name may not be empty");
    EXPECT_EQ(e.kind(), base::ErrorKind::kInvalidArgument);
  }
  EXPECT_TRUE(transport_.requests().empty());
  // The name is checked before the limiter, so a refused call uses up none of the allowed rate.
  EXPECT_EQ(limiter_->waits, 0);
}

}  // namespace
}  // namespace workflow::client
