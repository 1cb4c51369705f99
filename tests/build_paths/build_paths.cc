/*
 * Joins a root and a relative path with one slash, without checking that the result exists.
 */
#include "build_paths/build_paths.h"

std::string SourcePath(std::string_view relative) {
  return std::string(VEMO_SOURCE_ROOT) + "/" + std::string(relative);
}

std::string BinaryPath(std::string_view relative) {
  return std::string(VEMO_BINARY_ROOT) + "/" + std::string(relative);
}
