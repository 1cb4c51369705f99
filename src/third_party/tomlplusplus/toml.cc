// The compiled part of toml++, built once here so that no binary needs its
// shared library (see src/third_party/fmt/format.cc for why).
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
