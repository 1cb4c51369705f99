#include "zibutil/lib/copy_run_state.h"

#include <mutex>
#include <optional>
#include <ostream>
#include <shared_mutex>

#include "base/console.h"
#include "zibutil/lib/batch.h"
#include "zibutil/lib/console_line.h"

namespace zibutil {

void CopyRunState::freshProgress() {
  // A signal within the tick would make no line; the transfers need not wake the task for it.
  if (!monitor.lineDue()) return;
  const int gate = signalNum;
  if (gate < 0 || chProgressSignal.Size() > static_cast<std::size_t>(gate)) return;
  chProgressSignal.Push({});
}

void CopyRunState::wantProgressLine() {
  monitor.wantFirstLine();
  freshProgress();
}

void CopyRunState::progressBar() {
  while (std::optional<chProgressSignalType> signal = chProgressSignal.Pop()) {
    // What getClearStr takes back must be what reached the console: a line is
    // made and written in one step, never while a question waits.
    std::shared_lock console(consoleMutex());
    std::lock_guard output(OutputMutex());
    const std::string text = progressLine(monitor.progressBar(signal->finish, signal->exitStat));
    if (!text.empty()) base::Out() << text << std::flush;
  }
}

}  // namespace zibutil
