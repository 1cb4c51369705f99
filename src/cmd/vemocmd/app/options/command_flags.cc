/*
 * Declares each command's flags and ties them to the fields of its configuration record. The
 * overload is picked by the record's type, so builders use one name, AddFlags, for every command.
 * Flags hold the addresses of the fields and parsing writes through them, so a record must outlive
 * its flag set. Two helpers cover the groups of flags that several commands share.
 */
#include "cmd/vemocmd/app/options/command_flags.h"

#include <string_view>

#include "cmd/vemocmd/app/options/logger_flags.h"

namespace app {
namespace {

// Takes the base record, so one helper serves the several types derived from it. The help texts
// are parameters because force and quiet refer to a different action in each command.
void AddForceQuiet(settings::CmdConfiguration& config, cli::FlagSet& flags,
                   std::string_view force_help, std::string_view quiet_help) {
  flags.Bool(&config.Force, "force", "f", false, force_help);
  flags.Bool(&config.Quiet, "quiet", "q", false, quiet_help);
  flags.AddFlagSet(LoggerFlags());
}

// Takes the two fields instead of a record, since its callers pass different types,
// UpdateConfiguration and AutoScalerConfig.
void AddServiceConf(std::string& service_conf, std::vector<std::string>& defines,
                    cli::FlagSet& flags) {
  flags.String(&service_conf, "service_conf", "s", "", "service configuration in json format");
  // The flag can be repeated, with one entry for each use: -D a=1 -D b=2 gives two defines.
  flags.StringArray(&defines, "define", "D", {},
                    "define a path=value setting applied to the service configuration");
}

}  // namespace

// Creation has no force flag, so quiet is added by hand instead of through AddForceQuiet.
void AddFlags(cli::FlagSet& flags, settings::CreateConfiguration& config) {
  flags.Bool(&config.Release, "release", "r", false, "create a new service for blue-green release");
  flags.Bool(&config.Quiet, "quiet", "q", false,
             "do not wait for the service creation to complete");
  flags.AddFlagSet(LoggerFlags());
}

void AddFlags(cli::FlagSet& flags, settings::ListConfiguration& config) {
  // Short letters need to be unique only within one command: -s is sort here but service_conf for
  // updates, and -f is filter here but force elsewhere.
  flags.String(&config.Sort, "sort", "s", "", "sort by 'createtime','updatetime' or 'name'");
  flags.String(&config.Filter, "filter", "f", "", "filter by keyword of service name");
  flags.AddFlagSet(LoggerFlags());
}

void AddFlags(cli::FlagSet& flags, settings::DeleteConfiguration& config) {
  AddForceQuiet(config, flags, "delete a service without confirm",
                "do not wait for the service deletion to complete");
}

void AddFlags(cli::FlagSet& flags, settings::StartConfiguration& config) {
  AddForceQuiet(config, flags, "start a stopped service without confirm",
                "do not wait for the service start to complete");
}

void AddFlags(cli::FlagSet& flags, settings::StopConfiguration& config) {
  AddForceQuiet(config, flags, "stop a running service without confirm",
                "do not wait for the service stop to complete");
}

void AddFlags(cli::FlagSet& flags, settings::VersionConfiguration& config) {
  AddForceQuiet(config, flags, "switch version for a running service without confirm",
                "do not wait for the service version switch to complete");
}

// Offers force without quiet, so the shared helper does not fit.
void AddFlags(cli::FlagSet& flags, settings::ReleaseConfiguration& config) {
  flags.Bool(&config.Force, "force", "f", false, "release a running service without confirm");
  // Without the flag the weight is 50. No range is set here, so the record may hold any integer
  // the user types.
  flags.Int(&config.Weight, "weight", "w", 50,
            "proportion weight of traffic to be forwarded into this service");
  flags.AddFlagSet(LoggerFlags());
}

// Both -s and -D come from the helper. There is no force flag, so the command line gives no way to
// ask for a skipped confirmation.
void AddFlags(cli::FlagSet& flags, settings::UpdateConfiguration& config) {
  AddServiceConf(config.ServiceConf, config.Defines, flags);
  flags.Bool(&config.Quiet, "quiet", "q", false, "do not wait for the service update to complete");
  flags.AddFlagSet(LoggerFlags());
}

void AddFlags(cli::FlagSet& flags, settings::AutoScalerConfig& config) {
  AddServiceConf(config.ServiceConf, config.Defines, flags);
  flags.AddFlagSet(LoggerFlags());
}

void AddFlags(cli::FlagSet& flags, settings::LogConfiguration& config) {
  // Without flags the record holds 500 for Tail and 72 for Before.
  flags.Int(&config.Tail, "tail", "t", 500, "count of viewed log lines");
  flags.Int(&config.Before, "before", "b", 72,
            "start time of the log relative to the current time");
  flags.Bool(&config.Previous, "previous", "p", false,
             "show logs of previous exited container of the worker");
  // A capital C, as short letters are case-sensitive.
  flags.String(&config.Container, "container", "C", "", "container of the pod to show logs");
  flags.AddFlagSet(LoggerFlags());
}

// Has no quiet flag, unlike the other delete commands, so only the confirmation can be turned off.
void AddFlags(cli::FlagSet& flags, settings::DeleteWorkersConfiguration& config) {
  flags.Bool(&config.Force, "force", "f", false, "delete workers of a service without confirm");
  flags.AddFlagSet(LoggerFlags());
}

// Both test and makeimage bind this record, so each accepts every flag below, including push,
// whose help mentions only makeimage.
void AddFlags(cli::FlagSet& flags, settings::TestConfiguration& config) {
  // A port of 0 is also what the run sees when the flag is absent, so the two cases look the same.
  flags.Int(&config.Port, "port", "p", 0, "service listening port");
  flags.StringArray(&config.EnvList, "env", "e", {},
                    "environment variable list for docker container");
  flags.String(&config.Volumes, "volume", "V", "", "user-defined volume option for docker");
  flags.Bool(&config.Debug, "debug", "d", false, "enable debug mode to print the docker command");
  // Differs from port only by case: -p 8080 sets the port, while -P asks for a push.
  flags.Bool(&config.Push, "push", "P", false,
             "push the image after building complete in makeimage");
  flags.Bool(&config.Force, "force", "f", false,
             "Force to pull the data/base image even if it already exists");
  flags.Bool(&config.Keep, "keep", "k", false,
             "Keep the volume path of init container on host for debugging");
  flags.AddFlagSet(LoggerFlags());
}

void AddFlags(cli::FlagSet& flags, settings::MirrorConfiguration& config) {
  // One string, although the help speaks of services; splitting it is left to whoever reads the
  // record. Here -t means target, while for logs it means tail.
  flags.String(&config.Targets, "target", "t", "", "traffic mirroring target services");
  flags.Int(&config.Ratio, "ratio", "r", 10, "traffic mirroring ratio");
  flags.AddFlagSet(LoggerFlags());
}

void AddFlags(cli::FlagSet& flags, settings::UploadConfiguration& config) {
  flags.Bool(&config.EndpointTypeInner, "inner", "I", false,
             "use inner zib endpoint address in quorv");
  // The same -k and --keep as in the test flags, but about the source path instead of a container
  // volume.
  flags.Bool(&config.KeepDirectoryPath, "keep", "k", false,
             "keep the directory path of source file");
  flags.AddFlagSet(LoggerFlags());
}

// Offers the same two flags as DeleteConfiguration. Having a type of its own is what lets the
// overload give its own help texts.
void AddFlags(cli::FlagSet& flags, settings::ResourceInstanceDeleteConfiguration& config) {
  AddForceQuiet(config, flags, "delete instances of a resource without confirm",
                "do not wait for the instances deletion to complete");
}

void AddFlags(cli::FlagSet& flags, settings::ResourceDeleteConfiguration& config) {
  AddForceQuiet(config, flags, "delete a resource without confirm",
                "do not wait for the resource deletion to complete");
}

void AddFlags(cli::FlagSet& flags, settings::ResourceNetworkConfiguration& config) {
  flags.String(&config.ResourceNetworkConf, "network-cfg", "s", "",
               "resource network configuration in json format");
  // Here -d turns the network off, whereas in the test flags it turns debug on.
  flags.Bool(&config.DisableNetwork, "disable-network", "d", false,
             "disable resource network connectivity");
  flags.AddFlagSet(LoggerFlags());
}

// The one overload that adds no logger flags, so the pack command gets only --upload from here.
void AddFlags(cli::FlagSet& flags, settings::PySDKPackConfiguration& config) {
  flags.Bool(&config.UploadPackage, "upload", "u", false,
             "upload the package to zib after packing complete");
}

}  // namespace app
