// The whole command tree against a recording stand-in for the command
// functions: its shape, and which function each command line calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/env.h"
#include "base/exit.h"
#include "cli/command.h"
#include "cmd/vemocmd/app/command_functions.h"
#include "cmd/vemocmd/app/options/logger_flags.h"
#include "cmd/vemocmd/app/root.h"
#include "util/viper/test_support.h"

namespace app {
namespace {

using viper::testing::TempDir;
using viper::testing::WriteText;

// ---- Texts of the values a command function receives ----

std::string Text(const std::string& text) { return text; }
// The overloads need exact types: a plain int would be ambiguous between bool and int64_t, and a
// string literal would pick bool, because a pointer converts to bool before it converts to
// std::string.
std::string Text(bool on) { return on ? "true" : "false"; }
std::string Text(int64_t number) { return std::to_string(number); }
// Items are joined by one space, so a comma inside an item stays visible: -D a=1 -D b=2,3 gives
// [a=1 b=2,3], two items and not three. An empty list gives [].
std::string Text(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i > 0 ? " " : "") + list[i];
  return out + "]";
}
// The settings as the access id (from the configuration file when they were
// read) and the region.
std::string Text(const settings::RootConfiguration& s) { return s.AccessId + "@" + s.RegionId; }

// A record as its fields in order, in braces.
template <class... Field>
std::string Fields(const Field&... field) {
  // The braces evaluate the pack from left to right, which keeps the fields in order. The Text
  // overloads for strings, bools, numbers and lists must be declared above this template, since
  // argument-dependent lookup does not search this namespace for such types.
  std::vector<std::string> texts{Text(field)...};
  std::string out = "{";
  // An empty field still gets its separator. The expected texts therefore hold spaces that look
  // stray, such as { 10} for an empty string followed by 10.
  for (size_t i = 0; i < texts.size(); ++i) out += (i > 0 ? " " : "") + texts[i];
  return out + "}";
}
// This overload and the ones below for the other records must stay above Recorder, whose template
// would not find them if they were declared later. The order of the fields is part of the expected
// texts: {true false} here means forced but not quiet.
std::string Text(const settings::CmdConfiguration& r) { return Fields(r.Force, r.Quiet); }
std::string Text(const settings::CreateConfiguration& r) { return Fields(r.Release, r.Quiet); }
std::string Text(const settings::ListConfiguration& r) { return Fields(r.Sort, r.Filter); }
std::string Text(const settings::ReleaseConfiguration& r) { return Fields(r.Force, r.Weight); }
std::string Text(const settings::UpdateConfiguration& r) {
  return Fields(r.ServiceConf, r.Defines, r.Quiet);
}
std::string Text(const settings::AutoScalerConfig& r) { return Fields(r.ServiceConf, r.Defines); }
// Container comes last and is empty by default, so the default record reads {500 72 false } with a
// space before the brace.
std::string Text(const settings::LogConfiguration& r) {
  return Fields(r.Tail, r.Before, r.Previous, r.Container);
}
std::string Text(const settings::DeleteWorkersConfiguration& r) { return Fields(r.Force); }
// Volumes come before the environment list here, while the flags are registered the other way
// round: -e A=1 -V /a:/b reads {0 /a:/b [A=1] ...}.
std::string Text(const settings::TestConfiguration& r) {
  return Fields(r.Port, r.Volumes, r.EnvList, r.Debug, r.Push, r.Force, r.Keep);
}
std::string Text(const settings::MirrorConfiguration& r) { return Fields(r.Targets, r.Ratio); }
std::string Text(const settings::UploadConfiguration& r) {
  return Fields(r.EndpointTypeInner, r.KeepDirectoryPath);
}
std::string Text(const settings::ResourceNetworkConfiguration& r) {
  return Fields(r.ResourceNetworkConf, r.DisableNetwork);
}
std::string Text(const settings::PySDKPackConfiguration& r) { return Fields(r.UploadPackage); }

// ---- The recording stand-in ----

struct Recorder {
  // One entry for each call, in the order of the calls, such as "Delete(file-id@file-region, {true
  // true}, s)". Nothing here empties the list between runs.
  std::vector<std::string> calls;
  std::optional<std::string> failure;  // the error every function returns, when set

