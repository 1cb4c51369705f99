/*
 * Reads a list of workflow steps from JSON, strict about the keys of a step itself and more
 * lenient about letter case below it. Read checks the shape of the whole list, then the step keys,
 * then folds nested keys on a copy and decodes that copy. The texts in RawItems are found by node
 * address, so they are registered for the copy before decoding and removed after it. Steps changes
 * only on success or when the input is null.
 */
#include <algorithm>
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
          // Entries without a key add nothing. emplace keeps the first spelling when two records
          // share a lower-case form, so the order of the records counts.
          if (!field.key().empty()) keys.emplace(base::ToLowerAscii(field.key()), field.key());
        }
      }(),
      ...);
}

// The keys of the records a step holds, by their lower-case form: the
// standard reader matches these whatever their letter case.
const std::unordered_map<std::string, std::string>& NestedKeys() {
  static const auto keys = [] {
    std::unordered_map<std::string, std::string> k;
    // Tables are not followed into nested records: a record newly reachable from a step has to be
    // named here, or the keys that only it has are never folded.
    AddKeys<Arguments, Parameter, ValueFrom, Artifact, ArtifactLocation, S3Artifact, S3Bucket,
            GitArtifact, HTTPArtifact, ArtifactoryArtifact, ArtifactoryAuth, HDFSArtifact,
            HDFSConfig, HDFSKrbConfig, RawArtifact, ZIBArtifact, ZIBBucket, GCSArtifact, GCSBucket,
            ArchiveStrategy, TarStrategy, TemplateRef, Sequence, ContinueOn>(k);
    // Selectors are kept as raw JSON without a field table in this list, so their keys are given
    // by hand.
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
    // With both "Name" and "name" present, "Name" is dropped. With only inexact spellings, such as
    // "NAME" and "Name", the later one overwrites.
    if (key != it.key() && v.contains(key)) continue;  // the exact key wins
    folded[key] = std::move(it.value());
    FoldKeys(folded[key]);
  }
  v = std::move(folded);
}

// These are compared exactly, so "Name" is refused in a step although it is folded further down. A
// step field missing from this list is refused before the decoder sees it.
constexpr const char* kStepKeys[] = {"name",       "template",  "arguments",    "templateRef",
                                     "withItems",  "withParam", "withSequence", "when",
                                     "continueOn", "onExit"};

}  // namespace

base::Result<void> ParallelSteps::UnmarshalJSON(std::string_view value) {
  auto doc = base::ParseOrderedJson(value, base::JsonNumbers::kAsWritten);
  if (!doc) return base::Fail(doc.error());
  return base::DecodeJson(*doc, *this, kube::kRules);
}

}  // namespace workflow::v1alpha1

void base::JsonCodec<workflow::v1alpha1::ParallelSteps>::Read(const JsonIn& in,
                                                              workflow::v1alpha1::ParallelSteps& v,
                                                              JsonReading& at) {
  using workflow::v1alpha1::kStepKeys;
  using Json = kube::Json;
  if (in.is_null()) {
    // Null leaves Steps unset, whereas an empty list sets it to a list of no steps.
    v.Steps.reset();
    return;
  }
  if (!in.is_array()) return at.Fail(JsonTypeError(in, "[]map[string]interface {}"));
  // This pass comes first so that a wrong type anywhere wins over an unknown key: [{"x":1},3]
  // fails on the 3.
  for (std::size_t i = 0; i < in.size(); ++i) {
    const JsonIn step = in[i];
    if (!step.is_object() && !step.is_null()) {
      return at.Fail(JsonTypeError(step, "map[string]interface {}"));
    }
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    const JsonIn step = in[i];
    if (step.is_null()) continue;
    std::string unknown;
    step.ForEachMember([&](const std::string& key, const JsonIn&) {
      if (std::find(std::begin(kStepKeys), std::end(kStepKeys), key) != std::end(kStepKeys)) {
        return true;
      }
      unknown = key;
      return false;
    });
    if (!unknown.empty()) {
      return at.Fail(Error(ErrorKind::kParse, "json: unknown field \"" + unknown + "\""));
    }
  }
  Json steps = in.ToOrderedJson();
  for (auto& step : steps) {
    if (!step.is_object()) continue;
    for (auto it = step.begin(); it != step.end(); ++it) {
      // Items are free-form values, whose keys must keep their case.
      if (it.key() != "withItems") workflow::v1alpha1::FoldKeys(it.value());
    }
  }
  // The copy's items keep the texts of the document's items while it is read.
  std::vector<const Json*> copied;
  auto* items = at.context().Get<workflow::v1alpha1::RawItems>();
  if (items != nullptr && in.ordered_json() != nullptr) {
    const Json& from_doc = *in.ordered_json();
    for (std::size_t i = 0; i < from_doc.size(); ++i) {
      auto from = from_doc[i].is_object() ? from_doc[i].find("withItems") : from_doc[i].end();
      if (from == from_doc[i].end() || !from->is_array()) continue;
      const Json& to = steps[i]["withItems"];
      for (std::size_t j = 0; j < from->size(); ++j) {
        if (auto it = items->find(&(*from)[j]); it != items->end()) {
          items->insert_or_assign(&to[j], it->second);
          copied.push_back(&to[j]);
        }
      }
    }
  }
  // The steps are read as a document of their own: errors name the step's fields only.
  std::vector<workflow::v1alpha1::WorkflowStep> read;
  JsonReading alone(at.rules(), at.context());
  JsonCodec<std::vector<workflow::v1alpha1::WorkflowStep>>::Read(steps, read, alone);
  // Runs before the error return and while the copy still lives: an entry left behind would hold
  // the address of a freed node, and a later node at that address would get the wrong text.
  for (const Json* node : copied) items->erase(node);
  if (Result<void> done = alone.Finish(); !done) return at.Fail(done.error());
  v.Steps = std::move(read);
}
