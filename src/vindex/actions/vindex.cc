/*
 * Builds the command tree of `vindex`, one factory to a command, with the version commands in a
 * nested group. A factory ties names, help text and argument counts to a callback made by Run,
 * which reads the settings from the store, calls the action and prints its error. Where a command
 * has flags, its flag setup and its callback share one option object, which is how flag values
 * reach the action. The store and the settings are held by pointer and must outlive the tree.
 */
#include "vindex/actions/vindex.h"

#include <functional>
#include <sstream>

#include "base/console.h"
#include "util/viper/viper.h"
#include "vemocmd/output.h"

namespace vindex {
namespace {

using Args = std::vector<std::string>;
// The command's work after the settings are read: announcement and action.
using Body = std::function<base::Result<void>(cli::Command& command, const Args& args)>;

// Copied into the callbacks. The pointers own nothing, so what they point to has to stay valid for
// as long as a command may run.
struct Shared {
  viper::Viper* store;
  RootConfiguration* root;
};

// Wraps a command's work so that the settings are read when the command runs, not when the tree is
// built. An error ends here: it is printed and not handed on to the command library.
cli::RunFunction Run(const Shared& shared, Body body) {
  return [shared, body = std::move(body)](cli::Command& command, const Args& args) {
    // Has to come before the body, which passes *shared.root on to the action and would otherwise
    // work with settings not yet read.
    shared.root->ParseConfigFromViper(*shared.store);
    if (auto done = body(command, args); !done) vemocmd::Error(done.error().message());
  };
}

// An argument that was not given becomes empty text, which the create, build and import actions
// take as "no description file": with only shanghai/index given, Arg(args, 1) is "".
std::string Arg(const Args& args, size_t i) { return i < args.size() ? args[i] : ""; }

// " with config file <file>" when a file is named.
std::string WithFile(const Args& args) {
  // The file is the second argument; args[0] is the service.
  return args.size() > 1 ? " with config file " + args[1] : "";
}

std::unique_ptr<cli::Command> NewCreateCommand(const Shared& shared) {
  // Shared ownership is needed because the callback and the flag setup both keep the object after
  // this function has returned.
  auto option = std::make_shared<createOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "create",
      .aliases = {"new"},
      .short_help = "Create a new vector search service",
      .example = "vemocmd vindex create shanghai/index [<config.json>] [<parameters>]",
      .min_args = 1,
      .run = Run(shared, [shared, option](cli::Command&, const Args& args) {
        // args[0] is read without a test and relies on min_args being 1; only the optional file
        // needs the size check.
        vemocmd::Info(args.size() > 1 ? "create vector search service with config file " + args[1]
                                      : "create vector search service " + args[0]);
        // The action may change *option, since it merges the description file into it.
        return createVIndex(*shared.root, *option, args[0], Arg(args, 1));
      })});
  command->DeferFlags([option](cli::FlagSet& flags) { option->AddFlags(flags); });
  return command;
}

std::unique_ptr<cli::Command> NewModifyCommand(const Shared& shared) {
  auto option = std::make_shared<modifyOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "modify",
      .aliases = {"set"},
      .short_help = "Modify a vector search service",
      .example = "vemocmd vindex modify shanghai/index [<parameters>]",
      .min_args = 1,
      .run = Run(shared, [shared, option](cli::Command&, const Args& args) -> base::Result<void> {
        // The action runs first and a failure returns at once, so the line below is written only
        // for a change that went through.
        if (auto done = modifyVIndex(*shared.root, *option, args[0]); !done) return done;
        // Collected in full and then written to the error stream in one go. For the single
        // argument shanghai/index it begins "args [shanghai/index] cfgs &{", followed by the
        // partition, replication, CPU, memory, GPU and resource values with a space between them.
        std::ostringstream line;
        line << "args [";
        for (size_t i = 0; i < args.size(); ++i) line << (i > 0 ? " " : "") << args[i];
        const modifyOption& o = *option;
        line << "] cfgs &{" << o.Partition << " " << o.Replication << " " << o.Cpu << " " << o.Mem
             << " " << o.Gpu << " " << o.Resource << "}\n";
        base::Err() << line.str();
        // The empty braces are why the lambda spells out its return type: nothing could be deduced
        // from them.
        return {};
      })});
  command->DeferFlags([option](cli::FlagSet& flags) { option->AddFlags(flags); });
  return command;
}

std::unique_ptr<cli::Command> NewDeleteCommand(const Shared& shared) {
  auto option = std::make_shared<deleteOption>();
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "delete",
                       .aliases = {"del"},
                       .short_help = "Delete a vector index service",
                       .example = "vemocmd vindex delete shanghai/index",
                       .min_args = 1,
                       .run = Run(shared, [shared, option](cli::Command&, const Args& args) {
                         // Printed before the request goes out, so the line also appears when the
                         // deletion fails.
                         vemocmd::Info("delete vindex service " + args[0]);
                         return deleteVIndex(*shared.root, *option, args[0]);
                       })});
}

std::unique_ptr<cli::Command> NewStatusCommand(const Shared& shared) {
  auto option = std::make_shared<statusOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "status",
      .aliases = {"stat"},
      .short_help = "get vector search service status",
      .example = "vemocmd vindex status shanghai/index",
      .run =
          Run(shared, [shared, option](cli::Command& self, const Args& args) -> base::Result<void> {
            // This command sets no min_args, so an empty argument list is handled here: it prints
            // the usage and counts as success. Without the test, args[0] would be read from an
            // empty vector.
            if (args.empty()) {
              self.PrintUsage();
              return {};
            }
            return statusVIndex(*shared.root, *option, args[0]);
          })});
  command->DeferFlags([option](cli::FlagSet& flags) { option->AddFlags(flags); });
  return command;
}

