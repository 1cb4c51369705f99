/*
 * Answers three questions about JSON objects for the fake server: which kinds exist, whether an
 * object matches a selector, and what a patch turns an object into. Both matchers have Parse turn
 * the selector text into Requirement records, then give Satisfies a lookup that reads one label or
 * one dotted path, so the operators are decided in one place. ApplyPatch chooses its algorithm by
 * media type and leaves JSON patch and merge patch to nlohmann::json, while the strategic merge is
 * done here. No state is kept between calls; refusals come back through an error string or a
 * PatchFailure.
 */
#include "fakes/kube/documents.h"

#include <algorithm>
#include <functional>

namespace fakes::kube {
namespace {

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into text and last only as long as its storage.
std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With "<=" a trailing separator still yields its empty last part: for "a," start becomes 2,
  // equal to the size, and one more part is pushed. After the last part start is size + 1, which
  // ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(by, start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Strips spaces only; tabs and newlines stay. The result is a view into the same storage.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// One requirement "key op value"; op is "=", "!=", "exists" or "!exists".
struct Requirement {
  // A label name, or a dotted path when the selector is on fields.
  std::string key;
  std::string op;
  // Left empty for "exists" and "!exists", where Satisfies does not read it.
  std::string value;
};

// Appends one requirement per comma-separated term. A blank selector appends none, which Satisfies
// takes as a match for any object. On failure out may already hold the terms before the bad one.
bool Parse(std::string_view selector, std::vector<Requirement>& out, std::string& error) {
  if (Trim(selector).empty()) return true;
  for (std::string_view term : Split(selector, ',')) {
    term = Trim(term);
    Requirement r;
    // "!=" has to be tested before "=", which it contains: split at "=", "c!=d" would give the key
    // "c!" and the value "d".
    size_t ne = term.find("!=");
    size_t eq = term.find('=');
    if (ne != std::string_view::npos) {
      r = {std::string(Trim(term.substr(0, ne))), "!=", std::string(Trim(term.substr(ne + 2)))};
    } else if (eq != std::string_view::npos) {
      // "a==b" means the same as "a=b": eq is 1, skip is 2 and the value is "b".
      size_t skip = term.substr(eq).starts_with("==") ? 2 : 1;
      r = {std::string(Trim(term.substr(0, eq))), "=", std::string(Trim(term.substr(eq + skip)))};
    } else if (term.starts_with("!")) {
      r = {std::string(Trim(term.substr(1))), "!exists", ""};
    } else {
      r = {std::string(term), "exists", ""};
    }
    // Catches "=b", a lone "!" and the empty term that a stray comma leaves, as in "a=b,".
    if (r.key.empty()) {
      error =
          "unable to parse requirement: found '" + std::string(term) + "', expected: identifier";
      return false;
    }
    out.push_back(std::move(r));
  }
  return true;
}

// The requirements are joined by "and": the first that fails decides. lookup returns nullopt for a
// value the object does not have.
bool Satisfies(const std::vector<Requirement>& requirements,
               const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  for (const Requirement& r : requirements) {
    std::optional<std::string> value = lookup(r.key);
    if (r.op == "exists" && !value) return false;
    if (r.op == "!exists" && value) return false;
    if (r.op == "=" && value.value_or("") != r.value) return false;
    // An absent value compares as empty text, so "c!=d" holds for an object that has no c.
    if (r.op == "!=" && value.value_or("") == r.value) return false;
  }
  return true;
}

// Arrays under these keys are merged item by item, matched on "name"; an array under another key
// is replaced whole. Only the key counts, at whatever depth it stands.
bool IsNamedList(std::string_view key) {
  return key == "containers" || key == "initContainers" || key == "env" || key == "volumes";
}

// Works on its own copy of target and returns it, calling itself for nested objects. A null in the
// patch deletes the key, an object is merged, and other values replace what was there.
json StrategicMerge(json target, const json& patch) {
  // Only the outermost patch can be something other than an object, since both recursive calls
  // below pass objects.
  if (!patch.is_object()) return patch;
  // A missing or scalar target starts as an empty object, so {"a":{"b":null}} on a target without
  // "a" leaves "a" as {}.
  if (!target.is_object()) target = json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const json& value = it.value();
    if (value.is_null()) {
      target.erase(it.key());
    } else if (IsNamedList(it.key()) && value.is_array() && target.contains(it.key()) &&
               target[it.key()].is_array()) {
      // A reference, so that the merges and additions below land in target itself.
      json& list = target[it.key()];
      for (const json& item : value) {
        // With env [{A,1}] and the patch [{A,2},{B,3}], A is found and merged, keeping fields the
        // patch does not name, and B is appended. An item without a "name" finds no partner and is
        // appended too.
        auto same = std::find_if(list.begin(), list.end(), [&](const json& existing) {
          return item.is_object() && existing.is_object() && item.contains("name") &&
                 existing.value("name", json()) == item["name"];
        });
        if (same != list.end()) {
          *same = StrategicMerge(*same, item);
        } else {
          list.push_back(item);
        }
      }
    } else if (value.is_object()) {
      // A key missing from target is passed on as null, which the call turns into an empty object.
      target[it.key()] =
          StrategicMerge(target.contains(it.key()) ? target[it.key()] : json(), value);
    } else {
      // Named lists also come here when target has no array under that key; the patch's list is
      // then taken as it is.
      target[it.key()] = value;
    }
  }
  return target;
}

// Gives each row of resource, kind and namespaced flag the same group, version and custom flag.
// The store stays empty, which the server reads as "group/resource".
std::vector<KindInfo> Kinds(std::string group, std::string version,
                            std::vector<std::tuple<std::string, std::string, bool>> kinds,
                            bool custom = false) {
  std::vector<KindInfo> out;
  for (auto& [resource, kind, namespaced] : kinds) {
    out.push_back({group, version, resource, kind, namespaced, custom, ""});
  }
  return out;
}

}  // namespace

