// One resource group as the platform describes it, and its read, which the
// listing commands and the waits of the group changes share.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json_record.h"
#include "util/jq.h"
#include "vemocmd/core/request.h"

namespace vemocmd {

struct Resource {
  std::string ResourceName;
  std::string ClusterId;
  std::string CreateTime;
  std::string UpdateTime;
  std::string OwnerUid;
  int64_t InstanceCount = 0;  // machines in the group
  int64_t CpuCount = 0;
  int64_t GpuCount = 0;
  std::string Status;  // "ResourceReady", "ResourceCreateError", ...
  std::string Message;

  static const base::JsonFields<Resource>& Fields();
};

base::Result<Resource> DecodeResource(const util::JQ& reply);

// Describes the group through `request`; the request's error comes back
// unchanged, without HandleError.
base::Result<Resource> GetResource(core::Request& request, const std::string& resource_name,
                                   const std::string& cluster_id);

}  // namespace vemocmd
