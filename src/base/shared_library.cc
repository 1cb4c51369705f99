/*
 * Loads a library and looks up its functions, turning either failure into an error. Only the
 * pointer to the soname is kept, so that string must outlive the object.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

#include <string>

namespace base {

Result<SharedLibrary> SharedLibrary::Open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read at once, since a later dl call may replace the text.
    const char* reason = dlerror();
    return Fail(ErrorKind::kNotFound, std::string("cannot load ") + soname + ": " +
                                          (reason != nullptr ? reason : "unknown reason"));
  }
  return SharedLibrary(soname, handle);
}

Result<void*> SharedLibrary::Symbol(const char* name) const {
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    return Fail(ErrorKind::kNotFound,
                std::string("cannot load ") + soname_ + ": no function " + name);
  }
  return symbol;
}

}  // namespace base
