#include "pkg/vemo/template_data.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/clock.h"
#include "kube/codec.h"
#include "pkg/config/server_config.h"

namespace pkg::vemo {
namespace {

using base::OrderedJson;

OrderedJson Texts(const std::optional<std::vector<std::string>>& list) {
  return list ? OrderedJson(*list) : OrderedJson(nullptr);
}

OrderedJson ContainerData(const crd::Container& c) {
  OrderedJson env = nullptr;
  if (c.Env) {
    env = OrderedJson::array();
    for (const auto& e : *c.Env)
      env.push_back(Record("v1.EnvVar", {{"Name", e.Name}, {"Value", e.Value}}, kube::ToJson(e)));
  }
  return Record("v1.Container",
                {{"Name", c.Name},
                 {"Env", env},
                 {"Image", c.Image},
                 {"Command", c.Command},
                 {"Commands", Texts(c.Commands)},
                 {"Args", Texts(c.Args)},
                 {"Port", c.Port}},
                kube::ToJson(c));
}

// A time prints in its default text form and goes into JSON as RFC 3339.
OrderedJson TimeData(base::SystemTime t) {
  OrderedJson time = Record("time.Time", OrderedJson::object(), base::LocalRfc3339Nano(t));
  time[kTextKey] = base::LocalTimeText(t);
  return time;
}

// A handle whose fields are all private: a record with none, or null when absent.
OrderedJson Handle(const std::string& type, const void* handle) {
  return handle == nullptr ? OrderedJson(nullptr) : Record(type, OrderedJson::object());
}

// Collects the configuration's fields, leaving out the secret ones.
struct ConfigFields {
  void operator()(std::string_view name, const auto& value) { fields[std::string(name)] = value; }
  void operator()(std::string_view name,
                  const std::shared_ptr<cloudprovider::ProviderClient>& client) {
    fields[std::string(name)] = Handle("*cloudprovider.ProviderClient", client.get());
  }
  void Secret(std::string_view) {}
  OrderedJson fields = OrderedJson::object();
};

OrderedJson ConfigData(const config::ServerConfig* config) {
  if (config == nullptr) return nullptr;
  ConfigFields collect;
  config::ForEachField(*config->Get(), collect);
  return Record("*config.ServerConfig", std::move(collect.fields));
}

}  // namespace

OrderedJson Record(const std::string& type, OrderedJson fields) {
  OrderedJson record = OrderedJson::object();
  record[kTypeKey] = type;
  for (auto& [key, value] : fields.items()) record[key] = std::move(value);
  return record;
}

OrderedJson Record(const std::string& type, OrderedJson fields, OrderedJson json) {
  OrderedJson record = Record(type, std::move(fields));
  record[kJsonKey] = std::move(json);
  return record;
}

TemplateData ServiceData(const Service& s) {
  OrderedJson strategies = OrderedJson::object();
  for (const auto& [k, v] : s.AutoScaler.Strategies) strategies[k] = v;
  OrderedJson containers = OrderedJson::array();
  for (const auto& c : s.Containers) containers.push_back(ContainerData(c));
  OrderedJson fields = {
      {"CpuRequest", s.CpuRequest},
      {"SchedulePolicy", s.SchedulePolicy},
      {"ScheduleScatterKeys", s.ScheduleScatterKeys},
      {"InternetEndpoint", s.InternetEndpoint},
      {"IntranetEndpoint", s.IntranetEndpoint},
      {"Priority", s.Priority},
      {"AutoScaler", Record("v1.AutoScaler",
                            {{"MinReplica", s.AutoScaler.MinReplica},
                             {"MaxReplica", s.AutoScaler.MaxReplica},
                             {"Strategies", strategies}},
                            kube::ToJson(s.AutoScaler))},
      {"Containers", containers},
      {"DockerAuth", s.DockerAuth},
      {"Domains", s.Domains},
      {"ServiceType", s.ServiceType},
      {"ServiceConfig", s.ServiceConfig},
      {"Properties", s.Properties},
      {"TaskType", s.TaskType},
      {"JnxSecurityGroupID", s.JnxSecurityGroupID},
      {"JnxVSwitchID", s.JnxVSwitchID},
      {"ServerConfig", ConfigData(s.ServerConfig)},
      {"KubeClient", Handle("*vemo.KubeClient", s.KubeClient)},
      {"Database", Handle("*soci.session", s.Database)},
      {"ID", s.ID},
      {"CallerUID", s.CallerUID},
      {"CallerBID", s.CallerBID},
      {"ParentUID", s.ParentUID},
      {"CallerType", s.CallerType},
      {"RegionID", s.RegionID},
      {"AccessID", s.AccessID},
      {"RequestID", s.RequestID},
      {"PrivateToken", s.PrivateToken},
      {"Token", s.Token},
      {"ServiceUID", s.ServiceUID},
      {"ServiceName", s.ServiceName},
      {"ServicePath", s.ServicePath},
      {"Region", s.Region},
      {"CreatedTime", TimeData(s.CreatedTime)},
      {"UpdatedTime", TimeData(s.UpdatedTime)},
      {"Namespace", s.Namespace},
      {"Image", s.Image},
      {"ImageID", s.ImageID},
      {"VersionID", s.VersionID},
      {"Instance", s.Instance},
      {"CPU", s.CPU},
      {"Memory", s.Memory},
      {"GPU", s.GPU},
      {"GPUMemory", s.GPUMemory},
      {"NPU", s.NPU},
      {"FPGA", s.FPGA},
      {"PendingInstance", s.PendingInstance},
      {"RunningInstance", s.RunningInstance},
      {"Status", s.Status},
      {"LastStatus", s.LastStatus},
      {"Reason", s.Reason},
      {"Message", s.Message},
      {"Config", s.Config},
      {"Detail", s.Detail},
      {"ExtraData", s.ExtraData},
      {"Resource", s.Resource},
      {"Gateway", s.Gateway},
      {"KubeName", s.KubeName},
      {"Weight", s.Weight},
      {"IngressTLSSecret", s.IngressTLSSecret},
  };
  return {Record("vemo.Service", std::move(fields)), {s.Token, s.PrivateToken, s.DockerAuth}};
}

std::string Mask(std::string text, std::vector<std::string> secrets) {
  std::erase(secrets, std::string());
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& secret : secrets) {
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

}  // namespace pkg::vemo
