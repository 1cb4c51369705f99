// Where tests and benchmarks find the tree they were built from: files of the
// source tree and programs of the build tree, named by their paths below the
// tree's root. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

std::string SourcePath(std::string_view relative);
std::string BinaryPath(std::string_view relative);
