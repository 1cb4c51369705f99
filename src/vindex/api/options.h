// The option records of the vector-index commands: their flags, defaults and
// the index description file that `create`, `versions build` and
// `versions import` lay over the flag values.
//
// Each command makes one record, binds its flags to it (the record must
// outlive the flag set) and hands the record to its action.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"

namespace vindex {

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

  // The fields a description file may set, under their file keys.
  static const base::JsonFields<createOption>& Fields();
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

  // The fields a description file may set, under their file keys.
  static const base::JsonFields<versionsBuildOption>& Fields();
};

struct versionsImportOption {
  std::string Source;  // set only by a description file; not sent
  std::string Result;
  std::string Version;
  std::string Parameters;
  bool Categorized = false;
  bool Overall = true;

  // The fields a description file may set, under their file keys.
  static const base::JsonFields<versionsImportOption>& Fields();
};

// The description file as a JSON object (null when the file holds null):
// the read error, the JSON reader's error or the decoder's.
base::Result<base::Json> ReadDescriptionFile(const std::string& file);
// Unknown keys ignored, null leaving a field as it is, a number for an
// integer truncated toward zero, and every field of the wrong kind named.
extern const base::JsonRules kDescriptionFileRules;

// Lays the JSON object of the file over the fields: every field whose key the
// file holds takes the file's value, other keys are ignored. Fails with the
// read error, the JSON reader's error, or the decoder's error naming each
// field of the wrong kind (the other fields are then already set).
template <class Option>
base::Result<void> MergeDescriptionFile(Option& option, const std::string& file) {
  base::Result<base::Json> document = ReadDescriptionFile(file);
  if (!document) return base::Fail(document.error());
  return base::DecodeJson(*document, option, kDescriptionFileRules);
}

}  // namespace vindex
