// The project families kept as named documents with rules of their own:
// alert jobs with enable and disable, dashboards with their charts, and ETL
// jobs, whose function parameters the service hands back as a JSON text.
#include "fakes/vyl/service.h"

namespace fakes::vyl {

namespace {

using Named = std::map<std::string, json>;

// The caller passes the code because each family has its own for a missing document, while the
// wording stays the same.
Reply Missing(const std::string& code, const std::string& name) {
  return ErrorReply(404, code, name + " does not exist");
}

// An object body with a text member `key` that is not empty.
std::optional<json> NamedBody(const RecordedRequest& r, const char* key) {
  // Malformed JSON, a body that is not an object and a missing or empty name all end in no value,
  // so one check by the caller covers them. A returned document is an object and can be given
  // members by key.
  json doc = Parse(r.body);
  if (Text(doc, key).empty()) return std::nullopt;
  return doc;
}

// A job replaced by the body, keeping its creation time.
Reply Replace(json& job, const RecordedRequest& r, const char* nameKey, const char* modifiedKey) {
  // The new document is completed before it is assigned, so a refused body leaves the job as it
  // was. Members absent from the body are lost, apart from the creation time. The two key
  // parameters let alert jobs and ETL jobs share this.
  std::optional<json> doc = NamedBody(r, nameKey);
  if (!doc) return ErrorReply(400, "ParameterInvalid", "the job needs a name");
  (*doc)["createTime"] = job["createTime"];
  (*doc)[modifiedKey] = Now();
  job = *doc;
  return Ok();
}

// The map is ordered by name, so listings, and the pages cut from them, keep the same order
// between calls.
std::vector<json> Values(const Named& docs) {
  std::vector<json> out;
  for (const auto& [name, doc] : docs) out.push_back(doc);
  return out;
}

// One segment addresses the list and two a single job. A PUT has two meanings: with a query it
// switches the job on or off, without one it replaces the job.
Reply AlertJobs(Named& jobs, const RecordedRequest& r, const std::vector<std::string>& segs) {
  if (segs.size() == 1 && r.method == "GET") {
    const std::string name = QueryValue(r, "jobName");
    const std::string type = QueryValue(r, "jobType");
    const std::string dashboard = QueryValue(r, "resourceProvider");
    std::vector<json> all;
    for (const json& doc : Values(jobs)) {
      // The type is compared even when jobType is absent, so a request without it finds no job
      // that has a type. The two filters below are skipped when empty.
      if (Text(doc, "type") != type) continue;
      // The name filter looks for a part of the name: "err" finds both "errors" and "my-err".
      if (!name.empty() && Text(doc, "name").find(name) == std::string::npos) continue;
      if (!dashboard.empty() &&
          Text(doc.value("configuration", json()), "dashboard") != dashboard) {
        continue;
      }
      all.push_back(doc);
    }
    const std::vector<json> page = Paged(all, r);
    return Ok({{"total", all.size()}, {"count", page.size()}, {"results", page}});
  }
  if (segs.size() == 1 && r.method == "POST") {
    std::optional<json> doc = NamedBody(r, "name");
    if (!doc || Text(*doc, "type").empty()) {
      return ErrorReply(400, "ParameterInvalid", "the job needs a name and a type");
    }
    const std::string name = Text(*doc, "name");
    if (jobs.contains(name)) return ErrorReply(400, "JobAlreadyExist", "job " + name + " exists");
    // A state sent by the client is kept; only a missing, empty or non-text one becomes "Enabled".
    if (Text(*doc, "state").empty()) (*doc)["state"] = "Enabled";
    (*doc)["createTime"] = (*doc)["lastModifiedTime"] = Now();
    jobs[name] = *doc;
    return Ok();
  }
  // end() stands for every path that is not a job, so deeper paths, and other methods on the list
  // itself, get the same 404 as an unknown name.
  const auto job = segs.size() == 2 ? jobs.find(segs[1]) : jobs.end();
  if (job == jobs.end()) return Missing("JobNotExist", segs.back());
  if (r.method == "GET") return Ok(job->second);
  if (r.method == "DELETE") {
    jobs.erase(job);
    return Ok();
  }
  if (r.method != "PUT") return ErrorReply(405, "MethodNotAllowed", "not allowed");
  if (r.hasQuery) {
    const std::string action = QueryValue(r, "action");
    if (action != "enable" && action != "disable") {
      return ErrorReply(400, "ParameterInvalid", "unknown action " + action);
    }
    // Only the state and the change time are written, so the rest of the job, its creation time
    // included, survives switching. Repeating an action succeeds.
    job->second["state"] = action == "enable" ? "Enabled" : "Disabled";
    job->second["lastModifiedTime"] = Now();
    return Ok();
  }
  return Replace(job->second, r, "name", "lastModifiedTime");
}

// The chart of that title in a dashboard's list; end() when none.
json::iterator FindChart(json& dashboard, const std::string& title) {
  // The subscript adds the member when the dashboard has none, and the next line turns anything
  // but a list into an empty one. That gives the loop and the caller iterators of the same array
  // to compare.
  json& charts = dashboard["charts"];
  if (!charts.is_array()) charts = json::array();
  for (auto it = charts.begin(); it != charts.end(); ++it) {
    if (Text(*it, "title") == title) return it;
  }
  return charts.end();
}

Reply Charts(json& dashboard, const RecordedRequest& r, const std::vector<std::string>& segs) {
  // Refers to the same member that FindChart repairs in place, so its results may be compared with
  // charts.end() afterwards. Take end() only after that call, because the repair can replace the
  // value.
  json& charts = dashboard["charts"];
  if (segs.size() == 3) {
    // With three segments the chart is identified by the title in the body; with four, by the last
    // path segment.
    std::optional<json> chart = NamedBody(r, "title");
    if (!chart) return ErrorReply(400, "ParameterInvalid", "the chart needs a title");
    const auto found = FindChart(dashboard, Text(*chart, "title"));
    if (r.method == "POST") {
      if (found != charts.end()) {
        return ErrorReply(400, "ChartAlreadyExist", "chart " + Text(*chart, "title") + " exists");
      }
      // Titles are unique within a dashboard because of the check above, so FindChart can stop at
      // its first hit.
      charts.push_back(*chart);
      return Ok();
    }
    if (r.method != "PUT") return ErrorReply(405, "MethodNotAllowed", "not allowed");
    if (found == charts.end()) return Missing("ChartNotExist", Text(*chart, "title"));
    *found = *chart;
    return Ok();
  }
  // There are at least four segments here, since the caller ensures three and the case of exactly
  // three has returned. Longer paths are refused on the next line.
  const auto found = FindChart(dashboard, segs[3]);
  if (segs.size() != 4 || found == charts.end()) return Missing("ChartNotExist", segs.back());
  if (r.method == "GET") return Ok(*found);
  if (r.method != "DELETE") return ErrorReply(405, "MethodNotAllowed", "not allowed");
  charts.erase(found);
  return Ok();
}

Reply Dashboards(Named& dashboards, const RecordedRequest& r,
                 const std::vector<std::string>& segs) {
  if (segs.size() == 1 && r.method == "GET") {
    // The name filter is read from a header, not from the query, and matches any part of a
    // dashboard's name. An absent header lists all.
    const std::string name = r.HeaderValue("dashboardName");
    std::vector<std::string> all;
    for (const auto& [n, doc] : dashboards) {
      if (name.empty() || n.find(name) != std::string::npos) all.push_back(n);
    }
    const std::vector<std::string> page = Paged(all, r);
    return Ok({{"dashboards", page}, {"total", all.size()}, {"count", page.size()}});
  }
  if (segs.size() == 1 && r.method == "POST") {
    const std::optional<json> doc = NamedBody(r, "dashboardName");
    if (!doc) return ErrorReply(400, "ParameterInvalid", "the dashboard needs a name");
    const std::string name = Text(*doc, "dashboardName");
    if (dashboards.contains(name)) {
      return ErrorReply(400, "DashboardAlreadyExist", "dashboard " + name + " exists");
    }
    dashboards[name] = *doc;
    return Ok();
  }
  const auto dashboard = dashboards.find(segs[1]);
  if (dashboard == dashboards.end()) return Missing("DashboardNotExist", segs[1]);
  // Charts live inside the dashboard's own document, so the chart requests change that document
  // directly. This comes before the length check, which refuses every other longer path.
  if (segs.size() >= 3 && segs[2] == "charts") return Charts(dashboard->second, r, segs);
  if (segs.size() != 2) return Missing("DashboardNotExist", segs.back());
  if (r.method == "GET") return Ok(dashboard->second);
  if (r.method == "DELETE") {
    dashboards.erase(dashboard);
    return Ok();
  }
  if (r.method != "PUT") return ErrorReply(405, "MethodNotAllowed", "not allowed");
  const std::optional<json> doc = NamedBody(r, "dashboardName");
  if (!doc) return ErrorReply(400, "ParameterInvalid", "the dashboard needs a name");
  // The whole document is replaced, charts included: charts added one by one are gone unless the
  // body lists them again.
  dashboard->second = *doc;
  return Ok();
}

// Follows the pattern of the alert jobs, but its listing returns names only and is not paged, so
// count and total are equal.
Reply EtlJobs(Named& jobs, const RecordedRequest& r, const std::vector<std::string>& segs) {
  if (segs.size() == 1 && r.method == "GET") {
    std::vector<std::string> all;
    for (const auto& [name, doc] : jobs) all.push_back(name);
    return Ok({{"etlJobNameList", all}, {"count", all.size()}, {"total", all.size()}});
  }
  if (segs.size() == 1 && r.method == "POST") {
    std::optional<json> doc = NamedBody(r, "etlJobName");
    if (!doc) return ErrorReply(400, "ParameterInvalid", "the job needs a name");
    const std::string name = Text(*doc, "etlJobName");
    if (jobs.contains(name)) return ErrorReply(400, "JobAlreadyExist", "job " + name + " exists");
    (*doc)["createTime"] = (*doc)["updateTime"] = Now();
    jobs[name] = *doc;
    return Ok();
  }
  const auto job = segs.size() == 2 ? jobs.find(segs[1]) : jobs.end();
  if (job == jobs.end()) return Missing("JobNotExist", segs.back());
  if (r.method == "GET") {
    // Works on a copy, so the stored parameters remain an object and are not turned into text
    // again by the next GET.
    json doc = job->second;
    if (doc["functionParameter"].is_object())
      doc["functionParameter"] = doc["functionParameter"].dump();
    return Ok(doc);
  }
  if (r.method == "DELETE") {
    jobs.erase(job);
    return Ok();
  }
  if (r.method != "PUT") return ErrorReply(405, "MethodNotAllowed", "not allowed");
  return Replace(job->second, r, "etlJobName", "updateTime");
}

}  // namespace

// Chooses by the first segment alone and keeps each family in project.documents under its path.
// The three families are answered completely here and do not reach Documents; for any other
// segment Route moves on.
std::optional<Reply> Jobs(Project& project, const RecordedRequest& r,
                          const std::vector<std::string>& segs) {
  if (segs[0] == "jobs") return AlertJobs(project.documents["/jobs"], r, segs);
  if (segs[0] == "dashboards") return Dashboards(project.documents["/dashboards"], r, segs);
  if (segs[0] == "etljobs") return EtlJobs(project.documents["/etljobs"], r, segs);
  return std::nullopt;
}

}  // namespace fakes::vyl