// Takes no service; arguments that are given are ignored.
std::unique_ptr<cli::Command> NewListCommand(const Shared& shared) {
  return std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "list",
      .aliases = {"ls"},
      .short_help = "get vector index list",
      .example = "vemocmd vindex list",
      .run =
          Run(shared, [shared](cli::Command&, const Args&) { return listVIndex(*shared.root); })});
}

std::unique_ptr<cli::Command> NewDeployCommand(const Shared& shared) {
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "deploy",
                       .aliases = {"sw"},
                       .short_help = "Deploy vector index to vector search service",
                       .example = "vemocmd vindex deploy shanghai/index <version>",
                       .min_args = 2,
                       .run = Run(shared, [shared](cli::Command&, const Args& args) {
                         // Reading args[0] and args[1] without a test relies on min_args being 2.
                         vemocmd::Info("deploying vindex version " + args[1]);
                         return deployVIndex(*shared.root, args[0], args[1]);
                       })});
}

std::unique_ptr<cli::Command> NewVersionBuildCommand(const Shared& shared) {
  auto option = std::make_shared<versionsBuildOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "build",
      .aliases = {"verbuild"},
      .short_help = "build vector index versions",
      .example = "vemocmd vindex versions build shanghai/index [<version.json>] [<parameters>]",
      .min_args = 1,
      .run = Run(shared, [shared, option](cli::Command&, const Args& args) {
        // The version shown is the one in the option object before the action starts. A version
        // named only in the description file is merged later, inside versionsBuildVIndex, and so
        // does not appear in this line.
        vemocmd::Info("build vindex version " + option->Version + WithFile(args));
        return versionsBuildVIndex(*shared.root, *option, args[0], Arg(args, 1));
      })});
  command->DeferFlags([option](cli::FlagSet& flags) { option->AddFlags(flags); });
  return command;
}

std::unique_ptr<cli::Command> NewVersionImportCommand(const Shared& shared) {
  auto option = std::make_shared<versionsImportOption>();
  auto command = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "import",
      .aliases = {"verimport"},
      .short_help = "import vector index versions",
      .example = "vemocmd vindex versions import shanghai/index [<version.json>] [<parameters>]",
      .min_args = 1,
      .run = Run(shared, [shared, option](cli::Command&, const Args& args) {
        // As with build, the line is printed before versionsImportVIndex merges the file, so it
        // shows the version as it stood before the merge.
        vemocmd::Info("import vindex version " + option->Version + WithFile(args));
        return versionsImportVIndex(*shared.root, *option, args[0], Arg(args, 1));
      })});
  command->DeferFlags([option](cli::FlagSet& flags) { option->AddFlags(flags); });
  return command;
}

// Has the same word, "delete", as the command that removes a whole service. The two stay apart
// because this one is added to the `versions` group, so moving it up a level would make them
// clash.
std::unique_ptr<cli::Command> NewVersionDeleteCommand(const Shared& shared) {
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "delete",
                       .aliases = {"verdel"},
                       .short_help = "delete vector index versions",
                       .example = "vemocmd vindex versions delete shanghai/index <version>",
                       .min_args = 2,
                       .run = Run(shared, [shared](cli::Command&, const Args& args) {
                         vemocmd::Info("delete vindex version " + args[1]);
                         return versionsDeleteVIndex(*shared.root, args[0], args[1]);
                       })});
}

// Unlike the list of services, this one needs an argument, as the versions belong to one service.
std::unique_ptr<cli::Command> NewVersionListCommand(const Shared& shared) {
  return std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "list",
                       .aliases = {"verlist"},
                       .short_help = "get vector index versions",
                       .example = "vemocmd vindex versions list shanghai/index",
                       .min_args = 1,
                       .run = Run(shared, [shared](cli::Command&, const Args& args) {
                         return versionsListVindex(*shared.root, args[0]);
                       })});
}

// Has no callback of its own; the work is done by the four commands added to it, which get the
// same store and settings.
std::unique_ptr<cli::Command> NewVersionsCommand(const Shared& shared) {
  auto group = std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "versions",
                       .aliases = {"ver"},
                       .short_help = "manage vector index versions",
                       .example = "vemocmd vindex versions <action> <region>/<name> [parameters]"});
  group->AddCommand(NewVersionBuildCommand(shared));
  group->AddCommand(NewVersionImportCommand(shared));
  group->AddCommand(NewVersionDeleteCommand(shared));
  group->AddCommand(NewVersionListCommand(shared));
  return group;
}

}  // namespace

// Keeps the addresses of both arguments, so the caller has to keep them alive as long as the
// returned command. Nothing is read from them here; that happens in Run once a command is
// executed.
std::unique_ptr<cli::Command> NewVIndexCommand(viper::Viper& store, RootConfiguration& settings) {
  // A local is enough, because the callbacks capture Shared by value and only its pointers reach
  // beyond this function.
  Shared shared{&store, &settings};
  auto group = std::make_unique<cli::Command>(
      cli::CommandInfo{.word = "vindex",
                       .aliases = {"vidx"},
                       .short_help = "manage vector index",
                       .example = "vemocmd vindex create <region>/<name>"});
  group->AddCommand(NewCreateCommand(shared));
  group->AddCommand(NewModifyCommand(shared));
  group->AddCommand(NewDeleteCommand(shared));
  group->AddCommand(NewStatusCommand(shared));
  group->AddCommand(NewListCommand(shared));
  group->AddCommand(NewVersionsCommand(shared));
  group->AddCommand(NewDeployCommand(shared));
  return group;
}

}  // namespace vindex
