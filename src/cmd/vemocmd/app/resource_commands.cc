/*
 * Builds the resource command and its sub-commands. Each constructor describes its command in a
 * small aggregate and adds a lambda that forwards the settings and positional arguments to one
 * command function, whose result it returns. Commands without flags of their own use
 * SettingsCommand; those with a flag record use RecordCommand, which names the record type and
 * passes the record to the lambda too. In each description min_args must cover the highest
 * argument index the lambda reads.
 */
#include "cmd/vemocmd/app/resource_commands.h"

#include "vemocmd/settings/command_configurations.h"

namespace app {

std::unique_ptr<cli::Command> NewResourceCommand(TreeContext& tree) {
  auto command = Group("resource", "Commands for resource group");
  // Creating and deleting are attached only when debug commands are enabled. The check runs while
  // the tree is built, so otherwise these sub-commands are not part of the group at all.
  if (DebugCommandsEnabled()) {
    command->AddCommand(NewResourceCreateCommand(tree));
    command->AddCommand(NewResourceInstanceDeleteCommand(tree));
    command->AddCommand(NewResourceDeleteCommand(tree));
  }
  // Attached in either case, although network changes a resource while the three after it list or
  // describe.
  command->AddCommand(NewResourceNetworkCommand(tree));
  command->AddCommand(NewResourceListCommand(tree));
  command->AddCommand(NewResourceDescCommand(tree));
  command->AddCommand(NewResourceListInstanceCommand(tree));
  return command;
}

std::unique_ptr<cli::Command> NewResourceCreateCommand(TreeContext& tree) {
  return SettingsCommand(
      tree,
      {.word = "create",
       .aliases = {"create"},
       .short_help =
           "create instances for a resource group, if the resource group not exists, then create "
           "one",
       .example = "vemocmd resource create",
       .min_args = 1},
      [](auto& f, auto& settings, auto& args) {
        // Reads args[0] unchecked, so min_args has to stay at 1 or more.
        return f.CreateResourceInstances(settings, args[0]);
      });
}

std::unique_ptr<cli::Command> NewResourceInstanceDeleteCommand(TreeContext& tree) {
  // The record type brings the force and quiet flags, so the lambda receives a record besides the
  // settings.
  return RecordCommand<settings::ResourceInstanceDeleteConfiguration>(
      tree,
      {.word = "delete_instance",
       .aliases = {"rmi"},
       .short_help = "delete instances from resource",
       .example = "vemocmd resource delete_instance",
       .min_args = 2},
      [](auto& f, auto& settings, auto& record, auto& args) {
        // Two positional arguments are read here, hence min_args of 2; lowering it would let
        // args[1] run past the end.
        return f.DeleteResourceInstances(settings, record, args[0], args[1]);
      });
}

std::unique_ptr<cli::Command> NewResourceDeleteCommand(TreeContext& tree) {
  return RecordCommand<settings::ResourceDeleteConfiguration>(
      tree,
      {.word = "delete_resource",
       .aliases = {"rm"},
       .short_help = "delete resource",
       .example = "vemocmd resource delete_resource",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        // Takes one argument where delete_instance takes two, and passes its own record type
        // although both hold the same force and quiet pair.
        return f.DeleteResource(settings, record, args[0]);
      });
}

std::unique_ptr<cli::Command> NewResourceNetworkCommand(TreeContext& tree) {
  return RecordCommand<settings::ResourceNetworkConfiguration>(
      tree,
      {.word = "network",
       .aliases = {"network"},
       .short_help = "create/delete directly access network tunnel to target vswitch list",
       .example = "vemocmd resource network",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        // One function serves both directions: the record carries the network configuration as
        // well as the switch that disables connectivity.
        return f.ResourceNetworkModify(settings, record, args[0]);
      });
}

std::unique_ptr<cli::Command> NewResourceListCommand(TreeContext& tree) {
  // No min_args is given and the lambda leaves its arguments unnamed, so extra words do not reach
  // ListResource.
  return SettingsCommand(tree,
                         {.word = "list",
                          .aliases = {"ls"},
                          .short_help = "list your resource groups",
                          .example = "vemocmd resource ls"},
                         [](auto& f, auto& settings, auto&) { return f.ListResource(settings); });
}

std::unique_ptr<cli::Command> NewResourceDescCommand(TreeContext& tree) {
  // Needs no record, as the resource named by the first argument is all that is passed on besides
  // the settings.
  return SettingsCommand(
      tree,
      {.word = "desc",
       .aliases = {"desc"},
       .short_help = "describe a resource group",
       .example = "vemocmd resource desc",
       .min_args = 1},
      [](auto& f, auto& settings, auto& args) { return f.DescribeResource(settings, args[0]); });
}

std::unique_ptr<cli::Command> NewResourceListInstanceCommand(TreeContext& tree) {
  return SettingsCommand(tree,
                         {.word = "list_instance",
                          .aliases = {"li"},
                          .short_help = "list instances of a resource group",
                          .example = "vemocmd resource list_instance resource_name",
                          .min_args = 1},
                         [](auto& f, auto& settings, auto& args) {
                           // The argument names the resource group whose instances are listed, as
                           // the example text shows.
                           return f.ListResourceInstances(settings, args[0]);
                         });
}

}  // namespace app
