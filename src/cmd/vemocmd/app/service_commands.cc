/*
 * Builds the service commands and the `env` group by pairing a word, its help and its argument
 * minimum with a short lambda that forwards to the function table. Commands with flags of their
 * own go through RecordCommand, which gives each a separate record; the others go through
 * SettingsCommand and see only the shared settings. Either way the settings are filled before the
 * lambda runs, and a failed result from it ends the process. The lambdas index args without
 * checking its size, so min_args has to cover the highest index used.
 */
#include "cmd/vemocmd/app/service_commands.h"

#include "vemocmd/settings/command_configurations.h"

namespace app {

std::unique_ptr<cli::Command> NewCreateCommand(TreeContext& tree) {
  return RecordCommand<settings::CreateConfiguration>(
      tree,
      {.word = "create",
       .aliases = {"cr"},
       .short_help = "Create a new service from a json config file",
       .example = "vemocmd create config.json",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        // args[0] is the path of the config file as typed; it is passed on unopened, so a missing
        // file can only show up as the result of Create.
        return f.Create(settings, record, args[0]);
      });
}

// The region and the name stay one string here: `delete region/service_name` hands Delete exactly
// "region/service_name".
std::unique_ptr<cli::Command> NewDeleteCommand(TreeContext& tree) {
  return RecordCommand<settings::DeleteConfiguration>(
      tree,
      {.word = "delete",
       .aliases = {"rm"},
       .short_help = "Delete an existing service",
       .example = "vemocmd delete region/service_name",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Delete(settings, record, args[0]);
      });
}

// The word is `update`, but the table entry behind it is Modify, which matches the alias.
std::unique_ptr<cli::Command> NewUpdateCommand(TreeContext& tree) {
  return RecordCommand<settings::UpdateConfiguration>(
      tree,
      {.word = "update",
       .aliases = {"modify"},
       .short_help = "Update an existing service",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Modify(settings, record, args[0]);
      });
}

std::unique_ptr<cli::Command> NewStopCommand(TreeContext& tree) {
  return RecordCommand<settings::StopConfiguration>(
      tree, {.word = "stop", .short_help = "Stop an running service", .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Stop(settings, record, args[0]);
      });
}

std::unique_ptr<cli::Command> NewStartCommand(TreeContext& tree) {
  return RecordCommand<settings::StartConfiguration>(
      tree, {.word = "start", .short_help = "Start an stopped service", .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Start(settings, record, args[0]);
      });
}

// Takes no record, so this constructor binds no flags and Desc gets only the shared settings and
// the service.
std::unique_ptr<cli::Command> NewDescCommand(TreeContext& tree) {
  return SettingsCommand(
      tree,
      {.word = "describe",
       .aliases = {"desc"},
       .short_help = "Describe a specified service",
       .min_args = 1},
      [](auto& f, auto& settings, auto& args) { return f.Desc(settings, args[0]); });
}

// Sets no min_args because the lambda leaves its arguments unnamed; words typed after `list` do
// not reach List.
std::unique_ptr<cli::Command> NewListCommand(TreeContext& tree) {
  return RecordCommand<settings::ListConfiguration>(
      tree,
      {.word = "list", .aliases = {"ls"}, .short_help = "List all the services of current user"},
      [](auto& f, auto& settings, auto& record, auto&) { return f.List(settings, record); });
}

// Both positions are required and their order matters: `version region/a 3` calls Version with
// "region/a" and then "3".
std::unique_ptr<cli::Command> NewVersionCommand(TreeContext& tree) {
  return RecordCommand<settings::VersionConfiguration>(
      tree,
      {.word = "version",
       .aliases = {"ver"},
       .short_help = "Switch the service to a version specified by the id",
       .min_args = 2},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Version(settings, record, args[0], args[1]);
      });
}

// Only the service is positional, so anything else Release needs from the command line has to
// arrive through the flags bound to the record.
std::unique_ptr<cli::Command> NewReleaseCommand(TreeContext& tree) {
  return RecordCommand<settings::ReleaseConfiguration>(
      tree,
      {.word = "release",
       .aliases = {"re"},
       .short_help = "Release a service by set its traffic weight",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Release(settings, record, args[0]);
      });
}

std::unique_ptr<cli::Command> NewMirrorCommand(TreeContext& tree) {
  return RecordCommand<settings::MirrorConfiguration>(
      tree,
      {.word = "mirror", .short_help = "Make traffic mirroring to another services", .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Mirror(settings, record, args[0]);
      });
}

