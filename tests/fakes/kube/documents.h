// The document work of the fake API server: the built-in kinds, selectors
// and patches, each with code of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/kube/server.h"

namespace fakes::kube {

// The kinds every server knows: the core and workload kinds the cluster
// library reads, and the platform's, the workflow engine's and the
// broadcast-job custom resources.
std::vector<KindInfo> BuiltInKinds();

// Whether the object's labels satisfy the selector ("a=b,c!=d,e,!f"); a
// selector that does not parse sets error.
bool MatchesLabels(const json& object, std::string_view selector, std::string& error);
// Whether the object's fields satisfy the selector ("spec.nodeName=n1").
bool MatchesFields(const json& object, std::string_view selector, std::string& error);

// The target with the patch applied; on failure nullopt with the status code
// and message of the refusal.
struct PatchFailure {
  int status = 0;
  std::string message;
};
std::optional<json> ApplyPatch(const json& target, std::string_view content_type,
                               const std::string& patch, PatchFailure& failure);

// A serving pod of service svc-<i> bound to node, as a cluster stores it:
// about 2.2 kB of JSON, for benchmarks.
json ServingPod(int i, const std::string& node);

}  // namespace fakes::kube