// Order matters where kinds share a store: the server keeps objects in the form of the first kind
// listed for it, so apps/v1 has to come before the older deployment versions.
std::vector<KindInfo> BuiltInKinds() {
  std::vector<KindInfo> all = Kinds("", "v1",
                                    {{"pods", "Pod", true},
                                     {"services", "Service", true},
                                     {"namespaces", "Namespace", false},
                                     {"nodes", "Node", false},
                                     {"secrets", "Secret", true},
                                     {"configmaps", "ConfigMap", true},
                                     {"events", "Event", true},
                                     {"endpoints", "Endpoints", true},
                                     {"serviceaccounts", "ServiceAccount", true},
                                     {"persistentvolumeclaims", "PersistentVolumeClaim", true}});
  // Naming a store lets several group versions serve the same objects; without a name each kind
  // falls back to its own group and resource.
  auto add = [&](std::vector<KindInfo> more, std::string store = "") {
    for (KindInfo& k : more) {
      k.store = store;
      all.push_back(std::move(k));
    }
  };
  // Three group versions share one store: a deployment created through extensions/v1beta1 is kept
  // as apps/v1 and can be read through all three.
  add(Kinds("apps", "v1", {{"deployments", "Deployment", true}}), "apps/deployments");
  add(Kinds("apps", "v1beta1", {{"deployments", "Deployment", true}}), "apps/deployments");
  add(Kinds("extensions", "v1beta1", {{"deployments", "Deployment", true}}), "apps/deployments");
  add(Kinds("networking.k8s.io", "v1", {{"ingresses", "Ingress", true}}),
      "networking.k8s.io/ingresses");
  add(Kinds("extensions", "v1beta1", {{"ingresses", "Ingress", true}}),
      "networking.k8s.io/ingresses");
  add(Kinds("rbac.authorization.k8s.io", "v1", {{"rolebindings", "RoleBinding", true}}));
  add(Kinds("autoscaling", "v1", {{"horizontalpodautoscalers", "HorizontalPodAutoscaler", true}}));
  add(Kinds("batch", "v1", {{"jobs", "Job", true}}));
  // The index of the first kind added next, where the loop that switches off the status
  // sub-resource starts.
  const std::size_t platform = all.size();
  add(Kinds("vemo.example.com", "v1",
            {{"models", "Model", true},
             {"services", "Service", true},
             {"quendaendpoints", "QuendaEndpoint", true},
             {"tenantresources", "TenantResource", false}},
            true));
  // The platform's custom resources keep their status in the object itself.
  for (std::size_t i = platform; i < all.size(); ++i) all[i].status_subresource = false;
  // Added after that loop, so these kinds keep KindInfo's default for status_subresource.
  add(Kinds("workflow.vemo.example.com", "v1alpha1",
            {{"workflows", "Workflow", true},
             {"workfloweventbindings", "WorkflowEventBinding", true},
             {"workflowtemplates", "WorkflowTemplate", true},
             {"cronworkflows", "CronWorkflow", true},
             {"clusterworkflowtemplates", "ClusterWorkflowTemplate", false}},
            true));
  add(Kinds("apps.travanta.example.com", "v1alpha1", {{"broadcastjobs", "BroadcastJob", true}},
            true));
  return all;
}

