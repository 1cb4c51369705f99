/*
 * Maps command names to shared command objects and runs one; Init must come first, because with an
 * empty map each name fails as unknown.
 */
#include "zibutil/lib/command_manager.h"

#include <fmt/format.h>

namespace zibutil {

void CommandManager::Init() {
  commandMap.clear();
  // A later command of the same name would replace the earlier one.
  for (CommandObject* command : GetAllCommands()) commandMap[command->command.name] = command;
}

base::Result<bool> CommandManager::RunCommand(const std::string& commandName,
                                              const std::vector<std::string>& args,
                                              OptionMapType& options) {
  auto found = commandMap.find(commandName);
  if (found == commandMap.end()) {
    return base::Fail(
        base::ErrorKind::kInvalidArgument,
        fmt::format("no such command: \"{}\", please try \"help\" for more information",
                    commandName));
  }
  CommandObject& command = *found->second;
  if (auto done = command.Init(args, options); !done) return base::Fail(done.error());
  if (auto done = command.RunCommand(); !done) return base::Fail(done.error());
  // Reached only on success and compared as text: ls gives true, help false.
  return command.command.group == CommandGroups[0];
}

}  // namespace zibutil
