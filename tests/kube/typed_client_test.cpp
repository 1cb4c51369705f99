/*
 * Tests the typed client, which turns records into JSON requests and replies back into records,
 * together with the contexts and the scheme it depends on. A small record and its list stand for a
 * custom resource, and the clients made by the fixture share one recording transport and one
 * counting limiter. Contexts decide whether a request starts, how long it may take and whether its
 * result still counts. The scheme decides which kind and version an outgoing object carries.
 */
#include "kube/typed_client.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "kube/recording_transport.h"

namespace kube {
namespace {

using namespace std::chrono_literals;

// The member names repeat their type names, and Fields repeats the table's, so the types are
// written with kube:: in front to keep the two apart.
struct Thing {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  std::string Size;
  // The table drives both encoding and decoding. kInline puts the members of TypeMeta directly
  // into the outer object, and kOpt leaves out an empty Size. Being a static local, it is built
  // once, on first use.
  static const kube::Fields<Thing>& Fields() {
    static const kube::Fields<Thing> table(
        "Thing", {Member("", &Thing::TypeMeta, kInline), Member("metadata", &Thing::ObjectMeta),
                  Member("size", &Thing::Size, kOpt)});
    return table;
  }
};

struct ThingList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<Thing> Items;
  static const kube::Fields<ThingList>& Fields() {
    static const kube::Fields<ThingList> table(
        "ThingList",
        {Member("", &ThingList::TypeMeta, kInline), Member("metadata", &ThingList::ListMeta),
         Member("items", &ThingList::Items)});
    return table;
  }
};

using Things = TypedClient<Thing, ThingList, true>;
// The client configuration and the scheme must agree on this value, since the scheme's version is
// written into bodies sent to this group's path.
const GroupVersion kGroup{"things.example.com", "v1"};

// Cancels a context as its request goes out.
class CancellingTransport : public testing::RecordingTransport {
 public:
  // Copies of a context share their state, so cancelling this copy also ends the one the test
  // passes to the client.
  explicit CancellingTransport(Context ctx) : ctx_(std::move(ctx)) {}
  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    // Cancelling comes before the reply is produced, so the client receives a good answer for a
    // context that has already ended.
    ctx_.Cancel();
    return RecordingTransport::Do(request);
  }

 private:
  Context ctx_;
};

class CountingLimiter : public RateLimiter {
 public:
  // Counts instead of waiting, which shows whether a request got as far as the limiter.
  void Wait() override { ++waits; }
  int waits = 0;
};

class TypedClientTest : public ::testing::Test {
 protected:
  Things Client(std::shared_ptr<const Scheme> scheme, base::HttpTransport* transport = nullptr) {
    RestConfig config;
    config.Host = "http://10.0.0.1:6443";
    config.APIPath = "/apis";
    config.GroupVersion = kGroup;
    config.RateLimiter = limiter_;
    config.Transport = transport != nullptr ? transport : &transport_;
    // Streams go to the fixture's transport even when another one is passed in for ordinary
    // requests.
    config.StreamTransport = &transport_;
    return Things(*RESTClient::For(config), std::move(scheme), "things", "ns");
  }
  std::shared_ptr<const Scheme> Registered() {
    auto scheme = std::make_shared<Scheme>();
    scheme->AddKnownType<Thing>(kGroup, "Thing");
    return scheme;
  }

  testing::RecordingTransport transport_;
  std::shared_ptr<CountingLimiter> limiter_ = std::make_shared<CountingLimiter>();
};

