// The pods bound to one node, read as a stream: what the node and pod
// operations of KubeClient share. A read runs on the caller's thread.
#pragma once

#include <functional>
#include <string>

#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {

// Lists the pods of every namespace bound to node and hands each to visit as
// it is read, so that the whole list is never held at once. When the fast
// reader gives up on the reply, restart is called and the pods are visited
// again from the strict reader's document.
base::Result<void> VisitPodsOnNode(const KubeClient& client, const std::string& node,
                                   const std::function<void(const kube::Json&)>& visit,
                                   const std::function<void()>& restart);

}  // namespace pkg::vemo
