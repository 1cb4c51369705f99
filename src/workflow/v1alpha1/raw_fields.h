// Field-table entries for Kubernetes records kept as JSON: a null reads as
// an unset record, so that an absent reference is left out (or null) and a
// record that is no reference is written in its zero form. Used only by the
// package's field tables.
#pragma once

#include <string>
#include <string_view>

#include "kube/codec.h"

namespace workflow::v1alpha1 {

// A reference: left out when unset with kOpt, else written as null.
template <class R>
base::JsonField RawRef(std::string key, kube::RawJson R::*member, unsigned flags = kube::kOpt) {
  return kube::Member(std::move(key), member, flags | base::kNullAsUnset);
}

// A record that is no reference: written as `zero` while unset.
template <class R>
base::JsonField RawRecord(std::string key, kube::RawJson R::*member, std::string_view zero) {
  return kube::RawMember(std::move(key), member, zero, base::kNullAsUnset);
}

}  // namespace workflow::v1alpha1