// A registered type is sent with the scheme's kind and version, even over the object's own. With
// an empty scheme or none, the object's own header is sent.
TEST_F(TypedClientTest, TheTypeHeaderComesFromTheSchemeOrTheObject) {
  Thing thing;
  thing.TypeMeta = {"Own", "own.example.com/v2"};
  thing.ObjectMeta.Name = "t";
  transport_.Reply(200, R"({"kind":"Thing","apiVersion":"things.example.com/v1",)"
                        R"("metadata":{"name":"t"},"size":"2"})");
  auto created = Client(Registered()).Create(Background(), thing);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->Size, "2");
  // The reply did carry a kind and version; they are cleared in the record that is returned.
  EXPECT_EQ(created->TypeMeta.Kind, "");
  EXPECT_EQ(created->TypeMeta.APIVersion, "");
  ASSERT_TRUE(Client(std::make_shared<Scheme>()).Update(Background(), thing));
  ASSERT_TRUE(Client(nullptr).UpdateStatus(Background(), thing));
  auto sent = transport_.requests();
  EXPECT_EQ(sent[0].body,
            R"({"kind":"Thing","apiVersion":"things.example.com/v1","metadata":{"name":"t",)"
            R"("creationTimestamp":null}})");
  EXPECT_EQ(sent[1].body,
            R"({"kind":"Own","apiVersion":"own.example.com/v2","metadata":{"name":"t",)"
            R"("creationTimestamp":null}})");
  EXPECT_EQ(sent[2].method, "PUT");
  EXPECT_EQ(sent[2].url,
            "http://10.0.0.1:6443/apis/things.example.com/v1/namespaces/ns/things/t/status");
  // The header is filled in for sending without changing the caller's object.
  EXPECT_EQ(thing.TypeMeta.Kind, "Own");
}

// A fraction cannot go into an integer field. The error names the path to the field, so a bad
// reply can be traced, and no half-filled record is returned.
TEST_F(TypedClientTest, AReplyThatDoesNotDecodeIsAnError) {
  transport_.Reply(200, R"({"metadata":{"generation":1.5}})");
  auto got = Client(Registered()).Get(Background(), "t", {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "json: cannot unmarshal number 1.5 into Go struct field ObjectMeta.metadata.generation "
            "of type int64");
}

TEST_F(TypedClientTest, AnEndedContextStopsTheRequest) {
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  Context cancelled = Background().WithCancel();
  cancelled.Cancel();
  // The child has an hour left but ends with its parent, and it reports the cancellation, not a
  // timeout.
  Context child = cancelled.WithTimeout(1h);
  Context expired = Background().WithTimeout(10s);
  // Eleven seconds pass the ten-second deadline without a real wait, since contexts read the
  // scoped clock.
  clock.Advance(11s);
  // Cancelling the background context must have no effect; the Get at the end of the test still
  // succeeds with it.
  Background().Cancel();
  const struct {
    Context ctx;
    base::ErrorKind kind;
    const char* text;
  } cases[] = {
      {cancelled, base::ErrorKind::kCancelled, "context canceled"},
      {child, base::ErrorKind::kCancelled, "context canceled"},
      {expired, base::ErrorKind::kTimeout, "context deadline exceeded"},
  };
  for (const auto& c : cases) {
    auto got = Client(Registered()).Get(c.ctx, "t", {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), c.kind);
    EXPECT_EQ(got.error().message(), c.text);
    auto watch = Client(Registered()).Watch(c.ctx, {});
    ASSERT_FALSE(watch);
    EXPECT_EQ(watch.error().message(), c.text);
  }
  EXPECT_TRUE(transport_.requests().empty());
  // An ended context is noticed before the limiter, so a dead request does not use up a token.
  EXPECT_EQ(limiter_->waits, 0);
  EXPECT_TRUE(Client(Registered()).Get(Background(), "t", {}));
}

// The read timeout is the shorter of the context's remaining time and TimeoutSeconds: 10s against
// 30 gives 10s, and against 5 gives 5s. The query still carries the caller's 30. The fake clock
// stands still, so exactly ten seconds remain for each call.
TEST_F(TypedClientTest, TheDeadlineLimitsTheExchange) {
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  Context ctx = Background().WithTimeout(10s);
  ListOptions options;
  options.TimeoutSeconds = 30;
  ASSERT_TRUE(Client(Registered()).List(ctx, options));
  options.TimeoutSeconds = 5;
  ASSERT_TRUE(Client(Registered()).List(ctx, options));
  ASSERT_TRUE(Client(Registered()).Get(ctx, "t", {}));
  auto watch = Client(Registered()).Watch(ctx, {});
  ASSERT_TRUE(watch);
  auto sent = transport_.requests();
  EXPECT_EQ(sent[0].url,
            "http://10.0.0.1:6443/apis/things.example.com/v1/namespaces/ns/things"
            "?timeout=30s&timeoutSeconds=30");
  EXPECT_EQ(sent[0].read_timeout, 10s);
  EXPECT_EQ(sent[1].read_timeout, 5s);
  EXPECT_EQ(sent[2].read_timeout, 10s);
  EXPECT_EQ(sent[3].read_timeout, 10s);
}

TEST_F(TypedClientTest, CancellingWhileTheRequestIsOutEndsIt) {
  Context ctx = Background().WithCancel();
  CancellingTransport cancelling(ctx);
  auto got = Client(Registered(), &cancelling).Get(ctx, "t", {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), base::ErrorKind::kCancelled);
  // The request did go out, so the error comes from checking the context again afterwards.
  EXPECT_EQ(cancelling.requests().size(), 1u);

  Context watching = Background().WithCancel();
  // The two events follow each other with no separator, so the reader must find where each JSON
  // value ends.
  transport_.Reply(200, R"({"type":"ADDED","object":{"metadata":{"name":"a"}}})"
                        R"({"type":"ERROR","object":{"status":"Failure","message":"too old",)"
                        R"("reason":"Expired","code":410}})");
  auto watch = Client(Registered()).Watch(watching, {});
  ASSERT_TRUE(watch);
  auto first = watch->Next();
  // The outer check is for failure, the inner one for an event being present.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->Object.ObjectMeta.Name, "a");
  auto second = watch->Next();
  ASSERT_TRUE(second && *second);
  // An ERROR event arrives as an ordinary event, with its object decoded into Status, and does not
  // make Next fail.
  EXPECT_EQ((*second)->Type, kWatchError);
  EXPECT_EQ((*second)->Status.Code, 410);
  EXPECT_EQ((*second)->Status.Message, "too old");
  // After cancellation Next must return the error, not a quiet end of the stream.
  watching.Cancel();
  auto third = watch->Next();
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind(), base::ErrorKind::kCancelled);
}

