// The built-in kinds the client knows: which resource serves a kind in a
// group version, and whether it lives in a namespace. The table is built on
// first use and only read afterwards: safe to use from several threads.
#pragma once

#include <string>
#include <string_view>

#include "kube/rest_config.h"

namespace kube {

struct GroupVersionResource {
  std::string Group;
  std::string Version;
  std::string Resource;
  kube::GroupVersion GroupVersion() const { return {Group, Version}; }
  bool operator==(const GroupVersionResource&) const = default;
};

struct KindInfo {
  GroupVersionResource Resource;
  std::string Kind;
  bool Namespaced = true;
};

// The entry for a resource, or for an apiVersion ("apps/v1") and kind;
// nullptr when the table has none.
const KindInfo* FindResource(const GroupVersionResource& resource);
const KindInfo* FindKind(std::string_view api_version, std::string_view kind);

}  // namespace kube
