// The checkpoint folder of one cp run, from its making to what the run leaves
// of it. The folders the run made go when the run ends, or an interrupt ends
// it (InterruptCleanup), and they are empty; after a successful run the
// checkpoint folder goes too with the checkpoints left in it, whoever made
// it, unless it holds anything else.
#pragma once

#include <string>
#include <vector>

#include "zibutil/lib/interrupt_cleanup.h"

namespace zibutil {

class CheckpointFolder {
 public:
  // path as the run names it; made: the folders the run made for it,
  // outermost first, as makeDirectories gives them.
  CheckpointFolder(std::string path, std::vector<std::string> made);
  // Removes the made folders that are empty.
  ~CheckpointFolder();
  CheckpointFolder(const CheckpointFolder&) = delete;
  CheckpointFolder& operator=(const CheckpointFolder&) = delete;

  // After a successful run: the checkpoint files of the client and then the
  // folder, when it holds nothing else. A link is left as it is, and so is
  // the folder it leads to: that is not the run's to empty.
  void removeCheckpoints() const;

 private:
  std::string path_;
  InterruptCleanup madeFolders_;
};

}  // namespace zibutil
