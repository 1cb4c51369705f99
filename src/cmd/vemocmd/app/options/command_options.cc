/*
 * Registers flags by handing the flag set a pointer to a record's field together with the flag's
 * name, shorthand, default and help text. Records with the force and quiet pair go through one
 * helper, the two that take a service configuration through another, and the rest name their flags
 * directly. On every path the logger's shared flags are taken in last, and the very first call to
 * LoggerFlags also resets the logger's settings. Nothing is parsed or range-checked here.
 */
#include "cmd/vemocmd/app/options/command_options.h"

#include <string_view>

#include "cmd/vemocmd/app/options/logger_flags.h"

namespace app {
namespace {

// Takes the base record, so a method of any record derived from CmdConfiguration can pass *this.
// The logger's flags are taken in here as well, so the callers do not add them again.
void AddForceQuiet(CmdConfiguration& config, cli::FlagSet& flags, std::string_view force_help,
                   std::string_view quiet_help) {
  flags.Bool(&config.Force, "force", "f", false, force_help);
  flags.Bool(&config.Quiet, "quiet", "q", false, quiet_help);
  flags.AddFlagSet(LoggerFlags());
}

// Unlike AddForceQuiet, this leaves the logger's flags to the caller, which lets
// UpdateConfiguration register --quiet ahead of them.
void AddServiceConf(std::string& service_conf, std::vector<std::string>& defines,
                    cli::FlagSet& flags) {
  flags.String(&service_conf, "service_conf", "s", "", "service configuration in json format");
  flags.StringArray(&defines, "define", "D", {},
                    "define a path=value setting applied to the service configuration");
}

}  // namespace

// The record has no Force field and does not derive from CmdConfiguration, so --quiet is
// registered by hand instead of through AddForceQuiet.
void CreateConfiguration::AddFlags(cli::FlagSet& flags) {
  flags.Bool(&Release, "release", "r", false, "create a new service for blue-green release");
  flags.Bool(&Quiet, "quiet", "q", false, "do not wait for the service creation to complete");
  flags.AddFlagSet(LoggerFlags());
}

void ListConfiguration::AddFlags(cli::FlagSet& flags) {
  // The accepted sort words stand only in the help text; nothing at this point refuses another
  // word.
  flags.String(&Sort, "sort", "s", "", "sort by 'createtime','updatetime' or 'name'");
  // The shorthand -f means the filter here, while in the commands that ask for confirmation it
  // means force.
  flags.String(&Filter, "filter", "f", "", "filter by keyword of service name");
  flags.AddFlagSet(LoggerFlags());
}

void DeleteConfiguration::AddFlags(cli::FlagSet& flags) {
  AddForceQuiet(*this, flags, "delete a service without confirm",
                "do not wait for the service deletion to complete");
}

void StartConfiguration::AddFlags(cli::FlagSet& flags) {
  AddForceQuiet(*this, flags, "start a stopped service without confirm",
                "do not wait for the service start to complete");
}

void StopConfiguration::AddFlags(cli::FlagSet& flags) {
  AddForceQuiet(*this, flags, "stop a running service without confirm",
                "do not wait for the service stop to complete");
}

void VersionConfiguration::AddFlags(cli::FlagSet& flags) {
  AddForceQuiet(*this, flags, "switch version for a running service without confirm",
                "do not wait for the service version switch to complete");
}

void ReleaseConfiguration::AddFlags(cli::FlagSet& flags) {
  flags.Bool(&Force, "force", "f", false, "release a running service without confirm");
  // The 50 repeats the field's initial value in the header, so change both together. A weight such
  // as 150 is not refused here, because ranges are left to the command function.
  flags.Int(&Weight, "weight", "w", 50,
            "proportion weight of traffic to be forwarded into this service");
  flags.AddFlagSet(LoggerFlags());
}

void UpdateConfiguration::AddFlags(cli::FlagSet& flags) {
  // Binds this record's own two fields; the record shares no base with AutoScalerConfig, so the
  // fields are passed one by one.
  AddServiceConf(ServiceConf, Defines, flags);
  flags.Bool(&Quiet, "quiet", "q", false, "do not wait for the service update to complete");
  flags.AddFlagSet(LoggerFlags());
}

void AutoScalerConfig::AddFlags(cli::FlagSet& flags) {
  AddServiceConf(ServiceConf, Defines, flags);
  flags.AddFlagSet(LoggerFlags());
}

void LogConfiguration::AddFlags(cli::FlagSet& flags) {
  // The defaults 500 and 72 are also the initial values of Tail and Before in the header; keep
  // each pair equal.
  flags.Int(&Tail, "tail", "t", 500, "count of viewed log lines");
  flags.Int(&Before, "before", "b", 72, "start time of the log relative to the current time");
  flags.Bool(&Previous, "previous", "p", false,
             "show logs of previous exited container of the worker");
  flags.String(&Container, "container", "C", "", "container of the pod to show logs");
  flags.AddFlagSet(LoggerFlags());
}

void DeleteWorkersConfiguration::AddFlags(cli::FlagSet& flags) {
  flags.Bool(&Force, "force", "f", false, "delete workers of a service without confirm");
  flags.AddFlagSet(LoggerFlags());
}

// Force has another sense here: it asks for a fresh pull of the image and skips no question, so
// AddForceQuiet would give the wrong help and an unwanted --quiet. The shorthands -p (port) and -P
// (push) differ only by case.
void TestConfiguration::AddFlags(cli::FlagSet& flags) {
  flags.Int(&Port, "port", "p", 0, "service listening port");
  flags.StringArray(&EnvList, "env", "e", {}, "environment variable list for docker container");
  flags.String(&Volumes, "volume", "V", "", "user-defined volume option for docker");
  flags.Bool(&Debug, "debug", "d", false, "enable debug mode to print the docker command");
  flags.Bool(&Push, "push", "P", false, "push the image after building complete in makeimage");
  flags.Bool(&Force, "force", "f", false,
             "Force to pull the data/base image even if it already exists");
  flags.Bool(&Keep, "keep", "k", false,
             "Keep the volume path of init container on host for debugging");
  flags.AddFlagSet(LoggerFlags());
}

void MirrorConfiguration::AddFlags(cli::FlagSet& flags) {
  // One string takes the whole list, so several targets go into a single value, as in -t a,b.
  flags.String(&Targets, "target", "t", "", "traffic mirroring target services");
  flags.Int(&Ratio, "ratio", "r", 10, "traffic mirroring ratio");
  flags.AddFlagSet(LoggerFlags());
}

void UploadConfiguration::AddFlags(cli::FlagSet& flags) {
  flags.Bool(&EndpointTypeInner, "inner", "I", false, "use inner zib endpoint address in quorv");
  flags.Bool(&KeepDirectoryPath, "keep", "k", false, "keep the directory path of source file");
  flags.AddFlagSet(LoggerFlags());
}

void ResourceInstanceDeleteConfiguration::AddFlags(cli::FlagSet& flags) {
  AddForceQuiet(*this, flags, "delete instances of a resource without confirm",
                "do not wait for the instances deletion to complete");
}

void ResourceDeleteConfiguration::AddFlags(cli::FlagSet& flags) {
  AddForceQuiet(*this, flags, "delete a resource without confirm",
                "do not wait for the resource deletion to complete");
}

void ResourceNetworkConfiguration::AddFlags(cli::FlagSet& flags) {
  // The configuration and the disable switch are independent flags; giving both is not refused at
  // this point.
  flags.String(&ResourceNetworkConf, "network-cfg", "s", "",
               "resource network configuration in json format");
  flags.Bool(&DisableNetwork, "disable-network", "d", false,
             "disable resource network connectivity");
  flags.AddFlagSet(LoggerFlags());
}

}  // namespace app
