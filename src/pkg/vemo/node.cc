// Nodes and resource groups: listing and describing nodes and their pods,
// and the node changes, each a read, an edit of the copy and a write with
// the version read.
#include <glog/logging.h>

#include <algorithm>
#include <functional>
#include <map>

#include "base/env.h"
#include "kube/quantity.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/object_fields.h"
#include "pkg/vemo/pods_on_node.h"

namespace pkg::vemo {
namespace {

using kube::Json;

// Shared by GetNodeDetail and the EditNode callers that ask for a prefix, so these report a failed
// read in the same words.
constexpr char kNodeReadFailed[] = "Failed to get node info: ";

// Only the status "True" counts. "False", "Unknown" and a node without conditions all read as not
// ready.
bool ReadyCondition(const Json& node) {
  for (const Json& c : Elements(Field(node, "status", "conditions"))) {
    if (TextOf(Field(c, "type")) == "Ready" && TextOf(Field(c, "status")) == "True") return true;
  }
  return false;
}

// Nothing here can fail: a missing field leaves "", 0 or the zero time in the record, so one odd
// node cannot spoil a whole listing.
NodeInfo NodeInfoOf(const Json& node) {
  NodeInfo info;
  const Json& meta = Field(node, "metadata");
  const Json& status = Field(node, "status");
  info.Name = TextOf(Field(meta, "name"));
  info.Status = ReadyCondition(node) ? "Ready" : "NotReady";
  // The first InternalIP wins and the loop stops there; a node without one keeps the field's
  // initial value.
  for (const Json& address : Elements(Field(status, "addresses"))) {
    if (TextOf(Field(address, "type")) == "InternalIP") {
      info.InternalIp = TextOf(Field(address, "address"));
      break;
    }
  }
  info.Resource = TextOf(Field(meta, "labels", kGroupLabelKey));
  const Json& allocatable = Field(status, "allocatable");
  // Whole units, rounded up: an allocatable cpu of "3920m" is recorded as 4.
  info.Cpu = QuantityValue(allocatable, "cpu");
  info.Gpu = QuantityValue(allocatable, "nvidia.com/gpu");
  // Bytes to MiB, and the division drops the remainder: "16384256Ki" is 16000.25 MiB and is stored
  // as 16000.
  info.Memory = QuantityValue(allocatable, "memory") / 1048576;
  info.ProviderId = TextOf(Field(node, "spec", "providerID"));
  // Falls back to the node's name, so that callers get an identifier even where spec carries no
  // provider ID.
  if (info.ProviderId.empty()) info.ProviderId = info.Name;
  info.KubeletVersion = TextOf(Field(status, "nodeInfo", "kubeletVersion"));
  info.UpdateTime = TimeOf(Field(meta, "creationTimestamp"));
  return info;
}

// Without conditions the answer is plain "NotReady", even on a cordoned node. Otherwise a cordoned
// node gets the suffix, as in "Ready-SchedulingDisabled".
Json NodeStatus(const Json& node) {
  if (Elements(Field(node, "status", "conditions")).empty()) return "NotReady";
  std::string status = ReadyCondition(node) ? "Ready" : "NotReady";
  if (FlagOf(Field(node, "spec", "unschedulable"))) status += "-SchedulingDisabled";
  return status;
}

// Gives the views an empty object, not null, for a missing map.
Json TextMap(const Json& value) { return value.is_object() ? value : Json::object(); }

// The view of one pod on a node, or null for an evicted pod.
Json NodePodView(const Json& pod) {
  const Json& meta = Field(pod, "metadata");
  const Json& status = Field(pod, "status");
  // Placeholders for a pod whose containers have no status yet. There is none for "status": that
  // key appears only once a container status exists.
  Json view = {{"name", TextOf(Field(meta, "name"))},
               {"namespace", TextOf(Field(meta, "namespace"))},
               {"ready", false},
               {"restartCount", 0},
               {"image", "-"}};
  for (const char* key :
       {"cpuLimits", "memLimits", "gpuLimits", "cpuRequests", "memRequests", "gpuRequests"}) {
    view[key] = "-";
  }
  const Json& containers = Elements(Field(pod, "spec", "containers"));
  // The first container stands for the pod; the resources of further containers are not added.
  if (!containers.empty()) {
    const Json& resources = Field(containers[0], "resources");
    // The first text picks the list to read and the second ends the view's key, so limits.cpu
    // lands in "cpuLimits" and requests.memory in "memRequests".
    for (const auto& [from, kind] : {std::pair{"limits", "Limits"}, {"requests", "Requests"}}) {
      const Json& list = Field(resources, from);
      // Writes only what the list holds, so the "-" set above survives for the rest. Both GPU
      // resource names share one key and nvidia.com/gpu is tried last, so it wins when both are
      // present.
      auto set = [&](const char* name, const std::string& key) {
        if (!Field(list, name).is_null()) view[key] = QuantityText(Field(list, name));
      };
      set("cpu", std::string("cpu") + kind);
      set("memory", std::string("mem") + kind);
      set("alpha.kubernetes.io/nvidia-gpu", std::string("gpu") + kind);
      set("nvidia.com/gpu", std::string("gpu") + kind);
    }
  }
  const std::string reason = TextOf(Field(status, "reason"));
  // Null is the signal to GetNodePods to leave the pod out of both of its lists.
  if (reason == "Evicted") return nullptr;
  const Json& statuses = Elements(Field(status, "containerStatuses"));
  if (!statuses.empty()) {
    const Json& first = statuses[0];
    view["ready"] = FlagOf(Field(first, "ready"));
    view["restartCount"] = IntegerOf(Field(first, "restartCount"));
    const std::string image = TextOf(Field(first, "image"));
    // Cuts the digest: "repo/app@sha256:12ab" becomes "repo/app". Without an '@', find gives npos
    // and substr keeps the whole text.
    view["image"] = image.substr(0, image.find('@'));
    const Json& state = Field(first, "state");
    // A reason on the pod itself outranks the state of its first container. Terminated and waiting
    // containers show their own reason, which may be empty.
    if (!reason.empty()) {
      view["status"] = reason;
    } else if (!Field(state, "running").is_null()) {
      view["status"] = "Running";
    } else if (!Field(state, "terminated").is_null()) {
      view["status"] = TextOf(Field(state, "terminated", "reason"));
    } else if (!Field(state, "waiting").is_null()) {
      view["status"] = TextOf(Field(state, "waiting", "reason"));
    } else {
      view["status"] = "Unknown";
    }
  }
  // A pod that has not started gets no startTime key at all.
  if (!Field(status, "startTime").is_null()) view["startTime"] = FormatField(status["startTime"]);
  return view;
}

// Matches the listed names exactly and anything beginning with "vemo-": "vemo-jobs" is a system
// namespace, "kube-public" is not.
bool SystemNamespace(const std::string& ns) {
  static const char* const kSystem[] = {"kube-system", "vyl", "default", "blackhole",
                                        "vemo-recycle"};
  return std::find(std::begin(kSystem), std::end(kSystem), ns) != std::end(kSystem) ||
         ns.starts_with("vemo-");
}

// Removes all taints with the private key, duplicates included, and keeps the others in their
// order. A missing or non-array list is left as it is.
void DropPrivateTaints(Json& spec) {
  if (!spec.contains("taints") || !spec["taints"].is_array()) return;
  Json kept = Json::array();
  for (Json& taint : spec["taints"]) {
    // Moving empties the old elements, which is fine only because the whole array is replaced
    // right after the loop.
    if (TextOf(Field(taint, "key")) != kPrivateTaintKey) kept.push_back(std::move(taint));
  }
  spec["taints"] = std::move(kept);
}

// NoSchedule keeps new pods without a matching toleration off the node; pods already running there
// stay.
Json PrivateTaint(const std::string& group) {
  return {{"key", kPrivateTaintKey}, {"value", group}, {"effect", "NoSchedule"}};
}

// Creates the label map when it is missing, overwrites an existing value and leaves the other
// labels alone.
void SetLabel(Json& node, const std::string& key, const std::string& value) {
  Json& labels = node["metadata"]["labels"];
  if (!labels.is_object()) labels = Json::object();
  labels[key] = value;
}

// Reads the node, edits the copy and writes it back with the version read.
base::Result<void> EditNode(const KubeClient& client, const std::string& name, bool wrap_read_error,
                            const std::function<void(Json&)>& edit) {
  auto set = CoreOf(client);
  if (!set) return base::Fail(set.error());
  // Nodes are cluster-scoped, hence the empty namespace.
  auto nodes = (*set)->Resource(resources::kNodes, "");
  auto node = nodes.Get(name);
  if (!node) {
    // The flag affects this error alone; failures to get a client or to write are passed on as
    // they are.
    return base::Fail(wrap_read_error ? Wrap(node.error(), kNodeReadFailed) : node.error());
  }
  // The edit works on the full document, so whatever it does not touch is written back unchanged.
  // It has no way to cancel: the update follows even when it changed nothing.
  edit(*node);
  // If the node changed since the read, the API server refuses this write with a conflict. There
  // is no retry here; the caller gets the error and has to repeat the whole operation.
  auto updated = nodes.Update(std::move(*node));
  if (!updated) return base::Fail(updated.error());
  return {};
}

}  // namespace

base::Result<std::vector<NodeInfo>> KubeClient::ListNodes() const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  auto list = (*set)->Resource(resources::kNodes, "").List();
  if (!list) return base::Fail(list.error());
  std::vector<NodeInfo> out;
  // A list without items gives an empty vector, not an error.
  for (const Json& node : Elements(Field(*list, "items"))) out.push_back(NodeInfoOf(node));
  return out;
}

