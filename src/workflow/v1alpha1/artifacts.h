// Parameters, artifacts and artifact locations of workflow templates, with
// their JSON field tables and the lookups on them. Plain values: a copy holds
// everything its source held; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kube/codec.h"
#include "workflow/v1alpha1/item.h"

namespace workflow::v1alpha1 {

using kube::RawJson;

// A record without keys.
struct SuppliedValueFrom {
  // The keys a record has in JSON come from a table like this one; an empty record still needs its
  // own to be readable.
  static const kube::Fields<SuppliedValueFrom>& Fields();
};

struct ValueFrom {
  std::string Path;
  std::string JSONPath;
  std::string JQFilter;
  std::string Event;
  std::string Parameter;
  // The record has no data, so presence is all this field tells.
  std::optional<SuppliedValueFrom> Supplied;
  // Absent and empty differ here: the optional may hold an empty text, whereas the plain strings
  // above cannot tell a missing key from an empty one.
  std::optional<Int64OrString> Default;
  // NestedKeys in parallel_steps.cc also collects the keys of this table, so a change here reaches
  // the reading of steps.
  static const kube::Fields<ValueFrom>& Fields();
};

struct Parameter {
  std::string Name;
  std::optional<Int64OrString> Default;
  // A number is kept as text: 5 in the document becomes "5" here and is written back with quotes.
  // No value at all is the empty optional, not an empty text.
  std::optional<Int64OrString> Value;
  // The type is qualified because the member takes the same name and hides it inside the struct;
  // other records below do the same.
  std::optional<v1alpha1::ValueFrom> ValueFrom;
  std::string GlobalName;
  static const kube::Fields<Parameter>& Fields();
};

struct S3Bucket {
  std::string Endpoint;
  std::string Bucket;
  std::string Region;
  // Has three states, unset, false and true, unlike UseSDKCreds, which starts as false and cannot
  // show that it was left out.
  std::optional<bool> Insecure;
  RawJson AccessKeySecret;  // SecretKeySelector
  RawJson SecretKeySecret;  // SecretKeySelector
  std::string RoleARN;
  bool UseSDKCreds = false;
  static const kube::Fields<S3Bucket>& Fields();
};

struct S3Artifact {
  // Held by value, so an artifact whose document names no bucket still has one, with empty fields.
  v1alpha1::S3Bucket S3Bucket;
  std::string Key;
  bool HasLocation() const;
  static const kube::Fields<S3Artifact>& Fields();
};

struct GitArtifact {
  std::string Repo;
  std::string Revision;
  // Unset differs from 0 here. GetDepth returns a plain number and cannot report absence, so code
  // that needs to know reads this field.
  std::optional<std::uint64_t> Depth;
  std::vector<std::string> Fetch;
  RawJson UsernameSecret;  // SecretKeySelector?
  RawJson PasswordSecret;
  RawJson SSHPrivateKeySecret;
  bool InsecureIgnoreHostKey = false;
  bool HasLocation() const;
  std::uint64_t GetDepth() const;
  static const kube::Fields<GitArtifact>& Fields();
};

struct HTTPArtifact {
  std::string URL;
  bool HasLocation() const;
  static const kube::Fields<HTTPArtifact>& Fields();
};

struct ArtifactoryAuth {
  RawJson UsernameSecret;  // SecretKeySelector?
  RawJson PasswordSecret;
  static const kube::Fields<ArtifactoryAuth>& Fields();
};

struct ArtifactoryArtifact {
  std::string URL;
  v1alpha1::ArtifactoryAuth ArtifactoryAuth;
  bool HasLocation() const;
  static const kube::Fields<ArtifactoryArtifact>& Fields();
};

struct HDFSKrbConfig {
  RawJson KrbCCacheSecret;  // SecretKeySelector?
  RawJson KrbKeytabSecret;
  std::string KrbUsername;
  std::string KrbRealm;
  RawJson KrbConfigConfigMap;  // ConfigMapKeySelector?
  std::string KrbServicePrincipalName;
  static const kube::Fields<HDFSKrbConfig>& Fields();
};

struct HDFSConfig {
  v1alpha1::HDFSKrbConfig HDFSKrbConfig;
  std::vector<std::string> Addresses;
  std::string HDFSUser;
  static const kube::Fields<HDFSConfig>& Fields();
};

struct HDFSArtifact {
  v1alpha1::HDFSConfig HDFSConfig;
  std::string Path;
  bool Force = false;
  bool HasLocation() const;
  static const kube::Fields<HDFSArtifact>& Fields();
};

struct RawArtifact {
  std::string Data;
  static const kube::Fields<RawArtifact>& Fields();
};

struct ZIBBucket {
  std::string Endpoint;
  std::string Bucket;
  RawJson AccessKeySecret;  // SecretKeySelector: names a secret, holds none
  RawJson SecretKeySecret;
  static const kube::Fields<ZIBBucket>& Fields();
};

struct ZIBArtifact {
  v1alpha1::ZIBBucket ZIBBucket;
  std::string Key;
  bool HasLocation() const;
  static const kube::Fields<ZIBArtifact>& Fields();
};

struct GCSBucket {
  std::string Bucket;
  RawJson ServiceAccountKeySecret;  // SecretKeySelector
  static const kube::Fields<GCSBucket>& Fields();
};

struct GCSArtifact {
  v1alpha1::GCSBucket GCSBucket;
  std::string Key;
  bool HasLocation() const;
  static const kube::Fields<GCSArtifact>& Fields();
};

// Has one optional for each kind of location, and nothing in the type stops two from being set. A
// kind added here also needs its record in the NestedKeys list of parallel_steps.cc, which does
// not follow the tables into nested records.
struct ArtifactLocation {
  std::optional<bool> ArchiveLogs;
  std::optional<S3Artifact> S3;
  std::optional<GitArtifact> Git;
  std::optional<HTTPArtifact> HTTP;
  std::optional<ArtifactoryArtifact> Artifactory;
  std::optional<HDFSArtifact> HDFS;
  std::optional<RawArtifact> Raw;
  std::optional<ZIBArtifact> ZIB;
  std::optional<GCSArtifact> GCS;

