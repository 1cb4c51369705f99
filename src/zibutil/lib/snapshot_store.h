// The snapshot store of cp uploads: an ordered key-value store in a
// directory, mapping "local path==>zib://bucket/object" to the modification
// time (seconds, decimal) of the file last uploaded there.
//
// LevelDB (its C interface) is loaded on first use, so that programs which
// never keep a snapshot do not load it at start. A store may be used from
// several threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace zibutil {

class SnapshotStore {
 public:
  ~SnapshotStore();
  SnapshotStore(const SnapshotStore&) = delete;
  SnapshotStore& operator=(const SnapshotStore&) = delete;

  // Opens the store in the directory, creating it when missing.
  static base::Result<std::unique_ptr<SnapshotStore>> Open(const std::string& path);
  base::Result<void> Put(const std::string& key, const std::string& value);
  // nullopt when the key has no record.
  base::Result<std::optional<std::string>> Get(const std::string& key);

 private:
  explicit SnapshotStore(void* db) : db_(db) {}
  void* db_;
};

}  // namespace zibutil
