// What the local run (`test`, `makeimage`) is made of: the state its cleanup
// reads, background steps with their dot line, the interrupt task, and the
// meeting point where the tool's thread learns how the run ends.
//
// Threads: the steps run on a task of their own; a background step runs on
// a further task and meets them only at its one-slot error queue; the
// interrupt task waits from the run's start and hands the first interrupt's
// exit status to the tool's thread, which waits at the run's end for that or
// for the steps' outcome, cleans up and returns it to the command layer.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"

namespace vemocmd {

// What the cleanup after an interrupt removes, under one lock.
struct LocalRunState {
  std::mutex mu;
  // Set by that cleanup: from then on no step may start a command or make
  // anything, as the cleanup has passed.
  bool Interrupted = false;
  std::string ContainerId;       // the last container started
  std::string InitContainerDir;  // the data directory
  std::string ConfigDir;         // the private directory of the configuration file
};

// A one-slot error queue that its step closes when done.
class ErrorSlot {
 public:
  void Put(base::Error error);
  void Close();
  // True once an error is put or the slot is closed; `error` then holds the
  // error, or nullopt for a slot closed empty. False while the step runs.
  bool TryTake(std::optional<base::Error>& error);

 private:
  std::mutex mu_;
  std::optional<base::Error> error_;
  bool closed_ = false;
};

// A step run on a task of its own (runInBackground).
class BackgroundStep {
 public:
  explicit BackgroundStep(std::function<base::Result<void>()> step);
  ~BackgroundStep();
  BackgroundStep(const BackgroundStep&) = delete;
  BackgroundStep& operator=(const BackgroundStep&) = delete;

  // Every 500 ms a "." until the step is done, then "!" and a line feed; the
  // step's error (waitComplete). The task is joined before it returns.
  base::Result<void> Wait();

 private:
  ErrorSlot slot_;
  std::thread task_;
};

// Removes the container by force after printing "Kill container [<id>]";
// the outcome is ignored.
void killContainer(const std::string& id);

// How the run ends, as the tool's thread learns it: the steps' task reports
// their outcome, the interrupt task an interrupt's exit status.
class RunEnd {
 public:
  void StepsEnded(base::Result<std::string> outcome);
  void Interrupted(int status);
  // Waits for an interrupt, or for the steps' end when they failed or when
  // `steps_end_the_run`.
  void Wait(bool steps_end_the_run);
  std::optional<int> interrupt_status();
  // The steps' outcome, once they ended.
  base::Result<std::string> outcome();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<base::Result<std::string>> outcome_;
  std::optional<int> interrupt_status_;
};

// The interrupt task (signalHandler). Construction subscribes to SIGINT,
// SIGTERM and SIGHUP, each unless the process ignores it, and starts the
// task, which hands the first interrupt's exit status to `on_interrupt` and
// ends; it never ends the process itself.
class InterruptTask {
 public:
  // `status`: the exit status after SIGINT; after SIGTERM or SIGHUP it is 128
  // and the signal's number, as the shell reports a process that signal ended.
  InterruptTask(std::function<void(int status)> on_interrupt, int status);
  ~InterruptTask();
  InterruptTask(const InterruptTask&) = delete;
  InterruptTask& operator=(const InterruptTask&) = delete;

  // Ends the task; an interrupt that came before is still handed over first.
  void Stop();

 private:
  void Run();

  std::function<void(int)> on_interrupt_;
  int status_;
  int pipe_[2] = {-1, -1};
  std::thread task_;
};

// Removes the private directory of the configuration file and what it holds.
void RemoveConfigDir(const std::string& dir);

// The cleanup after an interrupt: waits for the step that holds the state's
// lock, marks the state interrupted and removes the container last started,
// the data directory (unless `keep`) and the configuration file's directory.
void RemoveAfterInterrupt(LocalRunState& state, bool keep);

}  // namespace vemocmd
