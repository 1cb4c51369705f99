/*
 * Ties the status records to their JSON form: each Fields() returns a table that pairs JSON names
 * with pointers to members. A table is a function-local static, so it is built on the first call,
 * even when several threads arrive together, and the same object is returned from then on. Nested
 * records have tables of their own, so a change to a node or a lock entry belongs in that record's
 * table and not in the one of the workflow status that holds it.
 */
#include "workflow/v1alpha1/status.h"

namespace workflow::v1alpha1 {
namespace {

using kube::kOpt;
using kube::Member;

}  // namespace

// None of these three is marked kOpt, unlike most members of the other tables. A node without
// memoization is told apart one level up, by the empty optional in NodeStatus, and not by blank
// values here.
const kube::Fields<MemoizationStatus>& MemoizationStatus::Fields() {
  using R = MemoizationStatus;
  static const kube::Fields<R> table("MemoizationStatus", {
                                                              Member("hit", &R::Hit),
                                                              Member("key", &R::Key),
                                                              Member("cacheName", &R::CacheName),
                                                          });
  return table;
}

// The text here is a single string kept on the node, whereas the waiting lists of the semaphore
// and mutex tables hold whole lock entries; the JSON name "waiting" is the same but the shapes
// differ.
const kube::Fields<NodeSynchronizationStatus>& NodeSynchronizationStatus::Fields() {
  static const kube::Fields<NodeSynchronizationStatus> table(
      "NodeSynchronizationStatus", {Member("waiting", &NodeSynchronizationStatus::Waiting, kOpt)});
  return table;
}

// The table follows the order of the struct and covers all of its fields; a field added to the
// struct stays unknown to the table until it gets a Member line. Only id, name, type, startedAt
// and finishedAt go without kOpt. Several members share their name with their type, so
// R::TemplateRef or R::Outputs means the field here, not the type. Daemoned is an optional bool
// and so can tell an absent value from false, though IsDaemoned() treats both alike.
const kube::Fields<NodeStatus>& NodeStatus::Fields() {
  using R = NodeStatus;
  static const kube::Fields<R> table(
      "NodeStatus", {
                        Member("id", &R::ID),
                        Member("name", &R::Name),
                        Member("displayName", &R::DisplayName, kOpt),
                        Member("type", &R::Type),
                        Member("templateName", &R::TemplateName, kOpt),
                        Member("templateRef", &R::TemplateRef, kOpt),
                        Member("storedTemplateID", &R::StoredTemplateID, kOpt),
                        Member("workflowTemplateName", &R::WorkflowTemplateName, kOpt),
                        Member("templateScope", &R::TemplateScope, kOpt),
                        Member("phase", &R::Phase, kOpt),
                        Member("boundaryID", &R::BoundaryID, kOpt),
                        Member("message", &R::Message, kOpt),
                        Member("startedAt", &R::StartedAt),
                        Member("finishedAt", &R::FinishedAt),
                        Member("resourcesDuration", &R::ResourcesDuration, kOpt),
                        Member("podIP", &R::PodIP, kOpt),
                        Member("daemoned", &R::Daemoned, kOpt),
                        Member("inputs", &R::Inputs, kOpt),
                        Member("outputs", &R::Outputs, kOpt),
                        Member("children", &R::Children, kOpt),
                        Member("outboundNodes", &R::OutboundNodes, kOpt),
                        Member("hostNodeName", &R::HostNodeName, kOpt),
                        Member("memoizationStatus", &R::MemoizationStatus, kOpt),
                        Member("synchronizationStatus", &R::SynchronizationStatus, kOpt),
                    });
  return table;
}

// All three members are kOpt. Type is what the condition operations search by, so two conditions
// with the type left out count as the same one.
const kube::Fields<Condition>& Condition::Fields() {
  using R = Condition;
  static const kube::Fields<R> table("Condition", {
                                                      Member("type", &R::Type, kOpt),
                                                      Member("status", &R::Status, kOpt),
                                                      Member("message", &R::Message, kOpt),
                                                  });
  return table;
}

// One semaphore with a list of holders. The same record serves both lists of SemaphoreStatus:
// under "waiting" the names are still those of the current holders, not of whoever waits.
const kube::Fields<SemaphoreHolding>& SemaphoreHolding::Fields() {
  using R = SemaphoreHolding;
  static const kube::Fields<R> table("SemaphoreHolding",
                                     {
                                         Member("semaphore", &R::Semaphore, kOpt),
                                         Member("holders", &R::Holders, kOpt),
                                     });
  return table;
}

// A mutex has one holder, so this is the string "holder" where the semaphore's table has the list
// "holders"; the two forms can't be read through each other's table.
const kube::Fields<MutexHolding>& MutexHolding::Fields() {
  using R = MutexHolding;
  static const kube::Fields<R> table("MutexHolding", {
                                                         Member("mutex", &R::Mutex, kOpt),
                                                         Member("holder", &R::Holder, kOpt),
                                                     });
  return table;
}

// Only the two lists are data. The SynchronizationAction base has no fields, so nothing of it
// appears in the table.
const kube::Fields<SemaphoreStatus>& SemaphoreStatus::Fields() {
  using R = SemaphoreStatus;
  static const kube::Fields<R> table("SemaphoreStatus", {
                                                            Member("holding", &R::Holding, kOpt),
                                                            Member("waiting", &R::Waiting, kOpt),
                                                        });
  return table;
}

// Same JSON names as the semaphore's table, but the elements are MutexHolding records.
const kube::Fields<MutexStatus>& MutexStatus::Fields() {
  using R = MutexStatus;
  static const kube::Fields<R> table("MutexStatus", {
                                                        Member("holding", &R::Holding, kOpt),
                                                        Member("waiting", &R::Waiting, kOpt),
                                                    });
  return table;
}

// Both members are optionals, and GetStatus returns a null pointer for the one that is empty. The
// JSON names are lower case, while GetStatus expects "Semaphore" and "Mutex".
const kube::Fields<SynchronizationStatus>& SynchronizationStatus::Fields() {
  using R = SynchronizationStatus;
  static const kube::Fields<R> table("SynchronizationStatus",
                                     {
                                         Member("semaphore", &R::Semaphore, kOpt),
                                         Member("mutex", &R::Mutex, kOpt),
                                     });
  return table;
}

// The JSON name of StoredWorkflowSpec is "storedWorkflowTemplateSpec", the one place in this table
// where the two differ by more than the case of the first letter; renaming either side to match
// would change the stored form. Only the two times go without kOpt. A non-empty
// offloadNodeStatusVersion is what IsOffloadNodeStatus() tests, so an empty string and an absent
// member mean the same to it.
const kube::Fields<WorkflowStatus>& WorkflowStatus::Fields() {
  using R = WorkflowStatus;
  static const kube::Fields<R> table(
      "WorkflowStatus", {
                            Member("phase", &R::Phase, kOpt),
                            Member("startedAt", &R::StartedAt),
                            Member("finishedAt", &R::FinishedAt),
                            Member("message", &R::Message, kOpt),
                            Member("compressedNodes", &R::CompressedNodes, kOpt),
                            Member("nodes", &R::Nodes, kOpt),
                            Member("offloadNodeStatusVersion", &R::OffloadNodeStatusVersion, kOpt),
                            Member("storedTemplates", &R::StoredTemplates, kOpt),
                            Member("persistentVolumeClaims", &R::PersistentVolumeClaims, kOpt),
                            Member("outputs", &R::Outputs, kOpt),
                            Member("conditions", &R::Conditions, kOpt),
                            Member("resourcesDuration", &R::ResourcesDuration, kOpt),
                            Member("storedWorkflowTemplateSpec", &R::StoredWorkflowSpec, kOpt),
                            Member("synchronization", &R::Synchronization, kOpt),
                        });
  return table;
}

}  // namespace workflow::v1alpha1