base::Result<Json> KubeClient::GetNodeDetail(const std::string& name) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  auto node = (*set)->Resource(resources::kNodes, "").Get(name);
  if (!node) return base::Fail(Wrap(node.error(), kNodeReadFailed));
  // These references point into *node, which must stay alive and unmodified until the view is
  // built.
  const Json& meta = Field(*node, "metadata");
  const Json& spec = Field(*node, "spec");
  const Json& status = Field(*node, "status");
  const Json& system = Field(status, "nodeInfo");
  Json taints = Json::array();
  for (const Json& t : Elements(Field(spec, "taints"))) {
    // Uses the usual key=value:effect form. A taint without a value keeps the equals sign, as in
    // "dedicated=:NoSchedule".
    taints.push_back(TextOf(Field(t, "key")) + "=" + TextOf(Field(t, "value")) + ":" +
                     TextOf(Field(t, "effect")));
  }
  Json capacity = Json::object();
  const Json& quantities = Field(status, "capacity");
  // Only an object has named entries to walk; for anything else the view carries an empty capacity
  // object.
  if (quantities.is_object()) {
    for (const auto& [resource, quantity] : quantities.items())
      capacity[resource] = QuantityText(quantity);
  }
  Json conditions = Json::array();
  for (const Json& c : Elements(Field(status, "conditions"))) {
    // The view says lastHeartTime where the cluster's field is lastHeartbeatTime, so the key
    // cannot simply be copied across.
    conditions.push_back({{"lastHeartTime", FormatField(Field(c, "lastHeartbeatTime"))},
                          {"lastTransitionTime", FormatField(Field(c, "lastTransitionTime"))},
                          {"type", TextOf(Field(c, "type"))},
                          {"status", TextOf(Field(c, "status"))},
                          {"reason", TextOf(Field(c, "reason"))},
                          {"message", TextOf(Field(c, "message"))}});
  }
  std::string group = TextOf(Field(meta, "labels", kGroupLabelKey));
  return Json{{"name", TextOf(Field(meta, "name"))},
              {"annotations", TextMap(Field(meta, "annotations"))},
              {"labels", TextMap(Field(meta, "labels"))},
              {"podCidr", TextOf(Field(spec, "podCIDR"))},
              {"taints", std::move(taints)},
              {"capacity", std::move(capacity)},
              {"kernelVersion", TextOf(Field(system, "kernelVersion"))},
              {"kubeletVersion", TextOf(Field(system, "kubeletVersion"))},
              {"osImage", TextOf(Field(system, "osImage"))},
              {"conditions", std::move(conditions)},
              {"resourceGroup", group.empty() ? "-" : group},
              {"status", NodeStatus(*node)}};
}

