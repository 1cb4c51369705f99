// Saved searches and alert jobs: one direct request each, names escaped as
// path segments.
#include "base/url.h"
#include "vyl/alert_records.h"
#include "vyl/operation.h"

namespace vyl {
namespace {

// The shape of the list reply. SavedSearchPage has no field table, so the reply is decoded into
// this type and then moved into the page.
struct SavedSearchList {
  std::int64_t Total = 0;
  std::int64_t Count = 0;
  // Plain names, not whole records; GetSavedSearch fetches the record behind a name.
  std::vector<std::string> Savedsearches;
  static const base::JsonFields<SavedSearchList>& Fields() {
    static const base::JsonFields<SavedSearchList> table(
        "ListSavedSearch", {base::JsonMember("total", &SavedSearchList::Total),
                            base::JsonMember("count", &SavedSearchList::Count),
                            base::JsonMember("savedsearches", &SavedSearchList::Savedsearches)});
    return table;
  }
};

// The counterpart for alerts. Its results are whole Alert records, decoded through the table of
// Alert, so the two times are filled from the reply when it has them.
struct AlertList {
  std::int64_t Total = 0;
  std::int64_t Count = 0;
  std::vector<Alert> Results;
  static const base::JsonFields<AlertList>& Fields() {
    static const base::JsonFields<AlertList> table(
        "AlertList",
        {base::JsonMember("total", &AlertList::Total), base::JsonMember("count", &AlertList::Count),
         base::JsonMember("results", &AlertList::Results)});
    return table;
  }
};

}  // namespace

base::Result<void> Client::CreateSavedSearch(const std::string& project,
                                             const SavedSearch& savedSearch) const {
  // Posts to the collection: the name travels in the body alone. The outcome of WriteDocument is
  // handed over as it is, errors included.
  return SendBody(*this, project, "POST", std::string("/savedsearches"),
                  WriteDocument(savedSearch));
}

// The record's own name picks the saved search to replace, so changing SavedSearchName addresses
// another one and does not rename this one.
base::Result<void> Client::UpdateSavedSearch(const std::string& project,
                                             const SavedSearch& savedSearch) const {
  return SendBody(*this, project, "PUT", NamedPath("/savedsearches/", savedSearch.SavedSearchName),
                  WriteDocument(savedSearch));
}

base::Result<void> Client::DeleteSavedSearch(const std::string& project,
                                             const std::string& savedSearchName) const {
  return SendNamed(*this, project, "DELETE", NamedPath("/savedsearches/", savedSearchName));
}

WithError<SavedSearch> Client::GetSavedSearch(const std::string& project,
                                              const std::string& savedSearchName) const {
  return GetNamed<SavedSearch>(*this, project, NamedPath("/savedsearches/", savedSearchName));
}

// Name, offset and size go as headers made by PageHeaders, whereas ListAlert puts its own in the
// query string.
WithError<SavedSearchPage> Client::ListSavedSearch(const std::string& project,
                                                   const std::string& savedSearchName, int offset,
                                                   int size) const {
  const Header header = PageHeaders("savedsearchName", savedSearchName, offset, size);
  SavedSearchList list;
  WithError<SavedSearchPage> out;
  out.error =
      ReadReply(JsonRequest(*this, project, "GET", "/savedsearches", nullptr, header), list);
  // Runs after a failed reply as well; the page then holds whatever was decoded, or zeros and an
  // empty list. Callers have to look at error first.
  out.value = {std::move(list.Savedsearches), list.Total, list.Count};
  return out;
}

base::Result<void> Client::CreateAlert(const std::string& project, const Alert& alert) const {
  // Uses MarshalJSON instead of WriteDocument, so a CreateTime or LastModifiedTime left from an
  // earlier GetAlert is not sent back.
  return SendBody(*this, project, "POST", std::string("/jobs"), MarshalJSON(alert));
}

// alert.Name addresses the job and also stands in the body, so the two agree.
base::Result<void> Client::UpdateAlert(const std::string& project, const Alert& alert) const {
  return SendBody(*this, project, "PUT", NamedPath("/jobs/", alert.Name), MarshalJSON(alert));
}

base::Result<void> Client::DeleteAlert(const std::string& project,
                                       const std::string& alertName) const {
  return SendNamed(*this, project, "DELETE", NamedPath("/jobs/", alertName));
}

base::Result<void> Client::DisableAlert(const std::string& project,
                                        const std::string& alertName) const {
  // Switches the job by its name and a query action; no Alert record is needed, and EnableAlert
  // differs only in the action.
  return SendNamed(*this, project, "PUT", NamedPath("/jobs/", alertName), "?action=disable");
}

base::Result<void> Client::EnableAlert(const std::string& project,
                                       const std::string& alertName) const {
  return SendNamed(*this, project, "PUT", NamedPath("/jobs/", alertName), "?action=enable");
}

WithError<Alert> Client::GetAlert(const std::string& project, const std::string& alertName) const {
  return GetNamed<Alert>(*this, project, NamedPath("/jobs/", alertName));
}

// The name cpu with no dashboard, offset 0 and size 10 asks for
// /jobs?jobName=cpu&jobType=Alert&offset=0&size=10. The name and dashboard are escaped because
// they may hold "&" or "=".
WithError<AlertPage> Client::ListAlert(const std::string& project, const std::string& alertName,
                                       const std::string& dashboard, int offset, int size) const {
  std::string query =
      "jobName=" + base::QueryEscape(alertName) + "&jobType=Alert&offset=" + std::to_string(offset);
  // An empty dashboard leaves the parameter out, while an empty alertName is still sent as
  // jobName= with no value.
  if (!dashboard.empty()) query += "&resourceProvider=" + base::QueryEscape(dashboard);
  query += "&size=" + std::to_string(size);
  AlertList list;
  WithError<AlertPage> out;
  out.error = ReadReply(JsonRequest(*this, project, "GET", "/jobs?" + query), list);
  out.value = {std::move(list.Results), list.Total, list.Count};
  return out;
}

}  // namespace vyl
