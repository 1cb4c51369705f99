/*
 * Answers which resource, kind and scope belong together from one fixed table. Both lookups walk
 * the table from the front and return a pointer to the matching entry, or nullptr. The table is a
 * function's static object that is never changed once built, so these pointers stay valid while
 * the program runs and callers must not free them.
 */
#include "kube/kinds.h"

#include <vector>

namespace kube {
namespace {

// The lambda fills the vector once, on the first call; C++ makes other threads wait until that
// initialisation is done. Adding entries later would move the elements and break pointers already
// handed out.
const std::vector<KindInfo>& Table() {
  static const std::vector<KindInfo> table = [] {
    std::vector<KindInfo> t;
    auto add = [&](std::string group, std::string version,
                   std::initializer_list<std::tuple<const char*, const char*, bool>> kinds) {
      for (const auto& [resource, kind, namespaced] : kinds) {
        t.push_back({{group, version, resource}, kind, namespaced});
      }
    };
    add("", "v1",
        {{"pods", "Pod", true},
         {"services", "Service", true},
         {"namespaces", "Namespace", false},
         {"nodes", "Node", false},
         {"secrets", "Secret", true},
         {"configmaps", "ConfigMap", true},
         {"events", "Event", true},
         {"endpoints", "Endpoints", true},
         {"serviceaccounts", "ServiceAccount", true},
         {"persistentvolumeclaims", "PersistentVolumeClaim", true},
         {"persistentvolumes", "PersistentVolume", false}});
    // One kind may have several entries, one for each group version: Deployment is found under
    // apps/v1, apps/v1beta1 and extensions/v1beta1. A lookup therefore needs the exact version.
    for (const char* version : {"v1", "v1beta1"}) {
      add("apps", version,
          {{"deployments", "Deployment", true},
           {"replicasets", "ReplicaSet", true},
           {"statefulsets", "StatefulSet", true},
           {"daemonsets", "DaemonSet", true}});
    }
    add("extensions", "v1beta1",
        {{"deployments", "Deployment", true}, {"ingresses", "Ingress", true}});
    add("networking.k8s.io", "v1", {{"ingresses", "Ingress", true}});
    add("rbac.authorization.k8s.io", "v1",
        {{"roles", "Role", true},
         {"rolebindings", "RoleBinding", true},
         {"clusterroles", "ClusterRole", false},
         {"clusterrolebindings", "ClusterRoleBinding", false}});
    add("autoscaling", "v1", {{"horizontalpodautoscalers", "HorizontalPodAutoscaler", true}});
    add("batch", "v1", {{"jobs", "Job", true}});
    return t;
  }();
  return table;
}

}  // namespace

const KindInfo* FindResource(const GroupVersionResource& resource) {
  for (const KindInfo& k : Table()) {
    if (k.Resource == resource) return &k;
  }
  return nullptr;
}

const KindInfo* FindKind(std::string_view api_version, std::string_view kind) {
  for (const KindInfo& k : Table()) {
    // The kind is compared first, so the group version's text is built only for entries whose kind
    // already fits.
    if (k.Kind == kind && k.Resource.GroupVersion().String() == api_version) return &k;
  }
  return nullptr;
}

}  // namespace kube
