// The command-line parser on arbitrary argument vectors against the real
// command tree. Every command function is a stand-in that succeeds and an exit
// throws, so nothing is really run. Arguments are separated by '\0'.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/env.h"
#include "base/exit.h"
#include "cmd/vemocmd/app/command_functions.h"
#include "cmd/vemocmd/app/root.h"
#include "fuzz_input.h"

namespace {

template <class R, class... A>
void StandIn(std::function<base::Result<R>(A...)>& slot) {
  slot = [](A...) -> base::Result<R> { return R(); };
}
// Partial ordering picks this overload for void results, where `return R()` above would not
// compile.
template <class... A>
void StandIn(std::function<base::Result<void>(A...)>& slot) {
  slot = [](A...) -> base::Result<void> { return {}; };
}

// A command function added to CommandFunctions needs its own StandIn call here: calling an empty
// std::function throws std::bad_function_call, which the handler for ExitCalled below does not
// catch.
app::CommandFunctions StandIns() {
  app::CommandFunctions f;
  StandIn(f.Create), StandIn(f.Modify), StandIn(f.Delete), StandIn(f.Stop), StandIn(f.Start);
  StandIn(f.Version), StandIn(f.Release), StandIn(f.Mirror), StandIn(f.AutoScaler);
  StandIn(f.AutoScalerDelete), StandIn(f.DeleteServiceWorkers), StandIn(f.Sync);
  StandIn(f.Desc), StandIn(f.List), StandIn(f.Worker), StandIn(f.DescServiceLogs);
  StandIn(f.GetCACert), StandIn(f.TaskCreate), StandIn(f.TaskDesc), StandIn(f.TaskList);
  StandIn(f.TaskDelete), StandIn(f.ListResource), StandIn(f.DescribeResource);
  StandIn(f.ListResourceInstances), StandIn(f.CreateResourceInstances);
  StandIn(f.DeleteResourceInstances), StandIn(f.DeleteResource);
  StandIn(f.ResourceNetworkModify), StandIn(f.Test), StandIn(f.Upload);
  StandIn(f.PackPythonSDK);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Empty input still gives one empty argument, and 1024 NULs give 1025.
  std::vector<std::string> args = fuzz::Words(input);
  static const app::CommandFunctions functions = StandIns();
  // Declared before the scoped object that uses it, so it is destroyed after it; the console pair
  // below follows the same order.
  base::MapEnvironment env({{"HOME", "/nonexistent"}});
  base::ScopedEnvironment use_env(env);
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  base::ScopedExitHandler exit_handler;
  try {
    auto root = app::NewVemoCommand(functions);
    (void)root->Execute(args);
  } catch (const base::ExitCalled&) {
  }
  return 0;
}
