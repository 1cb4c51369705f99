// The flag records of the sub-commands: one small record per command, its
// fields starting at their flags' defaults.
//
// Plain values: the command layer binds each field to its flag, and the
// command functions read the record and check its ranges. Copy them freely;
// one instance must not be written while another thread reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace settings {

// The force/quiet pair shared by the commands that ask before they change
// something and then wait for the change.
struct CmdConfiguration {
  bool Force = false;  // skip the confirmation question
  bool Quiet = false;  // return without waiting for the operation to finish
};

struct CreateConfiguration {
  bool Release = false;
  bool Quiet = false;
};

struct ListConfiguration {
  std::string Sort;
  std::string Filter;
};

struct DeleteConfiguration : CmdConfiguration {};
struct StartConfiguration : CmdConfiguration {};
struct StopConfiguration : CmdConfiguration {};
struct VersionConfiguration : CmdConfiguration {};

struct ReleaseConfiguration {
  bool Force = false;
  int64_t Weight = 50;
};

struct UpdateConfiguration {
  std::string ServiceConf;           // JSON text or the name of a JSON file
  std::vector<std::string> Defines;  // path=value entries
  bool Quiet = false;
};

struct AutoScalerConfig {
  std::string ServiceConf;
  std::vector<std::string> Defines;
};

struct LogConfiguration {
  int64_t Tail = 500;
  int64_t Before = 72;
  bool Previous = false;
  std::string Container;
};

struct DeleteWorkersConfiguration {
  bool Force = false;
};

struct TestConfiguration {
  int64_t Port = 0;  // below 1: a random port is chosen
  std::string Volumes;
  std::vector<std::string> EnvList;
  bool Debug = false;
  bool Push = false;
  bool Force = false;
  bool Keep = false;
};

struct MirrorConfiguration {
  std::string Targets;  // comma-separated services
  int64_t Ratio = 10;
};

struct UploadConfiguration {
  bool EndpointTypeInner = false;
  bool KeepDirectoryPath = false;
};

struct ResourceInstanceDeleteConfiguration : CmdConfiguration {};
struct ResourceDeleteConfiguration : CmdConfiguration {};

struct ResourceNetworkConfiguration {
  std::string ResourceNetworkConf;  // JSON text or the name of a JSON file
  bool DisableNetwork = false;
};

struct PySDKPackConfiguration {
  bool UploadPackage = false;
};

}  // namespace settings
