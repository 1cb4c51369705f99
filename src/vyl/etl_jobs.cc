// The ETL jobs of a project, on the retrying request.
#include "vyl/etl_jobs.h"

#include "vyl/operation.h"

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

namespace {

struct ETLJobList {
  std::vector<std::string> etlJobNameList;
  std::int64_t count = 0;
  std::int64_t total = 0;
  static const Fields<ETLJobList>& Table() {
    static const Fields<ETLJobList> table(
        "ETLJobList", {Member("etlJobNameList", &ETLJobList::etlJobNameList),
                       Member("count", &ETLJobList::count), Member("total", &ETLJobList::total)});
    return table;
  }
};

// The job as the body of uri; an encoding failure wrapped with nothing
// sent, a request failure unchanged.
base::Result<void> SendJob(LogProject& project, const std::string& method,
                           const base::Result<std::string>& uri, const ETLJob& job) {
  base::Result<std::string> body = WriteDocument(job);
  if (!body) return Wrapped(body.error());
  if (!uri) return base::Fail(uri.error());
  base::Result<base::HttpResponse> reply = AdminRequest(project, method, *uri, &*body);
  if (!reply) return base::Fail(reply.error());
  return {};
}

}  // namespace

base::Result<void> LogProject::CreateETLJob(const ETLJob& j) {
  return SendJob(*this, "POST", std::string("/etljobs"), j);
}

base::Result<ETLJob> LogProject::GetETLJob(const std::string& name) {
  base::Result<std::string> path = NamedPath("/etljobs/", name);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = AdminRequest(*this, "GET", *path);
  if (!reply) return base::Fail(reply.error());
  ETLJob job;
  if (auto read = job.UnmarshalJSON(reply->body); !read) return base::Fail(read.error());
  return job;
}

base::Result<void> LogProject::UpdateETLJob(const std::string& name, const ETLJob& job) {
  return SendJob(*this, "PUT", NamedPath("/etljobs/", name), job);
}

base::Result<void> LogProject::DeleteETLJob(const std::string& name) {
  base::Result<std::string> path = NamedPath("/etljobs/", name);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = AdminRequest(*this, "DELETE", *path);
  if (!reply) return base::Fail(reply.error());
  return {};
}

base::Result<std::vector<std::string>> LogProject::ListETLJobs() {
  base::Result<base::HttpResponse> reply = AdminRequest(*this, "GET", "/etljobs");
  if (!reply) return base::Fail(reply.error());
  ETLJobList list;
  if (auto read = ReadDocument(reply->body, list); !read) return base::Fail(read.error());
  return std::move(list.etlJobNameList);
}

}  // namespace vyl
