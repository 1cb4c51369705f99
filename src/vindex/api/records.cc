/*
 * Builds the JSON bodies of the index requests from plain records. The request overload calls the
 * metadata overload once and the version overload for each list element. The order of the
 * assignments is the order of the members in the output, so moving a line changes the body.
 */
#include "vindex/api/records.h"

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
  // Memory stands before GPU here, while the metadata has GPU first; each follows its own struct.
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
    // The array is created before the loop so that a list that is present but empty is written as
    // [] and not as null.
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
  // Local time without a zone: stamps sort in time order only while the zone's offset stays the
  // same.
  return base::FormatLocalTime(base::CurrentClock().Now(), "%Y%m%d%H%M%S");
}

}  // namespace vindex
