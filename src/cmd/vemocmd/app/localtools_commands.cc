/*
 * Builds the commands for local tests, image building, upload and the Python SDK. A command with
 * flags of its own keeps them in a shared record: the deferred callback binds the flags to it, and
 * the run callback passes it on with the positional arguments. The test and makeimage commands use
 * the function table directly, while the others go through the tree context, which supplies the
 * settings.
 */
#include "cmd/vemocmd/app/localtools_commands.h"

#include <string>
#include <utility>

#include "base/exit.h"
#include "cmd/vemocmd/app/failure.h"
#include "cmd/vemocmd/app/options/command_flags.h"
#include "vemocmd/localtools.h"

namespace app {
namespace {

// Serves both commands, with make_image as the only difference in the call to Test. It sets
// info.run itself, so callers leave that out.
std::unique_ptr<cli::Command> LocalTestCommand(const CommandFunctions& functions,
                                               cli::CommandInfo info, bool make_image) {
  auto record = std::make_shared<settings::TestConfiguration>();
  // The table is captured by reference and must outlive the command; the record is captured by
  // value, which keeps it alive.
  info.run = [&functions, record, make_image](cli::Command&, const Args& args) {
    // Indexing args[0] relies on the min_args of 1 that both callers set.
    auto ended = functions.Test(*record, args[0], make_image);
    // ExitWithError does not return, so the result is known to hold a value below this line.
    if (!ended) ExitWithError(ended.error());
    // The run has removed what it made; the interrupt's status ends the process.
    if (ended->InterruptStatus) base::Exit(*ended->InterruptStatus);
  };
  // The run callback has to be in place before this move, which hands info to the command.
  auto command = std::make_unique<cli::Command>(std::move(info));
  command->DeferFlags([record](cli::FlagSet& flags) { AddFlags(flags, *record); });
  return command;
}

}  // namespace

std::unique_ptr<cli::Command> NewTestCommand(const CommandFunctions& functions) {
  return LocalTestCommand(functions,
                          {.word = "test",
                           .aliases = {"t"},
                           .short_help = "Start a local service to test a service config",
                           .min_args = 1},
                          false);
}

std::unique_ptr<cli::Command> NewMakeImageCommand(const CommandFunctions& functions) {
  return LocalTestCommand(functions,
                          {.word = "makeimage",
                           .aliases = {"mk"},
                           .short_help = "Build a docker image containing the vemo service",
                           .min_args = 1},
                          true);
}

// RecordCommand makes the UploadConfiguration and passes it to the callback, so no record is
// declared here.
std::unique_ptr<cli::Command> NewUploadCommand(TreeContext& tree) {
  return RecordCommand<settings::UploadConfiguration>(
      tree,
      {.word = "upload",
       .aliases = {"u"},
       .short_help = "Upload data to get a vemo server",
       .min_args = 1},
      [](auto& f, auto& settings, auto& record, auto& args) {
        return f.Upload(settings, record, args[0]);
      });
}

std::unique_ptr<cli::Command> NewPySDKCommand(TreeContext& tree) {
  auto command = Group("pysdk", "Python SDK environment preparation");
  command->AddCommand(NewPySDKInitCommand(tree));
  command->AddCommand(NewPySDKPackCommand(tree));
  return command;
}

// Has no flags of its own. It calls InitPythonSDK directly and leaves the table parameter unnamed,
// so replacing the table does not affect this command.
std::unique_ptr<cli::Command> NewPySDKInitCommand(TreeContext& tree) {
  return SettingsCommand(
      tree,
      {.word = "init",
       .aliases = {"init"},
       .short_help = "initialize python sdk environment in current directory",
       .example = "vemocmd pysdk init pysdk_dir",
       .min_args = 1},
      [](auto&, auto& settings, auto& args) { return vemocmd::InitPythonSDK(settings, args[0]); });
}

std::unique_ptr<cli::Command> NewPySDKPackCommand(TreeContext& tree) {
  // Created here so that the run callback and the deferred flags below capture the same object;
  // with two records, the parsed --upload would not reach PackPythonSDK.
  auto record = std::make_shared<settings::PySDKPackConfiguration>();
  auto command = SettingsCommand(tree,
                                 {.word = "pack",
                                  .aliases = {"pack"},
                                  .short_help = "pack python sdk environment for deploying",
                                  .example = "vemocmd pysdk pack pysdk_dir",
                                  .min_args = 1},
                                 [record](auto& f, auto& settings, auto& args) {
                                   return f.PackPythonSDK(settings, *record, args[0]);
                                 });
  command->DeferFlags([record](cli::FlagSet& flags) { AddFlags(flags, *record); });
  return command;
}

}  // namespace app
