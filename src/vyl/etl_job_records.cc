/*
 * Maps ETL jobs and their parts to JSON and applies one extra rule when a job is read. Each
 * Fields() returns a table, built on first use, that pairs JSON names with members. The codec's
 * Read fills a scratch job through these tables, lets ParseParameters replace a parameter string
 * by the object it holds, and overwrites the target only when both steps succeeded.
 */
#include "vyl/etl_job_records.h"

namespace vyl {

const base::JsonFields<SourceConfig>& SourceConfig::Fields() {
  static const base::JsonFields<SourceConfig> table(
      "SourceConfig", {base::JsonMember("logstoreName", &SourceConfig::LogstoreName)});
  return table;
}

// The JSON names are set here and do not follow from the member names: RoleARN is "roleArn".
// Changing a string changes the JSON form, renaming a member does not.
const base::JsonFields<TriggerConfig>& TriggerConfig::Fields() {
  static const base::JsonFields<TriggerConfig> table(
      "TriggerConfig", {base::JsonMember("maxRetryTime", &TriggerConfig::MaxRetryTime),
                        base::JsonMember("triggerInterval", &TriggerConfig::TriggerInterval),
                        base::JsonMember("roleArn", &TriggerConfig::RoleARN)});
  return table;
}

const base::JsonFields<FunctionConfig>& FunctionConfig::Fields() {
  static const base::JsonFields<FunctionConfig> table(
      "FunctionConfig", {base::JsonMember("functionProvider", &FunctionConfig::FunctionProvider),
                         base::JsonMember("endpoint", &FunctionConfig::Endpoint),
                         base::JsonMember("accountId", &FunctionConfig::AccountID),
                         base::JsonMember("regionName", &FunctionConfig::RegionName),
                         base::JsonMember("serviceName", &FunctionConfig::ServiceName),
                         base::JsonMember("functionName", &FunctionConfig::FunctionName)});
  return table;
}

const base::JsonFields<JobLogConfig>& JobLogConfig::Fields() {
  static const base::JsonFields<JobLogConfig> table(
      "JobLogConfig", {base::JsonMember("endpoint", &JobLogConfig::Endpoint),
                       base::JsonMember("projectName", &JobLogConfig::ProjectName),
                       base::JsonMember("logstoreName", &JobLogConfig::LogstoreName)});
  return table;
}

// The codec uses this table for reading and for writing, so a member left out here would be lost
// in both directions.
const base::JsonFields<ETLJob>& ETLJob::Fields() {
  static const base::JsonFields<ETLJob> table(
      "etlJobAlias", {base::JsonMember("etlJobName", &ETLJob::JobName),
                      base::JsonMember("sourceConfig", &ETLJob::SourceConfig),
                      base::JsonMember("triggerConfig", &ETLJob::TriggerConfig),
                      base::JsonMember("functionConfig", &ETLJob::FunctionConfig),
                      base::JsonMember("functionParameter", &ETLJob::FunctionParameter),
                      base::JsonMember("logConfig", &ETLJob::LogConfig),
                      base::JsonMember("enable", &ETLJob::Enable),
                      base::JsonMember("createTime", &ETLJob::CreateTime),
                      base::JsonMember("updateTime", &ETLJob::UpdateTime)});
  return table;
}

namespace {

// The object a parameter text holds; any other JSON, null included, is
// refused the way a map refuses it.
std::optional<base::Error> ParseParameters(Json& parameter) {
  // The caller must have made sure that the parameter is a string. The result goes into a separate
  // document because the text being parsed lives inside the parameter itself.
  base::Result<Json> doc =
      base::ParseJson(parameter.get_ref<const std::string&>(), base::JsonNumbers::kAsWritten);
  if (!doc) return doc.error();
  // The text {"a":1} is accepted, while [1], 5 or null parse well but are refused here, with the
  // parameter unchanged.
  if (!doc->is_object()) return base::JsonTypeError(*doc, "map[string]interface {}");
  parameter = std::move(*doc);
  return std::nullopt;
}

}  // namespace

base::Result<void> ETLJob::UnmarshalJSON(std::string_view bytes) {
  return ReadDocument(bytes, *this);
}

}  // namespace vyl

void base::JsonCodec<vyl::ETLJob>::Read(const JsonIn& in, vyl::ETLJob& v, JsonReading& at) {
  // A null is no failure and leaves the target as it is.
  if (in.is_null()) return;
  if (!in.is_object()) return at.Mismatch(in, kJsonKind<vyl::ETLJob>);
  // The reading may already have counted failures elsewhere in the document, so the count is
  // compared with its earlier value and not with zero: 2 before and 2 after means this job was
  // read well.
  const std::size_t before = at.failures();
  // The scratch job starts from defaults, so members absent from the JSON end up as defaults and
  // do not keep the target's old values.
  vyl::ETLJob read;
  at.ReadRecord(vyl::ETLJob::Fields(), in, &read, kJsonKind<vyl::ETLJob>);
  if (at.failures() != before) return;
  // Other JSON values, objects included, are kept as they were read.
  if (read.FunctionParameter.is_string()) {
    if (std::optional<Error> refused = vyl::ParseParameters(read.FunctionParameter)) {
      return at.Fail(std::move(*refused));
    }
  }
  v = std::move(read);
}
