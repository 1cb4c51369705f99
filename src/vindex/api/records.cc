#include "vindex/api/records.h"

#include <uuid/uuid.h>

#include <chrono>
#include <ctime>

#include "base/clock.h"

namespace vindex {

base::OrderedJson ToJson(const VEMOMetadata& metadata) {
  base::OrderedJson json;
  json["CPU"] = metadata.CPU;
  json["GPU"] = metadata.GPU;
  json["Memory"] = metadata.Memory;
  json["Resource"] = metadata.Resource;
  json["Gateway"] = metadata.Gateway;
  json["Batching"] = {{"MaxBatchSize", metadata.Batching.MaxBatchSize},
                      {"MaxBatchTimeout", metadata.Batching.MaxBatchTimeout}};
  return json;
}

base::OrderedJson ToJson(const VIndexVersion& version) {
  base::OrderedJson json;
  json["CreatedAt"] = version.CreatedAt;
  json["CPU"] = version.CPU;
  json["Memory"] = version.Memory;
  json["GPU"] = version.GPU;
  json["Resource"] = version.Resource;
  json["Version"] = version.Version;
  json["Timestamp"] = version.Timestamp;
  json["Source"] = version.Source;
  json["Result"] = version.Result;
  json["Command"] = version.Command;
  json["Message"] = version.Message;
  json["Status"] = version.Status;
  json["Categorized"] = version.Categorized;
  json["Overall"] = version.Overall;
  return json;
}

base::OrderedJson ToJson(const VIndexRequest& request) {
  base::OrderedJson json;
  json["Name"] = request.Name;
  json["Region"] = request.Region;
  json["RequestID"] = request.RequestID;
  json["Token"] = request.Token;
  json["GenerateToken"] = request.GenerateToken;
  json["Metadata"] = ToJson(request.Metadata);
  json["Partition"] = request.Partition;
  json["Replication"] = request.Replication;
  if (request.Versions) {
    json["Versions"] = base::OrderedJson::array();
    for (const VIndexVersion& version : *request.Versions)
      json["Versions"].push_back(ToJson(version));
  } else {
    json["Versions"] = nullptr;
  }
  json["Query"] = request.Query;
  json["AggregatorCpu"] = request.AggregatorCpu;
  json["AggregatorMemory"] = request.AggregatorMemory;
  json["AggregatorReplication"] = request.AggregatorReplication;
  return json;
}

std::string Timestamp() {
  std::time_t t = std::chrono::system_clock::to_time_t(base::CurrentClock().Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

std::string NewRequestID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace vindex