  // R and A are deduced from the type of the slot, so one template fits every signature in
  // CommandFunctions as long as each argument type has a Text overload.
  template <class R, class... A>
  void Stub(std::function<base::Result<R>(A...)>& slot, std::string name) {
    // The stub keeps a pointer to this recorder, so the recorder must outlive each command tree
    // built from its functions and must not be moved meanwhile.
    slot = [this, name](A... args) -> base::Result<R> {
      // A comma goes in only when the text already holds something, so the first argument must
      // never have an empty text. That holds for the settings, which contain "@", and for the
      // records, which have braces.
      std::string text;
      ((text += (text.empty() ? "" : ", ") + Text(args)), ...);
      // The call is recorded before the failure is looked at, so a test can count calls that
      // return an error.
      calls.push_back(name + "(" + text + ")");
      if (failure) return base::Fail(base::ErrorKind::kUnknown, *failure);
      return base::Result<R>();
    };
  }

  CommandFunctions Functions() {
    CommandFunctions f;
// The macro takes the slot and its recorded name from the same word, so the two cannot drift
// apart. A function added to CommandFunctions needs an entry here before its calls can be
// recorded.
#define STUB(name) Stub(f.name, #name)
    STUB(Create), STUB(Modify), STUB(Delete), STUB(Stop), STUB(Start), STUB(Version);
    STUB(Release), STUB(Mirror), STUB(AutoScaler), STUB(AutoScalerDelete);
    STUB(DeleteServiceWorkers), STUB(Sync), STUB(Desc), STUB(List), STUB(Worker);
    STUB(DescServiceLogs), STUB(GetCACert), STUB(TaskCreate), STUB(TaskDesc), STUB(TaskList);
    STUB(TaskDelete), STUB(ListResource), STUB(DescribeResource), STUB(ListResourceInstances);
    STUB(CreateResourceInstances), STUB(DeleteResourceInstances), STUB(DeleteResource);
    STUB(ResourceNetworkModify), STUB(Test), STUB(Upload), STUB(PackPythonSDK);
#undef STUB
    return f;
  }
};

struct TreeOutcome {
  int status;  // 1 for a parser failure, the exit status when the process would end
  std::string out;
  std::string err;
  // A copy of all that the recorder holds, not just the calls of this run. Tests that compare
  // calls over several runs clear the recorder before each one.
  std::vector<std::string> calls;
};

class TreeTest : public testing::Test {
 protected:
  // The values differ from the flag defaults, so a call shows where a setting came from:
  // file-region means the file won over the default region-east-1, and east means that -r won over
  // the file.
  void SetUp() override {
    std::filesystem::create_directories(home_ / ".vemo");
    WriteText(home_ / ".vemo/config",
              "[user]\naccess_id = \"file-id\"\n[talvex]\nregion_id = \"file-region\"\n");
  }

  // DEBUG is on unless a test turns it off, because commands such as logs, sync and resource
  // create exist only then.
  TreeOutcome Run(std::vector<std::string> args, bool debug = true) {
    // The console, environment and exit handler must be in place before the tree is built and run:
    // DEBUG is read while building, and the output and any exit have to reach the test instead of
    // the real process.
    base::MemoryConsole console;
    base::ScopedConsole use_console(console);
    base::MapEnvironment env({{"HOME", home_.path()}, {"DEBUG", debug ? "1" : ""}});
    base::ScopedEnvironment use_env(env);
    base::ScopedExitHandler exit_handler;
    int status = 0;
    try {
      // Each run builds a new tree, so that a flag given on one command line, such as -r east,
      // does not leak into the next.
      auto root = NewVemoCommand(recorder_.Functions());
      status = root->Execute(args) ? 0 : 1;
    } catch (const base::ExitCalled& e) {
      status = e.status;
    }
    return {status, console.out_text(), console.err_text(), recorder_.calls};
  }

  // The replaced environment lasts only while the tree is built. That is enough to fix which
  // commands exist, so the result is for looking at the shape; command lines go through Run, which
  // keeps the environment during execution.
  std::unique_ptr<cli::Command> Build(bool debug) {
    base::MapEnvironment env({{"HOME", home_.path()}, {"DEBUG", debug ? "1" : ""}});
    base::ScopedEnvironment use_env(env);
    return NewVemoCommand(recorder_.Functions());
  }

