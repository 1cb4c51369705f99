#include "vindex/api/records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "base/clock.h"

namespace vindex {
namespace {

std::string Compact(const base::OrderedJson& json) { return base::Marshal(json).value(); }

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
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  setenv("TZ", "CST-8", 1);  // eight hours east of UTC
  tzset();
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1700000000)));
  base::ScopedClock scoped(clock);
  std::string stamp = Timestamp();
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(stamp, "20231115061320");
}

TEST(Records, RequestIdIsLowerCaseVersionFourUuid) {
  std::string id = NewRequestID();
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_NE(id, NewRequestID());
}

}  // namespace
}  // namespace vindex
