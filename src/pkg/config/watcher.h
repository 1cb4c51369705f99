// The file-change notifications the server configuration re-reads its file
// on, behind one small interface so that tests can deliver events
// themselves. NewInotifyWatcher is the real one, over inotify(7). It watches
// the path's folder for the path's name, and the folder of the file the path
// leads to for that file's name, never an inode: so it goes on following the
// path after a whole file is renamed over it or a link on the way is swapped.
//
// Add and Close may be called from any thread while another waits in Next.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"

namespace config {

struct WatchNotice {
  enum Kind { kEvent, kError, kClosed };
  Kind kind = kClosed;
  // kEvent: whether the path now leads to a whole written file: a writer
  // closed it, or a file was renamed or linked into its place.
  bool write = false;
  // kError: the watcher's error text.
  std::string error;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Starts watching the file at the path; fails when it leads nowhere.
  virtual base::Result<void> Add(const std::string& path) = 0;
  // Waits for the next event or error; kClosed once Close was called.
  virtual WatchNotice Next() = 0;
  virtual void Close() = 0;
};

using WatcherFactory = std::function<base::Result<std::unique_ptr<FileWatcher>>()>;

base::Result<std::unique_ptr<FileWatcher>> NewInotifyWatcher();

}  // namespace config