  TempDir home_;
  Recorder recorder_;
};

// ---- Shape ----

struct Shape {
  // The words after the program name, such as "autoscale remove"; empty for the root.
  std::string path;
  std::vector<std::string> aliases;
  // The fewest positional arguments the command accepts; no value means that it does not check.
  std::optional<int> min_args;
  bool runnable;
  bool traverse;
  bool logger;        // holds the seven process-wide logger flags
  std::string flags;  // its own flags in registration order
  // Only selects the rows expected without DEBUG. ShapeOf cannot know it and leaves it false, so
  // it takes no part in the comparison or the printed text.
  bool debug_only = false;
  bool operator==(const Shape& o) const {
    return std::tie(path, aliases, min_args, runnable, traverse, logger, flags) ==
           std::tie(o.path, o.aliases, o.min_args, o.runnable, o.traverse, o.logger, o.flags);
  }
  // GoogleTest finds this function through the type of its argument and uses it in failure
  // messages, which then show a row such as {stop [] 1 run logger "-f --force ..."} instead of raw
  // bytes.
  friend void PrintTo(const Shape& s, std::ostream* os) {
    *os << "{" << s.path << " " << Text(s.aliases) << " "
        << (s.min_args ? std::to_string(*s.min_args) : "any") << (s.runnable ? " run" : " group")
        << (s.traverse ? " traverse" : "") << (s.logger ? " logger" : "") << " \"" << s.flags
        << "\"}";
  }
};

// Builds the row for one command from its public description and its flag set. Children are not
// visited; Walk does that.
Shape ShapeOf(const cli::Command& command) {
  const std::string path = command.CommandPath();
  // Cuts the 8 characters of "vemocmd " from the path. The root's own path has just 7, and without
  // the limit substr would throw; with it the result is empty.
  Shape shape{.path = path.substr(std::min(path.size(), std::string("vemocmd ").size())),
              .aliases = command.info().aliases,
              .min_args = command.info().min_args,
              .runnable = command.runnable(),
              .traverse = command.info().traverse_children,
              .logger = false,
              .flags = ""};
  size_t shared = 0;
  for (const auto& flag : command.Flags().flags()) {
    // The help flag is left out so that the rows of kTree need not repeat it.
    if (flag->Name() == "help") continue;
    // The comparison is by object and not by name: a flag that merely shares a name with a logger
    // flag is the command's own and must appear in the text.
    if (LoggerFlags().Lookup(flag->Name()) == flag.get()) {
      ++shared;
      continue;
    }
    if (!shape.flags.empty()) shape.flags += ", ";
    // A flag reads "-w --weight int=50", or "--cpu int=1" when it has no shorthand. An empty
    // default leaves the text ending in "=", as in "--token string=".
    if (!flag->shorthand().empty()) shape.flags += "-" + flag->shorthand() + " ";
    shape.flags += "--" + flag->Name() + " " + flag->ValueType() + "=" + flag->default_text();
  }
  // The logger flags count only as a full set. With some of them present, logger stays false and
  // the note added to the flags makes the row differ from every row of kTree.
  shape.logger = shared == LoggerFlags().flags().size();
  if (shared != 0 && !shape.logger) shape.flags += " (some logger flags)";
  return shape;
}

// Visits depth first and adds a parent before its children, in the order in which commands() holds
// them. The command passed in gets no row itself, so the root is checked by a test of its own.
void Walk(const cli::Command& command, std::vector<Shape>& shapes) {
  for (const auto& child : command.commands()) {
    shapes.push_back(ShapeOf(*child));
    Walk(*child, shapes);
  }
}

// All these letters are plain bools, so the compiler does not notice one in the wrong column. A
// row reads runnable, traversal, logger: R, T, L for autoscale is a command that runs, traverses
// to its children and has the logger flags.
constexpr bool R = true, G = false;  // runnable or group
constexpr bool T = true, N = false;  // child traversal
constexpr bool L = true, X = false;  // logger flags
constexpr bool D = true;             // DEBUG only
const std::optional<int> kAny = std::nullopt;
// These strings must be defined above kTree, which copies them while it is initialized; variables
// of one file at this level are initialized in the order of their definition.
const std::string kForceQuiet = "-f --force bool=false, -q --quiet bool=false";
const std::string kSortFilter = "-s --sort string=, -f --filter string=";
// Shared by test and makeimage, which have the same flags and call the same function; the last
// argument of that call, false or true, tells them apart.
const std::string kTest =
    "-p --port int=0, -e --env stringArray=[], -V --volume string=, -d --debug bool=false, "
    "-P --push bool=false, -f --force bool=false, -k --keep bool=false";
const std::string kServiceConf = "-s --service_conf string=, -D --define stringArray=[]";
// Both the root and the config command carry this list. Subcommands use some of the letters again
// with another meaning: -r is the region before the command word, but --release after create and
// --ratio after mirror.
const std::string kRootFlags =
    "-i --access_id string=, -k --access_key string=, -V --api_version string=2017-10-23, "
    "-r --region_id string=region-east-1, -e --endpoint string=api.vemo.example.com, "
    "-a --authentication string=zot, -c --config string=, -v --version bool=false";

// The rows follow the walk through the tree, children directly after their parent, and not the
// alphabetical order of the help. Moving a command in the tree means moving its row. A last column
// D drops the row when DEBUG is off.
const std::vector<Shape> kTree = {
    {"create", {"cr"}, 1, R, N, L, "-r --release bool=false, -q --quiet bool=false"},
    {"delete", {"rm"}, 1, R, N, L, kForceQuiet},
    {"update", {"modify"}, 1, R, N, L, kServiceConf + ", -q --quiet bool=false"},
    {"stop", {}, 1, R, N, L, kForceQuiet},
    {"start", {}, 1, R, N, L, kForceQuiet},
    {"describe", {"desc"}, 1, R, N, X, ""},
    {"list", {"ls"}, kAny, R, N, L, kSortFilter},
    {"version", {"ver"}, 2, R, N, L, kForceQuiet},
    {"release", {"re"}, 1, R, N, L, "-f --force bool=false, -w --weight int=50"},
    {"mirror", {}, 1, R, N, L, "-t --target string=, -r --ratio int=10"},
    {"autoscale", {}, 1, R, T, L, kServiceConf},
    {"autoscale remove", {"rm"}, 1, R, N, L, kForceQuiet},
    {"test", {"t"}, 1, R, N, L, kTest},
    {"makeimage", {"mk"}, 1, R, N, L, kTest},
    {"config", {"cfg"}, kAny, R, N, X, kRootFlags},
    {"showworkers", {"worker", "w"}, 1, R, N, X, ""},
    {"logs",
     {"log"},
     2,
     R,
     N,
     L,
     "-t --tail int=500, -b --before int=72, -p --previous bool=false, -C --container string=",
     D},
    {"deleteworkers", {"dw"}, 2, R, N, L, "-f --force bool=false"},
    {"upload", {"u"}, 1, R, N, L, "-I --inner bool=false, -k --keep bool=false"},
    {"pysdk", {}, kAny, G, T, X, ""},
    {"pysdk init", {"init"}, 1, R, N, X, ""},
    {"pysdk pack", {"pack"}, 1, R, N, X, "-u --upload bool=false"},
    {"task", {}, kAny, G, T, X, ""},
    {"task create", {"cr"}, 1, R, N, X, ""},
    {"task desc", {"desc"}, 1, R, N, X, ""},
    {"task list", {"ls"}, kAny, R, N, L, kSortFilter},
    {"task delete", {"rm"}, 1, R, N, L, kForceQuiet},
    {"env", {}, kAny, G, T, L, kSortFilter},
    {"env certification", {"cert"}, kAny, R, N, L, kSortFilter},
    {"resource", {}, kAny, G, T, X, ""},
    {"resource create", {"create"}, 1, R, N, X, "", D},
    {"resource delete_instance", {"rmi"}, 2, R, N, L, kForceQuiet, D},
    {"resource delete_resource", {"rm"}, 1, R, N, L, kForceQuiet, D},
    {"resource network",
     {"network"},
     1,
     R,
     N,
     L,
     "-s --network-cfg string=, -d --disable-network bool=false"},
    {"resource list", {"ls"}, kAny, R, N, X, ""},
    {"resource desc", {"desc"}, 1, R, N, X, ""},
    {"resource list_instance", {"li"}, 1, R, N, X, ""},
    {"vindex", {"vidx"}, kAny, G, N, X, ""},
    {"vindex create",
     {"new"},
     1,
     R,
     N,
     X,
     "-P --partition int=1, -R --replication int=1, --cpu int=1, --mem int=1000, --gpu int=0, "
     "--resource string=, --gateway string=default, --generate_token string=true, "
     "--token string=, --aggregator_cpu int=1, --aggregator_mem int=1000, "
     "--aggregator_replication int=1"},
    {"vindex modify",
     {"set"},
     1,
     R,
     N,
     X,
     "-P --partition int=-1, -R --replication int=-1, --cpu int=-1, --mem int=-1, --gpu int=-1, "
     "--resource string=VEMO_EMPTY_PARAM"},
    {"vindex delete", {"del"}, 1, R, N, X, ""},
    {"vindex status",
     {"stat"},
     kAny,
     R,
     N,
     X,
     "-K --key string=., -W --waitfor string=, -I --interval int=5, "
     "-M --max_interval int=10000, -L --log string=, -t --tail int=1000"},
    {"vindex list", {"ls"}, kAny, R, N, X, ""},
    {"vindex versions", {"ver"}, kAny, G, N, X, ""},
    {"vindex versions build",
     {"verbuild"},
     1,
     R,
     N,
     X,
     "-s --source string=, -r --result string=, -V --version string=, -M --parameters string=, "
     "--cpu int=2, --mem int=1000, --gpu int=0, --resource string=, "
     "-t --categorized bool=false, -o --overall bool=true"},
    {"vindex versions import",
     {"verimport"},
     1,
     R,
     N,
     X,
     "-r --result string=, -V --version string=, -M --parameters string=, "
     "-t --categorized bool=false, -o --overall bool=true"},
    {"vindex versions delete", {"verdel"}, 2, R, N, X, ""},
    {"vindex versions list", {"verlist"}, 1, R, N, X, ""},
    {"vindex deploy", {"sw"}, 2, R, N, X, ""},
    {"sync", {"sync"}, 1, R, N, X, "", D},
};

TEST_F(TreeTest, EveryCommandInOrderWithItsRuleAndFlags) {
  // Both settings are walked, so a command that is missing with DEBUG on fails the test just as
  // one that shows up with DEBUG off.
  for (bool debug : {true, false}) {
    std::vector<Shape> expected;
    for (const Shape& shape : kTree) {
      if (debug || !shape.debug_only) expected.push_back(shape);
    }
    std::vector<Shape> shapes;
    Walk(*Build(debug), shapes);
    // Compares number, order and content, so an extra command fails as well as a changed one.
    EXPECT_THAT(shapes, testing::ElementsAreArray(expected)) << "DEBUG " << debug;
  }
}

TEST_F(TreeTest, RootKeepsItsOwnFlagsWithoutTheLoggers) {
  Shape root = ShapeOf(*Build(false));
  EXPECT_FALSE(root.logger);
  // The test on logger alone would pass with a few logger flags on the root; the exact text also
  // rules those out, because ShapeOf would add its note.
  EXPECT_EQ(root.flags, kRootFlags);
}

// ---- Calls ----

struct CallCase {
  std::vector<std::string> args;
  // The single entry expected in the recorder, in the form that Stub writes.
  std::string call;
};

const std::string S = "file-id@file-region";  // the settings, read from the file

TEST_F(TreeTest, EachCommandLineCallsItsFunctionWithItsArguments) {
  // In the second row the first -r sets the region and the -r after cr is the release flag, which
  // gives file-id@east and {true true}. Surplus arguments are dropped: create a.json b.json passes
  // on a.json alone. Test receives no settings, and its row with a configuration path that does
  // not exist still succeeds.
  const std::vector<CallCase> cases = {
      {{"create", "a.json", "b.json"}, "Create(" + S + ", {false false}, a.json)"},
      {{"-r", "east", "cr", "-r", "-q", "a.json"}, "Create(file-id@east, {true true}, a.json)"},
      {{"delete", "r/s"}, "Delete(" + S + ", {false false}, r/s)"},
      {{"rm", "-f", "-q", "s"}, "Delete(" + S + ", {true true}, s)"},
      {{"update", "-D", "a=1", "-D", "b=2,3", "s"}, "Modify(" + S + ", { [a=1 b=2,3] false}, s)"},
      {{"modify", "-s", "c.json", "-q", "s"}, "Modify(" + S + ", {c.json [] true}, s)"},
      {{"stop", "-f", "s"}, "Stop(" + S + ", {true false}, s)"},
      {{"start", "-q", "s"}, "Start(" + S + ", {false true}, s)"},
      {{"describe", "s"}, "Desc(" + S + ", s)"},
      {{"desc", "s", "t"}, "Desc(" + S + ", s)"},
      {{"list"}, "List(" + S + ", { })"},
      {{"ls", "-s", "name", "-f", "key", "extra"}, "List(" + S + ", {name key})"},
      {{"list", "-v", "0"}, "List(" + S + ", { })"},
      {{"version", "s", "3"}, "Version(" + S + ", {false false}, s, 3)"},
      {{"ver", "-f", "-q", "s", "3"}, "Version(" + S + ", {true true}, s, 3)"},
      {{"release", "s"}, "Release(" + S + ", {false 50}, s)"},
      {{"re", "-f", "-w", "30", "s"}, "Release(" + S + ", {true 30}, s)"},
      {{"mirror", "s"}, "Mirror(" + S + ", { 10}, s)"},
      {{"mirror", "-t", "a,b", "-r", "5", "s"}, "Mirror(" + S + ", {a,b 5}, s)"},
      {{"autoscale", "r/s"}, "AutoScaler(" + S + ", { []}, r/s)"},
      {{"autoscale", "-s", "c.json", "-D", "x=1", "r/s"},
       "AutoScaler(" + S + ", {c.json [x=1]}, r/s)"},
      {{"autoscale", "rm", "r/s"}, "AutoScalerDelete(" + S + ", {false false}, r/s)"},
      {{"autoscale", "remove", "-f", "r/s"}, "AutoScalerDelete(" + S + ", {true false}, r/s)"},
      {{"test", "j.json"}, "Test({0  [] false false false false}, j.json, false)"},
      {{"t", "-p", "8080", "-e", "A=1", "-e", "B=2,3", "-V", "/a:/b", "-d", "-P", "-f", "-k", "j"},
       "Test({8080 /a:/b [A=1 B=2,3] true true true true}, j, false)"},
      {{"-c", "/nonexistent/config", "test", "j"},
       "Test({0  [] false false false false}, j, false)"},
      {{"makeimage", "j"}, "Test({0  [] false false false false}, j, true)"},
      {{"mk", "-P", "j"}, "Test({0  [] false true false false}, j, true)"},
      {{"showworkers", "s"}, "Worker(" + S + ", s)"},
      {{"worker", "s"}, "Worker(" + S + ", s)"},
      {{"w", "s"}, "Worker(" + S + ", s)"},
      {{"logs", "s", "i"}, "DescServiceLogs(" + S + ", {500 72 false }, s, i)"},
      {{"log", "-t", "10", "-b", "5", "-p", "-C", "c", "s", "i"},
       "DescServiceLogs(" + S + ", {10 5 true c}, s, i)"},
      {{"deleteworkers", "s", "a,b"}, "DeleteServiceWorkers(" + S + ", {false}, s, a,b)"},
      {{"dw", "-f", "s", "a"}, "DeleteServiceWorkers(" + S + ", {true}, s, a)"},
      {{"upload", "f"}, "Upload(" + S + ", {false false}, f)"},
      {{"u", "-I", "-k", "dir/f"}, "Upload(" + S + ", {true true}, dir/f)"},
      {{"pysdk", "pack", "d"}, "PackPythonSDK(" + S + ", {false}, d)"},
      {{"pysdk", "pack", "-u", "d"}, "PackPythonSDK(" + S + ", {true}, d)"},
      {{"task", "create", "j"}, "TaskCreate(" + S + ", j)"},
      {{"task", "cr", "j"}, "TaskCreate(" + S + ", j)"},
      {{"task", "desc", "r/t"}, "TaskDesc(" + S + ", r/t)"},
      {{"task", "list", "extra"}, "TaskList(" + S + ", { })"},
      {{"task", "ls", "-s", "x"}, "TaskList(" + S + ", {x })"},
      {{"task", "delete", "t"}, "TaskDelete(" + S + ", {false false}, t)"},
      {{"task", "rm", "-f", "t"}, "TaskDelete(" + S + ", {true false}, t)"},
      {{"env", "certification", "extra"}, "GetCACert(" + S + ")"},
      {{"env", "cert"}, "GetCACert(" + S + ")"},
      {{"resource", "create", "c.json"}, "CreateResourceInstances(" + S + ", c.json)"},
      {{"resource", "delete_instance", "r", "i1,i2"},
       "DeleteResourceInstances(" + S + ", {false false}, r, i1,i2)"},
      {{"resource", "rmi", "-f", "-q", "r", "i"},
       "DeleteResourceInstances(" + S + ", {true true}, r, i)"},
      {{"resource", "delete_resource", "r"}, "DeleteResource(" + S + ", {false false}, r)"},
      {{"resource", "rm", "-f", "r"}, "DeleteResource(" + S + ", {true false}, r)"},
      {{"resource", "network", "-s", "n.json", "-d", "c/r"},
       "ResourceNetworkModify(" + S + ", {n.json true}, c/r)"},
      {{"resource", "list", "extra"}, "ListResource(" + S + ")"},
      {{"resource", "ls"}, "ListResource(" + S + ")"},
      {{"resource", "desc", "r"}, "DescribeResource(" + S + ", r)"},
      {{"resource", "list_instance", "r"}, "ListResourceInstances(" + S + ", r)"},
      {{"resource", "li", "r"}, "ListResourceInstances(" + S + ", r)"},
      {{"sync", "s"}, "Sync(" + S + ", s)"},
  };
  for (const CallCase& c : cases) {
    // The recorder belongs to the fixture and would otherwise still hold the calls of the rows
    // before.
    recorder_.calls.clear();
    TreeOutcome o = Run(c.args);
    EXPECT_EQ(o.status, 0) << testing::PrintToString(c.args) << o.err;
    // Exactly one call is allowed, so a command that ran its function twice or also ran its
    // parent's would fail.
    EXPECT_THAT(o.calls, testing::ElementsAre(c.call)) << testing::PrintToString(c.args);
    // The stubs print nothing, so any text here would come from the parser or the command itself.
    EXPECT_EQ(o.out + o.err, "") << testing::PrintToString(c.args);
  }
}

TEST_F(TreeTest, ACommandFunctionErrorIsTheFailedLine) {
  recorder_.failure = "boom";
  // The three lines cover a function that gets the settings, one that does not, and one below a
  // group.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"create", "a.json"}, {"test", "j"}, {"env", "cert"}}) {
    recorder_.calls.clear();
    TreeOutcome o = Run(args);
    EXPECT_EQ(o.status, -1) << args[0];
    EXPECT_EQ(o.out, "[FAILED] boom\n") << args[0];
    // The error comes from the function itself, called once and not tried again.
    EXPECT_EQ(o.calls.size(), 1u) << args[0];
  }
}

