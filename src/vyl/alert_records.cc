#include "vyl/alert_records.h"

namespace vyl {

const Fields<SavedSearch>& SavedSearch::Table() {
  static const Fields<SavedSearch> table(
      "SavedSearch",
      {Member("savedsearchName", &SavedSearch::SavedSearchName),
       Member("searchQuery", &SavedSearch::SearchQuery), Member("logstore", &SavedSearch::Logstore),
       Member("topic", &SavedSearch::Topic), Member("displayName", &SavedSearch::DisplayName)});
  return table;
}

const Fields<AlertQuery>& AlertQuery::Table() {
  static const Fields<AlertQuery> table(
      "AlertQuery",
      {Member("chartTitle", &AlertQuery::ChartTitle), Member("logStore", &AlertQuery::LogStore),
       Member("query", &AlertQuery::Query), Member("timeSpanType", &AlertQuery::TimeSpanType),
       Member("start", &AlertQuery::Start), Member("end", &AlertQuery::End)});
  return table;
}

const Fields<Notification>& Notification::Table() {
  static const Fields<Notification> table(
      "Notification",
      {Member("type", &Notification::Type), Member("content", &Notification::Content),
       Member("emailList", &Notification::EmailList, kOmitEmpty),
       Member("method", &Notification::Method, kOmitEmpty),
       Member("mobileList", &Notification::MobileList, kOmitEmpty),
       Member("serviceUri", &Notification::ServiceUri, kOmitEmpty)});
  return table;
}

const Fields<AlertConfiguration>& AlertConfiguration::Table() {
  static const Fields<AlertConfiguration> table(
      "AlertConfiguration", {Member("condition", &AlertConfiguration::Condition),
                             Member("dashboard", &AlertConfiguration::Dashboard),
                             Member("queryList", &AlertConfiguration::QueryList),
                             Member("muteUntil", &AlertConfiguration::MuteUntil),
                             Member("notificationList", &AlertConfiguration::NotificationList),
                             Member("notifyThreshold", &AlertConfiguration::NotifyThreshold),
                             Member("throttling", &AlertConfiguration::Throttling)});
  return table;
}

const Fields<Schedule>& Schedule::Table() {
  static const Fields<Schedule> table(
      "Schedule", {Member("type", &Schedule::Type), Member("interval", &Schedule::Interval)});
  return table;
}

const Fields<Alert>& Alert::Table() {
  static const Fields<Alert> table(
      "Alert",
      {Member("name", &Alert::Name), Member("displayName", &Alert::DisplayName),
       Member("description", &Alert::Description), Member("state", &Alert::State),
       Member("configuration", &Alert::Configuration), Member("schedule", &Alert::Schedule),
       Member("createTime", &Alert::CreateTime, kOmitEmpty),
       Member("lastModifiedTime", &Alert::LastModifiedTime, kOmitEmpty)});
  return table;
}

base::Result<std::string> MarshalJSON(const Alert& alert) {
  OrderedJson out = OrderedJson::object();
  out["configuration"] = ToJson(alert.Configuration);
  out["description"] = alert.Description;
  out["displayName"] = alert.DisplayName;
  out["name"] = alert.Name;
  out["schedule"] = ToJson(alert.Schedule);
  out["state"] = alert.State;
  out["type"] = "Alert";
  return base::Marshal(out);
}

}  // namespace vyl
