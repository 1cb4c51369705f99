// The checkpoint folder of one cp run, from its making to what the run leaves
// of it. The folders the run made go when the run ends and they are empty;
// after a successful run the checkpoint folder goes too with the checkpoints
// left in it, whoever made it, unless it holds anything else.
//
// An interrupt (SIGINT, SIGTERM, SIGHUP) ends the process at once, often at
// an overwrite question: while a value holds folders it made, a handler
// removes those still empty, innermost first, and hands the signal on to the
// action it found, so that the process still ends by that signal. A signal
// the process ignores stays ignored. The handlers are the value's for its
// lifetime and one value in the process holds them at a time; the value puts
// back what it found.
#pragma once

#include <string>
#include <vector>

namespace zibutil {

class CheckpointFolder {
 public:
  // path as the run names it; made: the folders the run made for it,
  // outermost first, as makeDirectories gives them.
  CheckpointFolder(std::string path, std::vector<std::string> made);
  // Puts the actions back and removes the made folders that are empty.
  ~CheckpointFolder();
  CheckpointFolder(const CheckpointFolder&) = delete;
  CheckpointFolder& operator=(const CheckpointFolder&) = delete;

  // After a successful run: the checkpoint files of the client and then the
  // folder, when it holds nothing else. A link is left as it is, and so is
  // the folder it leads to: that is not the run's to empty.
  void removeCheckpoints() const;

 private:
  std::string path_;
  // Innermost first, and the C texts the handler reads, ending in null.
  std::vector<std::string> made_;
  std::vector<const char*> madeTexts_;
  bool holdsHandlers_ = false;
};

}  // namespace zibutil
