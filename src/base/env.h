// The process environment behind a seam: the real one, or a map in tests.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace base {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nullopt when it is not set.
  virtual std::optional<std::string> Lookup(const std::string& name) const = 0;
};

const Environment& Env();

// The value, or "" when unset.
std::string Getenv(const std::string& name);

// Whether TERM names a terminal that shows text alone, with neither colours
// nor cursor control: "dumb".
bool TerminalIsDumb();

// The user's home directory: $HOME when set and non-empty, else the password
// database's entry for the current user, else "" when neither is known.
std::string HomeDir();

class MapEnvironment : public Environment {
 public:
  explicit MapEnvironment(std::map<std::string, std::string> vars = {}) : vars_(std::move(vars)) {}
  std::optional<std::string> Lookup(const std::string& name) const override;
  void Set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
  void Unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string> vars_;
};

// Replaces the environment for the guard's lifetime (tests only).
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const Environment& env);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const Environment* previous_;
};

}  // namespace base
