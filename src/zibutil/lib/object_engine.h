// The download and the copy between buckets of cp: a counting task and a
// listing task over the objects under the source name, routines transfer
// tasks, and the main loop that waits for them and prints the last line. The
// engine's tasks all end before it returns.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "zibutil/lib/copy_run_state.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {

// Downloads the object, or with recursive the objects under srcURL, to destPath.
base::Result<void> downloadFiles(CopyRunState& run, const CloudURL& srcURL,
                                 const std::string& destPath);
// Copies the object, or with recursive the objects under srcURL, to destURL.
base::Result<void> copyFiles(CopyRunState& run, const CloudURL& srcURL, const CloudURL& destURL);

// The bytes of an object of size bytes that the first range of --range
// ("3-9", "3-", "-9") names; size when it names none of them.
std::int64_t getRangeSize(const std::string& vrange, std::int64_t size);

}  // namespace zibutil
