// Dashboards and their charts: one direct request each, names escaped as
// path segments; the text forms go and come back byte for byte.
#include "vyl/dashboard_records.h"
#include "vyl/operation.h"

namespace vyl {
namespace {

// Mirrors the reply's keys. Total is declared before Count here, the reverse of DashboardPage, so
// the two can't be copied across by position.
struct ListDashboardResponse {
  std::vector<std::string> DashboardList;
  std::int64_t Total = 0;
  std::int64_t Count = 0;
  static const base::JsonFields<ListDashboardResponse>& Fields() {
    static const base::JsonFields<ListDashboardResponse> table(
        "ListDashboardResponse",
        {base::JsonMember("dashboards", &ListDashboardResponse::DashboardList),
         base::JsonMember("total", &ListDashboardResponse::Total),
         base::JsonMember("count", &ListDashboardResponse::Count)});
    return table;
  }
};

// The chart paths and the single-dashboard calls both build on this, so a dashboard name is turned
// into a path in one place.
base::Result<std::string> DashboardPath(const std::string& name) {
  return NamedPath("/dashboards/", name);
}

// "/dashboards/{dashboard}/charts" + "/{chart}" when one is named.
base::Result<std::string> ChartPath(const std::string& dashboardName, const std::string* chart) {
  base::Result<std::string> path = DashboardPath(dashboardName);
  if (!path) return base::Fail(path.error());
  // A null chart selects the collection, which create and update use; delete and get pass a name.
  if (chart == nullptr) return *path + "/charts";
  return NamedPath(*path + "/charts/", *chart);
}

}  // namespace

base::Result<void> Client::CreateChart(const std::string& project, const std::string& dashboardName,
                                       Chart chart) const {
  // The chart is serialised while the arguments are built, and a failure in the path or the
  // document is handed to SendBody as a result.
  return SendBody(*this, project, "POST", ChartPath(dashboardName, nullptr), WriteDocument(chart));
}

base::Result<void> Client::UpdateChart(const std::string& project, const std::string& dashboardName,
                                       Chart chart) const {
  // The PUT goes to the chart collection, not to a chart's own path, so what tells the charts
  // apart is in the body, such as the title.
  return SendBody(*this, project, "PUT", ChartPath(dashboardName, nullptr), WriteDocument(chart));
}

base::Result<void> Client::DeleteChart(const std::string& project, const std::string& dashboardName,
                                       const std::string& chartName) const {
  return SendNamed(*this, project, "DELETE", ChartPath(dashboardName, &chartName));
}

WithError<Chart> Client::GetChart(const std::string& project, const std::string& dashboardName,
                                  const std::string& chartName) const {
  // The template argument picks the record that the reply is read into.
  return GetNamed<Chart>(*this, project, ChartPath(dashboardName, &chartName));
}

base::Result<void> Client::CreateDashboard(const std::string& project, Dashboard dashboard) const {
  return SendBody(*this, project, "POST", std::string("/dashboards"), WriteDocument(dashboard));
}

base::Result<void> Client::CreateDashboardString(const std::string& project,
                                                 const std::string& dashboardStr) const {
  // The text is passed on without being parsed, so the caller must supply a valid dashboard
  // document.
  return SendBody(*this, project, "POST", std::string("/dashboards"), dashboardStr);
}

base::Result<void> Client::UpdateDashboard(const std::string& project, Dashboard dashboard) const {
  // The name inside the record also selects the dashboard to replace, so changing it beforehand
  // addresses another dashboard.
  return SendBody(*this, project, "PUT", DashboardPath(dashboard.DashboardName),
                  WriteDocument(dashboard));
}

base::Result<void> Client::UpdateDashboardString(const std::string& project,
                                                 const std::string& dashboardName,
                                                 const std::string& dashboardStr) const {
  // The path comes from the separate name argument, and nothing here compares it with a name
  // inside the text.
  return SendBody(*this, project, "PUT", DashboardPath(dashboardName), dashboardStr);
}

base::Result<void> Client::DeleteDashboard(const std::string& project,
                                           const std::string& name) const {
  return SendNamed(*this, project, "DELETE", DashboardPath(name));
}

WithError<Dashboard> Client::GetDashboard(const std::string& project,
                                          const std::string& name) const {
  return GetNamed<Dashboard>(*this, project, DashboardPath(name));
}

// Returns the reply body unparsed, so keys that Dashboard has no member for are kept, which a trip
// through GetDashboard and UpdateDashboard doesn't promise. The text can be edited and handed to
// UpdateDashboardString.
base::Result<std::string> Client::GetDashboardString(const std::string& project,
                                                     const std::string& name) const {
  base::Result<std::string> path = DashboardPath(name);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = JsonRequest(*this, project, "GET", *path);
  if (!reply) return base::Fail(reply.error());
  // The reply is local and ends with this call, so its body can be moved out instead of copied.
  return std::move(reply->body);
}

WithError<DashboardPage> Client::ListDashboard(const std::string& project,
                                               const std::string& dashboardName, int offset,
                                               int size) const {
  // The name filter, offset and size travel as headers, and the path stays plain "/dashboards".
  const Header header = PageHeaders("dashboardName", dashboardName, offset, size);
  ListDashboardResponse list;
  WithError<DashboardPage> out;
  out.error = ReadReply(JsonRequest(*this, project, "GET", "/dashboards", nullptr, header), list);
  // Count goes before Total to match DashboardPage's declaration; both are integers, so swapping
  // them would still compile. The value is set even when the request failed, and is then an empty
  // list with zero counts if nothing was read.
  out.value = {std::move(list.DashboardList), list.Count, list.Total};
  return out;
}

}  // namespace vyl
