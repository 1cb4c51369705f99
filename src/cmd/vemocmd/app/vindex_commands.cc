/*
 * Builds the `vindex` group and its nested `versions` group, whose run functions call the vindex
 * actions directly instead of going through tree.functions, so a replaced function table does not
 * affect them. Each run function is wrapped in WithSettings, which fills the shared settings first
 * and ends the process when the action returns an error. Commands with flags keep an option object
 * shared by two lambdas: the deferred flag callback binds the flags to it, and the run function
 * later reads the values.
 */
#include "cmd/vemocmd/app/vindex_commands.h"

#include <sstream>

#include "base/console.h"
#include "cmd/vemocmd/app/options/vindex_flags.h"
#include "vemocmd/console/output.h"
#include "vindex/actions/vindex.h"

namespace app {
namespace {

// Lets an optional trailing argument be passed on without a size check: with only "shanghai/index"
// given, Arg(args, 1) returns "" because 1 < 1 is false.
std::string Arg(const Args& args, size_t i) { return i < args.size() ? args[i] : ""; }

// " with config file <file>" when a file is named.
std::string WithFile(const Args& args) {
  return args.size() > 1 ? " with config file " + args[1] : "";
}

// The config file is optional, so min_args is 1 and only args[0] may be indexed freely; the second
// position goes through Arg.
std::unique_ptr<cli::Command> NewVIndexCreateCommand(TreeContext& tree) {
  auto option = std::make_shared<vindex::createOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "create",
      .aliases = {"new"},
      .short_help = "Create a new vector search service",
      .example = "vemocmd vindex create shanghai/index [<config.json>] [<parameters>]",
      .min_args = 1,
      .run = WithSettings(tree, [&tree, option](cli::Command&, const Args& args) {
        // The message names either the file or the service, not both: with a second argument the
        // service name is left out.
        console::Info(args.size() > 1 ? "create vector search service with config file " + args[1]
                                      : "create vector search service " + args[0]);
        return vindex::createVIndex(tree.settings, *option, args[0], Arg(args, 1));
      })});
  // The run lambda and this one each hold a share of `option`, so the flags write to the same
  // object that the action reads, and it outlives this constructor.
  command->DeferFlags([option](cli::FlagSet& flags) { AddFlags(flags, *option); });
  return command;
}

std::unique_ptr<cli::Command> NewVIndexModifyCommand(TreeContext& tree) {
  auto option = std::make_shared<vindex::modifyOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "modify",
      .aliases = {"set"},
      .short_help = "Modify a vector search service",
      .example = "vemocmd vindex modify shanghai/index [<parameters>]",
      .min_args = 1,
      .run = WithSettings(
          tree, [&tree, option](cli::Command&, const Args& args) -> base::Result<void> {
            // A failure returns at once, so the summary below is printed only after a successful
            // change.
            if (auto done = vindex::modifyVIndex(tree.settings, *option, args[0]); !done) {
              return done;
            }
            std::ostringstream line;
            line << "args [";
            // The space goes before each argument but the first, so arguments "a" and "b" print as
            // "args [a b]" with no trailing space.
            for (size_t i = 0; i < args.size(); ++i) line << (i > 0 ? " " : "") << args[i];
            const vindex::modifyOption& o = *option;
            line << "] cfgs &{" << o.Partition << " " << o.Replication << " " << o.Cpu << " "
                 << o.Mem << " " << o.Gpu << " " << o.Resource << "}\n";
            // The line is assembled in full and then sent to the error stream in one write, which
            // keeps it out of the regular output.
            base::Err() << line.str();
            return {};
          })});
  command->DeferFlags([option](cli::FlagSet& flags) { AddFlags(flags, *option); });
  return command;
}

// No flags are bound to this option, so deleteVIndex receives it with its default values.
std::unique_ptr<cli::Command> NewVIndexDeleteCommand(TreeContext& tree) {
  auto option = std::make_shared<vindex::deleteOption>();
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "delete",
                       .aliases = {"del"},
                       .short_help = "Delete a vector index service",
                       .example = "vemocmd vindex delete shanghai/index",
                       .min_args = 1,
                       .run = WithSettings(tree, [&tree, option](cli::Command&, const Args& args) {
                         // Announced before the call, so the message appears even when the
                         // deletion then fails.
                         console::Info("delete vindex service " + args[0]);
                         return vindex::deleteVIndex(tree.settings, *option, args[0]);
                       })});
}

// Sets no min_args, so a call without a service name reaches the run function, which answers it
// with the usage text instead.
std::unique_ptr<cli::Command> NewVIndexStatusCommand(TreeContext& tree) {
  auto option = std::make_shared<vindex::statusOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "status",
      .aliases = {"stat"},
      .short_help = "get vector search service status",
      .example = "vemocmd vindex status shanghai/index",
      .run = WithSettings(
          tree, [&tree, option](cli::Command& self, const Args& args) -> base::Result<void> {
            // The settings have been filled by now, so a configuration error ends the process
            // before this usage text can be shown. The empty result counts as success.
            if (args.empty()) {
              self.PrintUsage();
              return {};
            }
            return vindex::statusVIndex(tree.settings, *option, args[0]);
          })});
  command->DeferFlags([option](cli::FlagSet& flags) { AddFlags(flags, *option); });
  return command;
}

// Needs nothing but the settings: it has no option object and its arguments are ignored.
std::unique_ptr<cli::Command> NewVIndexListCommand(TreeContext& tree) {
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "list",
                       .aliases = {"ls"},
                       .short_help = "get vector index list",
                       .example = "vemocmd vindex list",
                       .run = WithSettings(tree, [&tree](cli::Command&, const Args&) {
                         return vindex::listVIndex(tree.settings);
                       })});
}

