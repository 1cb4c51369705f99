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
  static const base::JsonFields<SourceConfig>& Fields();
};

struct TriggerConfig {
  std::int64_t MaxRetryTime = 0;
  std::int64_t TriggerInterval = 0;
  std::string RoleARN;
  static const base::JsonFields<TriggerConfig>& Fields();
};

struct FunctionConfig {
  std::string FunctionProvider;
  std::string Endpoint;
  std::string AccountID;
  std::string RegionName;
  std::string ServiceName;
  std::string FunctionName;
  static const base::JsonFields<FunctionConfig>& Fields();
};

struct JobLogConfig {
  std::string Endpoint;
  std::string ProjectName;
  std::string LogstoreName;
  static const base::JsonFields<JobLogConfig>& Fields();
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
  static const base::JsonFields<ETLJob>& Fields();
  // Reads the job; a "functionParameter" string must hold a JSON object. On
  // failure the job is left as it was.
  base::Result<void> UnmarshalJSON(std::string_view bytes);
};

}  // namespace vyl

// Jobs are read by UnmarshalJSON's rule wherever they stand.
template <>
struct base::JsonCodec<vyl::ETLJob> {
  static constexpr JsonShape kShape = JsonShape::kRecord;
  static void Read(const JsonIn& in, vyl::ETLJob& v, JsonReading& at);
  static void Write(const vyl::ETLJob& v, OrderedJson& out, const JsonRules& rules) {
    out = OrderedJson::object();
    WriteJsonFields(vyl::ETLJob::Fields(), &v, out, rules);
  }
  static bool Empty(const vyl::ETLJob&) { return false; }
  static std::string Name(const JsonRules&) { return "vyl.ETLJob"; }
};