// ---- Command lines that call no command function ----

struct NoCallCase {
  std::vector<std::string> args;
  // Whether DEBUG is on. The first three rows turn it off to show that words of DEBUG commands are
  // then unknown.
  bool debug;
  int status;
  // When this or the next field is empty, that stream must be empty too.
  std::string out;  // a prefix of standard output
  std::string err;  // a part of standard error
};

TEST_F(TreeTest, ParserFailuresHelpAndFixedFailuresCallNothing) {
  const std::string missing = home_ / "missing.toml";
  // Stops before the reason for the failed opening, whose wording is left open.
  const std::string read_failure = "Failed to read config: open " + missing + ": ";
  // Status tells the kinds apart: 0 for usage or help, 1 for a parser failure, -1 for a command
  // that fails. An unknown top-level word puts the root usage on standard error, while an unknown
  // word after a group prints the group's help on standard output. The row with a missing file and
  // pysdk init expects the read failure, so the configuration is read before the system is
  // checked.
  const std::vector<NoCallCase> cases = {
      {{"logs", "s", "i"}, false, 0, "", "Usage:\n  vemocmd [flags]\n"},
      {{"sync", "s"}, false, 0, "", "Usage:\n  vemocmd [flags]\n"},
      {{"resource", "create", "c"}, false, 0, "Commands for resource group\n\nUsage:", ""},
      {{"task", "nosuch"},
       true,
       0,
       "Task related commands\n\nUsage:\n  vemocmd task [command]",
       ""},
      {{"env"}, true, 0, "Get VEMO environment info\n\nUsage:\n  vemocmd env [command]", ""},
      {{"pysdk"}, true, 0, "Python SDK environment preparation\n\nUsage:", ""},
      {{"vindex"}, true, 0, "manage vector index\n", ""},
      {{"vidx", "x"}, true, 0, "manage vector index\n", ""},
      {{"autoscale"}, true, 1, "", "Error: requires at least 1 arg(s), only received 0\n"},
      {{"version", "s"}, true, 1, "", "Error: requires at least 2 arg(s), only received 1\n"},
      {{"resource", "delete_instance", "r"},
       true,
       1,
       "",
       "Error: requires at least 2 arg(s), only received 1\n"},
      {{"list", "-v"}, true, 1, "", "Error: flag needs an argument: 'v' in -v\n"},
      {{"list", "-v", "x"},
       true,
       1,
       "",
       "Error: invalid argument \"x\" for \"-v, --v\" flag: strconv.ParseInt: parsing \"x\": "
       "invalid syntax\n"},
      {{"create", "-e", "x"}, true, 1, "", "Error: unknown shorthand flag: 'e' in -e\n"},
      {{"describe", "-v", "1", "s"}, true, 1, "", "Error: unknown shorthand flag: 'v' in -v\n"},
      {{"pysdk", "pack", "--v", "1", "d"}, true, 1, "", "Error: unknown flag: --v\n"},
      {{"release", "-w", "x", "s"}, true, 1, "", "invalid argument \"x\" for \"-w, --weight\""},
      {{"pysdk", "init", "d"}, true, -1, "[FAILED] Only linux os is supported now\n", ""},
      {{"-c", missing, "pysdk", "init", "d"}, true, -1, read_failure, ""},
      {{"-c", missing, "list"}, true, -1, read_failure, ""},
      {{"-c", missing, "resource", "ls"}, true, -1, read_failure, ""},
  };
  for (const NoCallCase& c : cases) {
    recorder_.calls.clear();
    TreeOutcome o = Run(c.args, c.debug);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(o.status, c.status) << what;
    EXPECT_THAT(o.out, testing::StartsWith(c.out)) << what;
    // An empty prefix or part matches any text, so the empty case is compared exactly, here and
    // for standard error below.
    if (c.out.empty()) {
      EXPECT_EQ(o.out, "") << what;
    }
    EXPECT_THAT(o.err, testing::HasSubstr(c.err)) << what;
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "") << what;
    }
    EXPECT_THAT(o.calls, testing::IsEmpty()) << what;
  }
}

