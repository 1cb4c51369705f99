#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "base/strconv.h"
#include "workflow/v1alpha1/raw_items.h"
#include "workflow/v1alpha1/templates.h"

namespace workflow::v1alpha1 {
namespace {

template <class... R>
void AddKeys(std::unordered_map<std::string, std::string>& keys) {
  (
      [&] {
        for (const auto& field : R::Fields().fields()) {
          if (!field.key.empty()) keys.emplace(base::ToLowerAscii(field.key), field.key);
        }
      }(),
      ...);
}

// The keys of the records a step holds, by their lower-case form: the
// standard reader matches these whatever their letter case.
const std::unordered_map<std::string, std::string>& NestedKeys() {
  static const auto keys = [] {
    std::unordered_map<std::string, std::string> k;
    AddKeys<Arguments, Parameter, ValueFrom, Artifact, ArtifactLocation, S3Artifact, S3Bucket,
            GitArtifact, HTTPArtifact, ArtifactoryArtifact, ArtifactoryAuth, HDFSArtifact,
            HDFSConfig, HDFSKrbConfig, RawArtifact, ZIBArtifact, ZIBBucket, GCSArtifact, GCSBucket,
            ArchiveStrategy, TarStrategy, TemplateRef, Sequence, ContinueOn>(k);
    for (const char* selector_key : {"name", "key", "optional"})
      k.emplace(selector_key, selector_key);
    return k;
  }();
  return keys;
}

// Renames the keys of every object below `v` to the record key they match
// without regard to letter case.
void FoldKeys(kube::Json& v) {
  if (v.is_array()) {
    for (auto& element : v) FoldKeys(element);
    return;
  }
  if (!v.is_object()) return;
  const auto& keys = NestedKeys();
  kube::Json folded = kube::Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto match = keys.find(base::ToLowerAscii(it.key()));
    const std::string& key =
        match != keys.end() && !keys.contains(it.key()) ? match->second : it.key();
    if (key != it.key() && v.contains(key)) continue;  // the exact key wins
    folded[key] = std::move(it.value());
    FoldKeys(folded[key]);
  }
  v = std::move(folded);
}

constexpr const char* kStepKeys[] = {"name",       "template",  "arguments",    "templateRef",
                                     "withItems",  "withParam", "withSequence", "when",
                                     "continueOn", "onExit"};

}  // namespace

base::Result<void> ParallelSteps::UnmarshalJSON(std::string_view value) {
  auto doc = base::ParseOrderedJson(value, base::JsonNumbers::kAsWritten);
  if (!doc) return std::unexpected(doc.error());
  return kube::Codec<ParallelSteps>::Decode(*doc, *this, {});
}

}  // namespace workflow::v1alpha1

namespace kube {

base::Result<void> Codec<workflow::v1alpha1::ParallelSteps>::Decode(
    const Json& in, workflow::v1alpha1::ParallelSteps& v, const Where&) {
  using workflow::v1alpha1::kStepKeys;
  if (in.is_null()) {
    v.Steps.reset();
    return {};
  }
  if (!in.is_array()) return std::unexpected(TypeError(in, {}, "[]map[string]interface {}"));
  for (const auto& step : in) {
    if (!step.is_object() && !step.is_null()) {
      return std::unexpected(TypeError(step, {}, "map[string]interface {}"));
    }
  }
  for (const auto& step : in) {
    if (step.is_null()) continue;
    for (auto it = step.begin(); it != step.end(); ++it) {
      if (std::find(std::begin(kStepKeys), std::end(kStepKeys), it.key()) == std::end(kStepKeys)) {
        return base::Fail(base::ErrorKind::kParse, "json: unknown field \"" + it.key() + "\"");
      }
    }
  }
  Json steps = in;
  for (auto& step : steps) {
    if (!step.is_object()) continue;
    for (auto it = step.begin(); it != step.end(); ++it) {
      if (it.key() != "withItems") workflow::v1alpha1::FoldKeys(it.value());
    }
  }
  // The copy's items keep the texts of the document's items while it is read.
  std::vector<const Json*> copied;
  if (auto* items = workflow::v1alpha1::CurrentRawItems()) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto from = in[i].is_object() ? in[i].find("withItems") : in[i].end();
      if (from == in[i].end() || !from->is_array()) continue;
      const Json& to = steps[i]["withItems"];
      for (std::size_t j = 0; j < from->size(); ++j) {
        if (auto it = items->find(&(*from)[j]); it != items->end()) {
          items->insert_or_assign(&to[j], it->second);
          copied.push_back(&to[j]);
        }
      }
    }
  }
  std::vector<workflow::v1alpha1::WorkflowStep> read;
  auto r = Codec<std::vector<workflow::v1alpha1::WorkflowStep>>::Decode(steps, read, {});
  if (auto* items = workflow::v1alpha1::CurrentRawItems()) {
    for (const Json* node : copied) items->erase(node);
  }
  if (!r) return r;
  v.Steps = std::move(read);
  return {};
}

}  // namespace kube
