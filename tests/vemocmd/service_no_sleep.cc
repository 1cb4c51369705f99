// Preloaded into the vemocmd processes of the end-to-end tests: every sleep
// returns at once, and its length is appended to the file that
// VEMO_SLEEP_LOG names, so the 2-second waits run instantly and stay visible.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace {

void Record(const timespec* request) {
  const char* path = getenv("VEMO_SLEEP_LOG");
  if (path == nullptr || request == nullptr) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "%lld.%09ld\n", static_cast<long long>(request->tv_sec),
                   request->tv_nsec);
  if (n > 0) (void)!write(fd, line, static_cast<size_t>(n));
  close(fd);
}

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
  Record(request);
  if (remaining != nullptr) *remaining = timespec{};
  return 0;
}

extern "C" int clock_nanosleep(clockid_t, int, const timespec* request, timespec* remaining) {
  Record(request);
  if (remaining != nullptr) *remaining = timespec{};
  return 0;
}