  // "S3", "Git", "HTTP", "Artifactory", "HDFS", "Raw", "ZIB", "GCS" or "".
  std::string GetType() const;
  bool HasLocation() const;
  static const kube::Fields<ArtifactLocation>& Fields();
};

struct TarStrategy {
  // Unset stays apart from an explicit 0.
  std::optional<std::int32_t> CompressionLevel;
  static const kube::Fields<TarStrategy>& Fields();
};

// Carries no data: engaging ArchiveStrategy::None is the whole message.
struct NoneStrategy {
  static const kube::Fields<NoneStrategy>& Fields();
};

struct ArchiveStrategy {
  std::optional<TarStrategy> Tar;
  std::optional<NoneStrategy> None;
  static const kube::Fields<ArchiveStrategy>& Fields();
};

struct Artifact {
  std::string Name;
  std::string Path;
  // A document can give 0, so unset needs a state of its own.
  std::optional<std::int32_t> Mode;
  std::string From;
  v1alpha1::ArtifactLocation ArtifactLocation;
  std::string GlobalName;
  std::optional<ArchiveStrategy> Archive;
  bool Optional = false;
  std::string SubPath;

  ArchiveStrategy GetArchive() const;
  // Inside the struct ArtifactLocation names the member, not the type, so this call and the next
  // go to the artifact's own location.
  std::string GetType() const { return ArtifactLocation.GetType(); }
  bool HasLocation() const { return ArtifactLocation.HasLocation(); }
  static const kube::Fields<Artifact>& Fields();
};

using Artifacts = std::vector<Artifact>;

// A copy of the first artifact named `name`, or none.
std::optional<Artifact> GetArtifactByName(const Artifacts& artifacts, const std::string& name);

// Arguments and Inputs have the same shape.
struct Arguments {
  std::vector<Parameter> Parameters;
  v1alpha1::Artifacts Artifacts;

  // Both lookups return copies: changing the result leaves the list as it is, and the result stays
  // valid when the list changes.
  std::optional<Parameter> GetParameterByName(const std::string& name) const;
  std::optional<Artifact> GetArtifactByName(const std::string& name) const;
  // Counts entries only: a parameter with a name and no value makes the record non-empty.
  bool IsEmpty() const { return Parameters.empty() && Artifacts.empty(); }
  static const kube::Fields<Arguments>& Fields();
};

struct Inputs {
  std::vector<Parameter> Parameters;
  v1alpha1::Artifacts Artifacts;

  std::optional<Parameter> GetParameterByName(const std::string& name) const;
  std::optional<Artifact> GetArtifactByName(const std::string& name) const;
  bool HasInputs() const { return !IsEmpty(); }
  bool IsEmpty() const { return Parameters.empty() && Artifacts.empty(); }
  static const kube::Fields<Inputs>& Fields();
};

struct Outputs {
  std::vector<Parameter> Parameters;
  v1alpha1::Artifacts Artifacts;
  // An empty result text is distinct from no result.
  std::optional<std::string> Result;
  std::optional<std::string> ExitCode;

  std::optional<Artifact> GetArtifactByName(const std::string& name) const;
  bool HasOutputs() const;
  static const kube::Fields<Outputs>& Fields();
};

struct ArtifactRepositoryRef {
  std::string ConfigMap;
  std::string Key;
  // ConfigMap, or "artifact-repositories" when empty.
  std::string GetConfigMap() const;
  static const kube::Fields<ArtifactRepositoryRef>& Fields();
};

// Absent records have no location.
template <class T>
bool HasLocation(const std::optional<T>& location) {
  // Presence is tested first, because the second operand reads the value. T needs a const
  // HasLocation().
  return location && location->HasLocation();
}
// RawArtifact has no HasLocation member, so the template would not compile for it; overload
// resolution prefers this plain function. Presence alone counts: a raw artifact with empty Data
// still has a location.
inline bool HasLocation(const std::optional<RawArtifact>& raw) { return raw.has_value(); }

}  // namespace workflow::v1alpha1
