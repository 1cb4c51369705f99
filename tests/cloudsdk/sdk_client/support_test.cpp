#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cloudsdk/sdk/client.h"
#include "cloudsdk/sdk/logger.h"
#include "cloudsdk/sdk/mask.h"
#include "cloudsdk/sdk/task_queue.h"
#include "cloudsdk/sdk/url.h"

namespace cloudsdk::sdk {
namespace {

using namespace std::chrono_literals;

TEST(MaskTest, SecretsAreHiddenEverythingElseKept) {
  struct Case {
    std::string in, want;
  };
  const Case bodies[] = {
      {R"({"AccessKeySecret":"s3cr\"et","SecurityToken" : "tok","AccessKeyId":"id"})",
       R"({"AccessKeySecret":"******","SecurityToken" : "******","AccessKeyId":"id"})"},
      {"<R><AccessKeySecret>s</AccessKeySecret><SecurityToken>t</SecurityToken><Id>i</Id></R>",
       "<R><AccessKeySecret>******</AccessKeySecret><SecurityToken>******</SecurityToken><Id>i</Id>"
       "</R>"},
      {R"({"Message":"fine"})", R"({"Message":"fine"})"},
  };
  for (const Case& c : bodies) EXPECT_EQ(MaskBody(c.in), c.want) << c.in;

  const Case queries[] = {
      {"/?AccessKeyId=id&SecurityToken=abc%2B&x=1", "/?AccessKeyId=id&SecurityToken=******&x=1"},
      {"/?BearerToken=t", "/?BearerToken=******"},
      {"/api/x?MySecurityToken=v", "/api/x?MySecurityToken=v"},
  };
  for (const Case& c : queries) EXPECT_EQ(MaskQuery(c.in), c.want) << c.in;

  EXPECT_EQ(MaskedHeaderValue("authorization", "zot id:sig"), "******");
  EXPECT_EQ(MaskedHeaderValue("Proxy-Authorization", "Basic x"), "******");
  EXPECT_EQ(MaskedHeaderValue("X-Zot-Security-Token", "t"), "******");
  EXPECT_EQ(MaskedHeaderValue("x-zot-bearer-token", "t"), "******");
  EXPECT_EQ(MaskedHeaderValue("x-zot-signature-nonce", "n"), "n");
}

TEST(UrlTest, PartsAndParseFailures) {
  base::Result<UrlParts> url = ParseUrl("HTTP://h.example:8080/a/b?x=1&y=2#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "h.example:8080");
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->rawQuery, "x=1&y=2");
  EXPECT_EQ(ParseUrl("http://user:p%40ss@[::1]:3128")->host, "[::1]:3128");

  for (const char* bad : {"http://proxy:port", "http://pro\nxy", "http://h/%zz", "127.0.0.1:80"}) {
    base::Result<UrlParts> parsed = ParseUrl(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_TRUE(parsed.error().message().starts_with("parse \"")) << parsed.error().message();
  }
}

TEST(UrlTest, EmptyPortIsDropped) {
  EXPECT_EQ(RemoveEmptyPort("http://h.example:/a?x=1"), "http://h.example/a?x=1");
  EXPECT_EQ(RemoveEmptyPort("http://127.0.0.1:8080:/a"), "http://127.0.0.1:8080/a");
  EXPECT_EQ(RemoveEmptyPort("http://h.example:80/a"), "http://h.example:80/a");
  EXPECT_EQ(RemoveEmptyPort("http://h.example:?x=1:"), "http://h.example?x=1:");
}

TEST(DurationTextTest, GoForms) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  };
  const Case cases[] = {
      {0ns, "0s"},   {999ns, "999ns"},          {1500ns, "1.5\u00b5s"},
      {1ms, "1ms"},  {2345678ns, "2.345678ms"}, {1500ms, "1.5s"},
      {61s, "1m1s"}, {3600s, "1h0m0s"},         {-2s, "-2s"},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.d), c.want);
}

TEST(ApiTimeoutTest, ProductAnyCaseApiExact) {
  EXPECT_EQ(getAPIMaxTimeout("Ryx", "RunInstances"), std::chrono::seconds(86));
  EXPECT_EQ(getAPIMaxTimeout("ryx", "runinstances"), std::nullopt);
  EXPECT_EQ(getAPIMaxTimeout("Vpc", "RunInstances"), std::nullopt);
}

TEST(TaskQueueTest, PutWaitsWhileFullAndCloseWakesEveryone) {
  TaskQueue queue(1);
  ASSERT_TRUE(queue.Put([] {}));
  std::atomic<bool> second_in{false};
  std::thread producer([&] {
    queue.Put([] {});
    second_in = true;
  });
  ASSERT_TRUE(queue.Take().has_value());  // makes room for the waiting producer
  ASSERT_TRUE(queue.Take().has_value());
  producer.join();
  EXPECT_TRUE(second_in);

  std::thread consumer([&] { EXPECT_FALSE(queue.Take().has_value()); });
  queue.Close();
  consumer.join();
  EXPECT_FALSE(queue.Put([] {}));
}

}  // namespace
}  // namespace cloudsdk::sdk
