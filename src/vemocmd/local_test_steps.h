// The pieces of the local test run (`test`, `makeimage`): the state shared
// with the interrupt task, background steps with their dot line, and the
// interrupt task itself.
//
// Threads: the tool's thread runs the steps; a background step runs on a task
// of its own and meets it only at its one-slot error queue; the interrupt
// task waits from the run's start and, on the first interrupt, takes the
// state's lock for good, removes what the run made and ends the process.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"

namespace vemocmd {

// What the interrupt task removes, under one lock.
struct LocalRunState {
  std::mutex mu;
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

// The interrupt task (signalHandler). Construction subscribes to SIGINT,
// SIGTERM and SIGHUP and starts the task; Stop ends the task unless an
// interrupt came first, in which case it waits for the process to end.
class InterruptTask {
 public:
  // `status`: the exit status after SIGINT; after SIGTERM or SIGHUP it is 128
  // and the signal's number, as the shell reports a process that signal ended.
  InterruptTask(LocalRunState& state, bool keep, int status);
  ~InterruptTask();
  InterruptTask(const InterruptTask&) = delete;
  InterruptTask& operator=(const InterruptTask&) = delete;

  void Stop();
  // Waits for the interrupt, which ends the process: it never returns.
  void WaitForInterrupt();

 private:
  void Run();

  LocalRunState& state_;
  bool keep_;
  int status_;
  int pipe_[2] = {-1, -1};
  std::thread task_;
};

// Removes the private directory of the configuration file and what it holds.
void RemoveConfigDir(const std::string& dir);

}  // namespace vemocmd
