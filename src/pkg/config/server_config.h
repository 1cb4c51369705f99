// The platform server's configuration: a record read from a TOML file, with
// a few derived values, and, when a container-cluster id is configured, the
// cluster's network facts and service endpoints asked once of the cloud APIs.
// After Init a watcher task re-reads the file each time a write to it has
// finished or a whole file has replaced it.
//
// Readers never see a half-done re-read: each read builds a new Record and
// swaps it in under a lock, and Get() hands out the Record in force, which
// never changes afterwards. Get() may be called from any thread; Init once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "pkg/cloudprovider/provider_client.h"
#include "pkg/config/watcher.h"

namespace config {

using StringMap = std::map<std::string, std::string>;

// The record's fields, in the order the verbosity-2 dump writes them. The
// comments name each field's key; "secret" fields hold credentials and are
// masked in the dump.
struct Record {
  std::string ConfigPath;
  std::shared_ptr<cloudprovider::ProviderClient> CloudClient;  // the cloud step
  std::string DBDriver;                                        // db.driver
  std::string DBAddress;                                       // secret; from the db keys
  std::string DataPath;                                        // common.data_path or "/data"
  std::string LogPath;                                         // DataPath + "/log"
  std::string BillingDomainCode;                               // common.domain_code
  std::string ClusterType;
  bool EnableMetricLog = false;
  std::string Region;
  std::string GpuDeviceName;
  std::string DefaultCudaVersion;
  std::string TaskNamespace;
  std::string ResourceNamespace;
  std::string WorkflowNamespace;
  std::string ManagerNamespace;
  std::string ModelNamepace;  // common.model_namespace or ManagerNamespace
  std::string ModelBucket;    // model.bucket + "-" + Region
  std::int64_t ListeningPort = 0;
  std::string ProxyTo;
  std::string AuthenticationType;
  std::string StatisticAddr;
  std::string DefaultResourceName;
  std::string DefaultDataImage;
  std::string CentralAPIServer;  // apiserver.central_apiserver
  std::string QuendaController;
  std::string CacheServer;  // no key: kept as the holder set it
  std::string DiscoveryEndpoint;
  std::string InternetEndpoint;
  std::string IntranetEndpoint;
  bool UseDefaultEndpoint = false;
  bool EnableJNX = false;
  bool EnableVK = false;
  bool EnableEnterpriseSecurityGroup = false;
  std::string ServiceAccountUID;
  std::string ResourceAccountUID;
  std::string DockerRegistry;
  std::string DockerRepository;
  std::string DockerUsername;
  std::string DockerPassword;  // secret
  std::vector<std::string> Secrets;
  std::string GrafanaAddress;
  std::string GrafanaAccessKey;   // secret
  std::string CookieSecurityKey;  // secret
  std::string MinIOInternetEndpoint;
  std::string MinIOIntranetEndpoint;
  std::string MinIOUserBucket;
  std::string MinIOAccessKeyId;
  std::string MinIOAccessKeySecret;  // secret
  std::string CloudClusterId;        // talvex.vqk_cluster_id
  std::string RYXDefaultPassword;    // secret
  std::string RYXImageId;
  std::string RYXEndpoint;  // the cloud step may replace these three
  std::string K8sEndpoint;  // talvex.vqk_endpoint
  std::string VYLEndpoint;
  std::string VYLDataEndpoint;
  std::string STSEndpoint;
  std::string ZIBEndpoint;
  std::string WQOEndpoint;
  std::string DriverEndpoint;
  std::string KUDAuthEndpoint;
  std::string VYLProjectName;
  std::string AccessKeyId;      // ResourceAccessId
  std::string AccessKeySecret;  // secret; ResourceAccessKey
  std::string ServiceAccessId;
  std::string ServiceAccessKey;  // secret
  std::string ResourceAccessId;
  std::string ResourceAccessKey;  // secret
  std::string STSDefaultRoleArn;
  std::string STSDefaultProjectOwnerId;
  std::string AvailableRegions;
  std::string WorkerImage;
  std::string CudaImage;
  std::string BroadcastJobImage;
  std::string ResourceMgrJobImage;  // images.resource_mgr_job
  std::string ToolboxImage;
  std::string ModelImage;
  std::string ModelVerifyImage;
  StringMap SecretKeys;           // secret; talvex.zul_security_keys
  StringMap PluginImages;         // "initializer" and "vemo-verifier" from the images keys
  std::string ConfigSecretToken;  // secret; no key: kept as the holder set it
  std::string RYXClusterCIDR;     // no key: kept as the holder set it
  std::string VpcId;              // the cloud step, for these five
  std::vector<std::string> OccupiedCIDR;
  std::string VSwitchIDSet;
  std::string ClusterSecurityGroupID;
  std::string MasterLBIP;
  std::string IngressTLSSecret;  // secret.tls_secret_name
  std::string CACertSecret;      // secret.ca_secret_name
  bool IsHAMeridor = false;
  std::vector<std::string> MeridorZones;
  std::string WQOAccessID;
  std::string WQOAccessKey;  // secret
  bool EnableHTTPS = false;
  bool EnableSecurityIP = false;
};

// Calls visit(name, value) for each field of r in order, and
// visit.Secret(name) in the place of each secret field.
template <class Visitor>
void ForEachField(const Record& r, Visitor& visit) {
  visit("ConfigPath", r.ConfigPath);
  visit("CloudClient", r.CloudClient);
  visit("DBDriver", r.DBDriver);
  visit.Secret("DBAddress");
  visit("DataPath", r.DataPath);
  visit("LogPath", r.LogPath);
  visit("BillingDomainCode", r.BillingDomainCode);
  visit("ClusterType", r.ClusterType);
  visit("EnableMetricLog", r.EnableMetricLog);
  visit("Region", r.Region);
  visit("GpuDeviceName", r.GpuDeviceName);
  visit("DefaultCudaVersion", r.DefaultCudaVersion);
  visit("TaskNamespace", r.TaskNamespace);
  visit("ResourceNamespace", r.ResourceNamespace);
  visit("WorkflowNamespace", r.WorkflowNamespace);
  visit("ManagerNamespace", r.ManagerNamespace);
  visit("ModelNamepace", r.ModelNamepace);
  visit("ModelBucket", r.ModelBucket);
  visit("ListeningPort", r.ListeningPort);
  visit("ProxyTo", r.ProxyTo);
  visit("AuthenticationType", r.AuthenticationType);
  visit("StatisticAddr", r.StatisticAddr);
  visit("DefaultResourceName", r.DefaultResourceName);
  visit("DefaultDataImage", r.DefaultDataImage);
  visit("CentralAPIServer", r.CentralAPIServer);
  visit("QuendaController", r.QuendaController);
  visit("CacheServer", r.CacheServer);
  visit("DiscoveryEndpoint", r.DiscoveryEndpoint);
  visit("InternetEndpoint", r.InternetEndpoint);
  visit("IntranetEndpoint", r.IntranetEndpoint);
  visit("UseDefaultEndpoint", r.UseDefaultEndpoint);
  visit("EnableJNX", r.EnableJNX);
  visit("EnableVK", r.EnableVK);
  visit("EnableEnterpriseSecurityGroup", r.EnableEnterpriseSecurityGroup);
  visit("ServiceAccountUID", r.ServiceAccountUID);
  visit("ResourceAccountUID", r.ResourceAccountUID);
  visit("DockerRegistry", r.DockerRegistry);
  visit("DockerRepository", r.DockerRepository);
  visit("DockerUsername", r.DockerUsername);
  visit.Secret("DockerPassword");
  visit("Secrets", r.Secrets);
  visit("GrafanaAddress", r.GrafanaAddress);
  visit.Secret("GrafanaAccessKey");
  visit.Secret("CookieSecurityKey");
  visit("MinIOInternetEndpoint", r.MinIOInternetEndpoint);
  visit("MinIOIntranetEndpoint", r.MinIOIntranetEndpoint);
  visit("MinIOUserBucket", r.MinIOUserBucket);
  visit("MinIOAccessKeyId", r.MinIOAccessKeyId);
  visit.Secret("MinIOAccessKeySecret");
  visit("CloudClusterId", r.CloudClusterId);
  visit.Secret("RYXDefaultPassword");
  visit("RYXImageId", r.RYXImageId);
  visit("RYXEndpoint", r.RYXEndpoint);
  visit("K8sEndpoint", r.K8sEndpoint);
  visit("VYLEndpoint", r.VYLEndpoint);
  visit("VYLDataEndpoint", r.VYLDataEndpoint);
  visit("STSEndpoint", r.STSEndpoint);
  visit("ZIBEndpoint", r.ZIBEndpoint);
  visit("WQOEndpoint", r.WQOEndpoint);
  visit("DriverEndpoint", r.DriverEndpoint);
  visit("KUDAuthEndpoint", r.KUDAuthEndpoint);
  visit("VYLProjectName", r.VYLProjectName);
  visit("AccessKeyId", r.AccessKeyId);
  visit.Secret("AccessKeySecret");
  visit("ServiceAccessId", r.ServiceAccessId);
  visit.Secret("ServiceAccessKey");
  visit("ResourceAccessId", r.ResourceAccessId);
  visit.Secret("ResourceAccessKey");
  visit("STSDefaultRoleArn", r.STSDefaultRoleArn);
  visit("STSDefaultProjectOwnerId", r.STSDefaultProjectOwnerId);
  visit("AvailableRegions", r.AvailableRegions);
  visit("WorkerImage", r.WorkerImage);
  visit("CudaImage", r.CudaImage);
  visit("BroadcastJobImage", r.BroadcastJobImage);
  visit("ResourceMgrJobImage", r.ResourceMgrJobImage);
  visit("ToolboxImage", r.ToolboxImage);
  visit("ModelImage", r.ModelImage);
  visit("ModelVerifyImage", r.ModelVerifyImage);
  visit.Secret("SecretKeys");
  visit("PluginImages", r.PluginImages);
  visit.Secret("ConfigSecretToken");
  visit("RYXClusterCIDR", r.RYXClusterCIDR);
  visit("VpcId", r.VpcId);
  visit("OccupiedCIDR", r.OccupiedCIDR);
  visit("VSwitchIDSet", r.VSwitchIDSet);
  visit("ClusterSecurityGroupID", r.ClusterSecurityGroupID);
  visit("MasterLBIP", r.MasterLBIP);
  visit("IngressTLSSecret", r.IngressTLSSecret);
  visit("CACertSecret", r.CACertSecret);
  visit("IsHAMeridor", r.IsHAMeridor);
  visit("MeridorZones", r.MeridorZones);
  visit("WQOAccessID", r.WQOAccessID);
  visit.Secret("WQOAccessKey");
  visit("EnableHTTPS", r.EnableHTTPS);
  visit("EnableSecurityIP", r.EnableSecurityIP);
}

// The hosts of the cloud step's static endpoint table and the image used
// when images.default_data_image is absent.
struct Defaults {
  std::string VQKHost = "vqk.vemo.example.com";
  std::string RYXHost = "ryx.vemo.example.com";
  std::string VYLHost = "vyl.vemo.example.com";
  std::string DataImage = "registry.vemo.example.com/vemo/busybox:latest";
};

class ServerConfig {
 public:
  // `initial` carries what the holder sets itself (CacheServer,
  // ConfigSecretToken, RYXClusterCIDR, extra PluginImages).
  explicit ServerConfig(Record initial = {}, Defaults defaults = {},
                        WatcherFactory watchers = NewInotifyWatcher);
  // Stops the watcher task.
  ~ServerConfig();
  ServerConfig(const ServerConfig&) = delete;
  ServerConfig& operator=(const ServerConfig&) = delete;

  // Reads the file at the path and starts watching it; on a failed first
  // read no watcher starts.
  base::Result<void> Init(const std::string& path);
  // The record in force.
  std::shared_ptr<const Record> Get() const;

  // One full read: the file, then the cloud step, then the dump.
  base::Result<void> sync();

  // How many writes the watcher task has re-read the file for (failed
  // re-reads included), and a wait until that count reaches n.
  std::uint64_t WatchedSyncs() const;
  bool WaitForWatchedSyncs(std::uint64_t n, std::chrono::milliseconds timeout) const;

 private:
  base::Result<void> syncFromConf(Record& record) const;
  base::Result<void> syncFromCloudProvider(Record& record) const;
  void publish(std::shared_ptr<const Record> record);
  void watch();

  const Defaults defaults_;
  const WatcherFactory watchers_;

  mutable std::mutex mu_;  // guards record_ and syncs_
  mutable std::condition_variable synced_;
  std::shared_ptr<const Record> record_;
  std::uint64_t syncs_ = 0;

  std::mutex sync_mu_;  // one read at a time
  std::unique_ptr<FileWatcher> watcher_;
  std::thread task_;
};

}  // namespace config
