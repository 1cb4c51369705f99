// The flags of the sub-commands, bound to the fields of their records.
//
// A command constructor makes a fresh record, calls AddFlags with the
// command's own flag set (which binds each flag to its field and then takes in
// the levelled logger's flags) and hands the record to the command function
// when the command runs. The record must outlive the flag set.
#pragma once

#include "cli/flag.h"
#include "vemocmd/settings/command_configurations.h"

namespace app {

void AddFlags(cli::FlagSet& flags, settings::CreateConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::ListConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::DeleteConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::StartConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::StopConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::VersionConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::ReleaseConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::UpdateConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::AutoScalerConfig& config);
void AddFlags(cli::FlagSet& flags, settings::LogConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::DeleteWorkersConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::TestConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::MirrorConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::UploadConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::ResourceInstanceDeleteConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::ResourceDeleteConfiguration& config);
void AddFlags(cli::FlagSet& flags, settings::ResourceNetworkConfiguration& config);
// Only the one flag, registered by the `pysdk pack` command itself, without
// the logger's flags.
void AddFlags(cli::FlagSet& flags, settings::PySDKPackConfiguration& config);

}  // namespace app