// Returns false both for a mismatch and for a selector that does not parse. Only the latter sets
// error, so callers pass it in empty and look at it afterwards.
bool MatchesLabels(const json& object, std::string_view selector, std::string& error) {
  std::vector<Requirement> requirements;
  if (!Parse(selector, requirements, error)) return false;
  const json* labels = nullptr;
  if (object.contains("metadata") && object["metadata"].contains("labels")) {
    labels = &object["metadata"]["labels"];
  }
  return Satisfies(requirements, [&](const std::string& key) -> std::optional<std::string> {
    // Covers absent labels as well as labels that are null or no object; in each case the key
    // counts as not set.
    if (labels == nullptr || !labels->is_object() || !labels->contains(key)) return std::nullopt;
    const json& v = (*labels)[key];
    // A label that is no string is compared by its JSON text, so the number 5 matches "n=5".
    return v.is_string() ? v.get<std::string>() : v.dump();
  });
}

bool MatchesFields(const json& object, std::string_view selector, std::string& error) {
  std::vector<Requirement> requirements;
  if (!Parse(selector, requirements, error)) return false;
  for (const Requirement& r : requirements) {
    // The lookup below gives an empty string for a missing path rather than nullopt, so an
    // existence test could not tell the two cases apart.
    if (r.op != "=" && r.op != "!=") {
      error = "invalid field selector: " + r.key;
      return false;
    }
  }
  return Satisfies(requirements, [&](const std::string& path) -> std::optional<std::string> {
    const json* at = &object;
    // "spec.nodeName" steps from the object to spec to nodeName. A missing step gives an empty
    // string, so "spec.nodeName=" selects pods not bound to a node. Arrays are not entered.
    for (std::string_view part : Split(path, '.')) {
      if (!at->is_object() || !at->contains(std::string(part))) return std::string();
      at = &(*at)[std::string(part)];
    }
    // A null leaf counts as empty and a number or boolean as its JSON text, so 8080 compares equal
    // to "8080".
    return at->is_string() ? at->get<std::string>() : at->is_null() ? "" : at->dump();
  });
}

// target is left alone: each algorithm returns a new object, which the caller stores only if it
// accepts it.
std::optional<json> ApplyPatch(const json& target, std::string_view content_type,
                               const std::string& patch, PatchFailure& failure) {
  // The false asks for a discarded value instead of an exception. The body is parsed before the
  // media type is looked at, so broken JSON of an unknown type gives 400, not 415.
  json document = json::parse(patch, nullptr, false);
  if (document.is_discarded()) {
    failure = {400, "error decoding patch: invalid JSON"};
    return std::nullopt;
  }
  // Drops parameters such as "; charset=utf-8". Without a semicolon find returns npos and substr
  // keeps the whole text.
  std::string_view type = content_type.substr(0, content_type.find(';'));
  try {
    // The library throws when an operation fails, for example a "test" that does not hold or a
    // path that does not exist; the catch below turns that into a 422.
    if (type == "application/json-patch+json") return target.patch(document);
    if (type == "application/merge-patch+json") {
      // merge_patch changes its object in place, hence the copy.
      json merged = target;
      merged.merge_patch(document);
      return merged;
    }
    if (type == "application/strategic-merge-patch+json") return StrategicMerge(target, document);
  } catch (const json::exception& e) {
    failure = {422, std::string("the patch could not be applied: ") + e.what()};
    return std::nullopt;
  }
  failure = {415,
             "the body of the request was in an unknown format - accepted media types "
             "include: application/json-patch+json, application/merge-patch+json, "
             "application/apply-patch+yaml"};
  return std::nullopt;
}