TEST_F(TreeTest, HelpTexts) {
  // The alias of sync in kTree equals its name, hence "sync, sync". The command has no flags of
  // its own and no logger flags, so help stands alone.
  EXPECT_EQ(Run({"sync", "--help"}).out,
            "Repair a incomplete service caused by server problem\n"
            "\n"
            "Usage:\n"
            "  vemocmd sync [flags]\n"
            "\n"
            "Aliases:\n"
            "  sync, sync\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for sync\n");
  // The children are sorted by name here, unlike in kTree, and padded to the 15 characters of
  // delete_instance. The list includes create, delete_instance and delete_resource because Run
  // turns DEBUG on.
  EXPECT_EQ(Run({"resource", "--help"}).out,
            "Commands for resource group\n"
            "\n"
            "Usage:\n"
            "  vemocmd resource [command]\n"
            "\n"
            "Available Commands:\n"
            "  create          create instances for a resource group, if the resource group not "
            "exists, then create one\n"
            "  delete_instance delete instances from resource\n"
            "  delete_resource delete resource\n"
            "  desc            describe a resource group\n"
            "  list            list your resource groups\n"
            "  list_instance   list instances of a resource group\n"
            "  network         create/delete directly access network tunnel to target vswitch "
            "list\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for resource\n"
            "\n"
            "Use \"vemocmd resource [command] --help\" for more information about a command.\n");
  // Help is printed although the required argument is missing, and the alias rm leads to the text
  // of remove.
  EXPECT_THAT(Run({"autoscale", "rm", "-h"}).out,
              testing::HasSubstr("Aliases:\n  remove, rm\n\nExamples:\n"
                                 "vemocmd autoscale rm region/scaler_name\n"));
  EXPECT_THAT(Run({"task", "desc", "-h"}).out,
              testing::HasSubstr("Aliases:\n  desc, desc\n\nExamples:\n"
                                 "vemocmd task desc region/task_name\n"));
}

}  // namespace
}  // namespace app
