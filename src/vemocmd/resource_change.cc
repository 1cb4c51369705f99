/*
 * Changes resource groups: adds instances, deletes some, deletes a whole group or alters its
 * network. Each command sends one change request; all but the deletion of a whole group can then
 * hand WaitResource a judge, which looks at the freshly read group and either ends the wait with a
 * result or lets it go on. Where a confirmation is asked for, it comes before the change is sent.
 */
#include <string>
#include <vector>

#include "base/json.h"
#include "vemocmd/argument.h"
#include "vemocmd/console/interaction.h"
#include "vemocmd/console/output.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/jobconfig.h"
#include "vemocmd/resource.h"
#include "vemocmd/resource_wait.h"

namespace vemocmd {
namespace {

// The judges compare the status with this text exactly, and no wait here ends in success without
// it.
constexpr const char* kReady = "ResourceReady";

// Prints the reply's "Message" with Info.
base::Result<void> InfoMessage(const util::JQ& reply) {
  // A reply without a readable "Message" is an error, and the callers that wait return it before
  // their wait starts.
  auto message = reply.QueryToString("Message");
  if (!message) return base::Fail(message.error());
  console::Info(*message);
  return {};
}

// Splits at commas, dropping empty pieces and keeping blanks: "a,,b," gives "a" and "b", while "a,
// b" gives "a" and " b". Past the last comma find returns npos, and the oversized count makes
// substr take the rest, which is stored before the loop returns.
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

base::Result<void> CreateResourceInstances(const settings::RootConfiguration& settings,
                                           const std::string& resource_config) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  auto config = LoadJobConfig(resource_config, {}, false);
  if (!config) return base::Fail(config.error());
  auto reply = core::CreateResourceRequest(**request, *config);
  if (!reply) return base::Fail(reply.error());
  // The group to wait for is taken from the reply, since the command is given only a configuration
  // and no group argument.
  auto name = reply->QueryToString("ResourceName");
  if (!name) return base::Fail(name.error());
  auto cluster = reply->QueryToString("ClusterId");
  if (!cluster) return base::Fail(cluster.error());

  // The lambda refers to the local name, which lives until WaitResource returns. Each successful
  // read prints a progress line; then ready means success, ResourceCreateError gives a server
  // error with the group's message, and another status keeps the wait going until the time limit.
  return WaitResource(settings, *name, *cluster, kResourceCreateWait,
                      [&](const Resource& group) -> std::optional<base::Result<void>> {
                        console::Info("Resource [" + *name + "] has [" +
                                      std::to_string(group.InstanceCount) +
                                      "] instances, status [" + group.Status + "]");
                        std::string shown = base::Colorize(base::Color::kHiGreen, *name);
                        if (group.Status == kReady) {
                          console::Info("Resource [" + shown + "] create instances successfully");
                          return base::Result<void>{};
                        }
                        if (group.Status == "ResourceCreateError") {
                          return base::Fail(base::ErrorKind::kServer,
                                            "Resource [" + shown + "] create instances failed: " +
                                                base::Colorize(base::Color::kHiRed, group.Message));
                        }
                        return std::nullopt;
                      });
}

base::Result<void> DeleteResourceInstances(
    const settings::RootConfiguration& settings,
    const settings::ResourceInstanceDeleteConfiguration& config, const std::string& resource,
    const std::string& instances) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion group = SplitArgument(settings, resource);
  // Force skips the question. A refusal is no error: the command returns success and has sent
  // nothing.
  if (!config.Force && !console::AskForConfirmation("Are you sure to delete the instances [" +
                                                    instances + "] in [" + group.name + "]?")) {
    return {};
  }
  std::vector<std::string> names = InstanceNames(instances);
  const auto to_delete = static_cast<int64_t>(names.size());
  auto body = base::Marshal(base::Json{{"InstanceList", names}});
  if (!body) return base::Fail(body.error());

  // The count has to be read before the delete request goes out. It is the base from which the
  // judge measures the drop, and a later read could already miss some of the instances.
  auto before = GetResource(**request, group.name, group.region);
  if (!before) return base::Fail(before.error());
  auto reply = core::DeleteResourceInstanceRequest(**request, group.name, group.region, *body);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  if (auto shown = InfoMessage(*reply); !shown) return shown;
  if (config.Quiet) return {};

  return WaitResource(
      settings, group.name, group.region, kResourceChangeWait,
      [&](const Resource& now) -> std::optional<base::Result<void>> {
        // Success needs both the full drop and a ready status. With 5 instances before and 2 to
        // delete, a read of 4 prints "1 Instances are deleting"; a read of 3 ends the wait only if
        // the status is ready, and otherwise prints 0 and goes on.
        int64_t dropped = before->InstanceCount - now.InstanceCount;
        if (dropped == to_delete && now.Status == kReady) {
          console::Info("Instances were deleted successfully, resource status is [" + now.Status +
                        "]");
          return base::Result<void>{};
        }
        console::Info(std::to_string(to_delete - dropped) + " Instances are deleting");
        return std::nullopt;
      });
}

base::Result<void> DeleteResource(const settings::RootConfiguration& settings,
                                  const settings::ResourceDeleteConfiguration& config,
                                  const std::string& resource) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion group = SplitArgument(settings, resource);
  if (!config.Force && !console::AskForConfirmation("Are you sure to delete the resource [" +
                                                    group.name + "] in [" + group.region + "]?")) {
    return {};
  }
  auto reply = core::DeleteResourceRequest(**request, group.name, group.region);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  // The command ends with the platform's message; it does not read the group again to see whether
  // it is gone.
  return InfoMessage(*reply);
}

base::Result<void> ResourceNetworkModify(const settings::RootConfiguration& settings,
                                         const settings::ResourceNetworkConfiguration& config,
                                         const std::string& resource) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion group = SplitArgument(settings, resource);
  auto network = LoadJobConfig(config.ResourceNetworkConf, {}, false);
  if (!network) return base::Fail(network.error());
  // Disabling sends this fixed body in place of the loaded configuration.
  const std::string body = config.DisableNetwork ? "{\"Action\": \"delete\"}" : *network;
  auto reply = core::ResourceNetworkRequest(**request, group.name, group.region, body);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  if (auto shown = InfoMessage(*reply); !shown) return shown;

  return WaitResource(
      settings, group.name, group.region, kResourceChangeWait,
      [](const Resource& now) -> std::optional<base::Result<void>> {
        console::Info("Resource status is [" + now.Status + "]");
        if (now.Status == kReady) return base::Result<void>{};
        // This is a case-sensitive search within the status, so "ResourceCreateError" matches as
        // well. The group's own message becomes the error text. A status that is neither ready nor
        // an error is read again at the next tick.
        if (now.Status.find("Error") != std::string::npos) {
          return base::Result<void>(base::Fail(base::ErrorKind::kUnknown, now.Message));
        }
        return std::nullopt;
      });
}

}  // namespace vemocmd
