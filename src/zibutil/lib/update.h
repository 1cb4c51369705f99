// What the update command needs beside its command object: where published
// builds come from, whether this process is the standalone zibutil program,
// how the running executable is found, and how versions compare.
//
// The update source and the standalone mark are process-wide settings that
// the program's driver sets once before any command runs; afterwards they are
// only read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zibutil {

// The public bucket of published builds and the endpoint that serves it.
inline constexpr const char* vUpdateBucket = "zibutil-release";
inline constexpr const char* vUpdateEndpoint = "zib-cn-east-1.vemo.cloud";

struct UpdateSource {
  std::string bucket = vUpdateBucket;
  std::string endpoint = vUpdateEndpoint;  // host and optional port, no scheme
  std::string caFile = {};                 // PEM authorities instead of the system's; "" keeps them
};

const UpdateSource& GetUpdateSource();
void SetUpdateSource(UpdateSource source);

// Marks the process as the standalone zibutil program, the only one that
// update may replace.
void MarkStandalone();
bool IsStandalone();

// "https://" + bucket + "." + endpoint + "/" + key.
std::string UpdateObjectURL(const UpdateSource& source, const std::string& key);

struct BinaryPath {
  std::string path;        // "" when the program's name is not found
  std::string renameName;  // ".temp_" + the base name of path
};
// The program's first command-line word, looked up on the search path when it
// has no "/", with one symbolic link resolved.
BinaryPath getBinaryPath();

// Negative, zero or positive as a is older than, equal to or newer than b:
// dotted parts compare as numbers when both are numeric, a numeric part comes
// before a non-numeric one, others compare by bytes, and a version that is a
// prefix of another comes first.
int CompareVersions(std::string_view a, std::string_view b);

// The greatest version of a list of one version a line; blanks around the
// entries and empty lines are ignored. An empty list fails.
base::Result<std::string> NewestVersion(std::string_view list);

// The digest text published beside a build: 64 hexadecimal digits, lower
// case, optionally followed by a line end.
base::Result<std::string> ParseDigest(std::string_view text);

}  // namespace zibutil
