/*
 * Runs the root command in-process and checks its usage, version, help and parse-error output,
 * then the flags behind its configuration. RunRoot gives each run its own console and environment,
 * executes a new command tree and returns the captured text with a success flag. The configuration
 * test skips the command: it binds a flag set straight to a RootConfiguration, and Fields flattens
 * that struct into strings so that one comparison covers it whole.
 */
#include "cmd/vemocmd/app/root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/console.h"
#include "base/env.h"
#include "cmd/vemocmd/app/options/root_flags.h"

namespace app {
namespace {

using testing::MatchesRegex;

struct RootOutcome {
  bool ok;
  std::string out;
  std::string err;
};

// The console and environment replacements last until this function returns, and the command is
// both built and executed while they are in place. The outcome takes its strings before the
// console is destroyed. Variables come only from `env`, so a DEBUG set in the developer's shell
// does not reach the version tests through base::Environment.
RootOutcome RunRoot(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  base::MemoryConsole console;
  base::ScopedConsole scoped_console(console);
  base::MapEnvironment environment(std::move(env));
  base::ScopedEnvironment scoped_env(environment);
  auto root = NewVemoCommand();
  // Only success or failure is kept; a test that cares about the error's message has to look for
  // it in the captured text.
  bool ok = root->Execute(args).has_value();
  return {ok, console.out_text(), console.err_text()};
}

TEST(RootTest, AlonePrintsUsageOnStandardError) {
  RootOutcome o = RunRoot({});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.out, "");
  // Compared with the usage of a second, unexecuted command, so running the root must not alter
  // its own usage text.
  EXPECT_EQ(o.err, NewVemoCommand()->UsageText());
  EXPECT_THAT(o.err, testing::StartsWith("Usage:\n  vemocmd [flags]\n"));
}

TEST(RootTest, VersionSwitch) {
  EXPECT_THAT(RunRoot({"-v"}).out, MatchesRegex("Version: 2\\.0\\.8-[0-9a-f]{8}\n"));
  // DEBUG set to an empty string counts as not set. MatchesRegex has to match the whole output, so
  // this fails if a build time line follows; the next case, with DEBUG=1, requires that line.
  EXPECT_THAT(RunRoot({"--version"}, {{"DEBUG", ""}}).out,
              MatchesRegex("Version: 2\\.0\\.8-[0-9a-f]{8}\n"));
  EXPECT_THAT(RunRoot({"-v"}, {{"DEBUG", "1"}}).out,
              MatchesRegex("Version: 2\\.0\\.8-[0-9a-f]{8}\n"
                           "Build Time: [0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}:[0-9]{2}:[0-9]{2}\n"));
  // The value of the switch decides, not its presence: -v=false prints no version and falls back
  // to the usage shown for a bare run.
  RootOutcome cleared = RunRoot({"-v=false"});
  EXPECT_EQ(cleared.out, "");
  EXPECT_THAT(cleared.err, testing::StartsWith("Usage:"));
}

// The exact layout is pinned, so a new command or flag, or a reworded description, has to be added
// here too. Commands and flags are listed by name. The longest command, deleteworkers, has 13
// characters, so descriptions start 14 columns after a name does: autoscale, with 9, gets 5
// spaces. A default is shown only when it is not empty or false.
TEST(RootTest, HelpLayout) {
  RootOutcome o = RunRoot({"--help"});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "vemocmd is a command line tool controlling the vemo services\n"
            "\n"
            "Usage:\n"
            "  vemocmd [flags]\n"
            "  vemocmd [command]\n"
            "\n"
            "Available Commands:\n"
            "  autoscale     Automatically scales the number of pods for service\n"
            "  config        Update the local config file\n"
            "  create        Create a new service from a json config file\n"
            "  delete        Delete an existing service\n"
            "  deleteworkers Delete specified workers of a specified service\n"
            "  describe      Describe a specified service\n"
            "  env           Get VEMO environment info\n"
            "  help          Help about any command\n"
            "  list          List all the services of current user\n"
            "  makeimage     Build a docker image containing the vemo service\n"
            "  mirror        Make traffic mirroring to another services\n"
            "  pysdk         Python SDK environment preparation\n"
            "  release       Release a service by set its traffic weight\n"
            "  resource      Commands for resource group\n"
            "  showworkers   Show status of all the workers of a service\n"
            "  start         Start an stopped service\n"
            "  stop          Stop an running service\n"
            "  task          Task related commands\n"
            "  test          Start a local service to test a service config\n"
            "  update        Update an existing service\n"
            "  upload        Upload data to get a vemo server\n"
            "  version       Switch the service to a version specified by the id\n"
            "  vindex        manage vector index\n"
            "\n"
            "Flags:\n"
            "  -i, --access_id string        access id for authentication\n"
            "  -k, --access_key string       access key for authentication\n"
            "  -V, --api_version string      api version for talvex authentication (default "
            "\"2017-10-23\")\n"
            "  -a, --authentication string   authentication type (default \"zot\")\n"
            "  -c, --config string           config file\n"
            "  -e, --endpoint string         endpoint of api server (default "
            "\"api.vemo.example.com\")\n"
            "  -h, --help                    help for vemocmd\n"
            "  -r, --region_id string        region id for talvex authentication (default "
            "\"region-east-1\")\n"
            "  -v, --version                 show version\n"
            "\n"
            "Use \"vemocmd [command] --help\" for more information about a command.\n");
}

// -r is the last argument, so there is no value for it to take. The message names the shorthand as
// typed, not region_id, and the usage after it is followed by one more line end.
TEST(RootTest, RootFlagFailuresShowRootUsage) {
  RootOutcome o = RunRoot({"-r"});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "Error: flag needs an argument: 'r' in -r\n" + NewVemoCommand()->UsageText() + "\n");
}

// The fields in declaration order, the switch as text.
std::vector<std::string> Fields(const settings::RootConfiguration& c) {
  return {c.AccessId, c.AccessKey, c.Endpoint,   c.ApiVersion,
          c.RegionId, c.AuthType,  c.ConfigFile, c.ShowVersion ? "true" : "false"};
}

TEST(RootConfigurationTest, FlagsFillTheFieldsOverTheirDefaults) {
  // Declared before the flag set and so destroyed after it; parsing writes into this object.
  settings::RootConfiguration config;
  cli::FlagSet flags;
  AddFlags(flags, config);
  // AddFlags alone has already stored the defaults; nothing has been parsed yet.
  EXPECT_EQ(Fields(config), (std::vector<std::string>{"", "", "api.vemo.example.com", "2017-10-23",
                                                      "region-east-1", "zot", "", "false"}));
  // Each flag gets a value different from its default, so a flag bound to the wrong field shows up
  // in the comparison. The arguments follow the flags' order, while Fields puts Endpoint third:
  // "host" comes after "key" there.
  ASSERT_TRUE(flags.Parse({"-i", "id", "-k", "key", "-V", "v2", "-r", "east", "-e", "host", "-a",
                           "jwt", "-c", "f.toml", "-v"}));
  EXPECT_EQ(Fields(config),
            (std::vector<std::string>{"id", "key", "host", "v2", "east", "jwt", "f.toml", "true"}));

  std::vector<std::string> names;
  for (const auto& flag : flags.flags()) names.push_back(flag->Name());
  // flags() keeps the order in which the flags were added, with region_id ahead of endpoint,
  // unlike the help text, which sorts them by name.
  EXPECT_EQ(names, (std::vector<std::string>{"access_id", "access_key", "api_version", "region_id",
                                             "endpoint", "authentication", "config", "version"}));
}

}  // namespace
}  // namespace app
