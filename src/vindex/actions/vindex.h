// The actions of the `vindex` command group: vector search services and their
// index versions, managed through the platform's API under "/api/vindex".
//
// Each action builds its own platform request, sends one of the records of
// vindex/api and returns an error value; the commands print it as the
// "FAILED" line. Single-threaded.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "util/jq.h"
#include "vemocmd/settings/root_configuration.h"
#include "vindex/api/options.h"

namespace vindex {

using settings::RootConfiguration;

// Reduces the outcome of a perform: a cloud-API server error of HTTP status 0
// or 200 and every other kind of error stay as they are; any other server
// error becomes its message alone.
base::Result<void> HandleError(const base::Result<util::JQ>& reply);

// The file names may be empty: then no description file is merged.
base::Result<void> createVIndex(const RootConfiguration& root, createOption& option,
                                const std::string& service, const std::string& file);
base::Result<void> modifyVIndex(const RootConfiguration& root, const modifyOption& option,
                                const std::string& service);
base::Result<void> deleteVIndex(const RootConfiguration& root, const deleteOption& option,
                                const std::string& service);
base::Result<void> statusVIndex(const RootConfiguration& root, const statusOption& option,
                                const std::string& service);
base::Result<void> listVIndex(const RootConfiguration& root);
base::Result<void> deployVIndex(const RootConfiguration& root, const std::string& service,
                                const std::string& version);
base::Result<void> versionsBuildVIndex(const RootConfiguration& root, versionsBuildOption& option,
                                       const std::string& service, const std::string& file);
base::Result<void> versionsImportVIndex(const RootConfiguration& root, versionsImportOption& option,
                                        const std::string& service, const std::string& file);
base::Result<void> versionsDeleteVIndex(const RootConfiguration& root, const std::string& service,
                                        const std::string& version);
base::Result<void> versionsListVindex(const RootConfiguration& root, const std::string& service);

}  // namespace vindex
