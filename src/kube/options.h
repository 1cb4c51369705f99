// The option records of Kubernetes requests. Get, list and pod-log options
// travel as query parameters, each only when set (a member held in an
// optional is set once it holds a value, even 0); delete options travel as
// the request body, an object of the kind "DeleteOptions". Plain values, safe
// to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kube/codec.h"
#include "kube/meta.h"
#include "kube/rest_config.h"
#include "kube/time.h"

namespace kube {

// Query parameters in the order they were added; the URL sorts them.
using Query = std::vector<std::pair<std::string, std::string>>;

struct GetOptions {
  std::string ResourceVersion;
};

struct ListOptions {
  std::string LabelSelector = {};
  std::string FieldSelector = {};
  bool Watch = false;
  bool AllowWatchBookmarks = false;
  std::string ResourceVersion = {};
  std::string ResourceVersionMatch = {};
  std::optional<std::int64_t> TimeoutSeconds = {};
  std::int64_t Limit = 0;
  std::string Continue = {};
};

struct Preconditions {
  std::optional<std::string> UID;
  std::optional<std::string> ResourceVersion;
  static const kube::Fields<Preconditions>& Fields();
};

inline constexpr char kDeletePropagationBackground[] = "Background";
inline constexpr char kDeletePropagationForeground[] = "Foreground";
inline constexpr char kDeletePropagationOrphan[] = "Orphan";

struct DeleteOptions {
  TypeMeta Type;  // filled by DeleteOptionsBody
  std::optional<std::int64_t> GracePeriodSeconds;
  std::optional<kube::Preconditions> Preconditions;
  std::optional<bool> OrphanDependents;
  std::optional<std::string> PropagationPolicy;
  std::vector<std::string> DryRun;
  static const kube::Fields<DeleteOptions>& Fields();
};

struct PodLogOptions {
  std::string Container;
  bool Follow = false;
  bool Previous = false;
  std::optional<std::int64_t> SinceSeconds;
  std::optional<Time> SinceTime;
  bool Timestamps = false;
  std::optional<std::int64_t> TailLines;
  std::optional<std::int64_t> LimitBytes;
  bool InsecureSkipTLSVerifyBackend = false;
};

Query ToQuery(const GetOptions& options);
Query ToQuery(const ListOptions& options);
Query ToQuery(const PodLogOptions& options);

// The body of a deletion: {"kind":"DeleteOptions","apiVersion":...,...}.
std::string DeleteOptionsBody(const DeleteOptions& options, const GroupVersion& group_version);

}  // namespace kube
