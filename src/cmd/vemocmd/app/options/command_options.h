// The flag records of the sub-commands: one small record per command, its
// fields starting at their flags' defaults.
//
// A command constructor makes a fresh record, calls AddFlags with the
// command's own flag set (which binds each flag to its field and then takes in
// the levelled logger's flags) and hands the record to the command function
// when the command runs. The record must outlive the flag set. Records are
// plain values; the command functions read them and check their ranges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/flag.h"

namespace app {

// The force/quiet pair shared by the commands that ask before they change
// something and then wait for the change.
struct CmdConfiguration {
  bool Force = false;  // skip the confirmation question
  bool Quiet = false;  // return without waiting for the operation to finish
};

struct CreateConfiguration {
  bool Release = false;
  bool Quiet = false;
  void AddFlags(cli::FlagSet& flags);
};

struct ListConfiguration {
  std::string Sort;
  std::string Filter;
  void AddFlags(cli::FlagSet& flags);
};

struct DeleteConfiguration : CmdConfiguration {
  void AddFlags(cli::FlagSet& flags);
};

struct StartConfiguration : CmdConfiguration {
  void AddFlags(cli::FlagSet& flags);
};

struct StopConfiguration : CmdConfiguration {
  void AddFlags(cli::FlagSet& flags);
};

struct VersionConfiguration : CmdConfiguration {
  void AddFlags(cli::FlagSet& flags);
};

struct ReleaseConfiguration {
  bool Force = false;
  int64_t Weight = 50;
  void AddFlags(cli::FlagSet& flags);
};

struct UpdateConfiguration {
  std::string ServiceConf;           // JSON text or the name of a JSON file
  std::vector<std::string> Defines;  // path=value entries
  bool Quiet = false;
  void AddFlags(cli::FlagSet& flags);
};

struct AutoScalerConfig {
  std::string ServiceConf;
  std::vector<std::string> Defines;
  void AddFlags(cli::FlagSet& flags);
};

struct LogConfiguration {
  int64_t Tail = 500;
  int64_t Before = 72;
  bool Previous = false;
  std::string Container;
  void AddFlags(cli::FlagSet& flags);
};

struct DeleteWorkersConfiguration {
  bool Force = false;
  void AddFlags(cli::FlagSet& flags);
};

struct TestConfiguration {
  int64_t Port = 0;  // below 1: a random port is chosen
  std::string Volumes;
  std::vector<std::string> EnvList;
  bool Debug = false;
  bool Push = false;
  bool Force = false;
  bool Keep = false;
  void AddFlags(cli::FlagSet& flags);
};

struct MirrorConfiguration {
  std::string Targets;  // comma-separated services
  int64_t Ratio = 10;
  void AddFlags(cli::FlagSet& flags);
};

struct UploadConfiguration {
  bool EndpointTypeInner = false;
  bool KeepDirectoryPath = false;
  void AddFlags(cli::FlagSet& flags);
};

struct ResourceInstanceDeleteConfiguration : CmdConfiguration {
  void AddFlags(cli::FlagSet& flags);
};

struct ResourceDeleteConfiguration : CmdConfiguration {
  void AddFlags(cli::FlagSet& flags);
};

struct ResourceNetworkConfiguration {
  std::string ResourceNetworkConf;  // JSON text or the name of a JSON file
  bool DisableNetwork = false;
  void AddFlags(cli::FlagSet& flags);
};

// Its one flag is registered by the `pysdk pack` command itself, without the
// logger's flags.
struct PySDKPackConfiguration {
  bool UploadPackage = false;
};

}  // namespace app
