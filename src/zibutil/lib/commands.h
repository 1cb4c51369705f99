// The fifteen command objects of the library, one of each per process, made
// from the command table on first use with their help texts completed. A
// command whose own work is not built yet answers that it is not available.
//
// The objects are shared by the whole process: two runs of one command must
// not overlap.
#pragma once

#include <string>
#include <vector>

#include "zibutil/lib/batch.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/rm_monitor.h"

namespace zibutil {

// What every command object shares: its record, Init on it with the object
// itself as the one whose hooks are tested, and the help formatting.
class CommandObject : public Commander, public FormatHelper {
 public:
  explicit CommandObject(Command record) : command(std::move(record)) {}
  base::Result<void> Init(const std::vector<std::string>& args, OptionMapType& options) override;
  std::string formatHelpForWhole() const override { return command.formatHelpForWhole(); }
  std::string formatIndependHelp() const override { return command.formatIndependHelp(); }

  Command command;
};

// Reads the configuration file into configOptions and never fails: a missing
// or broken file leaves them empty.
class ConfigLoadingCommand : public CommandObject, public RewriteLoadConfiger {
 public:
  using CommandObject::CommandObject;
  base::Result<void> rewriteLoadConfig(const std::string& configFile) override;
};

class HelpCommand : public ConfigLoadingCommand {
 public:
  using ConfigLoadingCommand::ConfigLoadingCommand;
  // Init, after which every help text follows the language of this run.
  base::Result<void> Init(const std::vector<std::string>& args, OptionMapType& options) override;
  base::Result<void> RunCommand() override;
};
class ConfigCommand : public ConfigLoadingCommand, public RewriteAssembleOptioner {
 public:
  using ConfigLoadingCommand::ConfigLoadingCommand;
  // Only language is merged: from the file, else the table's default.
  void rewriteAssembleOptions() override;
  base::Result<void> RunCommand() override;
};
class MakeBucketCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;
};
class ListCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;
};
class RemoveCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;

 private:
  base::Result<void> assembleOption(const CloudURL& cloudURL);
  bool confirmRemoveObject() const;

  RMMonitor monitor;
  removeOptionType rmOption;
};
class StatCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;
};
class SetACLCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;

 private:
  base::Result<std::string> getACL(int aclType, bool recursive) const;

  Monitor monitor;
  batchOptionType saOption;
  std::vector<filterOptionType> filters;
};
class SetMetaCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;

 private:
  base::Result<void> checkOption(bool isUpdate, bool isDelete, bool force, bool english) const;
  base::Result<std::string> getMetaData(bool force, bool english) const;

  Monitor monitor;
  batchOptionType smOption;
  std::vector<filterOptionType> filters;
};
class CopyCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  // Uploads, downloads or copies between buckets (copy_command.cc).
  base::Result<void> RunCommand() override;
};
class RestoreCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;

 private:
  Monitor monitor;
  batchOptionType reOption;
};
class CreateSymlinkCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;
};
class ReadSymlinkCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;
};
class SignurlCommand : public CommandObject {
 public:
  using CommandObject::CommandObject;
  base::Result<void> RunCommand() override;
};
class HashCommand : public ConfigLoadingCommand {
 public:
  using ConfigLoadingCommand::ConfigLoadingCommand;
  base::Result<void> RunCommand() override;
};
// Replaces the standalone program by the newest published build (update.cc).
class UpdateCommand : public ConfigLoadingCommand {
 public:
  using ConfigLoadingCommand::ConfigLoadingCommand;
  base::Result<void> RunCommand() override;

 private:
  // The object of the update source, up to retryTimes attempts; the last
  // failure as an ObjectError.
  base::Result<std::string> anonymousGetRetry(const std::string& object) const;
  base::Result<std::string> getLastestVersion() const;
  base::Result<void> updateVersion(const std::string& version, bool english) const;
};

// The table rows in registration order: help, config, mb, ls, rm, stat,
// set-acl, set-meta, cp, restore, create-symlink, read-symlink, sign, hash,
// update; their detail texts completed with paths, ACLs and headers.
std::vector<Command> CommandTable();

struct CommandSet {
  HelpCommand helpCommand;
  ConfigCommand configCommand;
  MakeBucketCommand makeBucketCommand;
  ListCommand listCommand;
  RemoveCommand removeCommand;
  StatCommand statCommand;
  SetACLCommand setACLCommand;
  SetMetaCommand setMetaCommand;
  CopyCommand copyCommand;
  RestoreCommand restoreCommand;
  CreateSymlinkCommand createSymlinkCommand;
  ReadSymlinkCommand readSymlinkCommand;
  SignurlCommand signURLCommand;
  HashCommand hashCommand;
  UpdateCommand updateCommand;
};

// The process's command objects, made on first use.
CommandSet& Commands();
// The same in registration order.
std::vector<CommandObject*> GetAllCommands();

// "Usage: zibutil [command] [args...] [options...]" and how to see one
// command's help, in two lines without a final line end.
std::string getUsageText(bool english);

}  // namespace zibutil
