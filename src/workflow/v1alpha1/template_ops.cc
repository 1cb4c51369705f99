/*
 * Answers questions about a loaded spec: whether a node may run, whether a step or task fans out
 * or tolerates a phase, which kind a template is, and which time-to-live rules apply. The
 * functions leave their object unchanged, except GetTTLStrategy, which can write to the spec.
 */
#include "workflow/v1alpha1/templates.h"

namespace workflow::v1alpha1 {
namespace {

// An absent ContinueOn tolerates nothing. Phases match by exact text, so with only Failed set,
// "Error" gives false.
bool continues(const std::optional<ContinueOn>& continueOn, const std::string& phase) {
  return continueOn &&
         ((continueOn->Error && phase == "Error") || (continueOn->Failed && phase == "Failed"));
}

}  // namespace

bool ShouldExecute(const ShutdownStrategy& strategy, bool isOnExitPod) {
  if (strategy == "Stop") return isOnExitPod;
  return strategy != "Terminate";
}

TemplateRef WorkflowTemplateRef::ToTemplateRef(const std::string& entrypoint) const {
  return TemplateRef{Name, entrypoint, false, ClusterScope};
}

bool WorkflowStep::ShouldExpand() const {
  return !WithItems.empty() || !WithParam.empty() || WithSequence.has_value();
}
bool WorkflowStep::ContinuesOn(const std::string& phase) const {
  return continues(ContinueOn, phase);
}
bool DAGTask::ShouldExpand() const {
  return !WithItems.empty() || !WithParam.empty() || WithSequence.has_value();
}
bool DAGTask::ContinuesOn(const std::string& phase) const { return continues(ContinueOn, phase); }

std::string Synchronization::GetType() const {
  if (Semaphore) return "Semaphore";
  if (Mutex) return "Mutex";
  return "Unknown";
}

// The first match wins: with both Steps and DAG set the answer is "Steps".
TemplateType v1alpha1::Template::GetType() const {
  if (Container.value) return "Container";
  if (Steps) return "Steps";
  if (DAG) return "DAG";
  if (Script) return "Script";
  if (Resource) return "Resource";
  if (Suspend) return "Suspend";
  return "Unknown";
}

bool v1alpha1::Template::IsPodType() const {
  const TemplateType type = GetType();
  return type == "Container" || type == "Script" || type == "Resource";
}

std::string v1alpha1::Template::GetTemplateName() const {
  return Template.empty() ? Name : Template;
}

v1alpha1::Template v1alpha1::Template::GetBaseTemplate() const {
  v1alpha1::Template base = *this;
  base.Inputs = {};
  return base;
}

// With TTLSecondsAfterFinished 60, an unset SecondsAfterCompletion becomes 60 in the spec itself,
// while an existing 30 stays 30. Without a strategy a new one is returned and the spec is not
// changed.
std::optional<v1alpha1::TTLStrategy> WorkflowSpec::GetTTLStrategy() {
  if (!TTLSecondsAfterFinished) return TTLStrategy;
  if (!TTLStrategy) return v1alpha1::TTLStrategy{TTLSecondsAfterFinished, {}, {}};
  if (!TTLStrategy->SecondsAfterCompletion) {
    TTLStrategy->SecondsAfterCompletion = TTLSecondsAfterFinished;
  }
  return TTLStrategy;
}

}  // namespace workflow::v1alpha1
