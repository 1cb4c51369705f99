// What a run made that holds nothing for the user, taken back when the run
// ends: by the end of the value, or at once by a signal that ends the process
// before (kEndSignals: an interrupt, often at an overwrite question, or a
// write to a closed pipe). That is a file, unless the run kept it or it is
// not the run's any more, and then the folders the run made, deepest first,
// each only while it is empty.
//
// The signal handler goes in place as the first Making bracket or value of
// the process begins, before anything is made, and stays for the life of the
// process. It takes back what every value holds: the files first, then the
// folders of all of them, deepest first, so that a folder goes after those of
// other values inside it. It then hands the signal on to the action it found
// (InterruptActions), so that the process still ends by that signal; a
// signal the process ignores stays ignored. A take-back that has begun ends
// before the process does, whatever signal comes next.
//
// What a value is to hold is made in a Making bracket, the value with it, so
// that nothing is made that no take-back sees. A take-back waits for the
// brackets open on other threads for kMostBracketWait at most, on the
// monotonic reading of the clock in force (base/clock.h), which the handler
// reads: the system clock's may be read there. The handler reads only
// storage that lives for the process or for the value, filled before it is
// published and given back only once no handler reads it; more slots are
// added, never freed, when more values live at once than they hold. Values
// are made and destroyed by their run's thread; Add, Keep and Wrote may be
// called from any.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "base/blocked_signals.h"
#include "base/made_folders.h"

namespace base {

class ExitCleanup {
 public:
  // What the handler and the end of the value take back, and the storage
  // that holds it for the process.
  struct Leftovers;
  struct Slot;

  // How long a take-back waits for the brackets open when it begins.
  static constexpr std::chrono::seconds kMostBracketWait{10};

  // The making of what a value is then made to hold, the value included:
  // no signal that ends the process comes in on this thread meanwhile, a
  // take-back waits for the bracket to end, and once one has begun new
  // brackets are refused.
  class Making {
   public:
    Making();
    ~Making();
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

    // A take-back has begun: make nothing, the process is ending.
    bool refused() const { return refused_; }

   private:
    BlockedSignals blocked_;
    bool refused_ = false;
  };

  // The folders made, to which Add adds.
  explicit ExitCleanup(const MadeFolders& folders = {});
  // A report: file, opened as fd by the run, which alone has written to it
  // so far. It is taken back only while it holds what Wrote counted.
  ExitCleanup(const MadeFolders& folders, const std::string& file, int fd);
  // A temporary file that the run has just made at that name, open as fd:
  // taken back whatever it holds, as long as the name leads to that file.
  ExitCleanup(const std::string& temporaryFile, int fd);
  // Takes back what is left, then gives its storage back.
  ~ExitCleanup();
  ExitCleanup(const ExitCleanup&) = delete;
  ExitCleanup& operator=(const ExitCleanup&) = delete;

  // Folders made for the value since, in a Making bracket.
  void Add(const MadeFolders& folders);
  // What the value holds is the user's now: none of it is taken back.
  void Keep();
  // The run has written that many bytes more to the report.
  void Wrote(std::int64_t bytes);

 private:
  void hold(const MadeFolders& folders, const std::string& file, const struct stat* info,
            bool sized);

  Slot* slot_ = nullptr;
};

}  // namespace base
