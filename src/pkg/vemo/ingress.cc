// Ingress traffic: paths and weights of a release, mirroring, path removal.
#include <glog/logging.h>

#include <algorithm>
#include <functional>

#include "base/retry.h"
#include "kube/errors.h"
#include "kube/groups.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/object_fields.h"
#include "util/version.h"

namespace pkg::vemo {
namespace {

using kube::Json;

// Read-modify-write conflicts are redone this many times in all.
constexpr int kConflictAttempts = 5;

std::string Key(const char* suffix) { return std::string(kube::kWorkflowGroup) + suffix; }

std::string Underscored(std::string name) {
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The two ingress APIs nest the backend differently: networking takes service.name and
// service.port.number and requires a pathType, extensions takes a flat serviceName and
// servicePort.
Json Path(const std::string& path, const std::string& service, bool networking) {
  if (networking) {
    return {{"path", path},
            {"pathType", "ImplementationSpecific"},
            {"backend", {{"service", {{"name", service}, {"port", {{"number", 80}}}}}}}};
  }
  return {{"path", path}, {"backend", {{"serviceName", service}, {"servicePort", 80}}}};
}

Json& Annotations(Json& ingress) {
  Json& meta = ingress["metadata"];
  if (!meta.contains("annotations") || !meta["annotations"].is_object())
    meta["annotations"] = Json::object();
  return meta["annotations"];
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The first rule's path list, made when the rule has no HTTP section.
base::Result<Json*> FirstRulePaths(Json& ingress, const std::string& name) {
  // Indexing a missing "rules" creates a null, which the array test below then rejects.
  Json* rules = ingress.contains("spec") ? &ingress["spec"]["rules"] : nullptr;
  if (rules == nullptr || !rules->is_array() || rules->empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "ingress [" + name + "] has no rules");
  }
  // Missing levels are created by the indexing. The pointer returned leads into ingress and is
  // good for as long as that object is neither moved nor restructured.
  Json& paths = (*rules)[0]["http"]["paths"];
  if (!paths.is_array()) paths = Json::array();
  return &paths;
}

// "ingress [ns] not found", the read's error left out of the text.
std::function<base::Error(const base::Error&)> IngressNotFound(const std::string& ns) {
  // ns is captured by value because the function outlives this call; kind and detail pass on, so
  // callers can still tell failures apart.
  return [ns](const base::Error& e) {
    return base::Error(e.kind(), "ingress [" + ns + "] not found", e.detail_ptr());
  };
}

}  // namespace

// One read-modify-write of the ingress, which bears the same name as its namespace. change can run
// once per attempt, each time on a freshly read object, so it must work from its argument and
// carry nothing over between runs.
struct KubeClient::IngressEdit {
  std::string ns;
  bool networking = false;
  int attempts = 1;
  std::function<base::Error(const base::Error&)> read_failure;
  std::function<base::Result<void>(Json&)> change;
  std::string update_failure;  // text in front of the update's error
};

base::Result<void> KubeClient::EditIngress(const IngressEdit& edit) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  auto client = (*set)->Resource(
      edit.networking ? resources::kNetworkingIngresses : resources::kExtensionsIngresses, edit.ns);
  base::Result<void> result;
  // The read belongs inside the loop: the object carries its resourceVersion, and sending an
  // outdated one again would conflict again.
  base::Retry({.limit = edit.attempts}, [&](int) {
    auto ingress = client.Get(edit.ns);
    if (!ingress) {
      result = base::Fail(edit.read_failure(ingress.error()));
      return base::Step::kDone;
    }
    if (auto changed = edit.change(*ingress); !changed) {
      result = changed;
      return base::Step::kDone;
    }
    auto updated = client.Update(std::move(*ingress));
    if (updated) {
      result = {};
      return base::Step::kDone;
    }
    // Stored before deciding on a retry, so that when the attempts run out the caller gets the
    // last conflict. Other update errors end the loop at once.
    result = base::Fail(Wrap(updated.error(), edit.update_failure));
    return kube::IsConflict(updated.error()) ? base::Step::kRetry : base::Step::kDone;
  });
  return result;
}

base::Result<void> KubeClient::AddServiceToIngress(const Service& service) const {
  const std::string& ns = service.Namespace;
  return EditIngress({
      .ns = ns,
      .attempts = kConflictAttempts,
      .read_failure = IngressNotFound(ns),
      .change = [&](Json& ingress) -> base::Result<void> {
        // The path goes into the first rule alone, in the extensions form. A retry starts from a
        // new read, so the entry of a conflicting attempt isn't carried over.
        auto paths = FirstRulePaths(ingress, ns);
        if (!paths) return base::Fail(paths.error());
        (*paths)->push_back(
            Path("/api/predict/" + service.ServiceName, service.KubeName + "-service", false));
        return {};
      },
      .update_failure = "fail to modify ingress for [" + service.KubeName + "]: ",
  });
}

base::Result<void> KubeClient::ModifyIngressForRelease(const Service& service, int weight) const {
  // Ingress became stable in the networking API with Kubernetes 1.19, so that version and later
  // take the networking form.
  auto at_least = util::VersionAtLeast(kubeVersion_, "v1.19.0");
  if (!at_least) return base::Fail(at_least.error());
  return *at_least ? SetNetWorkingIngress(service, weight) : SetExtensionIngress(service, weight);
}

base::Result<void> KubeClient::SetExtensionIngress(const Service& service, int weight) const {
  return ReleaseRewrite(service, weight, false);
}

base::Result<void> KubeClient::SetNetWorkingIngress(const Service& service, int weight) const {
  return ReleaseRewrite(service, weight, true);
}

// Rebuilds the path list from the services now in the namespace: the given one gets weight, each
// other one 100 - weight, which adds up to 100 with two services. Take namespace m with services m
// and m-v2, releasing m-v2. Weight 30 sends /api/predict/m to both, annotated
// "m-service:70,m-v2-service:30"; weight 100 sends it to m-v2 alone, adds /api/predict/m_v2 for it
// and empties the annotation.
base::Result<void> KubeClient::ReleaseRewrite(const Service& service, int weight,
                                              bool networking) const {
  if (weight < 0 || weight > 100) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "weight should be in [0, 100]");
  }
  // Checked up front because change dereferences the client set.
  if (!vemoclientset_) return base::Fail(Unbuilt("vemo"));
  const std::string& ns = service.Namespace;
  return EditIngress({
      .ns = ns,
      .networking = networking,
      .attempts = kConflictAttempts,
      .read_failure =
          [&](const base::Error& e) {
            return networking ? Wrap(e, "networking ingress [" + ns + "] not found ")
                              : IngressNotFound(ns)(e);
          },
      .change = [&](Json& ingress) -> base::Result<void> {
        // Listed within change so that a retry sees the services of that moment.
        auto listed = vemoclientset_->Services(ns).List(kube::Background(), {});
        if (!listed) {
          return base::Fail(
              Wrap(listed.error(), "Failed to list services in namespace [" + ns + "]: "));
        }
        Json paths = Json::array();
        std::vector<std::string> weights;
        for (const auto& item : listed->Items) {
          const std::string& k = item.ObjectMeta.Name;
          const int w = k == service.KubeName ? weight : 100 - weight;
          weights.push_back(k + "-service:" + std::to_string(w));
          // A service gets a path of its own at 0 or 100, none during a split. The one named like
          // the namespace is left out, since its own path would equal the shared one and could
          // route to a service with weight 0.
          if ((w == 0 || w == 100) && k != ns)
            paths.push_back(Path("/api/predict/" + Underscored(k), k + "-service", networking));
          if (w != 0)
            paths.push_back(Path("/api/predict/" + Underscored(ns), k + "-service", networking));
        }
        if (ingress.contains("spec") && ingress["spec"].contains("rules")) {
          // Replaces the paths of every rule, including those put there by other means.
          for (auto& rule : ingress["spec"]["rules"]) rule["http"]["paths"] = paths;
        }
        LOG(INFO) << "Split serviceModel " << service.ServiceName << " traffic with weights "
                  << Join(weights);
        Annotations(ingress)[Key("/service-weight")] =
            weight == 0 || weight == 100 ? "" : Join(weights);
        return {};
      },
      .update_failure = "fail to modify ingress for [" + service.KubeName + "]: ",
  });
}

