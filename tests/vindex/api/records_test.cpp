/*
 * Pins the exact JSON text of the request records and the format of the timestamp. ToJson turns a
 * record into ordered JSON and Compact marshals it, so the tests compare member order, zero values
 * and escaping as plain text.
 */
#include "vindex/api/records.h"

#include <gtest/gtest.h>

#include "base/clock.h"

namespace vindex {
namespace {

std::string Compact(const base::OrderedJson& json) { return base::Marshal(json).value(); }

// Zero values are written out, not dropped. Versions that were never set come out as null, not as
// an empty array.
TEST(Records, EmptyRequestKeepsEveryMemberInFieldOrder) {
  EXPECT_EQ(Compact(ToJson(VIndexRequest{})),
            R"({"Name":"","Region":"","RequestID":"","Token":"","GenerateToken":"",)"
            R"("Metadata":{"CPU":0,"GPU":0,"Memory":0,"Resource":"","Gateway":"",)"
            R"("Batching":{"MaxBatchSize":0,"MaxBatchTimeout":0}},"Partition":0,)"
            R"("Replication":0,"Versions":null,"Query":"","AggregatorCpu":0,)"
            R"("AggregatorMemory":0,"AggregatorReplication":0})");
}

TEST(Records, VersionCarriesTheZeroTimeAndEscapesHtml) {
  VIndexRequest request;
  request.Name = "a<b>&c";
  VIndexVersion version;
  version.Version = "v1";
  version.Status = "OK";
  version.Overall = true;
  // Assigning a list, even of one version, turns the null into an array.
  request.Versions = std::vector<VIndexVersion>{version};
  std::string text = Compact(ToJson(request));
  EXPECT_NE(text.find(R"("Name":"a\u003cb\u003e\u0026c")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("Versions":[{"CreatedAt":"0001-01-01T00:00:00Z","CPU":0,"Memory":0,)"
                      R"("GPU":0,"Resource":"","Version":"v1","Timestamp":"","Source":"",)"
                      R"("Result":"","Command":"","Message":"","Status":"OK",)"
                      R"("Categorized":false,"Overall":true}])"),
            std::string::npos)
      << text;
}

TEST(Records, TimestampIsLocalTimeInFourteenDigits) {
  // 1700000000 is 2023-11-14 22:13:20 UTC. Eight hours on it is 06:13:20 the next day, which gives
  // 20231115061320.
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1700000000)));
  clock.SetZone({"CST", std::chrono::hours(8)});
  base::ScopedClock scoped(clock);
  EXPECT_EQ(Timestamp(), "20231115061320");
}

}  // namespace
}  // namespace vindex
