// Durations in the cluster's text form: "30s", "1m30s", "1h0m0s", "1.5s",
// "500ms", "0s". A pure function, safe to call from any thread.
#pragma once

#include <string>

#include "base/clock.h"

namespace kube {

std::string FormatDuration(base::Duration d);

}  // namespace kube
