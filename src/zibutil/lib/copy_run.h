// One run of the cp command: the front reads the options and the addresses,
// checks them, builds the request options that every transfer shares, the
// reporter, the checkpoint folder and the snapshot store, runs the progress
// task and hands the run to the engine of its direction (upload_engine.h,
// object_engine.h). What the run's tasks share is its CopyRunState.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/copy_run_state.h"
#include "zibutil/lib/cp_monitor.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {

class CopyRun : public CopyRunState {
 public:
  explicit CopyRun(const Command& record) : CopyRunState(record) {}

  // The whole run: options, filters, addresses, checks, shared request
  // options, reporter, checkpoint directory, snapshot store, engine.
  base::Result<void> Run();

 private:
  base::Result<void> readOptions();
  base::Result<void> buildRequestOptions(operationType op);
  // The checkpoint folder, the tasks, and what the run leaves behind.
  base::Result<void> runEngine(operationType op,
                               const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                               const StorageURLer& destURL);
  // The snapshot store, the progress task and the engine of the direction.
  base::Result<void> runTasks(operationType op,
                              const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                              const StorageURLer& destURL);

  std::string outputDir;
  std::string acl;
  std::string payer;
};

}  // namespace zibutil
