// Saved searches and alert jobs of a project, as the service documents
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vyl/record.h"

namespace vyl {

struct SavedSearch {
  std::string SavedSearchName;
  std::string SearchQuery;
  std::string Logstore;
  std::string Topic;
  std::string DisplayName;
  static const base::JsonFields<SavedSearch>& Fields();
};

struct AlertQuery {
  std::string ChartTitle;
  std::string LogStore;
  std::string Query;
  std::string TimeSpanType;
  std::string Start;
  std::string End;
  static const base::JsonFields<AlertQuery>& Fields();
};

struct Notification {
  std::string Type;
  std::string Content;
  std::vector<std::string> EmailList;
  std::string Method;
  std::vector<std::string> MobileList;
  std::string ServiceUri;
  static const base::JsonFields<Notification>& Fields();
};

struct AlertConfiguration {
  std::string Condition;
  std::string Dashboard;
  std::vector<AlertQuery> QueryList;
  std::int64_t MuteUntil = 0;
  std::vector<Notification> NotificationList;
  std::int32_t NotifyThreshold = 0;
  std::string Throttling;
  static const base::JsonFields<AlertConfiguration>& Fields();
};

struct Schedule {
  std::string Type;
  std::string Interval;
  static const base::JsonFields<Schedule>& Fields();
};

// Read by all eight members; written only in its write form.
struct Alert {
  std::string Name;
  std::string DisplayName;
  std::string Description;
  std::string State;
  std::optional<AlertConfiguration> Configuration;
  std::optional<vyl::Schedule> Schedule;
  std::int64_t CreateTime = 0;
  std::int64_t LastModifiedTime = 0;
  static const base::JsonFields<Alert>& Fields();
};

// The seven members the service takes, in name order, "type" "Alert"; the
// two times are never written.
base::Result<std::string> MarshalJSON(const Alert& alert);

struct SavedSearchPage {
  std::vector<std::string> Savedsearches;
  std::int64_t Total = 0;
  std::int64_t Count = 0;
};

struct AlertPage {
  std::vector<Alert> Results;
  std::int64_t Total = 0;
  std::int64_t Count = 0;
};

}  // namespace vyl
