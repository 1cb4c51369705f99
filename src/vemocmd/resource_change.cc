#include <string>
#include <vector>

#include "util/json.h"
#include "vemocmd/argument.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/interaction.h"
#include "vemocmd/jobconfig.h"
#include "vemocmd/output.h"
#include "vemocmd/resource.h"
#include "vemocmd/resource_wait.h"

namespace vemocmd {
namespace {

constexpr const char* kReady = "ResourceReady";

// Prints the reply's "Message" with Info.
base::Result<void> InfoMessage(const util::JQ& reply) {
  auto message = reply.QueryToString("Message");
  if (!message) return std::unexpected(message.error());
  Info(*message);
  return {};
}

std::vector<std::string> InstanceNames(const std::string& instances) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    size_t comma = instances.find(',', start);
    std::string piece = instances.substr(start, comma - start);
    if (!piece.empty()) names.push_back(piece);
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

}  // namespace

base::Result<void> CreateResourceInstances(const app::RootConfiguration& settings,
                                           const std::string& resource_config) {
  auto request = core::NewRequest(settings);
  if (!request) return std::unexpected(request.error());
  auto config = LoadJobConfig(resource_config, {}, false);
  if (!config) return std::unexpected(config.error());
  auto reply = core::CreateResourceRequest(**request, *config);
  if (!reply) return std::unexpected(reply.error());
  auto name = reply->QueryToString("ResourceName");
  if (!name) return std::unexpected(name.error());
  auto cluster = reply->QueryToString("ClusterId");
  if (!cluster) return std::unexpected(cluster.error());

  return WaitResource(settings, *name, *cluster, kResourceCreateWait,
                      [&](const Resource& group) -> std::optional<base::Result<void>> {
                        Info("Resource [" + *name + "] has [" +
                             std::to_string(group.InstanceCount) + "] instances, status [" +
                             group.Status + "]");
                        std::string shown = Colorize(Color::kHiGreen, *name);
                        if (group.Status == kReady) {
                          Info("Resource [" + shown + "] create instances successfully");
                          return base::Result<void>{};
                        }
                        if (group.Status == "ResourceCreateError") {
                          return base::Fail(base::ErrorKind::kServer,
                                            "Resource [" + shown + "] create instances failed: " +
                                                Colorize(Color::kHiRed, group.Message));
                        }
                        return std::nullopt;
                      });
}

base::Result<void> DeleteResourceInstances(const app::RootConfiguration& settings,
                                           const app::ResourceInstanceDeleteConfiguration& config,
                                           const std::string& resource,
                                           const std::string& instances) {
  auto request = core::NewRequest(settings);
  if (!request) return std::unexpected(request.error());
  NameAndRegion group = SplitArgument(settings, resource);
  if (!config.Force && !AskForConfirmation("Are you sure to delete the instances [" + instances +
                                           "] in [" + group.name + "]?")) {
    return {};
  }
  std::vector<std::string> names = InstanceNames(instances);
  const auto to_delete = static_cast<int64_t>(names.size());
  auto body = util::Marshal(util::Json{{"InstanceList", names}});
  if (!body) return std::unexpected(body.error());

  auto before = GetResource(**request, group.name, group.region);
  if (!before) return std::unexpected(before.error());
  auto reply = core::DeleteResourceInstanceRequest(**request, group.name, group.region, *body);
  if (!reply) return std::unexpected((*request)->HandleError(reply.error()));
  if (auto shown = InfoMessage(*reply); !shown) return shown;
  if (config.Quiet) return {};

  return WaitResource(
      settings, group.name, group.region, kResourceChangeWait,
      [&](const Resource& now) -> std::optional<base::Result<void>> {
        int64_t dropped = before->InstanceCount - now.InstanceCount;
        if (dropped == to_delete && now.Status == kReady) {
          Info("Instances were deleted successfully, resource status is [" + now.Status + "]");
          return base::Result<void>{};
        }
        Info(std::to_string(to_delete - dropped) + " Instances are deleting");
        return std::nullopt;
      });
}

base::Result<void> DeleteResource(const app::RootConfiguration& settings,
                                  const app::ResourceDeleteConfiguration& config,
                                  const std::string& resource) {
  auto request = core::NewRequest(settings);
  if (!request) return std::unexpected(request.error());
  NameAndRegion group = SplitArgument(settings, resource);
  if (!config.Force && !AskForConfirmation("Are you sure to delete the resource [" + group.name +
                                           "] in [" + group.region + "]?")) {
    return {};
  }
  auto reply = core::DeleteResourceRequest(**request, group.name, group.region);
  if (!reply) return std::unexpected((*request)->HandleError(reply.error()));
  return InfoMessage(*reply);
}

base::Result<void> ResourceNetworkModify(const app::RootConfiguration& settings,
                                         const app::ResourceNetworkConfiguration& config,
                                         const std::string& resource) {
  auto request = core::NewRequest(settings);
  if (!request) return std::unexpected(request.error());
  NameAndRegion group = SplitArgument(settings, resource);
  auto network = LoadJobConfig(config.ResourceNetworkConf, {}, false);
  if (!network) return std::unexpected(network.error());
  const std::string body = config.DisableNetwork ? "{\"Action\": \"delete\"}" : *network;
  auto reply = core::ResourceNetworkRequest(**request, group.name, group.region, body);
  if (!reply) return std::unexpected((*request)->HandleError(reply.error()));
  if (auto shown = InfoMessage(*reply); !shown) return shown;

  return WaitResource(settings, group.name, group.region, kResourceChangeWait,
                      [](const Resource& now) -> std::optional<base::Result<void>> {
                        Info("Resource status is [" + now.Status + "]");
                        if (now.Status == kReady) return base::Result<void>{};
                        if (now.Status.find("Error") != std::string::npos) Error(now.Message);
                        return std::nullopt;
                      });
}

}  // namespace vemocmd
