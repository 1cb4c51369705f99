#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <sstream>

#include "base/console.h"
#include "fixture.h"

namespace cloudsdk::sdk {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string HostName() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  return name;
}

using LoggerTest = SendTest;

TEST_F(LoggerTest, NoLoggerUntilAskedThenTheDefaultOneOnStandardOutput) {
  base::MemoryConsole console;
  base::ScopedConsole use(console);
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  EXPECT_EQ(client_->GetLogger(), nullptr);
  EXPECT_EQ(console.out_text(), "");

  EXPECT_EQ(client_->GetLoggerMsg(), "");
  ASSERT_NE(client_->GetLogger(), nullptr);
  EXPECT_TRUE(client_->GetLogger()->isOpen);
  EXPECT_EQ(client_->GetTemplate(), defaultLoggerTemplate);
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  EXPECT_TRUE(console.out_text().starts_with("[INFO]send.cc:")) << console.out_text();
}

TEST_F(LoggerTest, DefaultTemplateLine) {
  std::ostringstream out;
  client_->SetLogger("", "", &out, "");
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  std::string pattern = R"(\[INFO\]send\.cc:\d+: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d CorvanaCloud: )"
                        R"("GET /api/probe HTTP/1\.1" 200 \S+ )" +
                        RE2::QuoteMeta(HostName());
  EXPECT_TRUE(RE2::FullMatch(lines[0], pattern)) << lines[0];
  EXPECT_EQ(client_->GetLoggerMsg(), lines[0].substr(lines[0].find(": ") + 2));
}

TEST_F(LoggerTest, OneLinePerAttemptEachWithItsOwnError) {
  std::ostringstream out;
  client_->SetLogger("warn", "", &out, "{code}|{error}");
  Failure(base::ErrorKind::kConnect, "boom1");
  Reply(503);
  Failure(base::ErrorKind::kConnect, "boom3");
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 4u) << out.str();
  const char* want[] = {"|boom1", "503|", "|boom3", "200|"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(lines[i].starts_with("[WARN]send.cc:")) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(std::string(": ") + want[i])) << lines[i];
  }
}

TEST_F(LoggerTest, ClosedLoggerWritesNothingButKeepsTheLastLine) {
  std::ostringstream out;
  client_->SetLogger("", "", &out, "{method} {code}");
  client_->CloseLogger();
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe", "DELETE")).err);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(client_->GetLoggerMsg(), "DELETE 200");
  client_->OpenLogger();
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  EXPECT_TRUE(out.str().ends_with(": GET 200\n")) << out.str();
}

TEST_F(LoggerTest, ChannelIsSharedByEveryClient) {
  std::ostringstream first_out, second_out;
  std::unique_ptr<Client> second = NewClient();
  second->SetLogger("", "", &second_out, "{channel}");
  client_->SetLogger("", "mine", &first_out, "{channel}");
  Reply(200);
  ASSERT_TRUE(second->ProcessCommonRequest(Request("/api/probe")).err);
  EXPECT_TRUE(second_out.str().ends_with(": mine\n")) << second_out.str();
  client_->SetLogger("", "", &first_out, "{channel}");
  Reply(200);
  ASSERT_TRUE(second->ProcessCommonRequest(Request("/api/probe")).err);
  EXPECT_TRUE(second_out.str().ends_with(": CorvanaCloud\n")) << second_out.str();
}

TEST_F(LoggerTest, TargetUriAndAFailureBeforeTheFirstAttempt) {
  std::ostringstream out;
  client_->SetLogger("", "", &out, "{target} {uri} {host} [{error}]");
  auto request = Request("/a");
  request->GetQueryParams()["b"] = "1";
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(request).err);
  EXPECT_EQ(client_->GetLoggerMsg(), "/ab=1 /a?b=1 " + server_.endpoint() + " []");

  auto nowhere = Request("/a");
  nowhere->SetDomain("");
  CommonResult result = client_->ProcessCommonRequest(nowhere);
  ASSERT_FALSE(result.err);
  EXPECT_EQ(client_->GetLoggerMsg(), "   [" + result.err.error().message() + "]");
  EXPECT_EQ(Lines(out.str()).size(), 3u);  // the message ends with a line end and a blank
}

}  // namespace
}  // namespace cloudsdk::sdk
