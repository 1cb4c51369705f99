// Field-table entries for Kubernetes records kept as JSON: a null reads as
// an unset record, so that an absent reference is left out (or null) and a
// record that is no reference is written in its zero form. Used only by the
// package's field tables.
#pragma once

#include <string>
#include <string_view>

#include "kube/codec.h"

namespace workflow::v1alpha1 {

template <class R>
void NullAsUnset(typename kube::Fields<R>::Field& field, kube::RawJson R::*member) {
  field.decode = [member](const kube::Json& in, R& v, const kube::Where&) {
    (v.*member).value.reset();
    if (!in.is_null()) (v.*member).value = in;
    return base::Result<void>{};
  };
}

// A reference: left out when unset with kOpt, else written as null.
template <class R>
typename kube::Fields<R>::Field RawRef(std::string key, kube::RawJson R::*member,
                                       unsigned flags = kube::kOpt) {
  auto field = kube::Member(std::move(key), member, flags);
  NullAsUnset(field, member);
  return field;
}

// A record that is no reference: written as `zero` while unset.
template <class R>
typename kube::Fields<R>::Field RawRecord(std::string key, kube::RawJson R::*member,
                                          std::string_view zero) {
  auto field = kube::RawMember(std::move(key), member, zero);
  NullAsUnset(field, member);
  return field;
}

}  // namespace workflow::v1alpha1