// The first list holds pods in system namespaces, the second the remaining pods, which also get a
// serviceName.
std::pair<std::vector<Json>, std::vector<Json>> KubeClient::GetNodePods(
    const std::string& name) const {
  std::pair<std::vector<Json>, std::vector<Json>> out;
  // The second callback discards what has been gathered, so pods visited before it runs do not
  // remain in the result.
  auto listed = VisitPodsOnNode(
      *this, name,
      [&](const Json& pod) {
        Json view = NodePodView(pod);
        if (view.is_null()) return;
        // Copied out before the view is moved into a list, because the service name is derived
        // from it afterwards.
        const std::string ns = view["namespace"];
        if (SystemNamespace(ns)) {
          out.first.push_back(std::move(view));
          return;
        }
        std::string service = ns;
        // The service name is the namespace with underscores for dashes: "team-a-web" gives
        // "team_a_web".
        std::replace(service.begin(), service.end(), '-', '_');
        view["serviceName"] = service;
        out.second.push_back(std::move(view));
      },
      [&] { out = {}; });
  // A failed listing returns two empty lists, which the caller cannot tell from a node without
  // pods.
  if (!listed) return {};
  return out;
}

// Makes the same edit as CordonNode; the difference is that a failed read comes back without the
// prefix. Pods already on the node keep running.
base::Result<void> KubeClient::DisableNode(const std::string& name) const {
  return EditNode(*this, name, false, [](Json& node) { node["spec"]["unschedulable"] = true; });
}

base::Result<void> KubeClient::CordonNode(const std::string& name) const {
  return EditNode(*this, name, true, [](Json& node) { node["spec"]["unschedulable"] = true; });
}

