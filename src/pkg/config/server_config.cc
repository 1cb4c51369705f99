/*
 * Keeps the server's settings as an immutable Record that is replaced as a whole whenever the
 * config file is written. Init stores the path, runs one sync on the calling thread and then
 * starts a thread that syncs again on each write notice. A sync copies the current record,
 * overlays the file's keys, fills in cloud details if no cloud client exists yet, and publishes
 * the copy. Readers take a shared pointer from Get and keep a consistent snapshot while newer
 * records appear. sync_mu_ orders whole syncs, while mu_ guards the record pointer and the sync
 * counter.
 */
#include "pkg/config/server_config.h"

#include <glog/logging.h>

#include <string_view>
#include <utility>

#include "util/viper/path.h"
#include "util/viper/viper.h"

namespace config {
namespace {

// Writes the verbosity-2 dump: one "[name] --> [value]" line per field, each
// value in its default text form.
class Dump {
 public:
  void operator()(std::string_view name, const std::string& value) { Line(name, value); }
  void operator()(std::string_view name, bool value) { Line(name, value ? "true" : "false"); }
  void operator()(std::string_view name, std::int64_t value) { Line(name, std::to_string(value)); }
  void operator()(std::string_view name, const std::vector<std::string>& value) {
    Line(name, viper::BracketList(value));
  }
  void operator()(std::string_view name, const StringMap& value) {
    std::string text = "map[";
    for (const auto& [key, item] : value) {
      // "map[" has 4 characters, so a longer text already holds an entry and needs a space: a=1
      // and b=2 give "map[a:1 b:2]".
      if (text.size() > 4) text += ' ';
      text += key + ":" + item;
    }
    Line(name, text + "]");
  }
  void operator()(std::string_view name,
                  const std::shared_ptr<cloudprovider::ProviderClient>& client) {
    Line(name, client ? client->String() : "<nil>");
  }
  // Takes no value, so a secret field's content cannot reach the log through this call.
  void Secret(std::string_view name) { Line(name, "***"); }

