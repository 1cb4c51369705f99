// The bodies of the vector-index requests and their JSON form.
//
// Records are plain values. ToJson writes one member per field, in field
// order, under the field's own name; an embedded record's members appear in
// its place, a list never filled is null, and the zero time is written as
// "0001-01-01T00:00:00Z". Send the result through the request's
// SetContentFrom, which writes "<", ">" and "&" as \u003c, \u003e and \u0026.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vindex {

struct VEMOEntry {
  std::string Name;
  std::string Region;
};

struct VEMOBatching {
  std::int64_t MaxBatchSize = 0;
  std::int64_t MaxBatchTimeout = 0;
};

struct VEMOMetadata {
  std::int64_t CPU = 0;
  std::int64_t GPU = 0;
  std::int64_t Memory = 0;
  std::string Resource;
  std::string Gateway;
  VEMOBatching Batching;
};

struct VEMORequest : VEMOEntry {
  std::string RequestID;
  std::string Token;
  std::string GenerateToken;
  VEMOMetadata Metadata;
};

struct VIndexVersion {
  // Never set by this tool: always written as the zero time.
  std::string CreatedAt = "0001-01-01T00:00:00Z";
  std::int64_t CPU = 0;
  std::int64_t Memory = 0;
  std::int64_t GPU = 0;
  std::string Resource;
  std::string Version;
  std::string Timestamp;
  std::string Source;
  std::string Result;
  std::string Command;
  std::string Message;
  std::string Status;
  bool Categorized = false;
  bool Overall = false;
};

struct VIndexRequest : VEMORequest {
  std::int64_t Partition = 0;
  std::int64_t Replication = 0;
  // Empty: never filled, written as null.
  std::optional<std::vector<VIndexVersion>> Versions;
  std::string Query;
  std::int64_t AggregatorCpu = 0;
  std::int64_t AggregatorMemory = 0;
  std::int64_t AggregatorReplication = 0;
};

base::OrderedJson ToJson(const VEMOMetadata& metadata);
base::OrderedJson ToJson(const VIndexVersion& version);
base::OrderedJson ToJson(const VIndexRequest& request);

// The local time of the clock seam as 14 digits: "20060102150405".
std::string Timestamp();

}  // namespace vindex
