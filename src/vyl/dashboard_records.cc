/*
 * Ties the dashboard records to their JSON keys. The tables nest as the records do: a dashboard
 * holds charts, and a chart holds one search and one display. Each table is built on the first
 * call of its Fields method and shared by later calls.
 */
#include "vyl/dashboard_records.h"

namespace vyl {

// Start and end are text like the other members, so no time is parsed or checked here.
const base::JsonFields<ChartSearch>& ChartSearch::Fields() {
  static const base::JsonFields<ChartSearch> table(
      "ChartSearch",
      {base::JsonMember("logstore", &ChartSearch::Logstore),
       base::JsonMember("topic", &ChartSearch::Topic),
       base::JsonMember("query", &ChartSearch::Query),
       base::JsonMember("start", &ChartSearch::Start), base::JsonMember("end", &ChartSearch::End)});
  return table;
}

// Just the two axis lists carry kOmitEmpty; positions and sizes don't, so a zero there isn't
// marked for leaving out.
const base::JsonFields<ChartDisplay>& ChartDisplay::Fields() {
  static const base::JsonFields<ChartDisplay> table(
      "ChartDisplay", {base::JsonMember("xAxis", &ChartDisplay::XAxisKeys, kOmitEmpty),
                       base::JsonMember("yAxis", &ChartDisplay::YAxisKeys, kOmitEmpty),
                       base::JsonMember("xPos", &ChartDisplay::XPosition),
                       base::JsonMember("yPos", &ChartDisplay::YPosition),
                       base::JsonMember("width", &ChartDisplay::Width),
                       base::JsonMember("height", &ChartDisplay::Height),
                       base::JsonMember("displayName", &ChartDisplay::DisplayName)});
  return table;
}

const base::JsonFields<Chart>& Chart::Fields() {
  static const base::JsonFields<Chart> table(
      "Chart",
      {base::JsonMember("title", &Chart::Title), base::JsonMember("type", &Chart::Type),
       base::JsonMember("search", &Chart::Search), base::JsonMember("display", &Chart::Display)});
  return table;
}

// The key "charts" belongs to ChartList, and "dashboardName" and "displayName" are separate
// values.
const base::JsonFields<Dashboard>& Dashboard::Fields() {
  static const base::JsonFields<Dashboard> table(
      "Dashboard", {base::JsonMember("dashboardName", &Dashboard::DashboardName),
                    base::JsonMember("description", &Dashboard::Description),
                    base::JsonMember("charts", &Dashboard::ChartList),
                    base::JsonMember("displayName", &Dashboard::DisplayName)});
  return table;
}

}  // namespace vyl
