/*
 * Builds the `task` group, whose members forward to the Task entries of the function table.
 * Creating and describing need only the shared settings, while listing and deleting also carry a
 * flag record of their own. Where a lambda reads args[0], min_args is 1 to guarantee it exists.
 */
#include "cmd/vemocmd/app/task_commands.h"

#include "vemocmd/settings/command_configurations.h"

namespace app {

std::unique_ptr<cli::Command> NewTaskCommand(TreeContext& tree) {
  auto command = Group("task", "Task related commands");
  command->AddCommand(NewTaskCreateCommand(tree));
  command->AddCommand(NewTaskDescCommand(tree));
  command->AddCommand(NewTaskListCommand(tree));
  command->AddCommand(NewTaskDeleteCommand(tree));
  return command;
}

// The config file is passed on by path and not read here.
std::unique_ptr<cli::Command> NewTaskCreateCommand(TreeContext& tree) {
  return SettingsCommand(
      tree,
      {.word = "create",
       .aliases = {"cr"},
       .short_help = "Create a new task from a json config file",
       .example = "vemocmd task create config.json",
       .min_args = 1},
      [](auto& f, auto& settings, auto& args) { return f.TaskCreate(settings, args[0]); });
}

std::unique_ptr<cli::Command> NewTaskDescCommand(TreeContext& tree) {
  return SettingsCommand(
      tree,
      {.word = "desc",
       .aliases = {"desc"},
       .short_help = "Show detail information of a task",
       .example = "vemocmd task desc region/task_name",
       .min_args = 1},
      [](auto& f, auto& settings, auto& args) { return f.TaskDesc(settings, args[0]); });
}

// Shares its record type with the service `list`, so both offer the same flags but keep separate
// values.
std::unique_ptr<cli::Command> NewTaskListCommand(TreeContext& tree) {
  return RecordCommand<settings::ListConfiguration>(
      tree,
      {.word = "list",
       .aliases = {"ls"},
       .short_help = "List all the tasks",
       .example = "vemocmd task ls"},
      [](auto& f, auto& settings, auto& record, auto&) { return f.TaskList(settings, record); });
}

// Calls TaskDelete rather than Delete, although word, alias and record type equal those of the
// service command; the parent group tells them apart.
std::unique_ptr<cli::Command> NewTaskDeleteCommand(TreeContext& tree) {
  return RecordCommand<settings::DeleteConfiguration>(
      tree,
      {.word = "delete",
       .aliases = {"rm"},
       .short_help = "Delete a specified task",
       .example = "vemocmd task delete region/task_name",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.TaskDelete(settings, record, args[0]);
      });
}

}  // namespace app
