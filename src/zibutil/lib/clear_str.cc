/*
 * Rewrites a console line in place through one process-wide record, which both functions read only
 * under its mutex.
 */
#include "zibutil/lib/clear_str.h"

#include <mutex>

namespace zibutil {
namespace {

struct ClearState {
  std::mutex mu;
  std::string clearStr;
  std::size_t clearStrLen = 0;
};

ClearState& State() {
  static ClearState state;
  return state;
}

}  // namespace

std::string getClearStr(const std::string& text) {
  ClearState& state = State();
  std::lock_guard lock(state.mu);
  if (text.size() < state.clearStrLen) {
    state.clearStr.assign(state.clearStrLen, ' ');
    return "\r" + state.clearStr + "\r" + text;
  }
  // The length only grows: after texts of 5 and then 2 characters it stays 5, so the next short
  // text is blanked over too.
  state.clearStrLen = text.size();
  return "\r" + text;
}

std::string getClearBlanks() {
  ClearState& state = State();
  std::lock_guard lock(state.mu);
  return state.clearStr;
}

}  // namespace zibutil