// This command has a run function and also a child: AutoScaler gets the service in args[0], while
// `autoscale rm region/scaler_name` is meant for the child's own run function.
std::unique_ptr<cli::Command> NewAutoScalerCommand(TreeContext& tree) {
  auto command = RecordCommand<settings::AutoScalerConfig>(
      tree,
      {.word = "autoscale",
       .short_help = "Automatically scales the number of pods for service",
       .min_args = 1,
       .traverse_children = true},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.AutoScaler(settings, record, args[0]);
      });
  // The child shares the context but not the record: it has a DeleteConfiguration of its own,
  // apart from the AutoScalerConfig bound above.
  command->AddCommand(NewAutoScalerDelCommand(tree));
  return command;
}

// Reuses the record type of `delete`, so a flag added for DeleteConfiguration shows up here and in
// `task delete` too, though each command holds its own values.
std::unique_ptr<cli::Command> NewAutoScalerDelCommand(TreeContext& tree) {
  return RecordCommand<settings::DeleteConfiguration>(
      tree,
      {.word = "remove",
       .aliases = {"rm"},
       .short_help = "Delete a specified auto scaler",
       .example = "vemocmd autoscale rm region/scaler_name",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.AutoScalerDelete(settings, record, args[0]);
      });
}

std::unique_ptr<cli::Command> NewWorkerCommand(TreeContext& tree) {
  return SettingsCommand(
      tree,
      {.word = "showworkers",
       .aliases = {"worker", "w"},
       .short_help = "Show status of all the workers of a service",
       .min_args = 1},
      [](auto& f, auto& settings, auto& args) { return f.Worker(settings, args[0]); });
}

// args[0] is the service and args[1] the instance, so min_args is 2. The root adds this command
// only when DEBUG is non-empty.
std::unique_ptr<cli::Command> NewLogsCommand(TreeContext& tree) {
  return RecordCommand<settings::LogConfiguration>(
      tree,
      {.word = "logs",
       .aliases = {"log"},
       .short_help = "Describe log output for a specified service instance",
       .min_args = 2},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.DescServiceLogs(settings, record, args[0], args[1]);
      });
}

// The worker names form a single argument: `dw svc a,b` gives args[0] "svc" and args[1] "a,b",
// passed on unsplit. With `dw svc a b` the "b" would land in args[2], which is not read.
std::unique_ptr<cli::Command> NewDeleteWorkersCommand(TreeContext& tree) {
  return RecordCommand<settings::DeleteWorkersConfiguration>(
      tree,
      {.word = "deleteworkers",
       .aliases = {"dw"},
       .short_help = "Delete specified workers of a specified service",
       .example = "vemocmd dw service_name instance_name1,instance_name2",
       .min_args = 2},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.DeleteServiceWorkers(settings, record, args[0], args[1]);
      });
}

// A group has no run function to own its flag record, so the record is made by hand here instead
// of through RecordCommand.
std::unique_ptr<cli::Command> NewGetEnvCommand(TreeContext& tree) {
  auto command = Group("env", "Get VEMO environment info");
  auto record = std::make_shared<settings::ListConfiguration>();
  // The lambda copies the pointer, so it has to be created before the move below; afterwards
  // `record` is null and the callback would dereference it.
  command->DeferFlags([record](cli::FlagSet& flags) { AddFlags(flags, *record); });
  // Keeps the record alive for as long as the context, whether or not the command holds on to its
  // flag callback. The conversion to shared_ptr<void> keeps the deleter of the real type.
  tree.group_records.push_back(std::move(record));
  command->AddCommand(NewGetCertCommand(tree));
  return command;
}

// Its ListConfiguration is a fresh one, separate from the record bound to `env`; GetCACert is
// called with the settings alone.
std::unique_ptr<cli::Command> NewGetCertCommand(TreeContext& tree) {
  return RecordCommand<settings::ListConfiguration>(
      tree, {.word = "certification", .aliases = {"cert"}, .short_help = "Get ca certification"},
      [](auto& f, auto& settings, auto&, auto&) { return f.GetCACert(settings); });
}

// Needs only the settings and the service name, and like `logs` is added to the root just when
// DEBUG is non-empty.
std::unique_ptr<cli::Command> NewSyncCommand(TreeContext& tree) {
  return SettingsCommand(
      tree,
      {.word = "sync",
       .aliases = {"sync"},
       .short_help = "Repair a incomplete service caused by server problem",
       .min_args = 1},
      [](auto& f, auto& settings, auto& args) { return f.Sync(settings, args[0]); });
}

}  // namespace app
