/*
 * Makes a Clientset from the base that Build returns, or passes on Build's error.
 */
#include "workflow/client/clientset.h"

namespace workflow::client {

base::Result<Clientset> Clientset::NewForConfig(const kube::RestConfig& config) {
  auto base = Build(config);
  if (!base) return base::Fail(base.error());
  return Clientset(std::move(*base));
}

}  // namespace workflow::client
