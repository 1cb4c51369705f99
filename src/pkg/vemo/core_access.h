// What the node, pod and job operations share beyond KubeClient's surface.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {

// The failure of an operation whose client set ("k8s", "vemo", "workflow")
// was never built.
base::Error Unbuilt(std::string_view what);

// The client's core client set, or an error when it was never built.
base::Result<const CoreClientset*> CoreOf(const KubeClient& client);

// Lists the pods of every namespace bound to node and hands each to visit as
// it is read, so that the whole list is never held at once. When the fast
// reader gives up on the reply, restart is called and the pods are visited
// again from the strict reader's document.
base::Result<void> VisitPodsOnNode(const KubeClient& client, const std::string& node,
                                   const std::function<void(const kube::Json&)>& visit,
                                   const std::function<void()>& restart);

}  // namespace pkg::vemo
