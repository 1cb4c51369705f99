/*
 * Pins the JSON form of the custom resource records and the behaviour of their helper operations.
 * Expected JSON is mostly compared as whole text, so key order matters, as does whether an empty
 * member is written as null, as a zero value or left out. Round trips decode a stored document and
 * encode it again, while the free-form documents are parsed by Doc(), changed, and judged by their
 * encoded text. The later tests cover readiness, condition timestamps under a fake clock, and the
 * order in which kinds are registered.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "kube/scheme.h"
#include "pkg/crd/register.h"
#include "pkg/crd/types.h"

namespace pkg::crd {
namespace {

using namespace std::chrono_literals;

// A failed encoding is reported here and yields an empty string, so the caller's comparison fails
// as well instead of reading a missing value.
template <class T>
std::string Encoded(const T& value) {
  auto text = kube::EncodeText(value);
  EXPECT_TRUE(text) << text.error().message();
  return text.value_or("");
}

// Sets no namespace, so the expected texts have no namespace key.
template <class T>
T Named(const std::string& name) {
  T object;
  object.ObjectMeta.Name = name;
  return object;
}

TEST(RecordsTest, ObjectsMadeWithANameOnly) {
  // Unset lists and times are written as null and plain strings as "", but serviceUid, parentUid,
  // ownerUid and priority vanish when empty. The type header is also left out when it is not set.
  EXPECT_EQ(
      Encoded(Named<Service>("s1")),
      R"({"metadata":{"name":"s1","creationTimestamp":null},"spec":{"type":"","version":0,)"
      R"("region":"","config":"","properties":"","gateway":"","resource":"","domains":null,)"
      R"("nodes":null,"tasks":null,"containers":null,"dockerAuth":"","launchTasks":"",)"
      R"("autoScaler":{"min":0,"max":0},"ingressTLSSecret":""},"status":{"updateTime":null}})");
  // Here status comes before spec, and ready is null until it is set, which keeps "unknown" apart
  // from false.
  EXPECT_EQ(Encoded(Named<QuendaEndpoint>("q1")),
            R"({"metadata":{"name":"q1","creationTimestamp":null},)"
            R"("status":{"updateTime":null,"ready":null},)"
            R"("spec":{"app":"","nodeIP":"","port":0,"weight":0}})");
  // The key "Message" has a capital M in this status, unlike the lower-case message of the other
  // records; renaming it would break stored documents.
  EXPECT_EQ(Encoded(Named<TenantResource>("r1")),
            R"({"metadata":{"name":"r1","creationTimestamp":null},"spec":{"ownerUid":""},)"
            R"("status":{"updateTime":null,"status":"","Message":"","subResourceStatus":null}})");
  // The empty description and status message are left out, while alias and type are written even
  // when empty.
  EXPECT_EQ(Encoded(Named<Model>("m1")),
            R"({"metadata":{"name":"m1","creationTimestamp":null},)"
            R"("spec":{"userId":"","parentUid":"","pipeline":null,"alias":"","type":""},)"
            R"("status":{"phase":"","actions":null}})");
  Task task;
  // An untouched task still writes a job template, with a null creation time and null containers,
  // rather than an empty spec.
  EXPECT_EQ(Encoded(task),
            R"({"name":"","type":"","spec":{"template":{"metadata":{"creationTimestamp":null},)"
            R"("spec":{"containers":null}}},"dependencies":null})");
}

// Documents in the form the cluster stores them; each must come back byte
// for byte. A job spec is kept as JSON, its keys in ascending order.
const char* const kFixtures[] = {
    R"({"kind":"Service","apiVersion":"vemo.example.com/v1","metadata":{"name":"s1","namespace":"ns",)"
    R"("uid":"u1","resourceVersion":"12","creationTimestamp":"2024-05-01T08:30:00Z",)"
    R"("labels":{"app":"s1"}},"serviceUid":"su1","spec":{"type":"online","version":3,)"
    R"("region":"r1","config":"{}","properties":"p","gateway":"g","resource":"rg",)"
    R"("domains":["a.example.com"],"nodes":[{"name":"n1","image":"img:1","imageId":7,)"
    R"("versionId":8,"instance":2,"cpu":4,"memory":8192,"gpu":1,"gpuMemory":16,"npu":0,"fpga":0,)"
    R"("weight":100,"schedule-policy":"spread","schedule-scatter-key":"zone"}],)"
    R"("tasks":[{"name":"t1","type":"prepare","spec":{"backoffLimit":2,"template":{"metadata":{},)"
    R"("spec":{"containers":[{"image":"i","name":"c"}],"restartPolicy":"Never"}}},)"
    R"("dependencies":["t0"]}],"containers":[{"name":"c1","env":[{"name":"K","value":"V"}],)"
    R"("image":"img:2","command":"run","commands":["sh"],"args":["-c","x"],"port":8080}],)"
    R"("dockerAuth":"","launchTasks":"t1","parentUid":"pu","ownerUid":"ou",)"
    R"("autoScaler":{"min":1,"max":5,"strategies":{"cpu":0.75,"qps":100}},"priority":"high",)"
    R"("ingressTLSSecret":"tls"},"status":{"status":"Running","reason":"ok","message":"m",)"
    R"("availableInstances":2,"unavailableInstances":1,"taskStatus":{"t1":"done"},)"
    R"("taskSetStatus":"done","updateTime":"2024-05-01T08:31:00Z"}})",
    R"({"metadata":{"name":"q1","namespace":"ns","creationTimestamp":null},)"
    R"("status":{"updateTime":"2024-05-01T08:30:00Z","ready":true},)"
    R"("spec":{"app":"a","nodeIP":"10.0.0.1","port":80,"weight":10}})",
    R"({"metadata":{"name":"r1","creationTimestamp":null},"spec":{"ownerUid":"o1",)"
    R"("mirror":{"resources":[{"clusterRoleBinding":"crb","name":"n","namespace":"src",)"
    R"("targetNamespace":"t","type":"Secret","apiVersion":"v1"}]},)"
    R"("resourceGroups":[{"resourceName":"rg","machineGroups":[{"name":"mg","resourceName":"rg",)"
    R"("instanceType":"ecs.g6","chargeType":"PostPaid","image":"img","instanceCount":3,)"
    R"("userData":"","instanceList":["i-1"]}]}],"DLink":{"vpcId":"vpc","roleArn":"arn",)"
    R"("securityGroupId":"sg","vswitchId":"vsw","vswitchIdList":["vsw"]},)"
    R"("logService":{"project":"p","logStore":"s"}},"status":{"updateTime":"2024-05-01T08:30:00Z",)"
    R"("status":"Ready","Message":"all set","subResourceStatus":[{"name":"vpc","kind":"Vpc",)"
    R"("status":"Ready","dependency":["dlink"],"attributes":{"big":12345678901234567890,)"
    R"("f":1.5,"flag":false,"n":null,"nested":{"list":[1,"a",{}]},"size":-3,"text":"x"},)"
    R"("conditions":[{"type":"Created","status":"True","message":"","lastTransitionTime":)"
    R"("2024-05-01T08:30:00Z"}]}]}})",
    R"({"metadata":{"name":"m1","namespace":"ns","creationTimestamp":null},"spec":{"userId":"u",)"
    R"("parentUid":"p","pipeline":[{"tag":"v1","path":"/m","parentId":"x","args":{"a":"b"},)"
    R"("action":"convert","orderId":"1"}],"alias":"model","type":"tf","description":"d"},)"
    R"("status":{"phase":"Ready","message":"m","actions":[{"type":"convert","path":"/m","tag":"v1",)"
    R"("args":{"a":"b"},"from":"/src","orderId":"1","parentId":"x",)"
    R"("startTime":"2024-05-01T08:30:00Z","completeTime":null,"status":"Running","message":"m"}]}})",
};

// The text must already be in the encoder's key order and spacing, since the result is compared as
// a string. ASSERT_TRUE leaves only this helper, so the caller goes on with its next document.
template <class T>
void ExpectRoundTrip(const std::string& text) {
  auto value = kube::DecodeText<T>(text);
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_EQ(Encoded(*value), text);
}

TEST(RecordsTest, FixturesComeBackByteForByte) {
  // Each index ties a record type to the position of its document, so the array must not be
  // reordered without changing these calls.
  ExpectRoundTrip<Service>(kFixtures[0]);
  ExpectRoundTrip<QuendaEndpoint>(kFixtures[1]);
  ExpectRoundTrip<TenantResource>(kFixtures[2]);
  ExpectRoundTrip<Model>(kFixtures[3]);
  // Nests a complete Service in a list, which shows that an item keeps its own kind and apiVersion
  // next to those of the list.
  ExpectRoundTrip<ServiceList>(R"({"kind":"ServiceList","apiVersion":"vemo.example.com/v1",)"
                               R"("metadata":{"resourceVersion":"5"},"items":[)" +
                               std::string(kFixtures[0]) + "]}");
}

// On a parse error the failure is recorded and an empty document returned, so the test can carry
// on.
Unstructured Doc(const std::string& text) {
  auto value = kube::DecodeText<Unstructured>(text);
  EXPECT_TRUE(value) << value.error().message();
  return value.value_or(Unstructured{});
}

TEST(UnstructuredTest, Merge) {
  // Puts the incoming elements first: [1] merged with [2] gives [2,1]. That result differs from
  // both replacing and plain appending, so it proves that the callback ran, and with its arguments
  // in the right order.
  auto reversed = [](const JSONArray& mine, const JSONArray& theirs) {
    JSONArray out = theirs;
    out.insert(out.end(), mine.begin(), mine.end());
    return out;
  };
  const struct {
    const char* mine;
    const char* theirs;
    // With null, Merge falls back to replacing the array: [1,2] met by [9] becomes [9].
    SliceMergeFunc merge;
    const char* want;
  } cases[] = {
      {R"({"a":1,"b":{"x":1,"y":2},"c":[1,2],"d":"s"})",
       R"({"b":{"y":3,"z":4},"c":[9],"d":5,"e":true})", nullptr,
       R"({"a":1,"b":{"x":1,"y":3,"z":4},"c":[9],"d":5,"e":true})"},
      {R"({"a":[1]})", R"({"a":{"k":1}})", Override, R"({"a":{"k":1}})"},
      {R"({"a":{"k":[1]}})", R"({"a":{"k":[2]}})", reversed, R"({"a":{"k":[2,1]}})"},
      {R"({"a":null,"b":"","c":0,"d":false,"e":"kept"})", R"({"a":1,"b":2,"c":3,"d":4})", nullptr,
       R"({"a":1,"b":2,"c":3,"d":4,"e":"kept"})"},
  };
  for (const auto& c : cases) {
    Unstructured mine = Doc(c.mine);
    Unstructured theirs = Doc(c.theirs);
    // Objects merge key by key and other values are taken from theirs, even when the type changes.
    // In the first case b keeps x, y goes from 2 to 3, z is added, and d turns from "s" into 5.
    // Keys found only in mine survive.
    mine.Merge(theirs, c.merge);
    EXPECT_EQ(Encoded(mine), c.want) << c.mine << " + " << c.theirs;
    // A fresh parse of the same text is the reference, proving that the merge did not alter its
    // argument.
    EXPECT_EQ(Encoded(theirs), Encoded(Doc(c.theirs)));
  }
}

TEST(UnstructuredTest, IntegersBeyondSixtyFourBitsKeepTheirText) {
  // Both values are outside the 64-bit integer ranges: the first exceeds the unsigned maximum of
  // about 1.8e19, the second lies below the signed minimum of about -9.2e18. Converting them to a
  // machine number would lose digits, so they are held as text.
  const std::string big = "123456789012345678901234567890";
  const std::string negative = "-12345678901234567890";
  Unstructured doc = Doc(R"({"big":)" + big + R"(,"neg":)" + negative + R"(,"list":[)" + big +
                         R"(],"in":{"n":)" + negative + "}}");
  EXPECT_EQ(doc.Values["big"], (JSONValue{JSONNumber{big}}));
  EXPECT_EQ(doc.Values["neg"], (JSONValue{JSONNumber{negative}}));
  // Encoding sorts keys at each level, so the input order big, neg, list, in comes back as big,
  // in, list, neg.
  const std::string want = R"({"big":)" + big + R"(,"in":{"n":)" + negative + R"(},"list":[)" +
                           big + R"(],"neg":)" + negative + "}";
  EXPECT_EQ(Encoded(doc), want);
  EXPECT_EQ(Encoded(doc.DeepCopy()), want);

  // Starts with small values under three of the four keys, so the long numbers must survive
  // replacement, a nested merge and insertion of a new key.
  Unstructured merged = Doc(R"({"big":0,"list":[1],"in":{}})");
  merged.Merge(doc);
  EXPECT_EQ(Encoded(merged), want);
  // Override returns its second argument, and the long number inside the array must pass through
  // unchanged.
  EXPECT_EQ(Override({}, std::get<JSONArray>(doc.Values["list"].V)),
            (JSONArray{JSONValue{JSONNumber{big}}}));

  // Inside a record read from a reply, too.
  auto tenant = kube::DecodeText<TenantResource>(
      R"({"metadata":{"name":"r"},"spec":{"ownerUid":""},"status":{"subResourceStatus":[)"
      R"({"name":"a","kind":"k","status":"Ready","attributes":{"size":)" +
      big + R"(},"conditions":null}]}})");
  ASSERT_TRUE(tenant) << tenant.error().message();
  // Looks only for the fragment, because encoding the record adds members the input lacked, such
  // as a null creationTimestamp.
  EXPECT_NE(Encoded(*tenant).find(R"("attributes":{"size":)" + big + "}"), std::string::npos);
}

TEST(UnstructuredTest, DeepCopyIsIndependent) {
  Unstructured doc = Doc(R"({"a":{"b":[1,{"c":2}]},"n":12345678901234567890})");
  Unstructured copy = doc.DeepCopy();
  // Changes a value one level down, where a shallow copy would still share the nested object with
  // doc.
  std::get<Unstructured>(copy.Values["a"].V).Values["b"] = JSONValue{std::string("changed")};
  EXPECT_EQ(Encoded(doc), R"({"a":{"b":[1,{"c":2}]},"n":12345678901234567890})");
  EXPECT_EQ(DeepCopyJSONValue(doc.Values["n"]), (JSONValue{JSONNumber{"12345678901234567890"}}));
  // A fraction is normalised on output, 1.50 to 1.5, so only the value is preserved here, not the
  // spelling.
  EXPECT_EQ(Encoded(Unstructured{{{"n", JSONValue{JSONNumber{"1.50"}}}}}), R"({"n":1.5})");
}

TEST(OperationsTest, ScalersMirrorsIdsAndReadiness) {
  AutoScaler scaler{1, 5, {}};
  EXPECT_TRUE(IsZero(nullptr));
  // Bounds of 1 and 5 do not make a scaler count as set while it has no strategies; adding one
  // strategy below does.
  EXPECT_TRUE(IsZero(&scaler));
  scaler.Strategies["cpu"] = 0.5;
  EXPECT_FALSE(IsZero(&scaler));

  Mirror mirror;
  mirror.Resources = {MirrorResource{}, MirrorResource{}};
  (*mirror.Resources)[1].TargetNamespace = "x";
  // Fills in only empty target namespaces, so the first entry becomes "t" and the explicit "x" of
  // the second is kept.
  mirror.WithTenantNamespace("t");
  EXPECT_EQ((*mirror.Resources)[0].TargetNamespace, "t");
  EXPECT_EQ((*mirror.Resources)[1].TargetNamespace, "x");

  TenantResource r = Named<TenantResource>("r1");
  EXPECT_EQ(r.ID(), "/r1");
  r.ObjectMeta.Namespace = "ns";
  EXPECT_EQ(r.ID(), "ns/r1");

  TenantResourceStatus status;
  // With no sub-resources listed there is nothing to wait for, so the status counts as ready.
  EXPECT_TRUE(status.IsReady());
  SubResourceStatus sub;
  sub.Status = "Ready";
  status.SubResourceStatus = {sub};
  EXPECT_TRUE(status.IsReady());
  // The match is case-sensitive, and one entry that is not "Ready" is enough to make the whole
  // status not ready. The first entry is a copy, so it still says "Ready".
  sub.Status = "ready";
  status.SubResourceStatus->push_back(sub);
  EXPECT_FALSE(status.IsReady());
}

TEST(OperationsTest, MutateConditionStampsOnlyChanges) {
  base::FakeClock clock;
  // Makes the fake clock current for this scope. Time then moves only through Advance, which lets
  // timestamps be compared exactly. It is declared after the clock so that it is destroyed first.
  base::ScopedClock scoped(clock);
  const kube::Time t0(clock.Now());
  SubResourceStatus sub;
  // The time is passed empty; MutateCondition stamps it from the current clock.
  sub.MutateCondition({{"Created", "True", "", {}}});
  ASSERT_TRUE(sub.GetCondition("Created"));
  EXPECT_EQ(sub.GetCondition("Created")->LastTransitionTime, t0);

  clock.Advance(10s);
  const kube::Time t1(clock.Now());
  // Ten seconds later the same status and message arrive, so the old time t0 must stay.
  sub.MutateCondition({{"Created", "True", "", {}}});
  EXPECT_EQ(sub.GetCondition("Created")->LastTransitionTime, t0);
  // A new message is enough to move the time to t1, even though the status is still "True".
  sub.MutateCondition({{"Created", "True", "again", {}}});
  EXPECT_EQ(sub.GetCondition("Created")->LastTransitionTime, t1);
  EXPECT_EQ(sub.GetCondition("Created")->Message, "again");

  clock.Advance(10s);
  // Repeated types within one call collapse into one entry. For Bound the later element wins,
  // giving "True", and the total is three: Created, Synced and Bound.
  sub.MutateCondition({{"Synced", "False", "a", {}}, {"Synced", "False", "a", {}}});
  sub.MutateCondition({{"Bound", "False", "a", {}}, {"Bound", "True", "b", {}}});
  ASSERT_EQ(sub.Conditions->size(), 3u);
  EXPECT_EQ(sub.GetCondition("Bound")->Status, "True");
  // Conditions keep the order in which they were first added, so Synced is at index 1; an absent
  // type gives -1.
  EXPECT_EQ(findConditionByType(*sub.Conditions, "Synced"), 1);
  EXPECT_EQ(findConditionByType(*sub.Conditions, "None"), -1);
  EXPECT_FALSE(sub.GetCondition("None"));
  // GetCondition hands out a copy, so editing it must not reach the stored condition.
  auto copy = sub.GetCondition("Bound");
  copy->Status = "changed";
  EXPECT_EQ(sub.GetCondition("Bound")->Status, "True");
}

TEST(RegisterTest, EightKindsInOrderThenTheObjectModelKinds) {
  kube::Scheme scheme;
  ASSERT_TRUE(AddToScheme(scheme));
  std::vector<std::string> names;
  for (const auto& kind : scheme.Kinds()) {
    EXPECT_EQ(kind.GroupVersion.String(), "vemo.example.com/v1");
    names.push_back(kind.Name);
  }
  // The order is compared exactly: each record followed by its list, then the shared watch and
  // option kinds. A kind added to AddToScheme needs its place here too.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "Service", "ServiceList", "QuendaEndpoint", "QuendaEndpointList", "TenantResource",
                "TenantResourceList", "Model", "ModelList", "WatchEvent", "ListOptions",
                "GetOptions", "DeleteOptions", "CreateOptions", "UpdateOptions", "PatchOptions"}));
  ASSERT_NE(scheme.KindFor<TenantResource>(), nullptr);
  // The lookup goes from the C++ type to the name it was registered under.
  EXPECT_EQ(scheme.KindFor<TenantResource>()->Name, "TenantResource");
}

}  // namespace
}  // namespace pkg::crd
