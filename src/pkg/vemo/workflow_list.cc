// The workflows that belong to a service's namespace.
#include <glog/logging.h>

#include "kube/groups.h"
#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {

// Lists the workflows in the fixed namespace "vemo-workflow" whose label names the given ns.
// Without a workflow client it fails before any call; a failed listing is logged and its error
// still returned.
base::Result<workflow::v1alpha1::WorkflowList> KubeClient::GetWorkflowList(
    const std::string& ns) const {
  if (!wfclientset_) {
    return base::Fail(Unbuilt("workflow"));
  }
  kube::ListOptions options;
  options.LabelSelector = std::string("service.") + kube::kWorkflowGroup + "/namespace=" + ns;
  auto list =
      wfclientset_->VemoV1alpha1().Workflows("vemo-workflow").List(kube::Background(), options);
  if (!list)
    LOG(ERROR) << "Failed to get workflow list for [" << ns << "]: " << list.error().message();
  return list;
}

}  // namespace pkg::vemo