// The version is positional and required here: `deploy shanghai/index 7` calls deployVIndex with
// "shanghai/index" and "7".
std::unique_ptr<cli::Command> NewVIndexDeployCommand(TreeContext& tree) {
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "deploy",
                       .aliases = {"sw"},
                       .short_help = "Deploy vector index to vector search service",
                       .example = "vemocmd vindex deploy shanghai/index <version>",
                       .min_args = 2,
                       .run = WithSettings(tree, [&tree](cli::Command&, const Args& args) {
                         console::Info("deploying vindex version " + args[1]);
                         return vindex::deployVIndex(tree.settings, args[0], args[1]);
                       })});
}

// Unlike `deploy`, the version to build comes from the option object, not from a position; the
// second position is the optional version file.
std::unique_ptr<cli::Command> NewVIndexVersionBuildCommand(TreeContext& tree) {
  auto option = std::make_shared<vindex::versionsBuildOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "build",
      .aliases = {"verbuild"},
      .short_help = "build vector index versions",
      .example = "vemocmd vindex versions build shanghai/index [<version.json>] [<parameters>]",
      .min_args = 1,
      .run = WithSettings(tree, [&tree, option](cli::Command&, const Args& args) {
        // Version is read when the command runs, not when it is constructed, so it shows the
        // parsed flag. With Version "7" and a second argument "v.json" the text is "build vindex
        // version 7 with config file v.json".
        console::Info("build vindex version " + option->Version + WithFile(args));
        return vindex::versionsBuildVIndex(tree.settings, *option, args[0], Arg(args, 1));
      })});
  command->DeferFlags([option](cli::FlagSet& flags) { AddFlags(flags, *option); });
  return command;
}

// Mirrors `build` in arguments and message but has its own option type, so the two commands' flags
// are declared and stored separately.
std::unique_ptr<cli::Command> NewVIndexVersionImportCommand(TreeContext& tree) {
  auto option = std::make_shared<vindex::versionsImportOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "import",
      .aliases = {"verimport"},
      .short_help = "import vector index versions",
      .example = "vemocmd vindex versions import shanghai/index [<version.json>] [<parameters>]",
      .min_args = 1,
      .run = WithSettings(tree, [&tree, option](cli::Command&, const Args& args) {
        console::Info("import vindex version " + option->Version + WithFile(args));
        return vindex::versionsImportVIndex(tree.settings, *option, args[0], Arg(args, 1));
      })});
  command->DeferFlags([option](cli::FlagSet& flags) { AddFlags(flags, *option); });
  return command;
}

// Takes the version from args[1], which is why min_args is 2 and no option object is needed, in
// contrast to `build` and `import`.
std::unique_ptr<cli::Command> NewVIndexVersionDeleteCommand(TreeContext& tree) {
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "delete",
                       .aliases = {"verdel"},
                       .short_help = "delete vector index versions",
                       .example = "vemocmd vindex versions delete shanghai/index <version>",
                       .min_args = 2,
                       .run = WithSettings(tree, [&tree](cli::Command&, const Args& args) {
                         console::Info("delete vindex version " + args[1]);
                         return vindex::versionsDeleteVIndex(tree.settings, args[0], args[1]);
                       })});
}

std::unique_ptr<cli::Command> NewVIndexVersionListCommand(TreeContext& tree) {
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "list",
                       .aliases = {"verlist"},
                       .short_help = "get vector index versions",
                       .example = "vemocmd vindex versions list shanghai/index",
                       .min_args = 1,
                       .run = WithSettings(tree, [&tree](cli::Command&, const Args& args) {
                         return vindex::versionsListVindex(tree.settings, args[0]);
                       })});
}

// Built directly because Group accepts only a word and a short help, while this group also has an
// alias and an example. It sets no run function.
std::unique_ptr<cli::Command> NewVIndexVersionsCommand(TreeContext& tree) {
  auto group = std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "versions",
                       .aliases = {"ver"},
                       .short_help = "manage vector index versions",
                       .example = "vemocmd vindex versions <action> <region>/<name> [parameters]"});
  group->AddCommand(NewVIndexVersionBuildCommand(tree));
  group->AddCommand(NewVIndexVersionImportCommand(tree));
  group->AddCommand(NewVIndexVersionDeleteCommand(tree));
  group->AddCommand(NewVIndexVersionListCommand(tree));
  return group;
}

}  // namespace

// The only constructor here visible outside the source file. The words `delete` and `list` occur
// both at this level and under `versions`: `vindex delete` removes a whole service, `vindex
// versions delete` one version of its index.
std::unique_ptr<cli::Command> NewVIndexCommand(TreeContext& tree) {
  auto group = std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "vindex",
                       .aliases = {"vidx"},
                       .short_help = "manage vector index",
                       .example = "vemocmd vindex create <region>/<name>"});
  group->AddCommand(NewVIndexCreateCommand(tree));
  group->AddCommand(NewVIndexModifyCommand(tree));
  group->AddCommand(NewVIndexDeleteCommand(tree));
  group->AddCommand(NewVIndexStatusCommand(tree));
  group->AddCommand(NewVIndexListCommand(tree));
  group->AddCommand(NewVIndexVersionsCommand(tree));
  group->AddCommand(NewVIndexDeployCommand(tree));
  return group;
}

}  // namespace app
