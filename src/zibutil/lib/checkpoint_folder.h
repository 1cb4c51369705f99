// The checkpoint folder of one cp run, from its making to what the run leaves
// of it. The folders the run made go when the run ends, or an interrupt ends
// it (base::ExitCleanup), each only while it is empty. After a successful run the
// checkpoint folder goes too when it is empty, whoever made it: the run's own
// checkpoints are gone by then, and those of other transfers stay with it.
#pragma once

#include <string>

#include "base/exit_cleanup.h"
#include "base/made_folders.h"

namespace zibutil {

class CheckpointFolder {
 public:
  // path as the run names it; made: what base::MakeFolders made for it.
  CheckpointFolder(std::string path, const base::MadeFolders& made);
  CheckpointFolder(const CheckpointFolder&) = delete;
  CheckpointFolder& operator=(const CheckpointFolder&) = delete;

  // Whether the folder holds anything now, as one that an earlier run left
  // with checkpoints in it does.
  bool heldEntries() const;
  // After a successful run. A link is left as it is, with the folder it
  // leads to: that is not the run's to remove.
  void removeIfEmpty() const;

 private:
  std::string path_;
  base::ExitCleanup madeFolders_;
};

}  // namespace zibutil
