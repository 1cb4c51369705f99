// The ETL jobs of a project, on the retrying request.
#include "vyl/etl_job_records.h"
#include "vyl/operation.h"

namespace vyl {
namespace {

// The reply ListETLJobs reads; of its three members only the names are passed on to the caller.
struct ETLJobList {
  std::vector<std::string> etlJobNameList;
  std::int64_t count = 0;
  std::int64_t total = 0;
  static const base::JsonFields<ETLJobList>& Fields() {
    static const base::JsonFields<ETLJobList> table(
        "ETLJobList", {base::JsonMember("etlJobNameList", &ETLJobList::etlJobNameList),
                       base::JsonMember("count", &ETLJobList::count),
                       base::JsonMember("total", &ETLJobList::total)});
    return table;
  }
};

// The job as the body of uri; an encoding failure wrapped with nothing
// sent, a request failure unchanged.
base::Result<void> SendJob(LogProject& project, const std::string& method,
                           const base::Result<std::string>& uri, const ETLJob& job) {
  // The body is encoded before the path is looked at, so when both are bad the encoding failure is
  // reported. The path arrives as a Result so that callers can hand over NamedPath's outcome
  // unchecked.
  base::Result<std::string> body = WriteDocument(job);
  if (!body) return Wrapped(body.error());
  if (!uri) return base::Fail(uri.error());
  base::Result<base::HttpResponse> reply = AdminRequest(project, method, *uri, &*body);
  if (!reply) return base::Fail(reply.error());
  return {};
}

}  // namespace

base::Result<void> LogProject::CreateETLJob(const ETLJob& j) {
  // The fixed path becomes a successful Result, so SendJob's path check cannot fail here.
  return SendJob(*this, "POST", std::string("/etljobs"), j);
}

base::Result<ETLJob> LogProject::GetETLJob(const std::string& name) {
  base::Result<std::string> path = NamedPath("/etljobs/", name);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = AdminRequest(*this, "GET", *path);
  if (!reply) return base::Fail(reply.error());
  ETLJob job;
  // UnmarshalJSON also turns a parameter string into its object, so the caller sees the object
  // form. A body that cannot be read gives the reading error itself, not a BadResponseError.
  if (auto read = job.UnmarshalJSON(reply->body); !read) return base::Fail(read.error());
  return job;
}

// The name argument alone picks the job in the path; the JobName inside the job is sent as it
// stands and is not compared with it.
base::Result<void> LogProject::UpdateETLJob(const std::string& name, const ETLJob& job) {
  return SendJob(*this, "PUT", NamedPath("/etljobs/", name), job);
}

base::Result<void> LogProject::DeleteETLJob(const std::string& name) {
  // A name that gives no valid path ends the call before any request.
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
  // The list is a local, and moving its member out avoids copying all the names.
  return std::move(list.etlJobNameList);
}

}  // namespace vyl
