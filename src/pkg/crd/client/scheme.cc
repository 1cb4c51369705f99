/*
 * A function-local static keeps the outcome of one build, so a failed result is returned again,
 * not retried.
 */
#include "pkg/crd/client/scheme.h"

#include "pkg/crd/register.h"

namespace pkg::crd::client::scheme {

const base::Result<std::shared_ptr<const kube::Scheme>>& Scheme() {
  static const base::Result<std::shared_ptr<const kube::Scheme>> built =
      kube::BuildScheme({crd::AddToScheme});
  return built;
}

}  // namespace pkg::crd::client::scheme
