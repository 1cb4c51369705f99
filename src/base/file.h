// Reading and writing whole files, with the error texts the tool shows for them
// ("open PATH: no such file or directory").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The system's text for an errno value, starting in lower case.
std::string ErrnoText(int err);

// The error for a failed operation on a path: "OP PATH: TEXT", of kind
// kNotFound for a missing path, else kIo.
Error PathError(const std::string& op, const std::string& path, int err);

// What a file of that mode is when it holds no data of its own: "FIFO",
// "socket", "character device", "block device", else "special file".
const char* SpecialFileKind(mode_t mode);

// The whole content of the file.
Result<std::string> ReadFile(const std::string& path);

// The most a file that configures a run may hold (a configuration file, a
// job configuration, a description, a certificate bundle); no real one comes
// near it.
inline constexpr std::size_t kConfigFileLimit = 4 << 20;

// The whole content of a regular file of at most limit bytes, for files that
// only a regular file can sensibly be (configuration files). Anything else
// fails without blocking or reading on: a FIFO ("open PATH: not a regular
// file"), a device, a file larger than limit ("read PATH: file too large"). A
// directory fails as it does for ReadFile.
Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit);

// Opens a regular file for reading and fills info with its status as opened.
// The kind is read from the descriptor, not the name, so a name swapped for a
// FIFO or a device after a caller looked at it fails here ("open PATH: not a
// regular file") instead of blocking the open or reading a stream with no end.
Result<int> OpenRegularFile(const std::string& path, struct stat& info);

// Writes all of data to fd, again after an interrupted call; path names the
// file in the error ("write PATH: TEXT").
Result<void> WriteAll(int fd, std::string_view data, const std::string& path);

}  // namespace base