TEST(SchemeTest, KindsOfRecordsAndGroupVersions) {
  Scheme scheme;
  scheme.AddKnownType<Thing>(kGroup, "Thing");
  // The same record is registered twice; KindFor goes on returning the first entry, while
  // Recognizes knows both.
  scheme.AddKnownType<Thing>({"other", "v1"}, "Other");
  scheme.AddToGroupVersion(kGroup);
  ASSERT_NE(scheme.KindFor<Thing>(), nullptr);
  EXPECT_EQ(scheme.KindFor<Thing>()->Name, "Thing");
  EXPECT_EQ(scheme.KindFor<Thing>()->GroupVersion, kGroup);
  EXPECT_EQ(scheme.KindFor<ThingList>(), nullptr);
  EXPECT_TRUE(scheme.Recognizes({"other", "v1"}, "Other"));
  EXPECT_TRUE(scheme.Recognizes(kGroup, "DeleteOptions"));
  EXPECT_TRUE(scheme.Recognizes({"", "v1"}, "Status"));
  EXPECT_FALSE(scheme.Recognizes(kGroup, "Status"));
  // Two kinds were added by name above; the other seven are the shared ones, such as DeleteOptions
  // and Status.
  EXPECT_EQ(scheme.Kinds().size(), 2u + 7u);

  int runs = 0;
  const SchemeBuilder builder = {[&](Scheme&) -> base::Result<void> {
                                   ++runs;
                                   return base::Fail(base::ErrorKind::kInvalidArgument, "no");
                                 },
                                 [&](Scheme&) -> base::Result<void> {
                                   ++runs;
                                   return {};
                                 }};
  // The builder's steps run in order and stop at the first failure, so the second step never runs
  // and the count stays at 1.
  auto r = AddToScheme(builder, scheme);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace kube
