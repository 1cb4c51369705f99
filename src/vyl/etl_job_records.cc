#include "vyl/etl_job_records.h"

namespace vyl {

const Fields<SourceConfig>& SourceConfig::Table() {
  static const Fields<SourceConfig> table("SourceConfig",
                                          {Member("logstoreName", &SourceConfig::LogstoreName)});
  return table;
}

const Fields<TriggerConfig>& TriggerConfig::Table() {
  static const Fields<TriggerConfig> table(
      "TriggerConfig", {Member("maxRetryTime", &TriggerConfig::MaxRetryTime),
                        Member("triggerInterval", &TriggerConfig::TriggerInterval),
                        Member("roleArn", &TriggerConfig::RoleARN)});
  return table;
}

const Fields<FunctionConfig>& FunctionConfig::Table() {
  static const Fields<FunctionConfig> table(
      "FunctionConfig", {Member("functionProvider", &FunctionConfig::FunctionProvider),
                         Member("endpoint", &FunctionConfig::Endpoint),
                         Member("accountId", &FunctionConfig::AccountID),
                         Member("regionName", &FunctionConfig::RegionName),
                         Member("serviceName", &FunctionConfig::ServiceName),
                         Member("functionName", &FunctionConfig::FunctionName)});
  return table;
}

const Fields<JobLogConfig>& JobLogConfig::Table() {
  static const Fields<JobLogConfig> table("JobLogConfig",
                                          {Member("endpoint", &JobLogConfig::Endpoint),
                                           Member("projectName", &JobLogConfig::ProjectName),
                                           Member("logstoreName", &JobLogConfig::LogstoreName)});
  return table;
}

const Fields<ETLJob>& ETLJob::Table() {
  static const Fields<ETLJob> table(
      "etlJobAlias",
      {Member("etlJobName", &ETLJob::JobName), Member("sourceConfig", &ETLJob::SourceConfig),
       Member("triggerConfig", &ETLJob::TriggerConfig),
       Member("functionConfig", &ETLJob::FunctionConfig),
       Member("functionParameter", &ETLJob::FunctionParameter),
       Member("logConfig", &ETLJob::LogConfig), Member("enable", &ETLJob::Enable),
       Member("createTime", &ETLJob::CreateTime), Member("updateTime", &ETLJob::UpdateTime)});
  return table;
}

namespace {

// The object a parameter text holds; any other JSON, null included, is
// refused the way a map refuses it.
std::optional<base::Error> ParseParameters(Json& parameter) {
  base::Result<Json> doc =
      base::ParseJson(parameter.get_ref<const std::string&>(), base::JsonNumbers::kAsWritten);
  if (!doc) return doc.error();
  if (!doc->is_object()) {
    std::optional<base::Error> refused;
    Reading{{}, {}, &refused}.Mismatch(*doc, "map[string]interface {}");
    return refused;
  }
  parameter = std::move(*doc);
  return std::nullopt;
}

}  // namespace

void Kind<ETLJob>::Read(const Json& in, ETLJob& v, const Reading& at) {
  if (in.is_null()) return;
  if (!in.is_object()) return at.Mismatch(in, Name());
  std::optional<base::Error> first;
  Reading alias = at;
  alias.first = &first;
  ETLJob read;
  ReadRecord(ETLJob::Table(), in, read, alias);
  if (!first && read.FunctionParameter.is_string()) first = ParseParameters(read.FunctionParameter);
  if (first) {
    if (!*at.first) *at.first = std::move(first);
    return;
  }
  v = std::move(read);
}

base::Result<void> ETLJob::UnmarshalJSON(std::string_view bytes) {
  return ReadDocument(bytes, *this);
}

}  // namespace vyl
