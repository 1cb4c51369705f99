/*
 * Opens a shared library on construction and looks up its functions by name, ending the process
 * with status 127 when either fails, so callers need no null check.
 */
#include "base/required_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "base/exit.h"

namespace base {
namespace {

[[noreturn]] void Unloadable(const char* soname, const std::string& reason) {
  std::fprintf(stderr, "vemocmd: error while loading shared libraries: %s: %s\n", soname,
               reason.c_str());
  Exit(127);
}

}  // namespace

// RTLD_NOW resolves undefined symbols at once, so a missing one fails here and not later.
RequiredLibrary::RequiredLibrary(const char* soname)
    : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    Unloadable(soname_, reason != nullptr ? reason : "unknown reason");
  }
}

void* RequiredLibrary::Symbol(const char* name) const {
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) Unloadable(soname_, std::string("no function ") + name);
  return symbol;
}

}  // namespace base
