/*
 * Saves the tool's merged configuration under the user's home directory. The flags write into a
 * record owned by the command; when it runs, InitConfig loads a new store using those flags, the
 * directory is made if it is absent, and the store is written out. Failing to make the directory
 * ends the process, while a failed write is only printed.
 */
#include "cmd/vemocmd/app/config_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "base/console.h"
#include "base/env.h"
#include "cmd/vemocmd/app/failure.h"
#include "cmd/vemocmd/app/options/root_config_binding.h"
#include "cmd/vemocmd/app/options/root_flags.h"
#include "util/viper/file_system.h"
#include "util/viper/path.h"
#include "util/viper/viper.h"

namespace app {
namespace {

// Creates the directory and its missing parents, each accessible by its owner
// only; "mkdir <path>: <reason>" on failure.
base::Result<void> MakeDirectories(const std::string& dir) {
  // stat follows links, so a link to a directory is accepted; a plain file of that name fails with
  // ENOTDIR.
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::Fail(base::ErrorKind::kIo, "mkdir " + dir + ": " + viper::SystemReason(ENOTDIR));
  }
  // Parents come first: /a/b/c makes /a/b, which makes /a. There the slash is at position 0 and
  // the recursion stops.
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto parent = MakeDirectories(dir.substr(0, slash)); !parent) return parent;
  }
  if (mkdir(dir.c_str(), 0700) != 0) {
    // Saved at once, because the lstat below may overwrite errno.
    const int reason = errno;
    // Made meanwhile by someone else is fine; a dangling link of that name is not.
    if (reason != EEXIST || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return base::Fail(base::ErrorKind::kIo, "mkdir " + dir + ": " + viper::SystemReason(reason));
    }
  }
  // The umask can take bits away from the mode given to mkdir, so the mode is set again.
  chmod(dir.c_str(), 0700);
  return {};
}

void RunConfig(cli::Command& command) {
  viper::Viper store;
  InitConfig(store, command.Flags());
  std::string home = base::HomeDir();
  std::string dir = home.empty() ? viper::JoinPath(".", ".vemo/") : viper::JoinPath(home, ".vemo/");
  // Only a missing path is created. With any other status the write goes ahead and reports its own
  // failure.
  if (viper::OsFileSystem().Stat(dir) == viper::PathStatus::kNotExist) {
    if (auto made = MakeDirectories(dir); !made) ExitWithError(made.error());
  }
  std::string file = viper::JoinPath(dir, "config");
  if (auto written = store.WriteConfigAs(file); !written) {
    base::Out() << "Failed to saved cfg [" << file << "]: " << written.error().message() << "\n";
    return;
  }
  base::Out() << "Configuration saved to: " << file << "\n";
}

}  // namespace

std::unique_ptr<cli::Command> NewConfigCommand() {
  // Shared by both callbacks: the flags point into this record, so it must live as long as the
  // command.
  auto config = std::make_shared<settings::RootConfiguration>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "config",
      .aliases = {"cfg"},
      .short_help = "Update the local config file",
      .run = [config](cli::Command& self, const std::vector<std::string>&) { RunConfig(self); },
  });
  command->DeferFlags([config](cli::FlagSet& flags) { AddFlags(flags, *config); });
  return command;
}

}  // namespace app
