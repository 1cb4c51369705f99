/*
 * Answers environment lookups through one replaceable pointer, which starts at the process's real
 * variables. Getenv, TerminalIsDumb and HomeDir reach it through Env(), so a ScopedEnvironment
 * changes what they see until it is destroyed.
 */
#include "base/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace base {
namespace {

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> Lookup(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

// Returns a reference to the pointer itself, so that ScopedEnvironment can replace it.
const Environment*& EnvironmentInUse() {
  static ProcessEnvironment process;
  static const Environment* current = &process;
  return current;
}

}  // namespace

const Environment& Env() { return *EnvironmentInUse(); }

std::string Getenv(const std::string& name) { return Env().Lookup(name).value_or(""); }

bool TerminalIsDumb() { return Getenv("TERM") == "dumb"; }

std::string HomeDir() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, hence the fallback size. The strings of entry lie in
  // this buffer.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also yields 0, with found left null.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "";
}

std::optional<std::string> MapEnvironment::Lookup(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

// env is not copied and must outlive the guard; nested guards must end in reverse order.
ScopedEnvironment::ScopedEnvironment(const Environment& env) : previous_(EnvironmentInUse()) {
  EnvironmentInUse() = &env;
}
ScopedEnvironment::~ScopedEnvironment() { EnvironmentInUse() = previous_; }

}  // namespace base
