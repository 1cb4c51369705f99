/*
 * Serves the Kubernetes REST API from memory over HTTP or HTTPS. The handler set up in Start
 * records a request, applies a matching injected failure, checks the token, parses the path into a
 * Target and calls the function for the method. These functions and the test-facing calls share
 * one State under its mutex. Changes to objects go through Put or Remove, which raise the resource
 * version, append an Event and wake the watches; each watch reads that event log from an index of
 * its own. Start has to come before url and WriteKubeconfig, which need the bound port.
 */
#include "fakes/kube/server.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <tuple>

#include "base/base64.h"
#include "base/clock.h"
#include "base/random.h"
#include "fakes/kube/documents.h"

namespace fakes::kube {

// Holds a plain httplib::Server or, with TLS, an SSLServer through its base class.
class Listener {
 public:
  std::unique_ptr<httplib::Server> server;
};

namespace {

// Put writes both members together. Replies send text as it is when the kind asked for is the
// stored form, which spares a dump for each object.
struct Entry {
  json object;       // as stored, with the kind and apiVersion of the store's first version
  std::string text;  // object, written once per change
};

// One change to a stored object, kept so that watches can send it now or replay it later.
struct Event {
  // Rises strictly along State::events, because the counter is raised and the event appended under
  // one hold of the lock. Watch relies on this to find its place.
  long rv;
  std::string type;
  // The store rather than the kind, so a watch opened through another version of the same resource
  // sees the change too.
  std::string store;
  std::string ns;
  // A copy, so later changes to the entry do not alter what a slow watch sends. For a deletion it
  // is the last content with the deletion's own version.
  json object;
};

// Built with brace lists in the order status, body, content type; a missing content type means
// JSON.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// UTC in whole seconds, such as "2024-05-01T08:30:00Z". gmtime_r fills a local struct, since
// handlers run on several threads at once.
std::string Now() {
  std::time_t t = std::chrono::system_clock::to_time_t(base::CurrentClock().Now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The Status object in which Kubernetes reports a failure. Null details are left out of it
// altogether.
json StatusBody(int code, const std::string& reason, const std::string& message,
                json details = nullptr) {
  json status = {{"kind", "Status"},    {"apiVersion", "v1"}, {"metadata", json::object()},
                 {"status", "Failure"}, {"message", message}, {"reason", reason},
                 {"code", code}};
  if (!details.is_null()) status["details"] = std::move(details);
  return status;
}

// The code goes both into the HTTP status and into the body, so that the two agree.
Reply StatusReply(int code, const std::string& reason, const std::string& message,
                  json details = nullptr) {
  return {code, StatusBody(code, reason, message, std::move(details)).dump()};
}

// The reason and standard text of an injected failure's code.
Reply InjectedReply(int code) {
  switch (code) {
    case 401:
      return StatusReply(401, "Unauthorized", "Unauthorized");
    case 404:
      return StatusReply(404, "NotFound", "the server could not find the requested resource");
    case 409:
      return StatusReply(409, "Conflict", "the server reported a conflict");
    case 429:
      return StatusReply(429, "TooManyRequests", "Too many requests, please try again later.");
    default:
      // Injecting 503 gives "InternalError" and 418 gives "BadRequest", each with the code in its
      // message.
      return StatusReply(code, code >= 500 ? "InternalError" : "BadRequest",
                         "injected failure " + std::to_string(code));
  }
}

// The five characters that complete a generateName.
std::string RandomSuffix() {
  static const char kChars[] = "bcdfghjklmnpqrstvwxz2456789";
  std::string out;
  // sizeof counts the closing null character too; the minus one keeps it out of the bound.
  for (int i = 0; i < 5; ++i) out += kChars[base::CurrentRandom().Below(sizeof kChars - 1)];
  return out;
}

// The request path after the API root, split into its parts.
struct Target {
  // Null when no registered kind fits the path; the handler answers 404 then, before any function
  // below sees the Target.
  const KindInfo* kind = nullptr;
  // Empty for a cluster-scoped kind and for a request across all namespaces.
  std::string ns;
  // Empty when the request is for the whole collection.
  std::string name;
  // The parts after the name joined by "/", such as "status" or "log".
  std::string subresource;
};

}  // namespace

// What requests and test calls share. Put, Remove, Lookup and Create do not lock: their callers
// hold mu, which is not recursive, so locking again inside them would deadlock.
struct Server::State {
  mutable std::mutex mu;
  // Notified on a new event, on a started watch and when watches are to end. Streams and
  // WaitForWatches wait on it.
  std::condition_variable changed;
  // The order counts: Home takes the first kind of a store as the form its objects are kept in.
  std::vector<KindInfo> kinds = BuiltInKinds();
  // Store name, then namespace and name, then the entry. The map is sorted, so lists come out by
  // namespace and then by name.
  std::map<std::string, std::map<std::pair<std::string, std::string>, Entry>> stores;
  // One counter for all stores: the first change gets 1001, whatever its kind.
  long rv = 1000;
  // Only appended to. Watches hold indexes into it, so removing events from the front would make
  // them skip some.
  std::vector<Event> events;
  // Keyed by namespace, pod, container and whether the log is that of the previous container.
  std::map<std::tuple<std::string, std::string, std::string, bool>, std::string> logs;
  // Searched from the front, so of two failures that match a request the one injected first is
  // used.
  std::deque<Failure> failures;
  std::vector<RecordedRequest> requests;
  // Set by Stop to end the open watch streams.
  bool closing = false;
  // A stream remembers the number it started under and ends when it changes, so CloseWatches ends
  // the watches open now but not those started later.
  long watch_generation = 0;
  int watches = 0;  // watches started
  // Set in the constructor before a thread exists and not changed afterwards, so the handler reads
  // it without the lock.
  std::string git_version;

  // Pods are kept under "/pods", since the core group is empty; the three deployment versions all
  // give "apps/deployments".
  static std::string StoreOf(const KindInfo& k) {
    return k.store.empty() ? k.group + "/" + k.resource : k.store;
  }
  // The first version registered for the store: the form objects are kept in.
  const KindInfo& Home(const std::string& store) const {
    for (const KindInfo& k : kinds) {
      if (StoreOf(k) == store) return k;
    }
    return kinds.front();
  }
  // The apiVersion text: "v1" for the core group, "apps/v1" for others.
  static std::string GroupVersion(const KindInfo& k) {
    return k.group.empty() ? k.version : k.group + "/" + k.version;
  }
  // The name used in messages: "pods", or "deployments.apps" with a group.
  static std::string Qualified(const KindInfo& k) {
    return k.group.empty() ? k.resource : k.resource + "." + k.group;
  }
  // "kind" carries the resource name, such as "pods", as Kubernetes does in the details of a
  // Status.
  static json Details(const KindInfo& k, const std::string& name) {
    json d = {{"name", name}, {"kind", k.resource}};
    if (!k.group.empty()) d["group"] = k.group;
    return d;
  }

  // Looks a kind up by the parts of a URL; the group is empty for paths under /api.
  const KindInfo* Find(std::string_view group, std::string_view version,
                       std::string_view resource) const {
    for (const KindInfo& k : kinds) {
      if (k.group == group && k.version == version && k.resource == resource) return &k;
    }
    return nullptr;
  }
  // Looks a kind up by the fields of an object's body, for Seed, which has no URL to go by.
  const KindInfo* FindKind(const std::string& api_version, const std::string& kind) const {
    for (const KindInfo& k : kinds) {
      if (GroupVersion(k) == api_version && k.kind == kind) return &k;
    }
    return nullptr;
  }

  // The object as served through kind k.
  static json As(json object, const KindInfo& k) {
    // Only these two fields change; the content is not converted between versions.
    object["kind"] = k.kind;
    object["apiVersion"] = GroupVersion(k);
    return object;
  }
  // The cached text names the home kind and version, so it fits only a request made through that
  // form. For another version the object is stamped anew and dumped.
  std::string Text(const Entry& e, const KindInfo& k) const {
    const KindInfo& home = Home(StoreOf(k));
    if (&home == &k || (home.kind == k.kind && GroupVersion(home) == GroupVersion(k))) {
      return e.text;
    }
    return As(e.object, k).dump();
  }

  // Stores object under k (mu held) and tells the watches.
  const Entry& Put(const KindInfo& k, json object, const std::string& type) {
    std::string store = StoreOf(k);
    // Stamped with the home form, so what is stored does not depend on the version the request
    // came through.
    object = As(std::move(object), Home(store));
    // The counter is raised before the object is dumped and copied, so the text, the entry and the
    // event carry the same version.
    object["metadata"]["resourceVersion"] = std::to_string(++rv);
    std::string ns = object["metadata"].value("namespace", "");
    std::string name = object["metadata"].value("name", "");
    // Inserts a new entry or finds the one to overwrite; whether the object may or must exist
    // already is for the caller to check.
    Entry& e = stores[store][{ns, name}];
    // Has to come before the move, which takes object's content away.
    e.text = object.dump();
    e.object = std::move(object);
    events.push_back({rv, type, store, ns, e.object});
    changed.notify_all();
    return e;
  }
  // Removing an object that is not there changes nothing and makes no event.
  void Remove(const KindInfo& k, const std::string& ns, const std::string& name) {
    std::string store = StoreOf(k);
    auto& objects = stores[store];
    auto it = objects.find({ns, name});
    if (it == objects.end()) return;
    json last = std::move(it->second.object);
    objects.erase(it);
    // A deletion gets a version of its own, so a watch that resumes from the object's last change
    // still receives it.
    last["metadata"]["resourceVersion"] = std::to_string(++rv);
    events.push_back({rv, "DELETED", store, ns, std::move(last)});
    changed.notify_all();
  }
  // The pointer leads into the store: use it only while mu is held and before the entry is
  // removed. find is used so that a read does not create an empty store.
  const Entry* Lookup(const KindInfo& k, const std::string& ns, const std::string& name) const {
    auto store = stores.find(StoreOf(k));
    if (store == stores.end()) return nullptr;
    auto it = store->second.find({ns, name});
    return it == store->second.end() ? nullptr : &it->second;
  }

  // Fills in the metadata a server assigns, then stores the object. It does not look for an
  // existing entry of that name.
  json Create(const KindInfo& k, json object, const std::string& ns) {
    // operator[] adds a null "metadata" where there is none, and the next line makes it an object.
    json& meta = object["metadata"];
    if (!meta.is_object()) meta = json::object();
    // A given name wins; otherwise "job-" may become "job-x7k2m".
    if (meta.value("name", "").empty() && !meta.value("generateName", "").empty()) {
      meta["name"] = meta["generateName"].get<std::string>() + RandomSuffix();
    }
    // The namespace of the request replaces the one in the body.
    if (k.namespaced) meta["namespace"] = ns;
    meta["uid"] = base::NewUuid();
    meta["creationTimestamp"] = Now();
    if (k.custom || object.contains("spec")) meta["generation"] = 1;
    return Put(k, std::move(object), "ADDED").object;
  }
};

// Returns the first header of that name, ignoring case, or an empty string.
std::string RecordedRequest::HeaderValue(std::string_view name) const {
  for (const Header& h : headers) {
    // The sizes are compared first, because strncasecmp over the shorter length alone would let
    // "Content" match "Content-Type".
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) {
      return h.value;
    }
  }
  return "";
}

// An absent parameter and an empty one look the same to callers.
std::string RecordedRequest::Param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

namespace {

using State = Server::State;

// False with error still empty means the object does not match; with error set, a selector could
// not be parsed. Absent selectors match any object.
bool Selected(const json& object, const RecordedRequest& request, std::string& error) {
  return MatchesLabels(object, request.Param("labelSelector"), error) &&
         MatchesFields(object, request.Param("fieldSelector"), error);
}

// The lock is held throughout, so the items and the resourceVersion in the reply belong to the
// same moment.
Reply List(State& s, const Target& t, const RecordedRequest& request) {
  std::lock_guard lock(s.mu);
  std::string items;
  std::string error;
  auto store = s.stores.find(State::StoreOf(*t.kind));
  if (store != s.stores.end()) {
    for (const auto& [key, entry] : store->second) {
      // Without a namespace the list covers all of them.
      if (!t.ns.empty() && key.first != t.ns) continue;
      if (!Selected(entry.object, request, error)) {
        if (!error.empty()) return StatusReply(400, "BadRequest", error);
        continue;
      }
      // The items are joined as text, which reuses each entry's cached JSON instead of building
      // one large document.
      if (!items.empty()) items += ',';
      items += s.Text(entry, *t.kind);
    }
  }
  // The list carries the current counter, so a client that watches from this version receives just
  // the changes made after the list.
  std::string body = R"({"apiVersion":)" + json(State::GroupVersion(*t.kind)).dump() +
                     R"(,"items":[)" + items + R"(],"kind":)" + json(t.kind->kind + "List").dump() +
                     R"(,"metadata":{"resourceVersion":")" + std::to_string(s.rv) + R"("}})";
  return {200, std::move(body)};
}

// Needs t.kind set; the message reads like: pods "a" not found.
Reply NotFound(const Target& t) {
  return StatusReply(404, "NotFound", State::Qualified(*t.kind) + " \"" + t.name + "\" not found",
                     State::Details(*t.kind, t.name));
}

// The 409 for a stale resourceVersion. A create that meets an existing name also gets 409, but
// with the reason "AlreadyExists".
Reply Conflict(const Target& t) {
  return StatusReply(409, "Conflict",
                     "Operation cannot be fulfilled on " + State::Qualified(*t.kind) + " \"" +
                         t.name +
                         "\": the object has been modified; please apply your changes to the "
                         "latest version and try again",
                     State::Details(*t.kind, t.name));
}

// Arrays and scalars are refused along with broken JSON, so callers can index the result by key.
// On nullopt, refusal holds the reply to send.
std::optional<json> ReadObject(const RecordedRequest& request, Reply& refusal) {
  json object = json::parse(request.body, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    refusal = StatusReply(400, "BadRequest", "the object provided is not valid JSON");
    return std::nullopt;
  }
  return object;
}

// The body is parsed before the lock is taken, so a large one does not hold up other requests.
Reply Create(State& s, const Target& t, const RecordedRequest& request) {
  Reply refusal;
  auto object = ReadObject(request, refusal);
  if (!object) return refusal;
  std::lock_guard lock(s.mu);
  // Adds a null "metadata" if the body has none. The is_object tests below then read it as empty,
  // and State::Create makes it an object.
  json& meta = (*object)["metadata"];
  std::string body_ns = meta.is_object() ? meta.value("namespace", "") : "";
  // Only a namespace that disagrees with the URL is refused; a missing one is filled in from the
  // URL.
  if (t.kind->namespaced && !body_ns.empty() && body_ns != t.ns) {
    return StatusReply(400, "BadRequest",
                       "the namespace of the provided object does not match the namespace sent "
                       "on the request");
  }
  std::string name = meta.is_object() ? meta.value("name", "") : "";
  if (name.empty() && !(meta.is_object() && meta.contains("generateName"))) {
    return StatusReply(422, "Invalid",
                       t.kind->kind +
                           " \"\" is invalid: metadata.name: Required value: name or "
                           "generateName is required");
  }
  // Done under the same lock as the insertion below, so two creates of one name cannot both pass.
  if (!name.empty() && s.Lookup(*t.kind, t.ns, name) != nullptr) {
    return StatusReply(409, "AlreadyExists",
                       State::Qualified(*t.kind) + " \"" + name + "\" already exists",
                       State::Details(*t.kind, name));
  }
  // The object is stored in its home form but returned in the version the request used.
  return {201, State::As(s.Create(*t.kind, std::move(*object), t.ns), *t.kind).dump()};
}

// Checks an update's resourceVersion against the stored one.
std::optional<Reply> Precondition(const Target& t, const json& object, const Entry& stored) {
  std::string sent = object.contains("metadata") && object["metadata"].is_object()
                         ? object["metadata"].value("resourceVersion", "")
                         : "";
  // An update without a version overwrites a built-in kind unconditionally, while a custom
  // resource requires one and gets 422.
  if (sent.empty()) {
    if (!t.kind->custom) return std::nullopt;
    return StatusReply(422, "Invalid",
                       State::Qualified(*t.kind) + " \"" + t.name +
                           "\" is invalid: metadata.resourceVersion: Invalid value: 0x0: must "
                           "be specified for an update",
                       State::Details(*t.kind, t.name));
  }
  // If the object is stored at 1005 and the client sends 1004, someone else changed it in between
  // and the update is refused.
  if (sent != stored.object["metadata"].value("resourceVersion", "")) return Conflict(t);
  return std::nullopt;
}

// The stored object with `changed`'s content: its status alone for the status
// sub-resource, everything but the status otherwise, or everything for a
// kind without that sub-resource.
json Merge(const json& stored, json changed, bool status_only, bool has_status) {
  if (status_only) {
    // Starts from the stored object, so spec or metadata sent to the status sub-resource are
    // ignored.
    json out = stored;
    if (changed.contains("status")) {
      out["status"] = changed["status"];
    } else {
      // A status left out of the body is removed, as the body is the whole new status.
      out.erase("status");
    }
    return out;
  }
  if (!has_status) {
    // The whole object, status included, as sent.
  } else if (stored.contains("status")) {
    changed["status"] = stored["status"];
  } else {
    changed.erase("status");
  }
  // The identity comes from the stored object. Put takes its key from the namespace and name in
  // the metadata, so a changed name would otherwise write to another entry.
  for (const char* kept : {"uid", "creationTimestamp", "namespace", "name"}) {
    if (stored["metadata"].contains(kept)) changed["metadata"][kept] = stored["metadata"][kept];
  }
  return changed;
}

// Replaces an object that must exist already; a PUT does not create one here.
Reply Update(State& s, const Target& t, const RecordedRequest& request) {
  Reply refusal;
  auto object = ReadObject(request, refusal);
  if (!object) return refusal;
  std::lock_guard lock(s.mu);
  std::string name =
      (*object)["metadata"].is_object() ? (*object)["metadata"].value("name", "") : "";
  // A body without a name fails here as well, since it reads as empty.
  if (name != t.name) {
    return StatusReply(400, "BadRequest",
                       "the name of the object (" + name +
                           ") does not match the name on the URL (" + t.name + ")");
  }
  const Entry* stored = s.Lookup(*t.kind, t.ns, t.name);
  if (stored == nullptr) return NotFound(t);
  // The version check and the Put below share one hold of the lock, so no other write can come
  // between them.
  if (auto refused = Precondition(t, *object, *stored)) return *refused;
  json merged = Merge(stored->object, std::move(*object), t.subresource == "status",
                      t.kind->status_subresource);
  return {200, State::As(s.Put(*t.kind, std::move(merged), "MODIFIED").object, *t.kind).dump()};
}

// Applies the patch to the whole stored object, then lets Merge keep only the part this request
// may change: the status, or everything else.
Reply Patch(State& s, const Target& t, const RecordedRequest& request) {
  std::lock_guard lock(s.mu);
  const Entry* stored = s.Lookup(*t.kind, t.ns, t.name);
  if (stored == nullptr) return NotFound(t);
  PatchFailure failure;
  auto patched =
      ApplyPatch(stored->object, request.HeaderValue("Content-Type"), request.body, failure);
  if (!patched) {
    // Matches the codes ApplyPatch gives: 415 for the media type, 422 for a patch that cannot be
    // applied, and 400 for broken JSON.
    const char* reason = failure.status == 415   ? "UnsupportedMediaType"
                         : failure.status == 422 ? "Invalid"
                                                 : "BadRequest";
    return StatusReply(failure.status, reason, failure.message);
  }
  // The patched object still carries the stored version unless the patch sets one. A patch without
  // a version therefore passes, and one that names an older version gets a conflict.
  std::string sent = (*patched)["metadata"].value("resourceVersion", "");
  if (sent != stored->object["metadata"].value("resourceVersion", "")) return Conflict(t);
  json merged = Merge(stored->object, std::move(*patched), t.subresource == "status",
                      t.kind->status_subresource);
  return {200, State::As(s.Put(*t.kind, std::move(merged), "MODIFIED").object, *t.kind).dump()};
}

// Deletions are answered with this Status rather than with the removed object.
json SuccessStatus(const KindInfo& k, const std::string& name, const std::string& uid) {
  json details = State::Details(k, name);
  details["uid"] = uid;
  return {{"kind", "Status"},
          {"apiVersion", "v1"},
          {"metadata", json::object()},
          {"status", "Success"},
          {"details", details}};
}

// Without a name it removes the matching objects of the collection, in one namespace or in all;
// with a name it removes that one object.
Reply Delete(State& s, const Target& t, const RecordedRequest& request) {
  std::lock_guard lock(s.mu);
  if (t.name.empty()) {
    // Keys are gathered first because Remove erases from the map this loop walks.
    std::vector<std::pair<std::string, std::string>> doomed;
    std::string error;
    for (const auto& [key, entry] : s.stores[State::StoreOf(*t.kind)]) {
      if ((t.ns.empty() || key.first == t.ns) && Selected(entry.object, request, error)) {
        doomed.push_back(key);
      }
      // Returns before the removals start, so a bad selector deletes nothing.
      if (!error.empty()) return StatusReply(400, "BadRequest", error);
    }
    for (const auto& [ns, name] : doomed) s.Remove(*t.kind, ns, name);
    json success = SuccessStatus(*t.kind, "", "");
    // No single object was named, so there is nothing to give details of.
    success.erase("details");
    return {200, success.dump()};
  }
  const Entry* stored = s.Lookup(*t.kind, t.ns, t.name);
  if (stored == nullptr) return NotFound(t);
  // Copied out now, because Remove destroys the entry stored points to.
  std::string uid = stored->object["metadata"].value("uid", "");
  s.Remove(*t.kind, t.ns, t.name);
  return {200, SuccessStatus(*t.kind, t.name, uid).dump()};
}

// Answers with the text set through SetPodLog, after checking the pod, the container and the
// number parameters in that order.
Reply Logs(State& s, const Target& t, const RecordedRequest& request) {
  std::lock_guard lock(s.mu);
  const Entry* pod = s.Lookup(*t.kind, t.ns, t.name);
  if (pod == nullptr) return NotFound(t);
  std::vector<std::string> containers;
  const json& spec = pod->object.contains("spec") ? pod->object["spec"] : json::object();
  for (const json& c : spec.value("containers", json::array())) {
    containers.push_back(c.value("name", ""));
  }
  std::string container = request.Param("container");
  if (container.empty()) {
    // Leaving out the container works only for a pod with exactly one; otherwise the message lists
    // the names to choose from.
    if (containers.size() != 1) {
      std::string names;
      for (const std::string& c : containers) names += (names.empty() ? "" : " ") + c;
      return StatusReply(400, "BadRequest",
                         "a container name must be specified for pod " + t.name +
                             ", choose one of: [" + names + "]");
    }
    container = containers.front();
  } else if (std::find(containers.begin(), containers.end(), container) == containers.end()) {
    return StatusReply(400, "BadRequest",
                       "container " + container + " is not valid for pod " + t.name);
  }
  // Each row holds a parameter, its least value and the rule for the message: sinceSeconds=0 is
  // refused while tailLines=0 is accepted.
  for (const auto& [param, least, rule] :
       {std::tuple{"sinceSeconds", 1L, "must be greater than 0"},
        std::tuple{"tailLines", 0L, "must be greater than or equal to 0"}}) {
    const std::string value = request.Param(param);
    if (!value.empty() && std::stol(value) < least) {
      return StatusReply(422, "Invalid",
                         "PodLogOptions \"" + t.name + "\" is invalid: " + param +
                             ": Invalid value: " + value + ": " + rule);
    }
  }
  bool previous = request.Param("previous") == "true";
  auto it = s.logs.find({t.ns, t.name, container, previous});
  // A missing previous log is an error, while a missing current log counts as empty text.
  if (previous && it == s.logs.end()) {
    return StatusReply(
        400, "BadRequest",
        "previous terminated container \"" + container + "\" in pod \"" + t.name + "\" not found");
  }
  std::string text = it == s.logs.end() ? "" : it->second;
  std::string tail = request.Param("tailLines");
  if (!tail.empty()) {
    long keep = std::stol(tail);
    size_t at = text.size();
    // The newline at the very end closes the last line rather than starting another, so counting
    // begins before it.
    if (at > 0 && text.back() == '\n') --at;
    for (long n = 0; n < keep && at != std::string::npos && at > 0; ++n) {
      // Each step goes back over one line. For "a\nb\nc\n" and keep 2, at goes from 5 to 3 to 1,
      // and the text from index 2, "b\nc\n", remains.
      at = text.rfind('\n', at - 1);
    }
    if (keep <= 0) {
      text.clear();
    } else if (at != std::string::npos && at > 0) {
      // at is the newline before the first line to keep. If the log has fewer lines than asked
      // for, rfind gave npos and the whole text stays.
      text = text.substr(at + 1);
    }
  }
  return {200, std::move(text), "text/plain"};
}

// Streams watch events of t's store from the current state on, as the server does.
void Watch(const std::shared_ptr<State>& state, const Target& t, const RecordedRequest& request,
           httplib::Response& res) {
  std::string error;
  // Tried on an empty object just for the error: once the stream has begun, a 400 can no longer be
  // sent.
  json probe = json::object();
  Selected(probe, request, error);
  if (!error.empty()) {
    Reply r = StatusReply(400, "BadRequest", error);
    res.status = r.status;
    res.set_content(r.body, r.content_type);
    return;
  }
  std::string timeout = request.Param("timeoutSeconds");
  // Without timeoutSeconds the limit is 365 days, in practice none. The steady clock does not jump
  // when the system time is set.
  auto deadline =
      std::chrono::steady_clock::now() +
      (timeout.empty() ? std::chrono::hours(24 * 365) : std::chrono::seconds(std::stol(timeout)));
  std::string rv = request.Param("resourceVersion");
  // These are copies because the stream runs after the handler has returned, when t and request
  // are gone.
  const KindInfo kind = *t.kind;
  const std::string ns = t.ns;
  const std::string store = State::StoreOf(kind);
  // Decides whether a change belongs to this watch: same store, same namespace unless it covers
  // all, and matching selectors.
  auto wanted = [store, ns, request](const std::string& event_store, const std::string& event_ns,
                                     const json& object) {
    std::string ignored;
    return event_store == store && (ns.empty() || event_ns == ns) &&
           Selected(object, request, ignored);
  };
  // A watch sends one JSON document per line, each object in the version the client asked for.
  auto line = [kind](const std::string& type, const json& object) {
    return json{{"type", type}, {"object", State::As(object, kind)}}.dump() + "\n";
  };
  // The watch starts with the request, as the server's does: what changes
  // after it arrived is an event of the watch, however late the reply goes.
  std::unique_lock snapshot(state->mu);
  const long generation = state->watch_generation;
  // The next event to send. It is read under the same lock as the objects below, so a change is
  // either in that snapshot or at this index and later, not in both and not lost.
  size_t next = state->events.size();
  std::string pending;
  // Without a version, or with "0", the watch starts by sending the current objects as ADDED.
  if (rv.empty() || rv == "0") {
    for (const auto& [key, entry] : state->stores[store]) {
      if (wanted(store, key.first, entry.object)) pending += line("ADDED", entry.object);
    }
  } else {
    // Resumes after a known version: with 1005, events up to and including 1005 are skipped and
    // the next one is sent.
    long since = std::stol(rv);
    next = 0;
    while (next < state->events.size() && state->events[next].rv <= since) ++next;
  }
  // Counted once the starting point is fixed, so after WaitForWatches returns a test can change
  // objects and rely on the watch sending them.
  ++state->watches;
  state->changed.notify_all();
  snapshot.unlock();
  // The one call of this provider runs the whole stream; it is mutable because next and pending
  // advance as it goes.
  res.set_chunked_content_provider(
      "application/json", [state, wanted, line, generation, next, pending, deadline](
                              size_t, httplib::DataSink& sink) mutable {
        std::unique_lock lock(state->mu);
        while (true) {
          for (; next < state->events.size(); ++next) {
            const Event& e = state->events[next];
            if (wanted(e.store, e.ns, e.object)) pending += line(e.type, e.object);
          }
          if (!pending.empty()) {
            // The lock is let go while writing, so a slow client does not block other requests.
            lock.unlock();
            bool written = sink.write(pending.data(), pending.size());
            pending.clear();
            lock.lock();
            if (!written) return false;
            // A change, and the close after it, may have come while the
            // lock was let go: the close ends the watch after that change.
            continue;
          }
          // Tested only when nothing is pending, so changes made before the close still reach the
          // client.
          if (state->closing || state->watch_generation != generation ||
              std::chrono::steady_clock::now() >= deadline) {
            break;
          }
          // The bound lets the loop notice the deadline or a client that has gone even when no
          // change wakes it.
          state->changed.wait_for(lock, std::chrono::milliseconds(100));
          if (!sink.is_writable()) return false;
        }
        lock.unlock();
        // Ends the chunked body properly, so the client sees a finished watch rather than a broken
        // connection.
        sink.done();
        return true;
      });
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)), state_(std::make_unique<State>()) {
  state_->git_version = options_.version;
}

// Stops and joins the listening thread before the state that the handler uses is destroyed.
Server::~Server() { Stop(); }

// Returns true once the server accepts requests, and false when the address or port cannot be
// bound.
bool Server::Start(const std::string& host, int port) {
  listener_ = std::make_unique<Listener>();
  if (options_.tls) {
    auto read_cert = [](const std::string& pem) {
      // The BIO reads the string in place without copying it, so pem has to outlive it.
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      return cert;
    };
    BIO* bio =
        BIO_new_mem_buf(options_.tls->key.data(), static_cast<int>(options_.tls->key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509* cert = read_cert(options_.tls->cert);
    // Stays null without a client CA; with one, clients are asked for a certificate that it
    // signed.
    X509_STORE* client_ca = nullptr;
    if (!options_.tls->client_ca.empty()) {
      client_ca = X509_STORE_new();
      X509* ca = read_cert(options_.tls->client_ca);
      X509_STORE_add_cert(client_ca, ca);
      // The store holds a reference of its own, so this one can be let go.
      X509_free(ca);
    }
    // The server's TLS context takes its own references to cert and key, which are freed below,
    // but takes over client_ca, which therefore is not.
    listener_->server = std::make_unique<httplib::SSLServer>(cert, key, client_ca);
    X509_free(cert);
    EVP_PKEY_free(key);
  } else {
    listener_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *listener_->server;
  // Keeps a client's connection open over many requests instead of closing it after the library's
  // small default count.
  server.set_keep_alive_max_count(1000000);
  // Stop waits for idle connections; a short wait keeps it quick.
  server.set_keep_alive_timeout(1);
  // Sends small writes at once, so watch events are not held back to be joined with later data.
  server.set_tcp_nodelay(true);
  // Bodies of up to 4 GiB are accepted.
  server.set_payload_max_length(1ull << 32);
  // The state outlives every handler: watches hold it until they end.
  std::shared_ptr<State> state(state_.get(), [](State*) {});
  // Runs on the library's worker threads, several at a time, and so takes mu whenever it touches
  // shared state.
  auto handler = [this, state](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request{req.method, req.path, req.target, {}, {}, req.body, req.remote_port};
    for (const auto& [k, v] : req.params) request.query.emplace(k, v);
    for (const auto& [k, v] : req.headers) request.headers.push_back({k, v});
    std::optional<Failure> failure;
    {
      std::lock_guard lock(state->mu);
      // Recorded before anything can refuse it, so tests also see requests that fail.
      state->requests.push_back(request);
      for (auto it = state->failures.begin(); it != state->failures.end(); ++it) {
        if ((it->method.empty() || it->method == req.method) && it->path == req.path) {
          // Copied first, since the next line may erase the entry. With times 2, two requests are
          // served: the count drops to 1, then to 0, and the entry goes. A count of 0 or less
          // stays in force.
          failure = *it;
          if (it->times > 0 && --it->times == 0) state->failures.erase(it);
          break;
        }
      }
    }
    // Called without the lock, so it may itself call Seed or other functions of the server that
    // lock mu.
    if (failure && failure->before) failure->before();
    Reply reply;
    bool streamed = false;
    // A status of 0 lets the request be handled normally, for failures that only run before or cut
    // the reply short.
    if (failure && failure->status != 0) {
      reply = InjectedReply(failure->status);
    } else if (!options_.token.empty() && !(options_.tls && !options_.tls->client_ca.empty()) &&
               request.HeaderValue("Authorization") != "Bearer " + options_.token) {
      // Reached only when a token is set and no client CA is in use; with a client CA the
      // certificate takes the token's place.
      reply = StatusReply(401, "Unauthorized", "Unauthorized");
    } else if (req.path == "/version") {
      std::string v = state->git_version;
      // Drops the leading "v" and anything from the first "-": "v1.20.4-eks" gives "1.20.4", from
      // which major is "1" and minor "20". The version has to have that form.
      std::string core =
          v.substr(1, v.find('-') == std::string::npos ? std::string::npos : v.find('-') - 1);
      std::string major = core.substr(0, core.find('.'));
      std::string minor =
          core.substr(major.size() + 1, core.find('.', major.size() + 1) - major.size() - 1);
      reply.body =
          json{
              {"major", major},           {"minor", minor},
              {"gitVersion", v},          {"gitCommit", "0000000000000000000000000000000000000000"},
              {"gitTreeState", "clean"},  {"buildDate", "2021-02-18T16:03:00Z"},
              {"goVersion", "go1.15.8"},  {"compiler", "gc"},
              {"platform", "linux/amd64"}}
              .dump();
    } else {
      // "/api/v1/..." or "/apis/<group>/<version>/..."
      std::vector<std::string> parts;
      for (size_t at = 1; at <= req.path.size();) {
        size_t end = req.path.find('/', at);
        if (end == std::string::npos) end = req.path.size();
        // Empty parts are skipped, so a doubled or trailing slash makes no difference.
        if (end > at) parts.push_back(req.path.substr(at, end - at));
        at = end + 1;
      }
      std::string group, version;
      // The index of the first part after the version; 0 means the path is not under an API root.
      size_t rest = 0;
      if (parts.size() >= 2 && parts[0] == "api") {
        version = parts[1];
        rest = 2;
      } else if (parts.size() >= 3 && parts[0] == "apis") {
        group = parts[1];
        version = parts[2];
        rest = 3;
      }
      Target t;
      if (rest != 0 && parts.size() > rest + 2 && parts[rest] == "namespaces") {
        // For /api/v1/namespaces/demo/pods/a this takes "demo" and moves rest from 2 to 4, where
        // the resource "pods" stands.
        t.ns = parts[rest + 1];
        rest += 2;
      } else if (rest != 0 && parts.size() == rest + 2 && parts[rest] == "namespaces" &&
                 group.empty()) {
        // /api/v1/namespaces/demo, with nothing after it, names the Namespace object itself rather
        // than a scope.
        t.name = parts[rest + 1];
      }
      std::string resource = rest != 0 && rest < parts.size() ? parts[rest] : "";
      if (rest == 0 || resource.empty()) {
        reply = {404, "404 page not found\n", "text/plain"};
      } else {
        std::unique_lock lock(state->mu);
        t.kind = state->Find(group, version, resource);
        // Let go before the dispatch, since List, Create and the others lock mu themselves.
        lock.unlock();
        if (t.name.empty() && parts.size() > rest + 1) t.name = parts[rest + 1];
        for (size_t i = rest + 2; i < parts.size(); ++i) {
          t.subresource += (t.subresource.empty() ? "" : "/") + parts[i];
        }
        bool watch = request.Param("watch") == "true" || request.Param("watch") == "1";
        if (t.kind == nullptr || (!t.ns.empty() && !t.kind->namespaced) ||
            (t.kind->namespaced && t.ns.empty() && !t.name.empty())) {
          // The scope has to fit as well: a cluster-scoped kind inside a namespace is unknown, and
          // so is a namespaced object named without its namespace. Listing a namespaced kind
          // across all namespaces is allowed.
          reply = StatusReply(404, "NotFound", "the server could not find the requested resource");
        } else if (req.method == "GET" && t.name.empty() && watch) {
          // Tested before the plain list, which has the same method and path.
          Watch(state, t, request, res);
          // Watch has filled in res itself, even when it refuses the selector, so the code at the
          // end must leave it alone.
          streamed = true;
        } else if (req.method == "GET" && t.name.empty()) {
          reply = List(*state, t, request);
        } else if (req.method == "GET" && t.subresource == "log" && t.kind->resource == "pods" &&
                   t.kind->group.empty()) {
          // Has to come before the sub-resource test below, which lets only "status" through.
          reply = Logs(*state, t, request);
        } else if (!t.subresource.empty() &&
                   (t.subresource != "status" || !t.kind->status_subresource)) {
          reply = StatusReply(404, "NotFound", "the server could not find the requested resource");
        } else if (req.method == "GET") {
          // Held until the text is copied into the reply, because the entry may change as soon as
          // the lock is free.
          std::lock_guard guard(state->mu);
          const Entry* e = state->Lookup(*t.kind, t.ns, t.name);
          reply = e == nullptr ? NotFound(t) : Reply{200, state->Text(*e, *t.kind)};
        } else if (req.method == "POST" && t.name.empty()) {
          reply = Create(*state, t, request);
        } else if (req.method == "PUT" && !t.name.empty()) {
          reply = Update(*state, t, request);
        } else if (req.method == "PATCH" && !t.name.empty()) {
          reply = Patch(*state, t, request);
        } else if (req.method == "DELETE" && t.subresource.empty()) {
          reply = Delete(*state, t, request);
        } else {
          reply = StatusReply(405, "MethodNotAllowed",
                              "the server does not allow this method on the requested resource");
        }
      }
    }
    if (streamed) return;
    res.status = reply.status;
    if (failure && failure->drop) {
      // Shared with the provider, which runs after this handler has returned.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(body->size(), reply.content_type,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The full size is announced but only half is sent: of 200 bytes
                                 // the client gets 100, and the false then breaks the connection.
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
      return;
    }
    res.set_content(std::move(reply.body), reply.content_type);
  };
  // One handler takes all paths and routes them itself, because kinds can be added while the
  // server runs.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  host_ = host;
  // Port 0 asks the system for a free port, and port_ keeps the one actually bound, or -1 on
  // failure.
  port_ = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (port_ <= 0) return false;
  // Binding has been done already, so its failure could be returned above. The loop below waits
  // until the server runs, because stopping one that does not run yet would have no effect. The
  // thread refers to the server, so listener_ must outlive it.
  thread_ = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  return true;
}

// May be called again, or after a Start that failed: without a listener it returns at once, and
// the thread is joined only if there is one.
void Server::Stop() {
  if (!listener_) return;
  {
    std::lock_guard lock(state_->mu);
    // Has to come before stop(): open watches occupy worker threads, and the server cannot finish
    // until they return.
    state_->closing = true;
    state_->changed.notify_all();
  }
  listener_->server->stop();
  if (thread_.joinable()) thread_.join();
  listener_.reset();
}

// Blocks until the listening thread ends. The thread is then joined already, so a later Stop skips
// that step.
void Server::Wait() {
  if (thread_.joinable()) thread_.join();
}

// Meaningful only after a successful Start, which sets the host and port.
std::string Server::url() const {
  return (options_.tls ? "https://" : "http://") + host_ + ":" + std::to_string(port_);
}

// Writes one cluster, one user and one context, all named "fake", with just the credentials the
// options hold. Call it after Start, as it includes url().
bool Server::WriteKubeconfig(const std::string& path) const {
  auto b64 = [](const std::string& pem) { return base::Base64Encode(pem); };
  std::string cluster = "    server: " + url() + "\n";
  std::string user;
  if (options_.tls && !options_.tls->ca.empty()) {
    // Lets clients verify the server's certificate; the "-data" fields of a kubeconfig hold
    // base64.
    cluster += "    certificate-authority-data: " + b64(options_.tls->ca) + "\n";
  }
  if (options_.tls && !options_.tls->client_cert.empty()) {
    user += "    client-certificate-data: " + b64(options_.tls->client_cert) + "\n";
    user += "    client-key-data: " + b64(options_.tls->client_key) + "\n";
  }
  if (!options_.token.empty()) user += "    token: " + options_.token + "\n";
  // Without credentials the user still has to be a mapping, so an empty one is written.
  if (user.empty()) user = "    {}\n";
  std::ofstream out(path);
  out << "apiVersion: v1\nkind: Config\ncurrent-context: fake\n"
         "clusters:\n- name: fake\n  cluster:\n"
      << cluster
      << "contexts:\n- name: fake\n  context:\n    cluster: fake\n    user: fake\n"
         "users:\n- name: fake\n  user:\n"
      << user;
  return static_cast<bool>(out);
}

// Added at the end, so a kind that shares an existing store does not change the form its objects
// are kept in.
void Server::AddKind(KindInfo kind) {
  std::lock_guard lock(state_->mu);
  state_->kinds.push_back(std::move(kind));
}

// Applies to each version of the resource in that group, and to requests that come after the call.
void Server::SetStatusSubresource(const std::string& group, const std::string& resource, bool on) {
  std::lock_guard lock(state_->mu);
  for (KindInfo& k : state_->kinds) {
    if (k.group == group && k.resource == resource) k.status_subresource = on;
  }
}

// Stores the object the way a create request does, so open watches see it as ADDED. Returns it as
// stored, or null for a kind that is not registered. An object already stored under that name is
// replaced.
json Server::Seed(json object) {
  std::lock_guard lock(state_->mu);
  const KindInfo* k = state_->FindKind(object.value("apiVersion", ""), object.value("kind", ""));
  if (k == nullptr) return nullptr;
  std::string ns = object.contains("metadata") && object["metadata"].is_object()
                       ? object["metadata"].value("namespace", "")
                       : "";
  // A namespaced object without a namespace goes to "default", as kubectl would put it.
  if (k->namespaced && ns.empty()) ns = "default";
  return state_->Create(*k, std::move(object), ns);
}

// Returns the object in its home form, or null. The group and resource are first mapped to their
// store, so "extensions" and "deployments" find what is kept under "apps/deployments".
json Server::Get(const std::string& group, const std::string& resource, const std::string& ns,
                 const std::string& name) const {
  std::lock_guard lock(state_->mu);
  std::string store = group + "/" + resource;
  for (const KindInfo& k : state_->kinds) {
    if (k.group == group && k.resource == resource) store = State::StoreOf(k);
  }
  auto it = state_->stores.find(store);
  if (it == state_->stores.end()) return nullptr;
  auto entry = it->second.find({ns, name});
  return entry == it->second.end() ? json(nullptr) : entry->second.object;
}

// Replaces the earlier text. The pod need not exist yet, but requests for its log get 404 until it
// does.
void Server::SetPodLog(const std::string& ns, const std::string& pod, const std::string& container,
                       std::string text, bool previous) {
  std::lock_guard lock(state_->mu);
  state_->logs[{ns, pod, container, previous}] = std::move(text);
}

// Ends the streams open now, each after sending what it has pending; the server goes on accepting
// new ones.
void Server::CloseWatches() {
  std::lock_guard lock(state_->mu);
  ++state_->watch_generation;
  state_->changed.notify_all();
}

// Counts the watches started since the server was made, not those still open. Returns false if the
// count is not reached within the bound.
bool Server::WaitForWatches(int count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, bound, [&] { return state_->watches >= count; });
}

// Queued behind earlier failures; it acts on the first request that matches its path and method
// and that no earlier one claims.
void Server::Inject(Failure failure) {
  std::lock_guard lock(state_->mu);
  state_->failures.push_back(std::move(failure));
}

// Returns a copy made under the lock, so the caller can read it while further requests are being
// recorded.
std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

void Server::ClearRequests() {
  std::lock_guard lock(state_->mu);
  state_->requests.clear();
}

}  // namespace fakes::kube
