// The cp command: each run is one CopyRun.
#include "zibutil/lib/commands.h"
#include "zibutil/lib/copy_run.h"

namespace zibutil {

base::Result<void> CopyCommand::RunCommand() { return CopyRun(command).Run(); }

}  // namespace zibutil
