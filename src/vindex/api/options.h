// The option records of the vector-index commands: their flags, defaults and
// the index description file that `create`, `versions build` and
// `versions import` lay over the flag values.
//
// Each command makes one record, binds its flags to it (the record must
// outlive the flag set) and hands the record to its action.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"

namespace vindex {

// One field that a description file may set, under its file key.
struct FileField {
  const char* key;
  std::variant<std::int64_t*, std::string*, bool*> target;
};

struct createOption {
  std::int64_t Partition = 1;
  std::int64_t Replication = 1;
  std::int64_t Cpu = 1;
  std::int64_t Mem = 1000;
  std::int64_t Gpu = 0;
  std::string Resource;
  std::string Gateway = "default";
  std::string GenerateToken = "true";
  std::string Token;
  std::int64_t AggregatorCpu = 1;
  std::int64_t AggregatorMemory = 1000;
  std::int64_t AggregatorReplication = 1;

  std::vector<FileField> FileFields();
};

// The defaults mark a setting the user did not give; they travel unchanged.
struct modifyOption {
  std::int64_t Partition = -1;
  std::int64_t Replication = -1;
  std::int64_t Cpu = -1;
  std::int64_t Mem = -1;
  std::int64_t Gpu = -1;
  std::string Resource = "VEMO_EMPTY_PARAM";
};

// No flag sets Force: a deletion is never forced.
struct deleteOption {
  bool Force = false;
};

struct statusOption {
  std::string Key = ".";
  std::string WaitFor;
  std::int64_t Interval = 5;
  std::int64_t MaxInterval = 10000;
  std::string Log;
  std::int64_t TailLines = 1000;
};

struct versionsBuildOption {
  std::string Source;
  std::string Result;
  std::string Version;
  std::string Parameters;
  std::int64_t Cpu = 2;
  std::int64_t Mem = 1000;
  std::int64_t Gpu = 0;
  std::string Resource;
  std::string Detail;  // set only by a description file; not sent
  bool Categorized = false;
  bool Overall = true;

  std::vector<FileField> FileFields();
};

struct versionsImportOption {
  std::string Source;  // set only by a description file; not sent
  std::string Result;
  std::string Version;
  std::string Parameters;
  bool Categorized = false;
  bool Overall = true;

  std::vector<FileField> FileFields();
};

// Lays the JSON object of the file over the fields: every field whose key the
// file holds takes the file's value (null leaves it as it is, a number for an
// integer is truncated toward zero), other keys are ignored. Fails with the
// read error, the JSON reader's error, or the decoder's error naming each
// field of the wrong kind (the fields before it may then already be set).
base::Result<void> MergeDescriptionFile(const std::vector<FileField>& fields,
                                        const std::string& file);

template <class Option>
base::Result<void> MergeDescriptionFile(Option& option, const std::string& file) {
  return MergeDescriptionFile(option.FileFields(), file);
}

}  // namespace vindex
