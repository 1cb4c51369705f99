// The help command: the listing of every command by group, or one command's page.
#include <fmt/format.h>

#include <map>
#include <ostream>

#include "base/console.h"
#include "zibutil/lib/commands.h"

namespace zibutil {
namespace {

// Two indexes over the same commands. They hold plain pointers and own nothing, so the objects
// that GetAllCommands hands out must outlive the maps.
struct CommandMaps {
  std::map<std::string, std::vector<CommandObject*>> byGroup;
  std::map<std::string, CommandObject*> byName;
};

// Within a group the commands keep the order of GetAllCommands. Should two share a name, byName
// holds the later one while byGroup lists both.
CommandMaps getCommandMap() {
  CommandMaps maps;
  for (CommandObject* command : GetAllCommands()) {
    maps.byGroup[command->command.group].push_back(command);
    maps.byName[command->command.name] = command;
  }
  return maps;
}

// The groups come in the order of CommandGroups, not the sorted order of the map. A group without
// commands is left out, and so is a command whose group CommandGroups lacks.
std::string formatWholeHelp(const CommandMaps& maps, bool english) {
  std::string text = getUsageText(english) + "\n";
  for (const char* group : CommandGroups) {
    auto commands = maps.byGroup.find(group);
    if (commands == maps.byGroup.end()) continue;
    text += group;
    for (const CommandObject* command : commands->second) text += command->formatHelpForWhole();
  }
  return text;
}

// The name must match exactly, case included; an unknown one is an error that points to the plain
// listing.
base::Result<std::string> formatCommandHelp(const CommandMaps& maps, const std::string& name) {
  auto command = maps.byName.find(name);
  if (command == maps.byName.end()) {
    return base::Fail(
        base::ErrorKind::kInvalidArgument,
        fmt::format("no such command: \"{}\", please try \"help\" for more information", name));
  }
  return command->second->formatIndependHelp();
}

}  // namespace

base::Result<void> HelpCommand::Init(const std::vector<std::string>& args, OptionMapType& options) {
  base::Result<void> done = CommandObject::Init(args, options);
  // Even a failed Init has set the help command's options, which the texts follow.
  SetHelpLanguage(command.options);
  return done;
}

// Without arguments the whole listing is printed, otherwise the page of the first argument.
base::Result<void> HelpCommand::RunCommand() {
  const CommandMaps maps = getCommandMap();
  if (command.args.empty()) {
    base::Out() << formatWholeHelp(maps, IsEnglish(command.options)) << "\n";
    return {};
  }
  auto page = formatCommandHelp(maps, command.args[0]);
  if (!page) return base::Fail(page.error());
  base::Out() << *page << "\n";
  return {};
}

}  // namespace zibutil
