#include "vyl/dashboard_records.h"

namespace vyl {

const Fields<ChartSearch>& ChartSearch::Table() {
  static const Fields<ChartSearch> table(
      "ChartSearch", {Member("logstore", &ChartSearch::Logstore),
                      Member("topic", &ChartSearch::Topic), Member("query", &ChartSearch::Query),
                      Member("start", &ChartSearch::Start), Member("end", &ChartSearch::End)});
  return table;
}

const Fields<ChartDisplay>& ChartDisplay::Table() {
  static const Fields<ChartDisplay> table(
      "ChartDisplay",
      {Member("xAxis", &ChartDisplay::XAxisKeys, kOmitEmpty),
       Member("yAxis", &ChartDisplay::YAxisKeys, kOmitEmpty),
       Member("xPos", &ChartDisplay::XPosition), Member("yPos", &ChartDisplay::YPosition),
       Member("width", &ChartDisplay::Width), Member("height", &ChartDisplay::Height),
       Member("displayName", &ChartDisplay::DisplayName)});
  return table;
}

const Fields<Chart>& Chart::Table() {
  static const Fields<Chart> table(
      "Chart", {Member("title", &Chart::Title), Member("type", &Chart::Type),
                Member("search", &Chart::Search), Member("display", &Chart::Display)});
  return table;
}

namespace {

// Unlike the record layer's lists, an empty chart list is written as [].
Fields<Dashboard>::Field ChartsMember() {
  Fields<Dashboard>::Field field = Member("charts", &Dashboard::ChartList);
  field.write = [](const Dashboard& d, OrderedJson& out) {
    if (!d.ChartList) {
      out = nullptr;
      return;
    }
    out = OrderedJson::array();
    for (const Chart& chart : *d.ChartList) out.push_back(ToJson(chart));
  };
  return field;
}

}  // namespace

const Fields<Dashboard>& Dashboard::Table() {
  static const Fields<Dashboard> table(
      "Dashboard", {Member("dashboardName", &Dashboard::DashboardName),
                    Member("description", &Dashboard::Description), ChartsMember(),
                    Member("displayName", &Dashboard::DisplayName)});
  return table;
}

}  // namespace vyl
