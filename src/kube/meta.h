// The metadata records every Kubernetes object and list carries, and the
// Status record of the server's error replies, with their JSON field tables.
// Plain values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kube/codec.h"

namespace kube {

// The type header, written inline: "kind" before "apiVersion", both opt.
struct TypeMeta {
  std::string Kind;
  std::string APIVersion;
  static const kube::Fields<TypeMeta>& Fields();
};

struct OwnerReference {
  std::string APIVersion;
  std::string Kind;
  std::string Name;
  std::string UID;
  std::optional<bool> Controller;
  std::optional<bool> BlockOwnerDeletion;
  static const kube::Fields<OwnerReference>& Fields();
};

struct ObjectMeta {
  std::string Name;
  std::string GenerateName;
  std::string Namespace;
  std::string SelfLink;
  std::string UID;
  std::string ResourceVersion;
  std::int64_t Generation = 0;
  Time CreationTimestamp;  // written as null when zero
  std::optional<Time> DeletionTimestamp;
  std::optional<std::int64_t> DeletionGracePeriodSeconds;
  std::map<std::string, std::string> Labels;
  std::map<std::string, std::string> Annotations;
  std::vector<OwnerReference> OwnerReferences;
  std::vector<std::string> Finalizers;
  std::vector<RawJson> ManagedFields;
  static const kube::Fields<ObjectMeta>& Fields();
};

struct ListMeta {
  std::string SelfLink;
  std::string ResourceVersion;
  std::string Continue;
  std::optional<std::int64_t> RemainingItemCount;
  static const kube::Fields<ListMeta>& Fields();
};

struct StatusCause {
  std::string Type;  // "reason" in JSON
  std::string Message;
  std::string Field;
  static const kube::Fields<StatusCause>& Fields();
};

struct StatusDetails {
  std::string Name;
  std::string Group;
  std::string Kind;
  std::string UID;
  std::vector<StatusCause> Causes;
  std::int32_t RetryAfterSeconds = 0;
  static const kube::Fields<StatusDetails>& Fields();
};

// The server's reply record for failures (and some successes).
struct Status {
  TypeMeta Type;
  ListMeta Metadata;
  std::string State;  // "status": "Success" or "Failure"
  std::string Message;
  std::string Reason;
  std::optional<StatusDetails> Details;
  std::int32_t Code = 0;
  static const kube::Fields<Status>& Fields();
};

// The table of a list kind R: the type header inline, "metadata" (R::ListMeta)
// and "items" (R::Items).
template <class R>
const kube::Fields<R>& ListFields(const char* name) {
  static const kube::Fields<R> table(name, {
                                               Member("", &R::TypeMeta, kInline),
                                               Member("metadata", &R::ListMeta),
                                               Member("items", &R::Items),
                                           });
  return table;
}

}  // namespace kube
