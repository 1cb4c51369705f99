// The scheme of the workflow client: the object model's kinds at "v1" of the
// core group, then the workflow kinds (v1alpha1::AddToScheme). Built on
// first use and only read afterwards: safe to use from several threads.
#pragma once

#include <memory>

#include "base/error.h"
#include "kube/scheme.h"

namespace workflow::client::scheme {

// The client's scheme, or the error that building it met.
const base::Result<std::shared_ptr<const kube::Scheme>>& Scheme();

}  // namespace workflow::client::scheme
