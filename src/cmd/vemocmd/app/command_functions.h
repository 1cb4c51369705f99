// The command functions the run functions of the tree call, as one table of
// callbacks: the real functions by default, recording stand-ins in tests.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "vemocmd/localtools.h"
#include "vemocmd/settings/command_configurations.h"
#include "vemocmd/settings/root_configuration.h"

namespace app {

// A command function that receives the settings first.
template <class... Args>
using SettingsFunction =
    std::function<base::Result<void>(const settings::RootConfiguration&, Args...)>;
using TextArg = const std::string&;

// Settings come first, then the command's flag record if it has one, then the positional arguments
// as text. Test departs from this: it takes no settings, gets its record by non-const reference
// and returns how the run ended. Members start out empty, so a table made for a test must fill
// those that the test will reach.
struct CommandFunctions {
  SettingsFunction<const settings::CreateConfiguration&, TextArg> Create;
  SettingsFunction<const settings::UpdateConfiguration&, TextArg> Modify;
  SettingsFunction<const settings::DeleteConfiguration&, TextArg> Delete;
  SettingsFunction<const settings::StopConfiguration&, TextArg> Stop;
  SettingsFunction<const settings::StartConfiguration&, TextArg> Start;
  // Both text arguments have one type, so swapping them still compiles. Here and in the other
  // members with two texts, the caller's order must match the function's.
  SettingsFunction<const settings::VersionConfiguration&, TextArg, TextArg> Version;
  SettingsFunction<const settings::ReleaseConfiguration&, TextArg> Release;
  SettingsFunction<const settings::MirrorConfiguration&, TextArg> Mirror;
  SettingsFunction<const settings::AutoScalerConfig&, TextArg> AutoScaler;
  // Shares its record type with Delete and TaskDelete, so a change to DeleteConfiguration touches
  // all three.
  SettingsFunction<const settings::DeleteConfiguration&, TextArg> AutoScalerDelete;
  SettingsFunction<const settings::DeleteWorkersConfiguration&, TextArg, TextArg>
      DeleteServiceWorkers;
  // The result holds no value, only success or an error, so whatever the function finds has to be
  // shown by the function itself.
  SettingsFunction<TextArg> Sync;
  SettingsFunction<TextArg> Desc;
  SettingsFunction<const settings::ListConfiguration&> List;
  SettingsFunction<TextArg> Worker;
  SettingsFunction<const settings::LogConfiguration&, TextArg, TextArg> DescServiceLogs;
  SettingsFunction<> GetCACert;

  SettingsFunction<TextArg> TaskCreate;
  SettingsFunction<TextArg> TaskDesc;
  SettingsFunction<const settings::ListConfiguration&> TaskList;
  SettingsFunction<const settings::DeleteConfiguration&, TextArg> TaskDelete;

  SettingsFunction<> ListResource;
  SettingsFunction<TextArg> DescribeResource;
  SettingsFunction<TextArg> ListResourceInstances;
  SettingsFunction<TextArg> CreateResourceInstances;
  SettingsFunction<const settings::ResourceInstanceDeleteConfiguration&, TextArg, TextArg>
      DeleteResourceInstances;
  SettingsFunction<const settings::ResourceDeleteConfiguration&, TextArg> DeleteResource;
  SettingsFunction<const settings::ResourceNetworkConfiguration&, TextArg> ResourceNetworkModify;

  // Test with the make-image switch; how the run ended.
  std::function<base::Result<vemocmd::LocalRunEnd>(settings::TestConfiguration&, TextArg, bool)>
      Test;
  // The settings come first again here, because upload and the pack command are built with the
  // helpers that supply them.
  SettingsFunction<const settings::UploadConfiguration&, TextArg> Upload;
  SettingsFunction<const settings::PySDKPackConfiguration&, TextArg> PackPythonSDK;
};

// The table of the real command functions.
const CommandFunctions& RealCommandFunctions();

}  // namespace app
