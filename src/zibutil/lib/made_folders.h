// Making the folders a run writes into, with the record of what it made
// (base::MadeFolders), so that the run can take them back.
#pragma once

#include <string>

#include "base/error.h"
#include "base/made_folders.h"

namespace zibutil {

// Makes the directory path with its missing parents ("mkdir PATH: reason"
// on failure).
base::Result<base::MadeFolders> makeDirectories(const std::string& path);

}  // namespace zibutil
