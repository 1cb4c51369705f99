// The platform's service record: the stored columns of one model service and
// the non-stored ServiceOption part with its scheduling, scaling, container
// and endpoint settings. KubeClient takes it in most operations and its
// templates are rendered from it. A plain value; the references it carries
// belong to the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "pkg/crd/types.h"

namespace config {
class ServerConfig;
}

namespace pkg::vemo {

class KubeClient;
namespace db {
class Database;
template <class M>
class Table;
}  // namespace db

struct ServiceOption {
  std::int64_t CpuRequest = 0;  // thousandths of a core
  std::string SchedulePolicy;
  std::string ScheduleScatterKeys;
  std::string InternetEndpoint;
  std::string IntranetEndpoint;
  std::string Priority;
  crd::AutoScaler AutoScaler;
  std::vector<crd::Container> Containers;
  std::string DockerAuth;  // secret
  std::vector<std::string> Domains;
  std::string ServiceType;
  std::string ServiceConfig;
  std::string Properties;
  std::string TaskType;
  std::string JnxSecurityGroupID;
  std::string JnxVSwitchID;
  config::ServerConfig* ServerConfig = nullptr;
  pkg::vemo::KubeClient* KubeClient = nullptr;
  db::Database* Database = nullptr;
};

struct Service : ServiceOption {
  std::uint64_t ID = 0;
  std::string CallerUID;
  std::string CallerBID;
  std::string ParentUID;
  std::string CallerType;
  std::string RegionID;
  std::string AccessID;
  std::string RequestID;
  std::string PrivateToken;  // secret
  std::string Token;         // secret
  std::string ServiceUID;
  std::string ServiceName;
  std::string ServicePath;
  std::string Region;
  std::chrono::system_clock::time_point CreatedTime;
  std::chrono::system_clock::time_point UpdatedTime;
  std::string Namespace;
  std::string Image;
  std::int64_t ImageID = 0;
  std::int64_t VersionID = 0;
  std::int64_t Instance = 0;
  std::int64_t CPU = 0;
  std::int64_t Memory = 0;  // megabytes of 1,000,000 bytes
  std::int64_t GPU = 0;
  std::int64_t GPUMemory = 0;
  std::int64_t NPU = 0;
  std::int64_t FPGA = 0;
  std::int64_t PendingInstance = 0;
  std::int64_t RunningInstance = 0;
  std::string Status;
  std::string LastStatus;
  std::string Reason;
  std::string Message;
  std::string Config;
  std::string Detail;  // the service description, JSON
  std::string ExtraData;
  std::string Resource;
  std::string Gateway;   // comma-separated gateway names
  std::string KubeName;  // the name of the service's cluster objects
  std::int64_t Weight = 0;
  std::string IngressTLSSecret;

  std::string TableName() const { return "service"; }
  static const db::Table<Service>& Schema();

  // Rows of the record's Namespace and Region.
  base::Result<std::vector<Service>> ListServiceInNs(db::Database& db) const;
  // Writes a non-empty message into the row; the record stays as it is.
  base::Result<void> SetMessage(db::Database& db, const std::string& message) const;
  // Sets the three in memory, then writes the non-empty ones into the row.
  base::Result<void> SetStatus(db::Database& db, const std::string& status,
                               const std::string& reason, const std::string& message);
  // Writes the counts, and their sum as Instance unless the service is stopping.
  base::Result<void> SetInstances(db::Database& db, std::int64_t running, std::int64_t pending);

  // The text at a dotted path of Detail; "" when absent or not a number or text.
  std::string GetMetadata(const std::string& path) const;
  bool IsGraphService() const;
  bool IsQuendaService() const;
  // Detail's cloud.computing.instance_type.
  std::optional<std::string> GetInstanceType() const;
  std::string FinalizeStatus() const;
};

}  // namespace pkg::vemo
