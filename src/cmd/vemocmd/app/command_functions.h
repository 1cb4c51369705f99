// The command functions the run functions of the tree call, as one table of
// callbacks: the real functions by default, recording stand-ins in tests.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "cmd/vemocmd/app/options/command_options.h"
#include "cmd/vemocmd/app/options/options.h"

namespace app {

// A command function that receives the settings first.
template <class... Args>
using SettingsFunction = std::function<base::Result<void>(const RootConfiguration&, Args...)>;
using Text = const std::string&;

struct CommandFunctions {
  SettingsFunction<const CreateConfiguration&, Text> Create;
  SettingsFunction<const UpdateConfiguration&, Text> Modify;
  SettingsFunction<const DeleteConfiguration&, Text> Delete;
  SettingsFunction<const StopConfiguration&, Text> Stop;
  SettingsFunction<const StartConfiguration&, Text> Start;
  SettingsFunction<const VersionConfiguration&, Text, Text> Version;
  SettingsFunction<const ReleaseConfiguration&, Text> Release;
  SettingsFunction<const MirrorConfiguration&, Text> Mirror;
  SettingsFunction<const AutoScalerConfig&, Text> AutoScaler;
  SettingsFunction<const DeleteConfiguration&, Text> AutoScalerDelete;
  SettingsFunction<const DeleteWorkersConfiguration&, Text, Text> DeleteServiceWorkers;
  SettingsFunction<Text> Sync;
  SettingsFunction<Text> Desc;
  SettingsFunction<const ListConfiguration&> List;
  SettingsFunction<Text> Worker;
  SettingsFunction<const LogConfiguration&, Text, Text> DescServiceLogs;
  SettingsFunction<> GetCACert;

  SettingsFunction<Text> TaskCreate;
  SettingsFunction<Text> TaskDesc;
  SettingsFunction<const ListConfiguration&> TaskList;
  SettingsFunction<const DeleteConfiguration&, Text> TaskDelete;

  SettingsFunction<> ListResource;
  SettingsFunction<Text> DescribeResource;
  SettingsFunction<Text> ListResourceInstances;
  SettingsFunction<Text> CreateResourceInstances;
  SettingsFunction<const ResourceInstanceDeleteConfiguration&, Text, Text> DeleteResourceInstances;
  SettingsFunction<const ResourceDeleteConfiguration&, Text> DeleteResource;
  SettingsFunction<const ResourceNetworkConfiguration&, Text> ResourceNetworkModify;

  // Test with the make-image switch; returns the container's id.
  std::function<base::Result<std::string>(TestConfiguration&, Text, bool)> Test;
  SettingsFunction<const UploadConfiguration&, Text> Upload;
  SettingsFunction<const PySDKPackConfiguration&, Text> PackPythonSDK;
};

// The table of the real command functions.
const CommandFunctions& RealCommandFunctions();

}  // namespace app
