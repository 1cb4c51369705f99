// Runs object-storage commands by name: Init registers the fifteen command
// objects under their names, RunCommand finds one (exactly, never by an
// alias) and runs its Init and then its own work.
//
// Not safe for concurrent use: the command objects are shared by the process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zibutil/lib/commands.h"

namespace zibutil {

class CommandManager {
 public:
  void Init();
  // True when the command belongs to the group "\nCommands:\n". options
  // receives the merged options.
  base::Result<bool> RunCommand(const std::string& commandName,
                                const std::vector<std::string>& args, OptionMapType& options);

 private:
  std::map<std::string, CommandObject*> commandMap;
};

}  // namespace zibutil
