/*
 * Hands the body to a new thread and turns the std::system_error of a refused start into a Result.
 */
#include "base/thread.h"

#include <system_error>

#include "base/file.h"

namespace base {

Result<std::thread> StartThread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& refused) {
    return Fail(ErrorKind::kUnknown, "cannot start a thread: " + ErrnoText(refused.code().value()));
  }
}

}  // namespace base
