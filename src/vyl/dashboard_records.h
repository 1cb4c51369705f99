// The dashboards of a project and the charts in them, as the service
// documents them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vyl/record.h"

namespace vyl {

struct ChartSearch {
  std::string Logstore;
  std::string Topic;
  std::string Query;
  std::string Start;
  std::string End;
  static const base::JsonFields<ChartSearch>& Fields();
};

// The axis lists are left out when empty.
struct ChartDisplay {
  std::vector<std::string> XAxisKeys;
  std::vector<std::string> YAxisKeys;
  std::int64_t XPosition = 0;
  std::int64_t YPosition = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string DisplayName;
  static const base::JsonFields<ChartDisplay>& Fields();
};

struct Chart {
  std::string Title;
  std::string Type;
  ChartSearch Search;
  ChartDisplay Display;
  static const base::JsonFields<Chart>& Fields();
};

// "charts" is null while the list was never set and [] when it is empty.
struct Dashboard {
  std::string DashboardName;
  std::string Description;
  std::optional<std::vector<Chart>> ChartList;
  std::string DisplayName;
  static const base::JsonFields<Dashboard>& Fields();
};

// What ListDashboard gives: count before total.
struct DashboardPage {
  std::vector<std::string> DashboardList;
  std::int64_t Count = 0;
  std::int64_t Total = 0;
};

}  // namespace vyl