// Writes an explicit false instead of removing the field; NodeStatus treats both alike.
base::Result<void> KubeClient::UnCordonNode(const std::string& name) const {
  return EditNode(*this, name, true, [](Json& node) { node["spec"]["unschedulable"] = false; });
}

// Removes the node object without reading it first and without deleting its pods. Unlike
// DeletePod, it passes a not-found error on.
base::Result<void> KubeClient::DeleteNode(const std::string& name) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  return (*set)->Resource(resources::kNodes, "").Delete(name, kube::DeleteOptions{});
}

base::Result<void> KubeClient::UpdateNodeResourceGroup(const std::string& name,
                                                       const std::string& group) const {
  return EditNode(*this, name, true, [&](Json& node) {
    Json& spec = node["spec"];
    // Must come before the push, or it would remove the new taint too. With taints [private=a, x]
    // and group b the result is [x, private=b].
    DropPrivateTaints(spec);
    // On a node without taints this indexing yields null, which push_back turns into an array.
    spec["taints"].push_back(PrivateTaint(group));
    SetLabel(node, kGroupLabelKey, group);
  });
}

// Undoes both halves of the group assignment, taint and label. On a node outside any group it
// still writes the node back.
base::Result<void> KubeClient::RemoveNodeResourceGroup(const std::string& name) const {
  return EditNode(*this, name, true, [](Json& node) {
    DropPrivateTaints(node["spec"]);
    Json& meta = node["metadata"];
    // Checking contains first avoids adding a null labels member, which plain indexing would do.
    if (meta.contains("labels") && meta["labels"].is_object()) meta["labels"].erase(kGroupLabelKey);
  });
}

// Unlike UpdateNodeResourceGroup, this rewrites an existing private taint in place, so its
// position is kept, and it can also set the tenant label.
base::Result<void> KubeClient::SetNodeResource(const std::string& name,
                                               const std::string& group) const {
  const std::string tenant = base::Getenv("TENANT_NAME");
  return EditNode(*this, name, false, [&](Json& node) {
    SetLabel(node, kGroupLabelKey, group);
    // With no tenant configured, a tenant label already on the node stays.
    if (!tenant.empty()) SetLabel(node, kTenantLabelKey, tenant);
    Json& taints = node["spec"]["taints"];
    if (!taints.is_array()) taints = Json::array();
    for (Json& taint : taints) {
      if (TextOf(Field(taint, "key")) == kPrivateTaintKey) {
        taint["value"] = group;
        // Set along with the value, so a taint that had another effect ends up the same as a newly
        // added one.
        taint["effect"] = "NoSchedule";
        // Leaves the lambda only; EditNode still writes the node. The push below is thus reached
        // only when no private taint was found.
        return;
      }
    }
    taints.push_back(PrivateTaint(group));
  });
}

// An empty value means removal, so an annotation cannot be set to empty text through this method.
base::Result<void> KubeClient::SetNodeAnnotation(const std::string& name, const std::string& key,
                                                 const std::string& value) const {
  return EditNode(*this, name, false, [&](Json& node) {
    Json& meta = node["metadata"];
    if (!value.empty()) {
      if (!meta.contains("annotations") || !meta["annotations"].is_object())
        meta["annotations"] = Json::object();
      meta["annotations"][key] = value;
    } else if (meta.contains("annotations") && meta["annotations"].is_object()) {
      // Erasing a key that is not there does nothing, so removal can be repeated.
      meta["annotations"].erase(key);
    }
  });
}

base::Result<void> KubeClient::KillPodsOnNode(const std::string& node,
                                              const std::vector<std::string>& names) const {
  // The caller gives bare pod names while deletion needs a namespace, so the node's pods are
  // listed first to look it up.
  std::map<std::string, std::string> namespaces;
  auto listed = VisitPodsOnNode(
      *this, node,
      [&](const Json& pod) {
        namespaces[TextOf(Field(pod, "metadata", "name"))] =
            TextOf(Field(pod, "metadata", "namespace"));
      },
      [&] { namespaces.clear(); });
  if (!listed) return listed;
  for (const auto& name : names) {
    auto it = namespaces.find(name);
    // Names not found on this node are skipped silently, which also keeps the method from deleting
    // pods elsewhere.
    if (it == namespaces.end()) continue;
    // The first failure ends the loop, and pods deleted before it stay deleted. A pod that
    // vanished since the listing is no failure, because DeletePod accepts not found.
    if (auto deleted = DeletePod(it->second, name); !deleted) return deleted;
    LOG(INFO) << "Pod [" << name << "] in namespace [" << it->second << "] deleted\n";
  }
  return {};
}

}  // namespace pkg::vemo
