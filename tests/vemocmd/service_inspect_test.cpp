/*
 * Checks the commands that only read from the platform: the description, service list, worker
 * list, logs and CA certificate. Each test scripts the JSON reply of one operation, runs the
 * command and compares the whole printed text or telling parts of it, often together with the
 * operation line that was sent. The replies deliberately mix missing keys, wrong types and
 * fractions, because the tables leave such cells blank or convert them rather than fail. A new
 * session per scenario keeps replies and output apart.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "vemocmd/service.h"
#include "vemocmd/service_session.h"

namespace vemocmd {
namespace {

using ::testing::ElementsAre;
using testing::Session;

TEST(DescTest, TwoColumnsWithTheConfigurationReindented) {
  Session s;
  s.platform.Reply("DescService", R"({
    "Status": "Running", "ServiceUid": "svc-1", "ServiceName": "svc", "Region": "cn-a",
    "Createtime": "2026-01-02 03:04:05", "Updatetime": "2026-01-02 03:05:00",
    "AccessToken": "a-very-long-access-token-that-stays-on-one-line==",
    "TotalInstance": 2, "RunningInstance": 1, "PendingInstance": 1, "CPU": 4, "GPU": 0,
    "Memory": 4096, "Weight": 100, "LatestVersion": 3, "CurrentVersion": 2,
    "Image": "", "Message": "Service is running",
    "InternetEndpoint": "http://svc.example/api",
    "ServiceConfig": "{\n    \"name\": \"svc\", \"metadata\": {\"instance\": 2, \"b\": \"<&>\"}}"
  })");
  ASSERT_TRUE(Desc(s.settings, "svc"));
  // The token has 49 characters and sets the width of the value column, as the border of 51 dashes
  // shows with one space of padding on either side. Labels are aligned right to the 16 characters
  // of InternetEndpoint, and Memory gains an M. The reply has no intranet endpoint, so no row for
  // it appears.
  EXPECT_EQ(s.out(),
            "+------------------+---------------------------------------------------+\n"
            "|           Status | Running                                           |\n"
            "|       ServiceUid | svc-1                                             |\n"
            "|      ServiceName | svc                                               |\n"
            "|           Region | cn-a                                              |\n"
            "|       CreateTime | 2026-01-02 03:04:05                               |\n"
            "|       UpdateTime | 2026-01-02 03:05:00                               |\n"
            "|      AccessToken | a-very-long-access-token-that-stays-on-one-line== |\n"
            "|    TotalInstance | 2                                                 |\n"
            "|  RunningInstance | 1                                                 |\n"
            "|  PendingInstance | 1                                                 |\n"
            "|              CPU | 4                                                 |\n"
            "|              GPU | 0                                                 |\n"
            "|           Memory | 4096M                                             |\n"
            "|           Weight | 100                                               |\n"
            "|    LatestVersion | 3                                                 |\n"
            "|   CurrentVersion | 2                                                 |\n"
            "|            Image |                                                   |\n"
            "|          Message | Service is running                                |\n"
            "| InternetEndpoint | http://svc.example/api                            |\n"
            "|    ServiceConfig | {                                                 |\n"
            "|                  |   \"metadata\": {                                   |\n"
            "|                  |     \"b\": \"\\u003c\\u0026\\u003e\",                    |\n"
            "|                  |     \"instance\": 2                                 |\n"
            "|                  |   },                                              |\n"
            "|                  |   \"name\": \"svc\"                                   |\n"
            "|                  | }                                                 |\n"
            "+------------------+---------------------------------------------------+\n");
  // The name was given without a region, so the fake platform's current region is filled in.
  EXPECT_THAT(s.ops(), ElementsAre("DescService svc cn-fake"));
}

TEST(DescTest, ConfigurationThatIsNoObjectStaysAsStored) {
  // An array, text that is not JSON, and an empty string: none of them can be reindented as an
  // object.
  for (const char* config : {R"([1, 2])", "not json", ""}) {
    Session s;
    // QuoteJson escapes the text into a JSON string, so that even the invalid configuration
    // arrives inside a well-formed reply.
    s.platform.Reply("DescService",
                     std::string(R"({"ServiceConfig":)") + base::QuoteJson(config) + "}");
    ASSERT_TRUE(Desc(s.settings, "a/b"));
    std::string out = s.out();
    // With no endpoint row the longest labels have 15 characters, so the 13 of ServiceConfig get
    // two spaces of padding besides the usual one. For the empty configuration this only proves
    // that the row is there.
    EXPECT_NE(out.find("|   ServiceConfig | " + std::string(config)), std::string::npos) << out;
    // No endpoint rows; the token row even when it is empty.
    EXPECT_EQ(out.find("Endpoint"), std::string::npos);
    EXPECT_NE(out.find("AccessToken"), std::string::npos);
  }
}

TEST(DescTest, ColoursAndErrors) {
  {
    Session s;
    // Overrides the session's setting for this block only; the destructor puts the earlier one
    // back.
    base::ScopedColor colour(true);
    s.platform.Reply("DescService", R"({"AccessToken":"t","IntranetEndpoint":"e"})");
    ASSERT_TRUE(Desc(s.settings, "a/b"));
    // Code 92 is bright green and 0 resets it. The space expected after the reset shows that the
    // padding lies outside the coloured part.
    EXPECT_NE(s.out().find("| \x1b[92mt\x1b[0m "), std::string::npos);
    EXPECT_NE(s.out().find("| IntranetEndpoint | \x1b[92me\x1b[0m "), std::string::npos);
  }
  {
    Session s;
    s.platform.Fail("DescService", 404, "service [b] not found", "R-3");
    base::Result<void> r = Desc(s.settings, "a/b");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "service [b] not found");
    // No table is started when the request fails; the request id is all that is printed, and the
    // message travels in the returned error.
    EXPECT_EQ(s.out(), "[RequestId]: R-3\n");
  }
}

TEST(ListTest, OneRowPerServiceWrapped) {
  Session s;
  // The second entry covers the blank cells: a numeric CallerUID, a TotalInstance given as a
  // string, and times and a path that are missing. A real number is cut to an integer, so 2.7
  // instances become 2, and a Weight of 0 is printed as 0 rather than left blank.
  s.platform.Reply("ListService", R"({"ServiceList":[
    {"ServiceName":"svc","CallerUID":"u1","Region":"cn-a","TotalInstance":2.7,
     "Createtime":"2026-01-02 03:04:05","Updatetime":"2026-01-02 03:05:00","Status":"Running",
     "Weight":100,"ServicePath":"/api/predict/svc"},
    {"ServiceName":"other","CallerUID":7,"Region":"cn-a","TotalInstance":"3",
     "Status":"Failed because the image could not be pulled from the registry","Weight":0}
  ]})");
  settings::ListConfiguration config;
  config.Sort = "Createtime";
  ASSERT_TRUE(List(s.settings, config));
  // The long status is broken between words into three lines, the widest of which has 28 columns
  // and so sets the column width. The other cells of that row stay empty on the continuation
  // lines. Numbers are aligned right, text left and headings centred.
  EXPECT_EQ(s.out(),
            "+-------------+-----------+--------+----------+---------------------+"
            "---------------------+------------------------------+--------+------------------+\n"
            "| SERVICENAME | CALLERUID | REGION | INSTANCE |     CREATETIME      |"
            "     UPDATETIME      |            STATUS            | WEIGHT |   SERVICEPATH    |\n"
            "+-------------+-----------+--------+----------+---------------------+"
            "---------------------+------------------------------+--------+------------------+\n"
            "| svc         | u1        | cn-a   |        2 | 2026-01-02 03:04:05 |"
            " 2026-01-02 03:05:00 | Running                      |    100 | /api/predict/svc |\n"
            "| other       |           | cn-a   |          |                     |"
            "                     | Failed because the image     |      0 |                  |\n"
            "|             |           |        |          |                     |"
            "                     | could not be pulled from the |        |                  |\n"
            "|             |           |        |          |                     |"
            "                     | registry                     |        |                  |\n"
            "+-------------+-----------+--------+----------+---------------------+"
            "---------------------+------------------------------+--------+------------------+\n");
  // The trailing space stands for the empty filter argument.
  EXPECT_THAT(s.ops(), ElementsAre("ListService Createtime "));
}

// Names with combining marks take the columns a terminal gives them: the
// decomposed Hangul of some file systems, Devanagari with viramas, Latin with
// combining accents, beside precomposed Hangul and CJK.
TEST(ListTest, NamesWithCombiningMarksStayInLine) {
  struct Case {
    std::string name;
    // Terminal columns, not bytes or code points. The first name has five jamo that form two
    // syllables of two columns each, which with the 11 of "-service-v1" makes 15.
    size_t columns;
  } cases[] = {
      {"\u1106\u1169\u1103\u1166\u11af-service-v1", 15},
      {"क्षत्रिय-model", 12},
      {"Ame\u0301lie-se\u0301rvice", 14},
      {"모델-服务", 9},
  };
  std::string list;
  for (const Case& c : cases) {
    // The comma goes in front of each entry except the first, which keeps the joined list valid
    // JSON.
    list += std::string(list.empty() ? "" : ",") + R"({"ServiceName":")" + c.name + R"("})";
  }
  Session s;
  s.platform.Reply("ListService", R"({"ServiceList":[)" + list + "]}");
  ASSERT_TRUE(List(s.settings, {}));
  // The first column is 17 dashes wide: the widest name, 15 columns, plus a space on each side.
  // The other columns have no values and take the width of their headings.
  const std::string rule =
      "+-----------------+-----------+--------+----------+------------+------------+--------+"
      "--------+-------------+\n";
  std::string expected = rule +
                         "|   SERVICENAME   | CALLERUID | REGION | INSTANCE | CREATETIME | "
                         "UPDATETIME | STATUS | WEIGHT | SERVICEPATH |\n" +
                         rule;
  for (const Case& c : cases) {
    // Padding is worked out from the column count, because std::string would count bytes. The 15
    // must stay the widest of the cases, since the subtraction is unsigned and a larger count
    // would wrap around.
    expected += "| " + c.name + std::string(15 - c.columns, ' ') +
                " |           |        |          |            |            |        |        |"
                "             |\n";
  }
  EXPECT_EQ(s.out(), expected + rule);
}

TEST(ListTest, EmptyAndBadLists) {
  {
    Session s;
    s.platform.Reply("ListService", R"({"ServiceList":[]})");
    ASSERT_TRUE(List(s.settings, {}));
    // An empty list is a success and still prints its heading, closed by a single border since
    // there are no rows to separate.
    EXPECT_EQ(s.out(),
              "+-------------+-----------+--------+----------+------------+------------+--------+"
              "--------+-------------+\n"
              "| SERVICENAME | CALLERUID | REGION | INSTANCE | CREATETIME | UPDATETIME | STATUS |"
              " WEIGHT | SERVICEPATH |\n"
              "+-------------+-----------+--------+----------+------------+------------+--------+"
              "--------+-------------+\n");
  }
  // A missing list and one that is an object instead of an array are errors, and they are noticed
  // before anything is printed.
  for (const char* reply : {R"({})", R"({"ServiceList":{}})"}) {
    Session s;
    s.platform.Reply("ListService", reply);
    base::Result<void> r = List(s.settings, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(s.out(), "");
  }
}

TEST(WorkerTest, ReadyAndLastState) {
  Session s;
  // svc-0 has two earlier states, of which the first is shown, without its containerID. svc-1 has
  // an empty list and svc-2 an entry that is no object; both give a blank cell. A missing
  // RestartCount is blank as well, not 0.
  s.platform.Reply("ShowWorkers", R"({"Workers":[
    {"InstanceName":"svc-0","InnerIP":"10.0.0.1","HostIP":"192.168.0.1","StartAt":"t0",
     "RestartCount":3,"Status":"Running","ReadyProcesses":1,"TotalProcesses":2,"Reason":"",
     "LastState":[{"containerID":"docker://abc","reason":{"terminated":{"exitCode":137}}},{"x":1}]},
    {"InstanceName":"svc-1","ReadyProcesses":1.5,"TotalProcesses":2,"LastState":[]},
    {"InstanceName":"svc-2","ReadyProcesses":"1","TotalProcesses":2,"LastState":["x"]}
  ]})");
  ASSERT_TRUE(Worker(s.settings, "cn-a/svc"));
  // A word longer than 30 columns sets the column's width.
  EXPECT_EQ(s.out(),
            "+--------------+----------+-------------+---------+----------+---------+---------+"
            "--------+--------------------------------------------+\n"
            "| INSTANCENAME | INNERIP  |   HOSTIP    | STARTAT | RESTARTS | STATUS  |  READY  |"
            " REASON |                 LASTSTATE                  |\n"
            "+--------------+----------+-------------+---------+----------+---------+---------+"
            "--------+--------------------------------------------+\n"
            "| svc-0        | 10.0.0.1 | 192.168.0.1 | t0      |        3 | Running | [1/2]   |"
            "        | {\"reason\":{\"terminated\":{\"exitCode\":137}}} |\n"
            "| svc-1        |          |             |         |          |         | [1.5/2] |"
            "        |                                            |\n"
            "| svc-2        |          |             |         |          |         |         |"
            "        |                                            |\n"
            "+--------------+----------+-------------+---------+----------+---------+---------+"
            "--------+--------------------------------------------+\n");
  EXPECT_THAT(s.ops(), ElementsAre("ShowWorkers svc cn-a"));
}

TEST(LogsTest, PassesEverySetting) {
  Session s;
  s.platform.Reply("DescServiceLogs", R"({"LogInfo":"line 1\nline 2"})");
  ASSERT_TRUE(DescServiceLogs(s.settings, {}, "cn-a/svc", "svc-0"));
  EXPECT_EQ(s.out(), "[OK] line 1\nline 2\n");
  // The double space is the empty container name. The default configuration asks for 500 lines, a
  // before value of 72 and no previous container.
  EXPECT_THAT(s.ops(), ElementsAre("DescServiceLogs svc cn-a svc-0  500 72 false"));

  // A new session is needed because the last scripted reply stays in the queue: a second reply in
  // the first session would come after the old one, and the next call would still get LogInfo.
  Session missing;
  missing.platform.Reply("DescServiceLogs", "{}");
  base::Result<void> r = DescServiceLogs(missing.settings, {}, "cn-a/svc", "svc-0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Failed to parse: LogInfo");
}

TEST(CACertTest, PrintsTheCertificate) {
  {
    Session s;
    s.platform.Reply("GetCACert", R"({"CACertData":"-----BEGIN CERTIFICATE-----"})");
    ASSERT_TRUE(GetCACert(s.settings));
    EXPECT_EQ(s.out(), "[OK] CA certification:\n-----BEGIN CERTIFICATE-----\n");
  }
  {
    Session s;
    s.platform.Fail("GetCACert", 403, "forbidden", "R-4");
    base::Result<void> r = GetCACert(s.settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "forbidden");
    // The command prints its own line before the error is handled, so the request id comes second.
    EXPECT_EQ(s.out(), "[OK] Get Error\n[RequestId]: R-4\n");
  }
}

}  // namespace
}  // namespace vemocmd
