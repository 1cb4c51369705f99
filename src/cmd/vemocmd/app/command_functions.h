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
using TextArg = const std::string&;

struct CommandFunctions {
  SettingsFunction<const CreateConfiguration&, TextArg> Create;
  SettingsFunction<const UpdateConfiguration&, TextArg> Modify;
  SettingsFunction<const DeleteConfiguration&, TextArg> Delete;
  SettingsFunction<const StopConfiguration&, TextArg> Stop;
  SettingsFunction<const StartConfiguration&, TextArg> Start;
  SettingsFunction<const VersionConfiguration&, TextArg, TextArg> Version;
  SettingsFunction<const ReleaseConfiguration&, TextArg> Release;
  SettingsFunction<const MirrorConfiguration&, TextArg> Mirror;
  SettingsFunction<const AutoScalerConfig&, TextArg> AutoScaler;
  SettingsFunction<const DeleteConfiguration&, TextArg> AutoScalerDelete;
  SettingsFunction<const DeleteWorkersConfiguration&, TextArg, TextArg> DeleteServiceWorkers;
  SettingsFunction<TextArg> Sync;
  SettingsFunction<TextArg> Desc;
  SettingsFunction<const ListConfiguration&> List;
  SettingsFunction<TextArg> Worker;
  SettingsFunction<const LogConfiguration&, TextArg, TextArg> DescServiceLogs;
  SettingsFunction<> GetCACert;

  SettingsFunction<TextArg> TaskCreate;
  SettingsFunction<TextArg> TaskDesc;
  SettingsFunction<const ListConfiguration&> TaskList;
  SettingsFunction<const DeleteConfiguration&, TextArg> TaskDelete;

  SettingsFunction<> ListResource;
  SettingsFunction<TextArg> DescribeResource;
  SettingsFunction<TextArg> ListResourceInstances;
  SettingsFunction<TextArg> CreateResourceInstances;
  SettingsFunction<const ResourceInstanceDeleteConfiguration&, TextArg, TextArg>
      DeleteResourceInstances;
  SettingsFunction<const ResourceDeleteConfiguration&, TextArg> DeleteResource;
  SettingsFunction<const ResourceNetworkConfiguration&, TextArg> ResourceNetworkModify;

  // Test with the make-image switch; returns the container's id.
  std::function<base::Result<std::string>(TestConfiguration&, TextArg, bool)> Test;
  SettingsFunction<const UploadConfiguration&, TextArg> Upload;
  SettingsFunction<const PySDKPackConfiguration&, TextArg> PackPythonSDK;
};

// The table of the real command functions.
const CommandFunctions& RealCommandFunctions();

}  // namespace app
