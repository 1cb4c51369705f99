// The API groups of the platform's own resources. The workflow group is also
// the root of the platform's annotation, label and taint keys.
#pragma once

namespace kube {

inline constexpr char kPlatformGroup[] = "vemo.example.com";
inline constexpr char kWorkflowGroup[] = "workflow.vemo.example.com";
inline constexpr char kTravantaGroup[] = "apps.travanta.example.com";

}  // namespace kube
