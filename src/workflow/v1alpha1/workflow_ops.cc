/*
 * Does the template and node lookups, makes stored-template keys, picks the TTL strategy, and
 * orders and filters workflows. Lookups return copies, or none when nothing matches. For stored
 * templates, resolveTemplateReference makes the key, and StoredTemplate or StoreTemplate then
 * reads or adds to Status.StoredTemplates. Node lookups go through NodeID, whose hash must stay as
 * it is, because it is part of the keys in Status.Nodes.
 */
#include <algorithm>
#include <cstdint>

#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {
namespace {

// The exclusive-or comes before the multiplication, which is what makes this FNV-1a and not FNV-1.
// The product wraps modulo 2^32, and empty input gives the start value 2166136261.
std::uint32_t Fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  // Unsigned, so that a byte of 0x80 or above is not sign-extended into the high bits of the hash.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// The first match wins, so of two templates with one name the later is not returned.
std::optional<v1alpha1::Template> FindTemplate(const std::vector<v1alpha1::Template>& templates,
                                               const std::string& name) {
  for (const auto& t : templates) {
    if (t.Name == name) return t;
  }
  return std::nullopt;
}

}  // namespace

std::string Workflow::NodeID(const std::string& name) const {
  if (name == ObjectMeta.Name) return ObjectMeta.Name;
  // For a workflow named wf, the empty name gives "wf-2166136261".
  return ObjectMeta.Name + "-" + std::to_string(Fnv1a32(name));
}

std::optional<v1alpha1::Template> Workflow::GetTemplateByName(const std::string& name) const {
  // The workflow's own template hides a stored one of the same name.
  if (auto found = FindTemplate(Spec.Templates, name)) return found;
  if (Status.StoredWorkflowSpec) return FindTemplate(Status.StoredWorkflowSpec->Templates, name);
  return std::nullopt;
}

std::optional<NodeStatus> Workflow::GetNodeByName(const std::string& nodeName) const {
  auto it = Status.Nodes.find(NodeID(nodeName));
  if (it == Status.Nodes.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> resolveTemplateReference(const ResourceScope& callerScope,
                                                    const std::string& resourceName,
                                                    const std::string& templateName,
                                                    const std::optional<TemplateRef>& ref) {
  // A reference wins over the caller's scope, so even a local caller gets a key. Name lib and
  // Template build with ClusterScope set give "cluster/lib/build"; the other three arguments are
  // not used.
  if (ref) {
    return std::string(ref->ClusterScope ? "cluster" : "namespaced") + "/" + ref->Name + "/" +
           ref->Template;
  }
  if (callerScope == "local") return std::nullopt;
  // Scope namespaced, resource ci and template main give "namespaced/ci/main", the same key that a
  // reference to that template gives.
  return callerScope + "/" + resourceName + "/" + templateName;
}

std::optional<v1alpha1::Template> Workflow::StoredTemplate(
    const std::optional<std::string>& key) const {
  if (!key) return std::nullopt;
  auto it = Status.StoredTemplates.find(*key);
  if (it == Status.StoredTemplates.end()) return std::nullopt;
  return it->second;
}

bool Workflow::StoreTemplate(const std::optional<std::string>& key,
                             const v1alpha1::Template& tmpl) {
  if (!key) return false;
  // try_emplace leaves an existing entry untouched, so the first template stored under a key
  // stays; second is true only for a new entry.
  return Status.StoredTemplates.try_emplace(*key, tmpl).second;
}

std::optional<TTLStrategy> Workflow::GetTTLStrategy(
    const std::optional<TTLStrategy>& defaultTTLStrategy) {
  // Runs from weakest to strongest, each strategy found overwriting the one before.
  std::optional<TTLStrategy> strategy = defaultTTLStrategy;
  if (Status.StoredWorkflowSpec) {
    if (auto stored = Status.StoredWorkflowSpec->GetTTLStrategy()) strategy = stored;
  }
  if (auto own = Spec.GetTTLStrategy()) strategy = own;
  return strategy;
}

bool Less(const Workflow& i, const Workflow& j) {
  const bool i_done = !i.Status.FinishedAt.IsZero();
  const bool j_done = !j.Status.FinishedAt.IsZero();
  if (!i_done && !j_done) {
    // Strictly after, so that equal times never come first both ways.
    return i.ObjectMeta.CreationTimestamp.time() > j.ObjectMeta.CreationTimestamp.time();
  }
  if (i_done != j_done) return !i_done;
  return i.Status.FinishedAt.time() > j.Status.FinishedAt.time();
}

void Sort(Workflows& workflows) {
  std::sort(workflows.begin(), workflows.end(),
            [](const Workflow& i, const Workflow& j) { return Less(i, j); });
}

Workflows Filter(const Workflows& workflows,
                 const std::function<bool(const Workflow&)>& predicate) {
  Workflows out;
  for (const Workflow& wf : workflows) {
    // An empty predicate throws std::bad_function_call at the first workflow, but goes unnoticed
    // on an empty list.
    if (predicate(wf)) out.push_back(wf);
  }
  return out;
}

std::optional<v1alpha1::Template> WorkflowTemplate::GetTemplateByName(
    const std::string& name) const {
  return FindTemplate(Spec.WorkflowSpec.Templates, name);
}

std::optional<v1alpha1::Template> ClusterWorkflowTemplate::GetTemplateByName(
    const std::string& name) const {
  return FindTemplate(Spec.WorkflowSpec.Templates, name);
}

// Byte order, not number order: a10 comes before a2.
bool Less(const WorkflowTemplate& i, const WorkflowTemplate& j) {
  return i.ObjectMeta.Name < j.ObjectMeta.Name;
}

bool Less(const ClusterWorkflowTemplate& i, const ClusterWorkflowTemplate& j) {
  return i.ObjectMeta.Name < j.ObjectMeta.Name;
}

std::vector<std::string> RemoveString(const std::vector<std::string>& slice,
                                      const std::string& element) {
  std::vector<std::string> out = slice;
  auto it = std::find(out.begin(), out.end(), element);
  // Erasing end() is undefined, hence the test. Removing a from a, b, a leaves b, a.
  if (it != out.end()) out.erase(it);
  return out;
}

bool ContainsString(const std::vector<std::string>& slice, const std::string& element) {
  return std::find(slice.begin(), slice.end(), element) != slice.end();
}

}  // namespace workflow::v1alpha1
