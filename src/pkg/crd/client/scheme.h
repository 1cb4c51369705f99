// The scheme of the platform resources' typed clients: the object model's
// kinds at "v1" of the core group, then the platform kinds
// (pkg::crd::AddToScheme). Built on first use and only read afterwards: safe
// to use from several threads.
#pragma once

#include <memory>

#include "base/error.h"
#include "kube/scheme.h"

namespace pkg::crd::client::scheme {

// The clients' scheme, or the error that building it met.
const base::Result<std::shared_ptr<const kube::Scheme>>& Scheme();

}  // namespace pkg::crd::client::scheme
