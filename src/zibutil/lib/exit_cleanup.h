// What a run made that holds nothing for the user, taken back when the run
// ends: by its own return, or at once by an interrupt (SIGINT, SIGTERM,
// SIGHUP), often at an overwrite question. That is a file, unless the run
// kept it or it holds more than the run wrote there, and then the folders
// the run made, innermost first, each only while it is empty.
//
// While a value lives, the interrupt handler takes back the same, then hands
// the signal on to the action it found, so that the process still ends by
// that signal; a signal the process ignores stays ignored. The first value
// in the process installs the handler, the last one puts back what was
// there. The handler reads only fixed storage that lives for the process,
// filled before it is published and taken back only once no handler reads
// it. Values are made and destroyed by their run's thread; keep and wrote
// may be called from any.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zibutil/lib/made_folders.h"

namespace zibutil {

class ExitCleanup {
 public:
  // What the handler and the end of the run take back; the storage lives
  // for the process when it comes from the handler's slots.
  struct Leftovers;

  explicit ExitCleanup(MadeFolders folders);
  // file: opened as fd by the run, which alone has written to it so far.
  ExitCleanup(MadeFolders folders, const std::string& file, int fd);
  // Takes back what is left, then gives its slot back.
  ~ExitCleanup();
  ExitCleanup(const ExitCleanup&) = delete;
  ExitCleanup& operator=(const ExitCleanup&) = delete;

  // The file holds something for the user now: it stays, and with it its folders.
  void keep();
  // The run has written that many bytes more to the file.
  void wrote(std::int64_t bytes);

 private:
  Leftovers* leftovers_ = nullptr;
  // When every slot is taken: what only the end of the run takes back.
  std::unique_ptr<Leftovers> unserved_;
  int slot_ = -1;
};

}  // namespace zibutil
