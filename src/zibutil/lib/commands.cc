/*
 * Builds the shared command objects from the rows of the command table and gives out references
 * and pointers to them. Init passes the object itself to its record, which thereby reaches the
 * hooks defined here: one fills configOptions from the configuration file, the other settles the
 * language from those settings. Loading therefore has to come before the language merge.
 */
#include "zibutil/lib/commands.h"

#include "zibutil/lib/config.h"

namespace zibutil {

base::Result<void> CommandObject::Init(const std::vector<std::string>& args,
                                       OptionMapType& options) {
  return command.Init(args, options, *this);
}

base::Result<void> ConfigLoadingCommand::rewriteLoadConfig(const std::string& configFile) {
  // An error from LoadConfig is dropped and success returned, so a command can run before a
  // configuration file exists.
  command.configOptions = ValueOr(LoadConfig(configFile));
  return {};
}

void ConfigCommand::rewriteAssembleOptions() {
  OptionMapType& options = command.options;
  if (ValueOr(GetString("language", options)).empty()) {
    auto fromFile = command.configOptions.find("language");
    if (fromFile != command.configOptions.end() &&
        std::holds_alternative<std::string>(fromFile->second)) {
      // The value is copied before the erase, which invalidates fromFile.
      options["language"] = fromFile->second;
      command.configOptions.erase(fromFile);
    }
  }
  // Tested again because the file may hold the key without a value: "language=" puts "" into
  // options above, and the table's default then replaces it.
  if (ValueOr(GetString("language", options)).empty()) {
    options["language"] = OptionOf("language").def;
  }
}

namespace {

CommandSet MakeCommandSet() {
  // Rows are matched to classes by position alone, so a row moved or inserted in the table needs
  // the same change here and in CommandSet.
  std::vector<Command> table = CommandTable();
  return CommandSet{
      HelpCommand(table[0]),     ConfigCommand(table[1]),         MakeBucketCommand(table[2]),
      ListCommand(table[3]),     RemoveCommand(table[4]),         StatCommand(table[5]),
      SetACLCommand(table[6]),   SetMetaCommand(table[7]),        CopyCommand(table[8]),
      RestoreCommand(table[9]),  CreateSymlinkCommand(table[10]), ReadSymlinkCommand(table[11]),
      SignurlCommand(table[12]), HashCommand(table[13]),          UpdateCommand(table[14]),
  };
}

}  // namespace

CommandSet& Commands() {
  static CommandSet commands = MakeCommandSet();
  return commands;
}

std::vector<CommandObject*> GetAllCommands() {
  CommandSet& c = Commands();
  return {&c.helpCommand,    &c.configCommand,  &c.makeBucketCommand,    &c.listCommand,
          &c.removeCommand,  &c.statCommand,    &c.setACLCommand,        &c.setMetaCommand,
          &c.copyCommand,    &c.restoreCommand, &c.createSymlinkCommand, &c.readSymlinkCommand,
          &c.signURLCommand, &c.hashCommand,    &c.updateCommand};
}

std::string getUsageText(bool english) {
  if (english) {
    return "Usage: zibutil [command] [args...] [options...]\n"
           "Please use 'zibutil help command' to show help of command";
  }
  return "用法: zibutil [command] [args...] [options...]\n"
         "请使用'zibutil help command'来显示command命令的帮助";
}

}  // namespace zibutil
