/*
 * Ties the members of the metadata and status records to their JSON names. Each Fields() method
 * holds one static table, built on its first call and returned by reference from then on, so the
 * reference stays good while the program runs. A table entry pairs a JSON key with a pointer to a
 * member, and flags mark the optional and the inlined ones. The keys are the Kubernetes API's own
 * spelling: changing one changes what is exchanged with the server, while a C++ member can be
 * renamed freely.
 */
#include "kube/meta.h"

namespace kube {

const Fields<TypeMeta>& TypeMeta::Fields() {
  // The kube:: prefix is needed here: inside the method, plain Fields means the method itself and
  // hides the class template of the same name.
  static const kube::Fields<TypeMeta> table("TypeMeta",
                                            {
                                                Member("kind", &TypeMeta::Kind, kOpt),
                                                Member("apiVersion", &TypeMeta::APIVersion, kOpt),
                                            });
  return table;
}

const Fields<OwnerReference>& OwnerReference::Fields() {
  using R = OwnerReference;
  // The four entries that identify the owner carry no kOpt; only the two flags at the end are
  // optional.
  static const kube::Fields<R> table("OwnerReference",
                                     {
                                         Member("apiVersion", &R::APIVersion),
                                         Member("kind", &R::Kind),
                                         Member("name", &R::Name),
                                         Member("uid", &R::UID),
                                         Member("controller", &R::Controller, kOpt),
                                         Member("blockOwnerDeletion", &R::BlockOwnerDeletion, kOpt),
                                     });
  return table;
}

const Fields<ObjectMeta>& ObjectMeta::Fields() {
  using R = ObjectMeta;
  // Only creationTimestamp goes without kOpt here, unlike deletionTimestamp. This matches
  // Kubernetes' own JSON, where an object not yet created shows a creationTimestamp of null.
  static const kube::Fields<R> table(
      "ObjectMeta", {
                        Member("name", &R::Name, kOpt),
                        Member("generateName", &R::GenerateName, kOpt),
                        Member("namespace", &R::Namespace, kOpt),
                        Member("selfLink", &R::SelfLink, kOpt),
                        Member("uid", &R::UID, kOpt),
                        Member("resourceVersion", &R::ResourceVersion, kOpt),
                        Member("generation", &R::Generation, kOpt),
                        Member("creationTimestamp", &R::CreationTimestamp),
                        Member("deletionTimestamp", &R::DeletionTimestamp, kOpt),
                        Member("deletionGracePeriodSeconds", &R::DeletionGracePeriodSeconds, kOpt),
                        Member("labels", &R::Labels, kOpt),
                        Member("annotations", &R::Annotations, kOpt),
                        Member("ownerReferences", &R::OwnerReferences, kOpt),
                        Member("finalizers", &R::Finalizers, kOpt),
                        Member("managedFields", &R::ManagedFields, kOpt),
                    });
  return table;
}

const Fields<ListMeta>& ListMeta::Fields() {
  using R = ListMeta;
  // These fields serve paged lists: the server's "continue" value is handed back in the next List
  // call to get the following page, and is empty on the last one.
  static const kube::Fields<R> table("ListMeta",
                                     {
                                         Member("selfLink", &R::SelfLink, kOpt),
                                         Member("resourceVersion", &R::ResourceVersion, kOpt),
                                         Member("continue", &R::Continue, kOpt),
                                         Member("remainingItemCount", &R::RemainingItemCount, kOpt),
                                     });
  return table;
}

const Fields<StatusCause>& StatusCause::Fields() {
  using R = StatusCause;
  // Mind the differing names: the member Type is stored under "reason". A cause whose Type is
  // "UnexpectedServerResponse" therefore has that text as its "reason" in JSON.
  static const kube::Fields<R> table("StatusCause", {
                                                        Member("reason", &R::Type, kOpt),
                                                        Member("message", &R::Message, kOpt),
                                                        Member("field", &R::Field, kOpt),
                                                    });
  return table;
}

const Fields<StatusDetails>& StatusDetails::Fields() {
  using R = StatusDetails;
  // Despite its name, "kind" may hold a resource: NewGenericServerResponse puts the plural
  // resource name there, such as "pods".
  static const kube::Fields<R> table("StatusDetails",
                                     {
                                         Member("name", &R::Name, kOpt),
                                         Member("group", &R::Group, kOpt),
                                         Member("kind", &R::Kind, kOpt),
                                         Member("uid", &R::UID, kOpt),
                                         Member("causes", &R::Causes, kOpt),
                                         Member("retryAfterSeconds", &R::RetryAfterSeconds, kOpt),
                                     });
  return table;
}

const Fields<Status>& Status::Fields() {
  using R = Status;
  // The first entry has an empty key because of kInline: the member gets no object of its own, and
  // its fields lie at the top level beside "metadata". State is the member behind the key
  // "status", so a failed reply reads "status": "Failure" there, with the number under "code" and
  // the word that the error tests compare under "reason".
  static const kube::Fields<R> table("Status", {
                                                   Member("", &R::Type, kInline),
                                                   Member("metadata", &R::Metadata),
                                                   Member("status", &R::State, kOpt),
                                                   Member("message", &R::Message, kOpt),
                                                   Member("reason", &R::Reason, kOpt),
                                                   Member("details", &R::Details, kOpt),
                                                   Member("code", &R::Code, kOpt),
                                               });
  return table;
}

}  // namespace kube
