// Child processes behind one seam: the system runner, or a scripted one in
// tests.
//
// A child starts with the tool's environment and working directory and reads
// its standard input from the null device. The system runner may be used
// from several threads at once; each Run waits for its own child.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// Where one of the child's output streams goes.
enum class ChildOutput {
  kDiscard,  // the null device
  kCapture,  // collected into ProcessResult
  kConsole,  // copied to base::Out() as it arrives
  kStream,   // handed to ProcessSpec::on_output as it arrives (standard output only)
};

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  ChildOutput out = ChildOutput::kDiscard;
  ChildOutput err = ChildOutput::kDiscard;
  // Receives the child's standard output in pieces of any size when out is
  // kStream; called on the thread that runs the child.
  std::function<void(std::string_view)> on_output = nullptr;
};

struct ProcessResult {
  int exit_code = 0;  // meaningful when signal is 0
  int signal = 0;     // the signal that ended the child, or 0
  std::string out;    // captured standard output
  std::string err;    // captured standard error

  bool ok() const { return signal == 0 && exit_code == 0; }
  // How the child ended: "exit status 2" or "signal: killed".
  std::string StatusText() const;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs the child to its end. Fails only when it cannot be started; a child
  // that ends badly is a result whose ok() is false.
  virtual Result<ProcessResult> Run(const ProcessSpec& spec) = 0;
};

ProcessRunner& SystemProcessRunner();
// The runner in force: the system runner unless a ScopedProcessRunner replaced it.
ProcessRunner& CurrentProcessRunner();

// Replaces the current runner for the guard's lifetime (tests only).
class ScopedProcessRunner {
 public:
  explicit ScopedProcessRunner(ProcessRunner& runner);
  ~ScopedProcessRunner();
  ScopedProcessRunner(const ScopedProcessRunner&) = delete;
  ScopedProcessRunner& operator=(const ScopedProcessRunner&) = delete;

 private:
  ProcessRunner* previous_;
};

// Records every ProcessSpec and answers with the handler (by default a child that
// succeeds silently). Safe to use from several threads.
class FakeProcessRunner : public ProcessRunner {
 public:
  using Handler = std::function<Result<ProcessResult>(const ProcessSpec&)>;
  explicit FakeProcessRunner(Handler handler = nullptr) : handler_(std::move(handler)) {}
  Result<ProcessResult> Run(const ProcessSpec& spec) override;
  std::vector<ProcessSpec> calls() const;

 private:
  Handler handler_;
  mutable std::mutex mu_;
  std::vector<ProcessSpec> calls_;
};

}  // namespace base
