// The group version of the platform's custom resources and their
// registration with a scheme: the eight kinds in order, then the object
// model's option, status and watch-event kinds. The builder is made on first
// use and only read afterwards.
#pragma once

#include <string_view>

#include "base/error.h"
#include "kube/rest_config.h"
#include "kube/scheme.h"

namespace pkg::crd {

// "vemo.example.com/v1".
const kube::GroupVersion& SchemeGroupVersion();

const kube::SchemeBuilder& SchemeBuilder();
base::Result<void> AddToScheme(kube::Scheme& scheme);

}  // namespace pkg::crd
