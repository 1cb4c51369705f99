// The upload direction of cp: a counting task and a listing task walk the
// sources, routines transfer tasks send each entry, the main loop waits for
// them and prints the last line. The engine's tasks all end before it returns.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "zibutil/lib/copy_run_state.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {

// Uploads the local files and folders srcs to destURL, which names a folder
// when there are several sources or a folder among them.
base::Result<void> uploadFiles(CopyRunState& run, const std::vector<std::string>& srcs,
                               CloudURL destURL);

}  // namespace zibutil
