/*
 * Describes the artifact and parameter types to the JSON reader and writer, and answers small
 * questions about their values. Each Fields() returns a table held in a function-local static,
 * built once on first use even when threads race for it. A table ties JSON keys to member
 * pointers; an entry with an empty key and kInline has no key of its own, so the nested record's
 * keys sit beside its owner's. That is how buckets join their artifacts and a location joins
 * Artifact. The lookups and HasLocation methods only read the values and change nothing.
 */
#include "workflow/v1alpha1/artifacts.h"

#include "workflow/v1alpha1/raw_fields.h"

namespace workflow::v1alpha1 {
namespace {

using kube::kInline;
using kube::kOpt;
using kube::Member;

// The zero form of a selector that is not a reference.
constexpr char kZeroSelector[] = R"({"key":""})";

// Scans from the front and returns a copy of the first match, so with two entries of one name the
// later is never found, and changing the result leaves the list as it was. No match gives nullopt.
// It works for any list whose entries have a Name.
template <class List>
auto FindByName(const List& list, const std::string& name)
    -> std::optional<typename List::value_type> {
  for (const auto& entry : list) {
    if (entry.Name == name) return entry;
  }
  return std::nullopt;
}

}  // namespace

// The table has no entries: the record carries nothing but its own presence under "supplied" in a
// ValueFrom.
const kube::Fields<SuppliedValueFrom>& SuppliedValueFrom::Fields() {
  static const kube::Fields<SuppliedValueFrom> table("SuppliedValueFrom", {});
  return table;
}

// Every source is a separate optional entry. The table does not make them exclude one another, so
// a value with two sources set is not refused here.
const kube::Fields<ValueFrom>& ValueFrom::Fields() {
  using R = ValueFrom;
  static const kube::Fields<R> table("ValueFrom", {
                                                      Member("path", &R::Path, kOpt),
                                                      Member("jsonPath", &R::JSONPath, kOpt),
                                                      Member("jqFilter", &R::JQFilter, kOpt),
                                                      Member("event", &R::Event, kOpt),
                                                      Member("parameter", &R::Parameter, kOpt),
                                                      Member("supplied", &R::Supplied, kOpt),
                                                      Member("default", &R::Default, kOpt),
                                                  });
  return table;
}

// Only "name" is listed without kOpt. "default" and "value" are separate entries, so a default is
// not folded into the value.
const kube::Fields<Parameter>& Parameter::Fields() {
  using R = Parameter;
  static const kube::Fields<R> table("Parameter", {
                                                      Member("name", &R::Name),
                                                      Member("default", &R::Default, kOpt),
                                                      Member("value", &R::Value, kOpt),
                                                      Member("valueFrom", &R::ValueFrom, kOpt),
                                                      Member("globalName", &R::GlobalName, kOpt),
                                                  });
  return table;
}

// The two secrets are direct members and not references, so they go through RawRecord with
// kZeroSelector as their zero form, {"key":""}. Compare GitArtifact, whose secrets go through
// RawRef.
const kube::Fields<S3Bucket>& S3Bucket::Fields() {
  using R = S3Bucket;
  static const kube::Fields<R> table(
      "S3Bucket", {
                      Member("endpoint", &R::Endpoint),
                      Member("bucket", &R::Bucket),
                      Member("region", &R::Region, kOpt),
                      Member("insecure", &R::Insecure, kOpt),
                      RawRecord("accessKeySecret", &R::AccessKeySecret, kZeroSelector),
                      RawRecord("secretKeySecret", &R::SecretKeySecret, kZeroSelector),
                      Member("roleARN", &R::RoleARN, kOpt),
                      Member("useSDKCreds", &R::UseSDKCreds, kOpt),
                  });
  return table;
}

// The bucket is inlined, so one flat object holds both: {"endpoint":"e","bucket":"b","key":"k"}
// fills S3Bucket.Endpoint, S3Bucket.Bucket and Key. A key added to S3Bucket must therefore not
// clash with "key".
const kube::Fields<S3Artifact>& S3Artifact::Fields() {
  using R = S3Artifact;
  static const kube::Fields<R> table("S3Artifact", {
                                                       Member("", &R::S3Bucket, kInline),
                                                       Member("key", &R::Key),
                                                   });
  return table;
}

// The three secrets are references and use RawRef, which takes no zero form, since a reference may
// simply be absent.
const kube::Fields<GitArtifact>& GitArtifact::Fields() {
  using R = GitArtifact;
  static const kube::Fields<R> table(
      "GitArtifact", {
                         Member("repo", &R::Repo),
                         Member("revision", &R::Revision, kOpt),
                         Member("depth", &R::Depth, kOpt),
                         Member("fetch", &R::Fetch, kOpt),
                         RawRef("usernameSecret", &R::UsernameSecret),
                         RawRef("passwordSecret", &R::PasswordSecret),
                         RawRef("sshPrivateKeySecret", &R::SSHPrivateKeySecret),
                         Member("insecureIgnoreHostKey", &R::InsecureIgnoreHostKey, kOpt),
                     });
  return table;
}

const kube::Fields<HTTPArtifact>& HTTPArtifact::Fields() {
  static const kube::Fields<HTTPArtifact> table("HTTPArtifact",
                                                {Member("url", &HTTPArtifact::URL)});
  return table;
}

// Kept as a record of its own and inlined by ArtifactoryArtifact, so its keys never appear under
// an "auth" key there.
const kube::Fields<ArtifactoryAuth>& ArtifactoryAuth::Fields() {
  using R = ArtifactoryAuth;
  static const kube::Fields<R> table("ArtifactoryAuth",
                                     {
                                         RawRef("usernameSecret", &R::UsernameSecret),
                                         RawRef("passwordSecret", &R::PasswordSecret),
                                     });
  return table;
}

// The credentials sit beside the address in one object: "url", "usernameSecret" and
// "passwordSecret" are all at the same level.
const kube::Fields<ArtifactoryArtifact>& ArtifactoryArtifact::Fields() {
  using R = ArtifactoryArtifact;
  static const kube::Fields<R> table("ArtifactoryArtifact",
                                     {
                                         Member("url", &R::URL),
                                         Member("", &R::ArtifactoryAuth, kInline),
                                     });
  return table;
}

// The config map reference is registered through RawRef just as the two secrets are. These keys
// all begin with "krb", which keeps them distinct once they are inlined into HDFSConfig and from
// there into HDFSArtifact.
const kube::Fields<HDFSKrbConfig>& HDFSKrbConfig::Fields() {
  using R = HDFSKrbConfig;
  static const kube::Fields<R> table(
      "HDFSKrbConfig", {
                           RawRef("krbCCacheSecret", &R::KrbCCacheSecret),
                           RawRef("krbKeytabSecret", &R::KrbKeytabSecret),
                           Member("krbUsername", &R::KrbUsername, kOpt),
                           Member("krbRealm", &R::KrbRealm, kOpt),
                           RawRef("krbConfigConfigMap", &R::KrbConfigConfigMap),
                           Member("krbServicePrincipalName", &R::KrbServicePrincipalName, kOpt),
                       });
  return table;
}

// The middle layer of two inlinings: it takes in the Kerberos keys and is itself taken in by
// HDFSArtifact.
const kube::Fields<HDFSConfig>& HDFSConfig::Fields() {
  using R = HDFSConfig;
  static const kube::Fields<R> table("HDFSConfig", {
                                                       Member("", &R::HDFSKrbConfig, kInline),
                                                       Member("addresses", &R::Addresses),
                                                       Member("hdfsUser", &R::HDFSUser, kOpt),
                                                   });
  return table;
}

// Inlining nests here: HDFSArtifact takes in HDFSConfig, which takes in HDFSKrbConfig. So "path",
// "addresses" and "krbUsername" all belong to one flat object, though in memory the last is
// HDFSConfig.HDFSKrbConfig.KrbUsername. A new key in any of the three records must be unique
// across them all.
const kube::Fields<HDFSArtifact>& HDFSArtifact::Fields() {
  using R = HDFSArtifact;
  static const kube::Fields<R> table("HDFSArtifact", {
                                                         Member("", &R::HDFSConfig, kInline),
                                                         Member("path", &R::Path),
                                                         Member("force", &R::Force, kOpt),
                                                     });
  return table;
}

const kube::Fields<RawArtifact>& RawArtifact::Fields() {
  static const kube::Fields<RawArtifact> table("RawArtifact", {Member("data", &RawArtifact::Data)});
  return table;
}

// Has the shape of S3Bucket without region, insecure, roleARN and useSDKCreds. Both secrets are
// direct members and so need the zero form.
const kube::Fields<ZIBBucket>& ZIBBucket::Fields() {
  using R = ZIBBucket;
  static const kube::Fields<R> table(
      "ZIBBucket", {
                       Member("endpoint", &R::Endpoint),
                       Member("bucket", &R::Bucket),
                       RawRecord("accessKeySecret", &R::AccessKeySecret, kZeroSelector),
                       RawRecord("secretKeySecret", &R::SecretKeySecret, kZeroSelector),
                   });
  return table;
}

// Flat like S3Artifact: the bucket's keys and "key" share one object.
const kube::Fields<ZIBArtifact>& ZIBArtifact::Fields() {
  using R = ZIBArtifact;
  static const kube::Fields<R> table("ZIBArtifact", {
                                                        Member("", &R::ZIBBucket, kInline),
                                                        Member("key", &R::Key),
                                                    });
  return table;
}

// Has no endpoint, which is why GCSArtifact::HasLocation asks for a bucket and a key only. Its
// single secret is a direct member with the zero form.
const kube::Fields<GCSBucket>& GCSBucket::Fields() {
  using R = GCSBucket;
  static const kube::Fields<R> table(
      "GCSBucket",
      {
          Member("bucket", &R::Bucket),
          RawRecord("serviceAccountKeySecret", &R::ServiceAccountKeySecret, kZeroSelector),
      });
  return table;
}

// The bucket's name and secret stand beside "key" in the same object.
const kube::Fields<GCSArtifact>& GCSArtifact::Fields() {
  using R = GCSArtifact;
  static const kube::Fields<R> table("GCSArtifact", {
                                                        Member("", &R::GCSBucket, kInline),
                                                        Member("key", &R::Key),
                                                    });
  return table;
}

// The key that is present tells which kind of storage is meant; there is no separate type entry. A
// new kind needs an entry here and a matching line in both GetType and HasLocation, or it would be
// read from JSON yet not be reported by them.
const kube::Fields<ArtifactLocation>& ArtifactLocation::Fields() {
  using R = ArtifactLocation;
  static const kube::Fields<R> table("ArtifactLocation",
                                     {
                                         Member("archiveLogs", &R::ArchiveLogs, kOpt),
                                         Member("s3", &R::S3, kOpt),
                                         Member("git", &R::Git, kOpt),
                                         Member("http", &R::HTTP, kOpt),
                                         Member("artifactory", &R::Artifactory, kOpt),
                                         Member("hdfs", &R::HDFS, kOpt),
                                         Member("raw", &R::Raw, kOpt),
                                         Member("zib", &R::ZIB, kOpt),
                                         Member("gcs", &R::GCS, kOpt),
                                     });
  return table;
}

// The level is optional, so an empty "tar" object still selects this strategy and leaves the level
// unset.
const kube::Fields<TarStrategy>& TarStrategy::Fields() {
  static const kube::Fields<TarStrategy> table(
      "TarStrategy", {Member("compressionLevel", &TarStrategy::CompressionLevel, kOpt)});
  return table;
}

// Empty on purpose of its shape: choosing "none" in an ArchiveStrategy is the whole message.
const kube::Fields<NoneStrategy>& NoneStrategy::Fields() {
  static const kube::Fields<NoneStrategy> table("NoneStrategy", {});
  return table;
}

// Both strategies are optional entries, and the table itself allows both or neither to be set.
const kube::Fields<ArchiveStrategy>& ArchiveStrategy::Fields() {
  using R = ArchiveStrategy;
  static const kube::Fields<R> table("ArchiveStrategy", {
                                                            Member("tar", &R::Tar, kOpt),
                                                            Member("none", &R::None, kOpt),
                                                        });
  return table;
}

// The location is inlined, so the storage kind is a direct key of the artifact:
// {"name":"out","s3":{...}} fills ArtifactLocation.S3. For the same reason no key here may repeat
// one of the location's, such as "raw" or "http".
const kube::Fields<Artifact>& Artifact::Fields() {
  using R = Artifact;
  static const kube::Fields<R> table("Artifact", {
                                                     Member("name", &R::Name),
                                                     Member("path", &R::Path, kOpt),
                                                     Member("mode", &R::Mode, kOpt),
                                                     Member("from", &R::From, kOpt),
                                                     Member("", &R::ArtifactLocation, kInline),
                                                     Member("globalName", &R::GlobalName, kOpt),
                                                     Member("archive", &R::Archive, kOpt),
                                                     Member("optional", &R::Optional, kOpt),
                                                     Member("subPath", &R::SubPath, kOpt),
                                                 });
  return table;
}

// Shared by records that have exactly these two lists. The static belongs to the instantiation, so
// Arguments and Inputs each get their own table. The name is used only when that table is first
// built, so a type must not be passed with differing names.
template <class R>
static const kube::Fields<R>& ParameterLists(const char* name) {
  static const kube::Fields<R> table(name, {
                                               Member("parameters", &R::Parameters, kOpt),
                                               Member("artifacts", &R::Artifacts, kOpt),
                                           });
  return table;
}

const kube::Fields<Arguments>& Arguments::Fields() {
  return ParameterLists<Arguments>("Arguments");
}

const kube::Fields<Inputs>& Inputs::Fields() { return ParameterLists<Inputs>("Inputs"); }

// Lists the two shared entries again and does not call ParameterLists, because a table is built
// whole from one initialiser and this one has two entries more.
const kube::Fields<Outputs>& Outputs::Fields() {
  using R = Outputs;
  static const kube::Fields<R> table("Outputs", {
                                                    Member("parameters", &R::Parameters, kOpt),
                                                    Member("artifacts", &R::Artifacts, kOpt),
                                                    Member("result", &R::Result, kOpt),
                                                    Member("exitCode", &R::ExitCode, kOpt),
                                                });
  return table;
}

const kube::Fields<ArtifactRepositoryRef>& ArtifactRepositoryRef::Fields() {
  using R = ArtifactRepositoryRef;
  static const kube::Fields<R> table("ArtifactRepositoryRef",
                                     {
                                         Member("configMap", &R::ConfigMap, kOpt),
                                         Member("key", &R::Key, kOpt),
                                     });
  return table;
}

// Needs endpoint, bucket and key together; one empty string makes it false. Region and credentials
// have no say. Inside the method S3Bucket names the inlined member, not the type.
bool S3Artifact::HasLocation() const {
  return !S3Bucket.Endpoint.empty() && !S3Bucket.Bucket.empty() && !Key.empty();
}
bool GitArtifact::HasLocation() const { return !Repo.empty(); }
// An absent depth and an explicit 0 read the same here; look at Depth itself to tell them apart.
std::uint64_t GitArtifact::GetDepth() const { return Depth.value_or(0); }
bool HTTPArtifact::HasLocation() const { return !URL.empty(); }
bool ArtifactoryArtifact::HasLocation() const { return !URL.empty(); }
// Decided by the addresses alone; Path and the user are not looked at.
bool HDFSArtifact::HasLocation() const { return !HDFSConfig.Addresses.empty(); }
// The same three parts as for S3 must be filled in.
bool ZIBArtifact::HasLocation() const {
  return !ZIBBucket.Bucket.empty() && !ZIBBucket.Endpoint.empty() && !Key.empty();
}
bool GCSArtifact::HasLocation() const { return !GCSBucket.Bucket.empty() && !Key.empty(); }

// Looks at presence only, in a fixed order, so the first kind set wins: with both S3 and Raw set
// the answer is "S3". ArchiveLogs is not a kind, so a location with nothing else set gives the
// empty string.
std::string ArtifactLocation::GetType() const {
  if (S3) return "S3";
  if (Git) return "Git";
  if (HTTP) return "HTTP";
  if (Artifactory) return "Artifactory";
  if (HDFS) return "HDFS";
  if (Raw) return "Raw";
  if (ZIB) return "ZIB";
  if (GCS) return "GCS";
  return "";
}

// The using declaration is needed because this method's own name hides the namespace's HasLocation
// overloads. It asks for more than GetType does: an S3 entry with an empty Key still has the type
// "S3", but its own HasLocation is false. The checks stop at the first kind that has a location.
bool ArtifactLocation::HasLocation() const {
  using v1alpha1::HasLocation;
  return HasLocation(S3) || HasLocation(Git) || HasLocation(HTTP) || HasLocation(Artifactory) ||
         HasLocation(HDFS) || HasLocation(Raw) || HasLocation(ZIB) || HasLocation(GCS);
}

// Returns a copy. Without an archive setting it is a default-built strategy, so callers need no
// check for absence, but changing the result does not alter the artifact.
ArchiveStrategy Artifact::GetArchive() const { return Archive.value_or(ArchiveStrategy{}); }

// For a bare list; the methods of the same name below run the same search on their record's own
// list.
std::optional<Artifact> GetArtifactByName(const Artifacts& artifacts, const std::string& name) {
  return FindByName(artifacts, name);
}

// Gives the first parameter of that name as a copy, or nullopt. The value may still be unset,
// since only the name is compared.
std::optional<Parameter> Arguments::GetParameterByName(const std::string& name) const {
  return FindByName(Parameters, name);
}
std::optional<Artifact> Arguments::GetArtifactByName(const std::string& name) const {
  return FindByName(Artifacts, name);
}
std::optional<Parameter> Inputs::GetParameterByName(const std::string& name) const {
  return FindByName(Parameters, name);
}
std::optional<Artifact> Inputs::GetArtifactByName(const std::string& name) const {
  return FindByName(Artifacts, name);
}
std::optional<Artifact> Outputs::GetArtifactByName(const std::string& name) const {
  return FindByName(Artifacts, name);
}

// Result and ExitCode count by being present, whatever they hold, while the two lists count only
// when they have an entry. An Outputs holding two empty lists and neither of the others has no
// outputs.
bool Outputs::HasOutputs() const {
  return Result || ExitCode || !Artifacts.empty() || !Parameters.empty();
}

// The default is applied on reading and is not stored: ConfigMap stays empty, so code that reads
// the field directly does not see "artifact-repositories". Key gets no default here.
std::string ArtifactRepositoryRef::GetConfigMap() const {
  return ConfigMap.empty() ? "artifact-repositories" : ConfigMap;
}

}  // namespace workflow::v1alpha1
