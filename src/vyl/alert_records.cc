/*
 * Binds the fields of the alert and saved-search records to their JSON member names and writes an
 * alert for sending. Each Fields returns one table, built on its first call and shared from then
 * on. Alert has two forms: its table, which covers the two times as well, and MarshalJSON, whose
 * text CreateAlert and UpdateAlert send.
 */
#include "vyl/alert_records.h"

namespace vyl {

const base::JsonFields<SavedSearch>& SavedSearch::Fields() {
  static const base::JsonFields<SavedSearch> table(
      "SavedSearch", {base::JsonMember("savedsearchName", &SavedSearch::SavedSearchName),
                      base::JsonMember("searchQuery", &SavedSearch::SearchQuery),
                      base::JsonMember("logstore", &SavedSearch::Logstore),
                      base::JsonMember("topic", &SavedSearch::Topic),
                      base::JsonMember("displayName", &SavedSearch::DisplayName)});
  return table;
}

// The member is logStore here but logstore in SavedSearch. Keep both spellings as they are, since
// they are the names used in the documents.
const base::JsonFields<AlertQuery>& AlertQuery::Fields() {
  static const base::JsonFields<AlertQuery> table(
      "AlertQuery",
      {base::JsonMember("chartTitle", &AlertQuery::ChartTitle),
       base::JsonMember("logStore", &AlertQuery::LogStore),
       base::JsonMember("query", &AlertQuery::Query),
       base::JsonMember("timeSpanType", &AlertQuery::TimeSpanType),
       base::JsonMember("start", &AlertQuery::Start), base::JsonMember("end", &AlertQuery::End)});
  return table;
}

// Type and content are written even when empty. The other four serve different kinds of
// notification, and kOmitEmpty keeps the unused ones out of the document.
const base::JsonFields<Notification>& Notification::Fields() {
  static const base::JsonFields<Notification> table(
      "Notification", {base::JsonMember("type", &Notification::Type),
                       base::JsonMember("content", &Notification::Content),
                       base::JsonMember("emailList", &Notification::EmailList, kOmitEmpty),
                       base::JsonMember("method", &Notification::Method, kOmitEmpty),
                       base::JsonMember("mobileList", &Notification::MobileList, kOmitEmpty),
                       base::JsonMember("serviceUri", &Notification::ServiceUri, kOmitEmpty)});
  return table;
}

// No member is marked kOmitEmpty, so a muteUntil or notifyThreshold of 0 is written as 0.
const base::JsonFields<AlertConfiguration>& AlertConfiguration::Fields() {
  static const base::JsonFields<AlertConfiguration> table(
      "AlertConfiguration",
      {base::JsonMember("condition", &AlertConfiguration::Condition),
       base::JsonMember("dashboard", &AlertConfiguration::Dashboard),
       base::JsonMember("queryList", &AlertConfiguration::QueryList),
       base::JsonMember("muteUntil", &AlertConfiguration::MuteUntil),
       base::JsonMember("notificationList", &AlertConfiguration::NotificationList),
       base::JsonMember("notifyThreshold", &AlertConfiguration::NotifyThreshold),
       base::JsonMember("throttling", &AlertConfiguration::Throttling)});
  return table;
}

const base::JsonFields<Schedule>& Schedule::Fields() {
  static const base::JsonFields<Schedule> table(
      "Schedule", {base::JsonMember("type", &Schedule::Type),
                   base::JsonMember("interval", &Schedule::Interval)});
  return table;
}

// A member added to this table is not sent until MarshalJSON gets a line for it too, because that
// function does not use the table.
const base::JsonFields<Alert>& Alert::Fields() {
  static const base::JsonFields<Alert> table(
      "Alert",
      {base::JsonMember("name", &Alert::Name), base::JsonMember("displayName", &Alert::DisplayName),
       base::JsonMember("description", &Alert::Description),
       base::JsonMember("state", &Alert::State),
       base::JsonMember("configuration", &Alert::Configuration),
       base::JsonMember("schedule", &Alert::Schedule),
       base::JsonMember("createTime", &Alert::CreateTime, kOmitEmpty),
       base::JsonMember("lastModifiedTime", &Alert::LastModifiedTime, kOmitEmpty)});
  return table;
}

// Builds the object by hand instead of from Alert's table; the nested configuration and schedule
// go through ToJson. A failure to write the text is returned, and the callers hand it on to
// SendBody.
base::Result<std::string> MarshalJSON(const Alert& alert) {
  OrderedJson out = OrderedJson::object();
  out["configuration"] = ToJson(alert.Configuration);
  out["description"] = alert.Description;
  out["displayName"] = alert.DisplayName;
  out["name"] = alert.Name;
  out["schedule"] = ToJson(alert.Schedule);
  out["state"] = alert.State;
  // Alert has no field for this constant. ListAlert asks for the same value with jobType=Alert.
  out["type"] = "Alert";
  return base::Marshal(out);
}

}  // namespace vyl