base::Result<void> KubeClient::ModifyIngressForMirror(const Service& service,
                                                      const std::vector<Service>& targets,
                                                      int ratio) const {
  const std::string& ns = service.Namespace;
  return EditIngress({
      .ns = ns,
      .read_failure = IngressNotFound(ns),
      .change = [&](Json& ingress) -> base::Result<void> {
        std::vector<std::string> entries;
        for (const auto& t : targets)
          entries.push_back(service.KubeName + "-service:" + t.Namespace + "/" + t.KubeName +
                            "-service");
        // Below 1, mirroring is switched off: both annotations go and targets has no effect. The
        // annotations object is tested first so that none is created just to erase from.
        if (ratio < 1) {
          auto& meta = ingress["metadata"];
          if (meta.contains("annotations") && meta["annotations"].is_object()) {
            meta["annotations"].erase(Key("/service-mirror"));
            meta["annotations"].erase(Key("/service-mirror-ratio"));
          }
          return {};
        }
        Json& annotations = Annotations(ingress);
        // For service a, target b in namespace n2 and ratio 20 the values are
        // "a-service:n2/b-service" and "a-service:20".
        annotations[Key("/service-mirror")] = Join(entries);
        annotations[Key("/service-mirror-ratio")] =
            service.KubeName + "-service:" + std::to_string(ratio);
        return {};
      },
      .update_failure = "fail to modify ingress for [" + service.KubeName + "]: ",
  });
}

base::Result<void> KubeClient::DeleteServiceIngressRule(const Service& service) const {
  const std::string& ns = service.Namespace;
  return EditIngress({
      .ns = ns,
      .read_failure = IngressNotFound(ns),
      .change = [&](Json& ingress) -> base::Result<void> {
        auto paths = FirstRulePaths(ingress, ns);
        if (!paths) return base::Fail(paths.error());
        Json kept = Json::array();
        for (auto& path : **paths) {
          // Matched by backend, not by path, so the service's own path and its entry under the
          // shared namespace path both go. Kept entries can be moved out because the old list is
          // replaced right after.
          if (TextOf(Field(path, "backend", "serviceName")) != service.KubeName + "-service")
            kept.push_back(std::move(path));
        }
        **paths = std::move(kept);
        // The weights may name the removed service, so the split is cleared along with its paths.
        Annotations(ingress)[Key("/service-weight")] = "";
        return {};
      },
      .update_failure = "fail to delete ingress path for [" + service.KubeName + "]: ",
  });
}

}  // namespace pkg::vemo
