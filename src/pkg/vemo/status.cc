/*
 * Keeps each table as a static inside its function and returns it by const reference, so callers
 * share one copy that lasts for the rest of the program. The intermediate statuses are not written
 * out but derived from two other sets: a status added to AllStatus counts as intermediate until it
 * is added to FinalStatus too.
 */
#include "pkg/vemo/status.h"

#include "kube/groups.h"

namespace pkg::vemo {

const std::set<std::string>& AllStatus() {
  static const std::set<std::string> all = {"Failed",  "Stopped",     "Running",  "Creating",
                                            "Waiting", "Updating",    "Deleting", "Starting",
                                            "Scaling", "DeleteFailed"};
  return all;
}

const std::set<std::string>& FinalStatus() {
  static const std::set<std::string> final_status = {"Failed",  "DeleteFailed", "Stopped",
                                                     "Waiting", "Pending",      "Running"};
  return final_status;
}

const std::set<std::string>& IntermediateStatus() {
  // Gives Creating, Updating, Deleting, Starting and Scaling, the five of the ten in AllStatus
  // that FinalStatus lacks. Calling the functions, instead of reading global sets, guarantees that
  // both are built before this one.
  static const std::set<std::string> intermediate = [] {
    std::set<std::string> out;
    for (const auto& status : AllStatus())
      if (!FinalStatus().contains(status)) out.insert(status);
    return out;
  }();
  return intermediate;
}

// The map is const, so a key that may be absent has to be looked up with find; operator[] does not
// compile on it.
const std::map<std::string, std::string>& ResourceStatusMessages() {
  static const std::map<std::string, std::string> messages = {
      {"InstanceCreating", "Creating RYX instances"},
      {"InstanceWaiting", "Waiting RYX instances to be running"},
      {"InstanceRunning", "RYX instances are all running"},
      {"InstanceAttaching", "Attaching the ryx instances to cluster"},
      {"ResourceReady", "Resource is ready"},
      {"ResourceCreateError", "Errors occurred when creating resource"},
      {"ResourceDeleteError", "Errors occurred when deleting resource instance"},
      {"ResourceDeleteEntityError", "Errors occurred when deleting resource"},
      {"ResourceCreateENIError", "Errors occurred when creating network interface"},
      {"ResourceDeleteENIError", "Errors occurred when deleting network interface"},
      {"InstanceDeleting", "Deleting instances from resource"},
      {"NetworkInterfaceCreating", "Creating secondary network interface for instances"},
      {"NetworkInterfaceDeleting", "Creating secondary network interface for instances"},
      {"ResourceCreateLogServiceError", "Error occurred when creating VYL for resource"},
      {"ResourceDeleteLogServiceError", "Error occurred when deleting VYL for resource"},
  };
  return messages;
}

// Each path maps to itself without the leading "metadata.", but only the listed ones have an
// entry; the rule is not applied to other paths.
const std::map<std::string, std::string>& KeyPropertiesMaps() {
  static const std::map<std::string, std::string> maps = {
      {"metadata.rpc.rate_limit", "rpc.rate_limit"},
      {"metadata.rpc.max_queue_size", "rpc.max_queue_size"},
      {"metadata.rpc.worker_threads", "rpc.worker_threads"},
      {"metadata.rpc.mirror", "rpc.mirror"},
  };
  return maps;
}

// The label for "idc" is kGroupLabelKey's text with "/idc" added, so both change with the workflow
// group, while "host" uses a standard Kubernetes label.
const std::map<std::string, std::string>& ScheduleScatterKey() {
  static const std::map<std::string, std::string> keys = {
      {"host", "kubernetes.io/hostname"},
      {"idc", std::string("az.") + kube::kWorkflowGroup + "/idc"},
  };
  return keys;
}

}  // namespace pkg::vemo