// A pod as a cluster stores it, about 2.2 kB of JSON.
json ServingPod(int i, const std::string& node) {
  // i goes into the pod's name and its app label. The last number of podIP is i % 250, so it stays
  // within 0 to 249: i = 503 gives 3. node is written through dump(), which quotes and escapes it.
  std::string n = std::to_string(i);
  return json::parse(
      R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"svc-)" + n +
      R"(-7d9f8b6c5d-x2k4q","namespace":"demo",)"
      R"("labels":{"app":"svc-)" +
      n +
      R"(","pod-template-hash":"7d9f8b6c5d","tier":"serving"},)"
      R"("annotations":{"workflow.vemo.example.com/service-port":"8080",)"
      R"("kubernetes.io/psp":"eks.privileged"},)"
      R"("ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet",)"
      R"("name":"svc-7d9f8b6c5d","uid":"0c3c8a3e-5d2a-4f5e-9d59-6a1f0b2c3d4e",)"
      R"("controller":true,"blockOwnerDeletion":true}]},)"
      R"("spec":{"nodeName":)" +
      json(node).dump() +
      R"(,"restartPolicy":"Always","dnsPolicy":"ClusterFirst",)"
      R"("serviceAccountName":"default","terminationGracePeriodSeconds":30,)"
      R"("containers":[{"name":"main","image":"registry.example.com/vemo/serving:1.4.2",)"
      R"("ports":[{"containerPort":8080,"protocol":"TCP"}],)"
      R"("env":[{"name":"MODEL_PATH","value":"/models/svc"},)"
      R"({"name":"WORKERS","value":"4"},{"name":"LOG_LEVEL","value":"info"}],)"
      R"("resources":{"limits":{"cpu":"2","memory":"4Gi","nvidia.com/gpu":"1"},)"
      R"("requests":{"cpu":"500m","memory":"4Gi","nvidia.com/gpu":"1"}},)"
      R"("volumeMounts":[{"name":"model","mountPath":"/models"}],)"
      R"("imagePullPolicy":"IfNotPresent"}],)"
      R"("volumes":[{"name":"model","emptyDir":{}}]},)"
      R"("status":{"phase":"Running","hostIP":"10.0.3.17","podIP":"172.16.4.)" +
      std::to_string(i % 250) +
      R"(","qosClass":"Burstable","startTime":"2024-05-01T08:30:00Z",)"
      R"("conditions":[{"type":"Initialized","status":"True","lastTransitionTime":"2024-05-01T08:30:00Z"},)"
      R"({"type":"Ready","status":"True","lastTransitionTime":"2024-05-01T08:30:09Z"},)"
      R"({"type":"ContainersReady","status":"True","lastTransitionTime":"2024-05-01T08:30:09Z"},)"
      R"({"type":"PodScheduled","status":"True","lastTransitionTime":"2024-05-01T08:30:00Z"}],)"
      R"("containerStatuses":[{"name":"main","ready":true,"restartCount":0,)"
      R"("image":"registry.example.com/vemo/serving:1.4.2",)"
      R"("imageID":"docker-pullable://registry.example.com/vemo/serving@sha256:9f2c4b7e1a0d3c5b8e6f7a9d2c4b1e3f5a7c9e0b2d4f6a8c0e2b4d6f8a0c2e4b",)"
      R"("containerID":"docker://4b1e3f5a7c9e0b2d4f6a8c0e2b4d6f8a0c2e4b9f2c4b7e1a0d3c5b8e6f7a9d2c",)"
      R"("started":true,"state":{"running":{"startedAt":"2024-05-01T08:30:05Z"}},"lastState":{}}]}})");
}

}  // namespace fakes::kube