 private:
  void Line(std::string_view name, std::string_view value) {
    LOG(INFO) << "[" << name << "] --> [" << value << "]";
  }
};

void DumpRecord(const Record& r) {
  Dump d;
  ForEachField(r, d);
}

// A flag that takes its key's value only when the key is present.
bool FlagOr(const viper::Viper& v, std::string_view key, bool absent) {
  // Presence is tested apart from the value, so that an explicit false still counts when the
  // default is true, as with "talvex.enable_vk".
  return v.IsSet(key) ? v.GetBool(key) : absent;
}

// Overwrites fields of a record that already holds earlier values. Fields not assigned here, such
// as ConfigPath, CloudClient and VpcId, carry over from the previous record.
void ReadKeys(const viper::Viper& v, const Defaults& defaults, Record& r) {
  r.DBDriver = v.GetString("db.driver");
  // Builds a data source name such as "u:p@tcp(db1:3306)/app?parseTime=true&loc=Local".
  r.DBAddress = v.GetString("db.user") + ":" + v.GetString("db.pass") + "@tcp(" +
                v.GetString("db.host") + ":" + std::to_string(v.GetInt("db.port")) + ")/" +
                v.GetString("db.name") + "?parseTime=true&loc=Local";
  r.DataPath = v.GetString("common.data_path");
  r.BillingDomainCode = v.GetString("common.domain_code");
  r.ClusterType = v.GetString("common.cluster_type");
  r.EnableMetricLog = v.GetBool("common.enable_metric_log");
  r.Region = v.GetString("common.region");
  r.GpuDeviceName = v.GetString("common.gpu_device_name");
  r.DefaultCudaVersion = v.GetString("common.default_cuda_version");
  r.TaskNamespace = v.GetString("common.task_namespace");
  r.ResourceNamespace = v.GetString("common.resource_namespace");
  r.WorkflowNamespace = v.GetString("common.workflow_namespace");
  r.ManagerNamespace = v.GetString("common.manager_namespace");
  r.ModelNamepace = v.GetString("common.model_namespace");
  r.ListeningPort = v.GetInt("apiserver.listening_port");
  r.ProxyTo = v.GetString("apiserver.proxy_to");
  r.AuthenticationType = v.GetString("apiserver.authentication_type");
  r.StatisticAddr = v.GetString("apiserver.statistic_addr");
  r.DefaultResourceName = v.GetString("common.default_resource_name");
  r.CentralAPIServer = v.GetString("apiserver.central_apiserver");
  r.QuendaController = v.GetString("common.quenda_controller");
  r.DiscoveryEndpoint = v.GetString("endpoint.discovery");
  r.InternetEndpoint = v.GetString("endpoint.internet");
  r.IntranetEndpoint = v.GetString("endpoint.intranet");
  r.UseDefaultEndpoint = v.GetBool("endpoint.use_default");
  r.EnableJNX = v.GetBool("talvex.enable_jnx");
  r.ServiceAccountUID = v.GetString("talvex.service_account_uid");
  r.ResourceAccountUID = v.GetString("talvex.resource_account_uid");
  r.DockerRegistry = v.GetString("docker.registry");
  r.DockerRepository = v.GetString("docker.repository");
  r.DockerUsername = v.GetString("docker.username");
  r.DockerPassword = v.GetString("docker.password");
  r.GrafanaAddress = v.GetString("dashboard.grafana_address");
  r.GrafanaAccessKey = v.GetString("dashboard.grafana_access_key");
  r.CookieSecurityKey = v.GetString("dashboard.cookie_security_key");
  r.MinIOInternetEndpoint = v.GetString("minio.internet_endpoint");
  r.MinIOIntranetEndpoint = v.GetString("minio.intranet_endpoint");
  r.MinIOUserBucket = v.GetString("minio.user_bucket");
  r.MinIOAccessKeyId = v.GetString("minio.access_id");
  r.MinIOAccessKeySecret = v.GetString("minio.access_key");
  r.CloudClusterId = v.GetString("talvex.vqk_cluster_id");
  r.RYXDefaultPassword = v.GetString("talvex.ryx_default_password");
  r.RYXImageId = v.GetString("talvex.ryx_image_id");
  r.RYXEndpoint = v.GetString("talvex.ryx_endpoint");
  r.K8sEndpoint = v.GetString("talvex.vqk_endpoint");
  r.VYLEndpoint = v.GetString("talvex.vyl_endpoint");
  r.VYLDataEndpoint = v.GetString("talvex.vyl_data_endpoint");
  r.STSEndpoint = v.GetString("talvex.sts_endpoint");
  r.ZIBEndpoint = v.GetString("talvex.zib_endpoint");
  r.WQOEndpoint = v.GetString("talvex.wqo_endpoint");
  r.DriverEndpoint = v.GetString("talvex.driver_endpoint");
  r.KUDAuthEndpoint = v.GetString("talvex.kud_auth_endpoint");
  r.VYLProjectName = v.GetString("talvex.vyl_project_name");
  r.ServiceAccessId = v.GetString("talvex.service_access_id");
  r.ServiceAccessKey = v.GetString("talvex.service_access_key");
  r.ResourceAccessId = v.GetString("talvex.resource_access_id");
  r.ResourceAccessKey = v.GetString("talvex.resource_access_key");
  r.STSDefaultRoleArn = v.GetString("talvex.sts_default_role_arn");
  r.STSDefaultProjectOwnerId = v.GetString("talvex.sts_default_project_owner_id");
  r.AvailableRegions = v.GetString("talvex.available_regions");
  r.WorkerImage = v.GetString("images.worker_image");
  r.CudaImage = v.GetString("images.cuda_image");
  r.BroadcastJobImage = v.GetString("images.broadcast_job_image");
  r.ResourceMgrJobImage = v.GetString("images.resource_mgr_job");
  r.ToolboxImage = v.GetString("images.toolbox_image");
  r.ModelImage = v.GetString("images.model_image");
  r.ModelVerifyImage = v.GetString("images.model_verify_image");
  r.SecretKeys = v.GetStringMapString("talvex.zul_security_keys");
  r.IngressTLSSecret = v.GetString("secret.tls_secret_name");
  r.CACertSecret = v.GetString("secret.ca_secret_name");
  r.IsHAMeridor = v.GetBool("meridor.is_ha_meridor");
  r.MeridorZones = v.GetStringSlice("meridor.ha_zones");
  r.WQOAccessID = v.GetString("talvex.wqo_access_id");
  r.WQOAccessKey = v.GetString("talvex.wqo_access_key");

  // From here on fields are defaulted or derived from those read above, so the order matters: the
  // default data path has to be in place before the log path is joined to it.
  if (r.DataPath.empty()) r.DataPath = "/data";
  if (r.ModelNamepace.empty()) r.ModelNamepace = r.ManagerNamespace;
  r.LogPath = viper::JoinPath(r.DataPath, "log");
  // The list is assigned afresh and not appended to, so repeated syncs do not make it grow.
  r.Secrets = {v.GetString("docker.secret_name")};
  if (r.DockerRepository.empty()) r.DockerRepository = "vemo";
  // Bucket "models" in region "r1" becomes "models-r1".
  r.ModelBucket = v.GetString("model.bucket") + "-" + r.Region;
  r.PluginImages["initializer"] = v.GetString("images.initializer_plugin_image");
  r.PluginImages["vemo-verifier"] = v.GetString("images.model_verify_plugin_image");
  // The default applies when the key is absent; a key set to an empty string keeps that empty
  // string.
  r.DefaultDataImage = v.IsSet("images.default_data_image")
                           ? v.GetString("images.default_data_image")
                           : defaults.DataImage;
  r.EnableVK = FlagOr(v, "talvex.enable_vk", true);
  r.EnableEnterpriseSecurityGroup = FlagOr(v, "talvex.enable_enterprise_security_group", false);
  r.EnableHTTPS = FlagOr(v, "common.enable_https", false);
  r.EnableSecurityIP = FlagOr(v, "talvex.enable_security_ip", false);
  // The general key pair mirrors the resource account's, so it has to be copied after that pair is
  // read.
  r.AccessKeyId = r.ResourceAccessId;
  r.AccessKeySecret = r.ResourceAccessKey;
}

// Sets the field to the provider's host for the product, logging either way.
void Endpoint(const cloudprovider::ProviderClient& client, const std::string& product,
              const std::string& region, std::string_view what, std::string& field) {
  base::Result<std::string> host = client.GetEndpoint(product, region);
  if (!host) {
    LOG(WARNING) << "failed to acquire " << what << " endpoint with error "
                 << host.error().message();
    // The field keeps its earlier value, which is the one read from the config file.
    return;
  }
  LOG(INFO) << "acquired " << what << " endpoint: " << *host;
  field = *host;
}

}  // namespace

ServerConfig::ServerConfig(Record initial, Defaults defaults, WatcherFactory watchers)
    : defaults_(std::move(defaults)),
      watchers_(std::move(watchers)),
      record_(std::make_shared<const Record>(std::move(initial))) {}

ServerConfig::~ServerConfig() {
  // The thread is joinable only if Init got as far as starting it, and by then watcher_ is set.
  // Close has to come before join: the loop in watch ends on the kClosed notice, and without it
  // join would keep waiting.
  if (task_.joinable()) {
    watcher_->Close();
    task_.join();
  }
}

// Call this once per object: assigning to task_ while its thread is still joinable would end the
// process through std::terminate.
base::Result<void> ServerConfig::Init(const std::string& path) {
  auto record = std::make_shared<Record>(*Get());
  record->ConfigPath = path;
  // sync starts from the published record, so the path has to be published before it can find the
  // file.
  publish(std::move(record));
  // A failure of this first sync is returned to the caller, and no watcher or thread is created.
  if (auto r = sync(); !r) return r;
  base::Result<std::unique_ptr<FileWatcher>> watcher = watchers_();
  if (!watcher) return base::Fail(watcher.error());
  watcher_ = std::move(*watcher);
  // watch uses watcher_ at once, so the thread starts after the assignment. If Add then fails, the
  // thread keeps running until the destructor closes the watcher.
  task_ = std::thread([this] { watch(); });
  return watcher_->Add(path);
}

std::shared_ptr<const Record> ServerConfig::Get() const {
  std::lock_guard lock(mu_);
  // The pointer is copied under the lock, and the caller's copy keeps that record alive after a
  // newer one is published.
  return record_;
}

void ServerConfig::publish(std::shared_ptr<const Record> record) {
  std::lock_guard lock(mu_);
  record_ = std::move(record);
}

base::Result<void> ServerConfig::sync() {
  // Held from the copy to the publish, so that two syncs cannot start from the same record and
  // lose one another's changes. Get does not take this lock, so readers are not held up by file or
  // network work.
  std::lock_guard lock(sync_mu_);
  auto next = std::make_shared<Record>(*Get());
  // A file that cannot be read leaves the published record as it was.
  if (auto r = syncFromConf(*next); !r) return r;
  // The cloud step's client is kept also when the step fails, so it never runs again.
  base::Result<void> cloud = syncFromCloudProvider(*next);
  // Publishing comes before the cloud error is returned, so new file values take effect even when
  // the cloud step fails.
  publish(next);
  if (!cloud) return cloud;
  if (VLOG_IS_ON(2)) DumpRecord(*next);
  return {};
}

base::Result<void> ServerConfig::syncFromConf(Record& record) const {
  // A new reader for each sync means a key removed from the file does not linger from an earlier
  // read.
  viper::Viper v;
  v.SetConfigType("toml");
  if (!record.ConfigPath.empty()) v.SetConfigFile(record.ConfigPath);
  LOG(INFO) << record.ConfigPath;
  if (auto r = v.ReadInConfig(); !r) return r;
  ReadKeys(v, defaults_, record);
  return {};
}

base::Result<void> ServerConfig::syncFromCloudProvider(Record& r) const {
  // Runs when a cluster id is configured and no client exists yet, which also keeps a reload from
  // appending the same ranges to OccupiedCIDR again. An id that first appears in a later version
  // of the file still triggers it.
  if (r.CloudClusterId.empty() || r.CloudClient) return {};
  // The hosts are stored under the empty region because dynamicEndpointProvider asks for just
  // that. The "vpc" entry has an empty host, yet its presence makes the lookup succeed where a
  // missing one would give kNotFound.
  cloudprovider::EndpointData table = {
      {"vqk", {{"", defaults_.VQKHost}}},
      {"vpc", {{"", ""}}},
      {"ryx", {{"", defaults_.RYXHost}}},
      {"vyl", {{"", defaults_.VYLHost}}},
  };
  auto provider = std::make_shared<cloudprovider::dynamicEndpointProvider>(
      std::make_shared<cloudprovider::staticEndpointProvider>(std::move(table)));
  // The client is stored in the record before Init is tried, so it is there even when a later step
  // returns an error. Its credentials and region come from the file step, which therefore has to
  // run first.
  r.CloudClient = std::make_shared<cloudprovider::ProviderClient>(
      provider, r.STSEndpoint, r.ResourceAccessId, r.ResourceAccessKey, r.Region);
  cloudprovider::ProviderClient& client = *r.CloudClient;
  if (auto init = client.Init(); !init) {
    LOG(ERROR) << "unable to init cloud client, error: " << init.error().message();
    return init;
  }
  base::Result<cloudprovider::ClusterDetail> detail = client.GetClusterDetail(r.CloudClusterId);
  if (!detail) {
    LOG(ERROR) << "failed to acquire cluster config, error: " << detail.error().message();
    return base::Fail(detail.error());
  }
  r.VpcId = detail->Parameters.VpcId;
  r.OccupiedCIDR.push_back(detail->Parameters.ClusterCIDR);
  r.OccupiedCIDR.push_back(detail->Parameters.ServiceCIDR);
  // This range comes with the initial record, as ReadKeys does not fill it.
  r.OccupiedCIDR.push_back(r.RYXClusterCIDR);
  // Failing to list the switches is logged and passed over, unlike a failed Init or cluster query,
  // which ends the step.
  if (base::Result<std::string> set = client.GetVSwitchSetInVpc(r.VpcId); !set) {
    LOG(WARNING) << "failed to acquire cluster vswitches, error: " << set.error().message();
  } else {
    r.VSwitchIDSet = *set;
    LOG(INFO) << "acquire cluster vswitches: " << *set;
  }
  r.ClusterSecurityGroupID = detail->SecurityGroupID;
  if (std::string ip = client.GetClusterLBIP(*detail); !ip.empty()) {
    LOG(INFO) << "acquire cluster lbIP: " << ip;
    r.MasterLBIP = ip;
  } else {
    LOG(WARNING) << "failed to acquire master lb ip";
  }
  Endpoint(client, "vqk", r.Region, "k8s", r.K8sEndpoint);
  Endpoint(client, "ryx", r.Region, "ryx", r.RYXEndpoint);
  // For region "r1" the log endpoint becomes "r1." followed by VYLHost, while the two hosts above
  // are stored without a prefix.
  Endpoint(client, "vyl", r.Region, "vyl log", r.VYLEndpoint);
  return {};
}

// Runs on task_ until the watcher is closed. Watcher errors and notices that are not writes leave
// the record and the counter alone.
void ServerConfig::watch() {
  for (;;) {
    WatchNotice notice = watcher_->Next();
    if (notice.kind == WatchNotice::kClosed) return;
    if (notice.kind == WatchNotice::kError) {
      LOG(ERROR) << "config file watcher error: " << notice.error;
      continue;
    }
    if (!notice.write) continue;
    if (auto r = sync(); !r) LOG(ERROR) << "failed to sync config file: " << r.error().message();
    // Taken after sync has returned: sync locks mu_ itself through Get and publish, and std::mutex
    // does not allow the same thread to lock it twice.
    std::lock_guard lock(mu_);
    // Failed syncs count too, so a waiter learns that a write was handled and not that it
    // succeeded. The sync made by Init is not counted.
    ++syncs_;
    synced_.notify_all();
  }
}

std::uint64_t ServerConfig::WatchedSyncs() const {
  std::lock_guard lock(mu_);
  return syncs_;
}

bool ServerConfig::WaitForWatchedSyncs(std::uint64_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // The count is tested before waiting, so a number already reached returns true at once, and n of
  // 0 does not wait. A false result means the timeout passed with fewer syncs.
  return synced_.wait_for(lock, timeout, [&] { return syncs_ >= n; });
}

}  // namespace config
