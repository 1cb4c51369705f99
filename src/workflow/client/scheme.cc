/*
 * Holds the outcome of one build in a function-local static, so later callers also get a failed
 * build's error.
 */
#include "workflow/client/scheme.h"

#include "workflow/v1alpha1/register.h"

namespace workflow::client::scheme {

const base::Result<std::shared_ptr<const kube::Scheme>>& Scheme() {
  static const base::Result<std::shared_ptr<const kube::Scheme>> built =
      kube::BuildScheme({v1alpha1::AddToScheme});
  return built;
}

}  // namespace workflow::client::scheme
