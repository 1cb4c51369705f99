// What may be uploaded: a regular file or a folder, named as the source or
// found in a tree, after following links. A FIFO or pipe without a writer
// would block the run for ever, a device has no end, and the size of either
// says nothing of its bytes, so they are refused before they are opened.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace zibutil {

// Fails as "PATH is a FIFO, not a file or folder to upload" (or socket,
// character device, block device) unless mode is a regular file's or a
// folder's.
base::Result<void> checkUploadSource(const std::string& path, mode_t mode);

}  // namespace zibutil
