// A shared library loaded with dlopen when first needed, instead of having the
// program's loader map and relocate it at every start.
//
// A missing library or function is an error for the caller to return like
// any other failure. A SharedLibrary is an immutable handle that may be used
// from several threads; the library is never closed.
#pragma once

#include "base/error.h"

namespace base {

class SharedLibrary {
 public:
  // Loads the library (RTLD_NOW, RTLD_LOCAL); fails with kind kNotFound and
  // the text "cannot load <soname>: <the system's reason>".
  static Result<SharedLibrary> Open(const char* soname);

  // Points `slot` at the library's function `name`; fails with kind kNotFound
  // and the text "cannot load <soname>: no function <name>".
  template <class Function>
  Result<void> Resolve(const char* name, Function*& slot) const {
    Result<void*> symbol = Symbol(name);
    if (!symbol) return Fail(symbol.error());
    slot = reinterpret_cast<Function*>(*symbol);
    return {};
  }

  // For a table of functions: does nothing once `status` holds a failure, so
  // that it keeps the first.
  template <class Function>
  void Resolve(const char* name, Function*& slot, Result<void>& status) const {
    if (status) status = Resolve(name, slot);
  }

 private:
  SharedLibrary(const char* soname, void* handle) : soname_(soname), handle_(handle) {}
  Result<void*> Symbol(const char* name) const;

  const char* soname_;
  void* handle_;
};

}  // namespace base
