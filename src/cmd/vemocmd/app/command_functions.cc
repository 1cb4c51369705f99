/*
 * Connects the command tree to the working functions by filling one table with them. Commands call
 * through the table, which is what lets a test hand them a different one.
 */
#include "cmd/vemocmd/app/command_functions.h"

#include "vemocmd/localtools.h"
#include "vemocmd/resource.h"
#include "vemocmd/service.h"
#include "vemocmd/task.h"

namespace app {

const CommandFunctions& RealCommandFunctions() {
  // Built on the first call and kept until the process ends, so commands may hold a reference to
  // it. The initialisers must follow the member order of the struct. A member left out would still
  // compile, but as an empty std::function that throws std::bad_function_call when called.
  static const CommandFunctions functions{
      .Create = vemocmd::Create,
      .Modify = vemocmd::Modify,
      .Delete = vemocmd::Delete,
      .Stop = vemocmd::Stop,
      .Start = vemocmd::Start,
      .Version = vemocmd::Version,
      .Release = vemocmd::Release,
      .Mirror = vemocmd::Mirror,
      .AutoScaler = vemocmd::AutoScaler,
      .AutoScalerDelete = vemocmd::AutoScalerDelete,
      .DeleteServiceWorkers = vemocmd::DeleteServiceWorkers,
      .Sync = vemocmd::Sync,
      .Desc = vemocmd::Desc,
      .List = vemocmd::List,
      .Worker = vemocmd::Worker,
      .DescServiceLogs = vemocmd::DescServiceLogs,
      .GetCACert = vemocmd::GetCACert,
      .TaskCreate = vemocmd::TaskCreate,
      .TaskDesc = vemocmd::TaskDesc,
      .TaskList = vemocmd::TaskList,
      .TaskDelete = vemocmd::TaskDelete,
      .ListResource = vemocmd::ListResource,
      .DescribeResource = vemocmd::DescribeResource,
      .ListResourceInstances = vemocmd::ListResourceInstances,
      .CreateResourceInstances = vemocmd::CreateResourceInstances,
      .DeleteResourceInstances = vemocmd::DeleteResourceInstances,
      .DeleteResource = vemocmd::DeleteResource,
      .ResourceNetworkModify = vemocmd::ResourceNetworkModify,
      .Test = vemocmd::Test,
      .Upload = vemocmd::Upload,
      .PackPythonSDK = vemocmd::PackPythonSDK,
  };
  return functions;
}

}  // namespace app
