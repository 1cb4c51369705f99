// Log groups as the log service carries them: the proto2 messages of the
// package "vyl" ("log.proto"), written and read by hand so that each failure
// has its one text, a known field of the wrong wire type fails, and a
// missing required field is an error rather than an abort.
//
// A scalar field is absent or present (an absent text differs from an empty
// one); each record keeps the bytes of fields it does not know, in order, and
// writes them back after its known fields. Records are plain values; the
// functions are pure and safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vyl {

struct LogContent {
  std::optional<std::string> Key;    // 1, required
  std::optional<std::string> Value;  // 2, required
  std::string unknownFields;
};

struct Log {
  std::optional<std::uint32_t> Time;  // 1, required
  std::vector<LogContent> Contents;   // 2
  std::string unknownFields;
};

struct LogTag {
  std::optional<std::string> Key;    // 1, required
  std::optional<std::string> Value;  // 2, required
  std::string unknownFields;
};

struct LogGroup {
  std::vector<Log> Logs;                   // 1
  std::optional<std::string> Category;     // 2
  std::optional<std::string> Topic;        // 3
  std::optional<std::string> Source;       // 4
  std::optional<std::string> MachineUUID;  // 5
  std::vector<LogTag> LogTags;             // 6
  std::string unknownFields;
};

struct VylLogPackage {
  std::optional<std::string> Data;             // 1, required (bytes)
  std::optional<std::int32_t> UncompressSize;  // 2
  std::string unknownFields;
};

struct VylLogPackageList {
  std::vector<VylLogPackage> Packages;  // 1
  std::string unknownFields;
};

struct LogGroupList {
  std::vector<LogGroup> LogGroups;  // 1
  std::string unknownFields;
};

// The proto2 encoding; "proto: required field not set" when a Log lacks its
// Time, a LogContent or LogTag its Key or Value, a VylLogPackage its Data.
base::Result<std::string> Marshal(const LogGroup& group);
base::Result<std::string> Marshal(const LogGroupList& list);
base::Result<std::string> Marshal(const VylLogPackageList& list);

// The decoding; the message is left partly filled on failure.
base::Result<void> Unmarshal(std::string_view data, LogGroup& group);
base::Result<void> Unmarshal(std::string_view data, LogGroupList& list);
base::Result<void> Unmarshal(std::string_view data, VylLogPackageList& list);

}  // namespace vyl
