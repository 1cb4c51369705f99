// The object-storage leg of `upload`: the command library's `cp` run
// in-process with the options map of the upload command.
#pragma once

#include <string>

#include "base/error.h"
#include "vemocmd/zib_grant.h"

namespace vemocmd {

// Copies the source (a file or a directory tree) below the "zib://"
// destination with the granted credentials; the error of `cp`, unchanged.
base::Result<void> RunZibCopy(const std::string& source, const std::string& destination,
                              const ZibGrant& grant);

}  // namespace vemocmd
