// The flags of the vector-index commands, bound to the fields of their
// option records. The record must outlive the flag set.
#pragma once

#include "cli/flag.h"
#include "vindex/api/options.h"

namespace app {

void AddFlags(cli::FlagSet& flags, vindex::createOption& option);
void AddFlags(cli::FlagSet& flags, vindex::modifyOption& option);
void AddFlags(cli::FlagSet& flags, vindex::statusOption& option);
void AddFlags(cli::FlagSet& flags, vindex::versionsBuildOption& option);
void AddFlags(cli::FlagSet& flags, vindex::versionsImportOption& option);

}  // namespace app
