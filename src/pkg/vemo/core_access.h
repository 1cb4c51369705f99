// What the node, pod and job operations share beyond KubeClient's surface.
#pragma once

#include <string>

#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {

// The client's core client set, or an error when it was never built.
base::Result<const CoreClientset*> CoreOf(const KubeClient& client);

// The pods of every namespace bound to node.
base::Result<kube::Json> PodsOnNode(const KubeClient& client, const std::string& node);

}  // namespace pkg::vemo
