/*
 * Builds the default user agent from the running executable's name and the target architecture,
 * once per process.
 */
#include "kube/rest_config.h"

#include <unistd.h>

#include <climits>

namespace kube {

std::string DefaultUserAgent() {
  static const std::string agent = [] {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so n is what bounds the string.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program = n > 0 ? std::string(path, static_cast<size_t>(n)) : "vemocmd";
    program = program.substr(program.find_last_of('/') + 1);
#if defined(__aarch64__)
    const char* arch = "arm64";
#else
    const char* arch = "amd64";
#endif
    return program + "/v0.0.0 (linux/" + arch + ") kubernetes/unknown";
  }();
  return agent;
}

}  // namespace kube
