// A shared library the program cannot do without but loads with dlopen when
// it is first needed, instead of having the loader map and relocate it at
// every start.
//
// Such a library is as much a part of the program as the C library: when it
// or one of its functions is missing, the process says so on standard error
// and ends with status 127, as the loader would have done at start.
#pragma once

namespace base {

class RequiredLibrary {
 public:
  // Loads the library (RTLD_NOW, RTLD_LOCAL); it is never closed.
  explicit RequiredLibrary(const char* soname);

  // Points `slot` at the library's function `name`.
  template <class Function>
  void Resolve(const char* name, Function*& slot) const {
    slot = reinterpret_cast<Function*>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;

  const char* soname_;
  void* handle_;
};

}  // namespace base
