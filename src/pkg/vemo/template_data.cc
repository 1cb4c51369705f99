#include "pkg/vemo/template_data.h"

#include <algorithm>
#include <chrono>

#include "base/clock.h"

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
      env.push_back(Record("v1.EnvVar", {{"Name", e.Name}, {"Value", e.Value}}));
  }
  return Record("v1.Container", {{"Name", c.Name},
                                 {"Env", env},
                                 {"Image", c.Image},
                                 {"Command", c.Command},
                                 {"Commands", Texts(c.Commands)},
                                 {"Args", Texts(c.Args)},
                                 {"Port", c.Port}});
}

std::int64_t Seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

OrderedJson Record(const std::string& type, OrderedJson fields) {
  OrderedJson record = OrderedJson::object();
  record[kTypeKey] = type;
  for (auto& [key, value] : fields.items()) record[key] = std::move(value);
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
      {"AutoScaler", Record("v1.AutoScaler", {{"MinReplica", s.AutoScaler.MinReplica},
                                              {"MaxReplica", s.AutoScaler.MaxReplica},
                                              {"Strategies", strategies}})},
      {"Containers", containers},
      {"DockerAuth", s.DockerAuth},
      {"Domains", s.Domains},
      {"ServiceType", s.ServiceType},
      {"ServiceConfig", s.ServiceConfig},
      {"Properties", s.Properties},
      {"TaskType", s.TaskType},
      {"JnxSecurityGroupID", s.JnxSecurityGroupID},
      {"JnxVSwitchID", s.JnxVSwitchID},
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
      {"CreatedTime", Seconds(s.CreatedTime)},
      {"UpdatedTime", Seconds(s.UpdatedTime)},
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
