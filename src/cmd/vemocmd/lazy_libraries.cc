// The math library and the stack unwinder, loaded when first called.
//
// The program needs four functions of the math library (the C++ runtime's
// number conversions, the TOML writer and the XPath engine call them) and
// four of the unwinder (the logger's stack traces). Linked, the two
// libraries and the compression library the unwinder brings cost every
// start of the program their loading and relocation; defined here, each
// function loads its library with the first call and forwards to it.
//
// The definitions must be part of the executable itself (not of an archive),
// so that they are chosen before the shared libraries: the build links this
// file into vemocmd and leaves the two libraries out.
#define UNW_LOCAL_ONLY
#include <fenv.h>
#include <libunwind.h>
#include <math.h>

#include "base/required_library.h"

namespace {

struct MathFunctions {
  double (*fmod)(double, double);
  double (*log10)(double);
  int (*fegetround)();
  int (*fesetround)(int);
};

const MathFunctions& Math() {
  static const MathFunctions functions = [] {
    const base::RequiredLibrary library("libm.so.6");
    MathFunctions f{};
    library.Resolve("fmod", f.fmod);
    library.Resolve("log10", f.log10);
    library.Resolve("fegetround", f.fegetround);
    library.Resolve("fesetround", f.fesetround);
    return f;
  }();
  return functions;
}

struct UnwindFunctions {
  int (*getcontext)(unw_context_t*);
  int (*init_local)(unw_cursor_t*, unw_context_t*);
  int (*step)(unw_cursor_t*);
  int (*get_reg)(unw_cursor_t*, unw_regnum_t, unw_word_t*);
};

const UnwindFunctions& Unwind() {
  static const UnwindFunctions functions = [] {
    const base::RequiredLibrary library("libunwind.so.8");
    UnwindFunctions f{};
    library.Resolve("_Ux86_64_getcontext", f.getcontext);
    library.Resolve("_ULx86_64_init_local", f.init_local);
    library.Resolve("_ULx86_64_step", f.step);
    library.Resolve("_ULx86_64_get_reg", f.get_reg);
    return f;
  }();
  return functions;
}

}  // namespace

extern "C" {

double fmod(double x, double y) noexcept { return Math().fmod(x, y); }
double log10(double x) noexcept { return Math().log10(x); }
int fegetround() noexcept { return Math().fegetround(); }
int fesetround(int mode) noexcept { return Math().fesetround(mode); }

int unw_init_local(unw_cursor_t* cursor, unw_context_t* context) {
  return Unwind().init_local(cursor, context);
}
int unw_step(unw_cursor_t* cursor) { return Unwind().step(cursor); }
int unw_get_reg(unw_cursor_t* cursor, unw_regnum_t reg, unw_word_t* value) {
  return Unwind().get_reg(cursor, reg, value);
}

// The library's getcontext for the assembly below.
[[gnu::visibility("hidden")]] void* vemo_unwind_getcontext() {
  return reinterpret_cast<void*>(Unwind().getcontext);
}

}  // extern "C"

// getcontext records the registers of its caller, so it cannot be called from
// a C++ function, whose own frame would be recorded instead: this entry finds
// the library's function (keeping the argument) and jumps to it, leaving the
// caller's stack and callee-saved registers as they came.
asm(R"(
  .text
  .globl _Ux86_64_getcontext
  .type _Ux86_64_getcontext, @function
_Ux86_64_getcontext:
  .cfi_startproc
  pushq %rdi
  .cfi_adjust_cfa_offset 8
  call vemo_unwind_getcontext
  popq %rdi
  .cfi_adjust_cfa_offset -8
  jmp *%rax
  .cfi_endproc
  .size _Ux86_64_getcontext, .-_Ux86_64_getcontext
)");
