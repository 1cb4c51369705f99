// The ETL jobs of a project: a source log store, a trigger, a function with
// its parameters and a log store for the job's own log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vyl/record.h"

namespace vyl {

struct SourceConfig {
  std::string LogstoreName;
  static const Fields<SourceConfig>& Table();
};

struct TriggerConfig {
  std::int64_t MaxRetryTime = 0;
  std::int64_t TriggerInterval = 0;
  std::string RoleARN;
  static const Fields<TriggerConfig>& Table();
};

struct FunctionConfig {
  std::string FunctionProvider;
  std::string Endpoint;
  std::string AccountID;
  std::string RegionName;
  std::string ServiceName;
  std::string FunctionName;
  static const Fields<FunctionConfig>& Table();
};

struct JobLogConfig {
  std::string Endpoint;
  std::string ProjectName;
  std::string LogstoreName;
  static const Fields<JobLogConfig>& Table();
};

// Every member is written, an absent part as null.
struct ETLJob {
  std::string JobName;
  std::optional<vyl::SourceConfig> SourceConfig;
  std::optional<vyl::TriggerConfig> TriggerConfig;
  std::optional<vyl::FunctionConfig> FunctionConfig;
  // Any JSON value; an object read from a string holding it is that object.
  Json FunctionParameter;
  std::optional<JobLogConfig> LogConfig;
  bool Enable = false;
  std::int64_t CreateTime = 0;
  std::int64_t UpdateTime = 0;

  // The nine members as they stand, without the parameter rule.
  static const Fields<ETLJob>& Table();
  // Reads the job; a "functionParameter" string must hold a JSON object. On
  // failure the job is left as it was.
  base::Result<void> UnmarshalJSON(std::string_view bytes);
};

// Jobs are read by UnmarshalJSON's rule wherever they stand.
template <>
struct Kind<ETLJob> {
  static void Write(const ETLJob& v, OrderedJson& out) { WriteRecord(ETLJob::Table(), v, out); }
  static void Read(const Json& in, ETLJob& v, const Reading& at);
  static bool Empty(const ETLJob&) { return false; }
  static std::string Name() { return "vyl.ETLJob"; }
};

}  // namespace vyl
