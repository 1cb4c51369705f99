#include "zib/client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <time.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "zib/capturing_logger.h"
#include "zib/limit_reader.h"

namespace zib {
namespace {

using std::chrono::seconds;

TEST(UrlMakerTest, EndpointsByKind) {
  struct Case {
    std::string endpoint;
    bool cname;
    std::string scheme, netloc;
    int type;
  };
  const Case cases[] = {
      {"https://zib.example.test:8443/some/path?x=1", false, "https", "zib.example.test:8443",
       urlTypeZib},
      {"zib.example.test", false, "http", "zib.example.test", urlTypeZib},
      {"http://user:pw@zib.example.test", false, "http", "zib.example.test", urlTypeZib},
      {"127.0.0.1:9000", false, "http", "127.0.0.1:9000", urlTypeIP},
      {"127.0.0.1:9000", true, "http", "127.0.0.1:9000", urlTypeIP},
      {"[::1]", false, "http", "[::1]", urlTypeIP},
      {"http://[::1]:80", true, "http", "[::1]:80", urlTypeIP},
      {"files.example.test", true, "http", "files.example.test", urlTypeCname},
      // Only the exact prefixes name a scheme; the rest reads as host "HTTPS".
      {"HTTPS://upper.example.test", false, "http", "HTTPS:", urlTypeZib},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    urlMaker url;
    base::Result<void> parsed = url.Init(c.endpoint, c.cname, false);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(url.Scheme, c.scheme);
    EXPECT_EQ(url.NetLoc, c.netloc);
    EXPECT_EQ(url.Type, c.type);
  }
}

TEST(UrlMakerTest, EndpointsThatDoNotParse) {
  struct Case {
    std::string endpoint, want;
  };
  const Case cases[] = {
      {"zib.example.test:abc",
       "parse \"http://zib.example.test:abc\": invalid port \":abc\" after host"},
      {"zib example.test",
       "parse \"http://zib example.test\": invalid character \" \" in host name"},
      {"http://[::1", "parse \"http://[::1\": missing ']' in host"},
      {"a\tb", "parse \"http://a\tb\": net/url: invalid control character in URL"},
  };
  for (const Case& c : cases) {
    base::Result<Client> client = New(c.endpoint, "id", "key");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(), c.want);
  }
}

TEST(ClientTest, OptionsApplyInOrderAndCnameWhereverItStands) {
  for (bool cname_first : {true, false}) {
    std::vector<ClientOption> options = {Timeout(120, 1200), SecurityToken("  token \n"),
                                         EnableCRC(false), UserAgent("zibutil-test")};
    options.insert(cname_first ? options.begin() : options.end(), UseCname(true));
    base::Result<Client> client = New("files.example.test", "id", "key", options);
    ASSERT_TRUE(client) << client.error().message();
    const Config& config = *client->Config;
    EXPECT_TRUE(config.IsCname);
    EXPECT_EQ(client->Conn->url.Type, urlTypeCname);
    EXPECT_EQ(config.HTTPTimeout.ConnectTimeout, seconds(120));
    EXPECT_EQ(config.HTTPTimeout.ReadWriteTimeout, seconds(1200));
    EXPECT_EQ(config.HTTPTimeout.HeaderTimeout, seconds(1200));
    EXPECT_EQ(config.HTTPTimeout.LongTimeout, seconds(12000));
    EXPECT_EQ(config.HTTPTimeout.IdleConnTimeout, seconds(1200));
    EXPECT_EQ(config.SecurityToken, "token");
    EXPECT_FALSE(config.IsEnableCRC);
    EXPECT_EQ(config.UserAgent, "zibutil-test");
    EXPECT_EQ(config.GetCredentials()->GetSecurityToken(), "token");
  }
}

TEST(ClientTest, CredentialsAreReadFromTheConfigAtEachCall) {
  base::Result<Client> client = New("zib.example.test", "id", "key");
  ASSERT_TRUE(client);
  std::shared_ptr<Credentials> credentials = client->Config->GetCredentials();
  client->Config->AccessKeyID = "id2";
  client->Config->AccessKeySecret = "key2";
  EXPECT_EQ(credentials->GetAccessKeyID(), "id2");
  EXPECT_EQ(client->Config->GetCredentials()->GetAccessKeySecret(), "key2");
}

TEST(ClientTest, TheDefaultUserAgentNamesTheSystem) {
  utsname uts{};
  ASSERT_EQ(uname(&uts), 0);
  std::string want = std::string("vemo-zib-client/v2.0.6 (") + uts.sysname + "/" + uts.release +
                     "/" + uts.machine + ";gcc";
  EXPECT_TRUE(getDefaultZibConfig()->UserAgent.starts_with(want))
      << getDefaultZibConfig()->UserAgent;
  EXPECT_TRUE(getDefaultZibConfig()->UserAgent.ends_with(")"));
}

TEST(ClientTest, TheLogWritesEntriesUpToItsLevel) {
  auto logger = std::make_shared<CapturingLogger>();
  base::Result<Client> client =
      New("zib.example.test", "id", "key", {SetLogLevel(LogInfo), SetLogger(logger)});
  ASSERT_TRUE(client);
  const Config& config = *client->Config;
  config.WriteLog(LogDebug, "[Req:%p]signStr:%s\n", static_cast<const void*>(&config), "x");
  config.WriteLog(LogInfo, "%d parts\n", 3);
  config.WriteLog(LogError, "%s\n", "failed");
  EXPECT_EQ(logger->entries(), (std::vector<std::string>{"[info]3 parts\n", "[error]failed\n"}));

  client->Config->LogLevel = LogDebug;
  client->Config->Logger = nullptr;  // an absent logger silences the log
  config.WriteLog(LogDebug, "%s\n", "gone");
  EXPECT_EQ(logger->entries().size(), 2u);
}

TEST(ClientTest, TheDefaultLoggerLeadsWithTheLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  base::FakeClock clock(base::SystemTime(seconds(1700000000)));  // 2023-11-14 22:13:20 UTC
  base::ScopedClock scoped_clock(clock);
  base::MemoryConsole console;
  base::ScopedConsole scoped_console(console);
  NewStdoutLogger()->Print("[debug]entry\n");
  EXPECT_EQ(console.out_text(), "2023/11/14 22:13:20 [debug]entry\n");
}

TEST(ClientTest, LimitUploadSpeed) {
  std::shared_ptr<Config> config = getDefaultZibConfig();
  ASSERT_TRUE(config->LimitUploadSpeed(100));
  std::shared_ptr<ZibLimiter> limiter = config->UploadLimiter;
  ASSERT_NE(limiter, nullptr);
  base::Result<void> refused = config->LimitUploadSpeed(-1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid argument, the value of uploadSpeed is less than 0");
  EXPECT_EQ(config->UploadLimitSpeed, 100);
  EXPECT_EQ(config->UploadLimiter, limiter);
  ASSERT_TRUE(config->LimitUploadSpeed(0));
  EXPECT_EQ(config->UploadLimitSpeed, 0);
  EXPECT_EQ(config->UploadLimiter, nullptr);
}

TEST(TransportSettingsTest, TimeOutsLimitsAndAProxyOnlyWhenAsked) {
  std::shared_ptr<Config> config = getDefaultZibConfig();
  config->HTTPTimeout.LongTimeout = seconds(20);
  config->ProxyHost = "http://proxy.example.test:3128";
  config->ProxyUser = "user@corp";
  config->ProxyPassword = "p:w";
  config->IsAuthProxy = true;
  base::ConnectionSettings direct = *newTransportSettings(*config);
  EXPECT_EQ(direct.proxy, "");
  EXPECT_EQ(direct.connect_timeout, seconds(30));
  EXPECT_EQ(direct.io_timeout, seconds(60));
  EXPECT_EQ(direct.header_timeout, seconds(20));
  EXPECT_EQ(direct.idle_conn_timeout, seconds(50));
  EXPECT_EQ(direct.max_idle_conns, 100);
  EXPECT_EQ(direct.max_idle_conns_per_host, 100);

  config->IsUseProxy = true;
  EXPECT_EQ(newTransportSettings(*config)->proxy,
            "http://user%40corp:p%3Aw@proxy.example.test:3128");
  config->ProxyPassword = "";
  EXPECT_EQ(newTransportSettings(*config)->proxy, "http://user%40corp@proxy.example.test:3128");
  config->ProxyHost = "http://proxy.example.test:port";
  EXPECT_FALSE(newTransportSettings(*config));
}

// A source of endless zero bytes.
class Zeros : public base::ByteSource {
 public:
  base::Result<std::size_t> Read(std::span<char> buffer) override {
    std::fill(buffer.begin(), buffer.end(), '\0');
    return buffer.size();
  }
};

TEST(LimitSpeedReaderTest, TheRateHoldsOverSeveralSeconds) {
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  std::shared_ptr<ZibLimiter> limiter = *GetZibLimiter(100);  // 100 KiB/s
  Zeros zeros;
  LimitSpeedReader reader(zeros, limiter);
  std::vector<char> buffer(64 * 1024);
  std::int64_t sent = 0;
  auto start = clock.Steady();
  while (clock.Steady() - start < seconds(5))
    sent += static_cast<std::int64_t>(*reader.Read(buffer));
  double rate =
      static_cast<double>(sent) / std::chrono::duration<double>(clock.Steady() - start).count();
  EXPECT_NEAR(rate, 100 * 1024, 10 * 1024);
}

TEST(LimitSpeedReaderTest, AFailureAfterSomeBytesComesOnTheNextRead) {
  class FailsSecond : public base::ByteSource {
   public:
    base::Result<std::size_t> Read(std::span<char> buffer) override {
      if (calls_++ > 0) return base::Fail(base::ErrorKind::kIo, "read error");
      buffer[0] = 'x';
      return 1;
    }
    int calls_ = 0;
  } source;
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  LimitSpeedReader reader(source, *GetZibLimiter(1));
  std::vector<char> buffer(4096);
  EXPECT_EQ(*reader.Read(buffer), 1u);
  base::Result<std::size_t> failed = reader.Read(buffer);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "read error");
}

}  // namespace
}  // namespace zib
