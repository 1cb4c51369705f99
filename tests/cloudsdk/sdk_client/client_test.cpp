/*
 * Checks how a client is set up and how it decides things before any traffic: retry counts,
 * credentials, endpoint hosts, proxies, user agent and background tasks. The initialisation tests
 * pass in a config and a credential and then inspect the config, HTTP client and signer the client
 * holds. The config outlives a repeated initialisation, so its settings carry over. The endpoint
 * and proxy tables build a new client for each row, and the proxy tests also replace the process
 * environment with a map. The async tests wait on a condition variable, so they need no sleeps.
 */
#include "cloudsdk/sdk/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/env.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::sdk {
namespace {

TEST(ConfigTest, DefaultsAndChainedSetters) {
  std::shared_ptr<Config> config = NewConfig();
  EXPECT_TRUE(config->AutoRetry);
  EXPECT_EQ(config->MaxRetryTime, 3);
  EXPECT_EQ(config->Scheme, "HTTP");
  EXPECT_EQ(config->MaxTaskQueueSize, 1000);
  EXPECT_EQ(config->TaskPoolSize, 5);
  EXPECT_FALSE(config->EnableAsync);
  EXPECT_FALSE(config->Debug);
  EXPECT_EQ(config->Timeout, std::chrono::nanoseconds(0));
  EXPECT_EQ(config->UserAgent, "");

  // The setters change the config in place and return it, so the chain edits the same shared
  // object.
  config->WithAutoRetry(false).WithMaxRetryTime(1).WithScheme("HTTPS").WithUserAgent("x");
  EXPECT_FALSE(config->AutoRetry);
  EXPECT_EQ(config->MaxRetryTime, 1);
  EXPECT_EQ(config->Scheme, "HTTPS");
  EXPECT_EQ(config->UserAgent, "x");
}

TEST(ConfigTest, SendRetryPolicyCountsAttemptsWithoutWaits) {
  const struct {
    bool auto_retry;
    int max_retry;
    // Counts attempts, not retries: three retries after the first try make 4, and switching
    // retries off leaves 1. A negative maximum gives no policy at all, even with retries off.
    std::optional<int> limit;
  } cases[] = {{true, 3, 4},
               {true, 0, 1},
               {false, 3, 1},
               {true, -1, std::nullopt},
               {false, -1, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.auto_retry << " " << c.max_retry);
    Config config;
    config.WithAutoRetry(c.auto_retry).WithMaxRetryTime(c.max_retry);
    std::optional<base::RetryPolicy> policy = SendRetryPolicy(config);
    ASSERT_EQ(policy.has_value(), c.limit.has_value());
    // Rows without a policy end here, since reading an empty optional is undefined.
    if (!policy) continue;
    EXPECT_EQ(policy->limit, *c.limit);
    // A retry follows at once, with no pause before it.
    EXPECT_EQ(policy->WaitBefore(1), base::Duration(0));
  }
}

TEST(ClientInitTest, AccessKeyDefaultsAndSecondInitKeepsConfig) {
  Client client;
  ASSERT_TRUE(client.InitWithAccessKey("region-east-1", "id", "secret"));
  std::shared_ptr<Config> first = client.GetConfig();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->AutoRetry);
  EXPECT_EQ(first->MaxRetryTime, 3);
  EXPECT_EQ(first->Scheme, "HTTP");
  ASSERT_NE(client.GetHttpClient(), nullptr);
  EXPECT_EQ(client.GetHttpClient()->Timeout, std::chrono::nanoseconds(0));
  EXPECT_NE(client.GetSigner(), nullptr);
  // No pool was enabled.
  base::Result<void> added = client.AddAsyncTask([] {});
  ASSERT_FALSE(added);
  // Without a pool the task is refused with an error code in the message. It is not run on the
  // calling thread.
  EXPECT_NE(added.error().message().find("SDK.AsyncFunctionNotEnabled"), std::string::npos);

  ASSERT_TRUE(client.InitWithStsToken("region-east-1", "id", "secret", "token"));
  // Compares pointers: the second initialisation changes the credential but keeps the very same
  // config object.
  EXPECT_EQ(client.GetConfig(), first);
}

TEST(ClientInitTest, ProviderChainUsesTheResolvedCredentialOrLeavesTheClientAlone) {
  // Returns whatever answer the test has set, so one type plays both the failing and the resolving
  // provider.
  struct Fixed : provider::Provider {
    base::Result<provider::CredentialPtr> answer;
    base::Result<provider::CredentialPtr> Resolve() const override { return answer; }
  };
  Client client;
  Fixed failing;
  failing.answer = base::Fail(base::ErrorKind::kClient, "No credential found");
  base::Result<void> failed = client.InitWithProviderChain("region-east-1", failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "No credential found");
  // The credential is resolved before the client is touched, so a failure passes on the provider's
  // message and leaves config and signer unset.
  EXPECT_EQ(client.GetConfig(), nullptr);
  EXPECT_EQ(client.GetSigner(), nullptr);

  Fixed resolving;
  resolving.answer = credentials::NewStsTokenCredential("id", "secret", "token");
  ASSERT_TRUE(client.InitWithProviderChain("region-east-1", resolving));
  ASSERT_NE(client.GetSigner(), nullptr);
  base::Result<std::string> id = client.GetSigner()->GetAccessKeyId();
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "id");
}

TEST(ClientInitTest, SendingBeforeInitialisationFailsInsteadOfCrashing) {
  Client client;
  base::Result<void> init = client.Init();
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().message(), "not support yet");
  auto request = requests::NewCommonRequest();
  // The request has a domain and a path, so the only thing lacking is the client's own
  // initialisation. It must come back as a client error.
  request->SetDomain("127.0.0.1:1");
  request->PathPattern = "/";
  CommonResult result = client.ProcessCommonRequest(request);
  ASSERT_FALSE(result.err);
  EXPECT_EQ(result.err.error().kind(), base::ErrorKind::kClient);
}

TEST(ClientInitTest, OptionsTimeoutAndTransport) {
  auto transport = std::make_shared<StandardTransport>();
  auto config = NewConfig();
  config->WithTimeout(std::chrono::seconds(7)).WithHttpTransport(transport);
  Client client;
  ASSERT_TRUE(client.InitWithOptions("r", config, credentials::NewAccessKeyCredential("id", "s")));
  // Initialisation carries the timeout and the transport from the config over to the HTTP client.
  EXPECT_EQ(client.GetHttpClient()->Timeout, std::chrono::seconds(7));
  EXPECT_EQ(client.GetHttpClient()->Transport, transport);

  auto other = std::make_shared<StandardTransport>();
  config->Transport = other;  // wins over HttpTransport, read at initialisation
  // Clears the client's own transport, which leaves the config as the source for the next
  // initialisation. The client shares that config object, so the change made to it after the first
  // initialisation is seen.
  client.SetTransport(nullptr);
  ASSERT_TRUE(client.InitWithAccessKey("r", "id", "s"));
  EXPECT_EQ(client.GetHttpClient()->Transport, other);
}

TEST(EndpointRulesTest, Table) {
  struct Case {
    std::string type, network, region, product, want;
  };
  const Case cases[] = {
      {"regional", "vpc", "region-east-1", "Vpc", "vpc-vpc.region-east-1." + CloudApiDomain},
      {"regional", "", "region-east-1", "Vpc", "vpc.region-east-1." + CloudApiDomain},
      {"regional", "public", "region-east-1", "Vpc", "vpc.region-east-1." + CloudApiDomain},
      {"openAPI", "", "", "Ryx", "ryx." + CloudApiDomain},
      {"openAPI", "share", "region-east-1", "Ryx", "ryx-share." + CloudApiDomain},
  };
  for (const Case& c : cases) {
    Client client;
    // The first argument is left empty, so the host is built from the parts: product in lower
    // case, "-" and the network, then the region for the regional type. With "vpc",
    // "region-east-1" and "Vpc" that gives "vpc-vpc.region-east-1." before the domain. An empty
    // network or "public" adds no suffix.
    client.SetEndpointRules({}, c.type, c.network);
    base::Result<std::string> host = client.GetEndpointRules(c.region, c.product);
    ASSERT_TRUE(host) << c.want;
    EXPECT_EQ(*host, c.want);
  }
  Client client;
  client.SetEndpointRules({}, "regional", "");
  base::Result<std::string> host = client.GetEndpointRules("", "Vpc");
  ASSERT_FALSE(host);
  // The regional type cannot build a host without a region and reports an error, while the openAPI
  // type ignores the region.
  EXPECT_EQ(host.error().message(), "RegionId is empty, please set a valid RegionId.");
}

TEST(ProxyTest, PrecedenceTable) {
  struct Case {
    std::string name, client_http, client_https;
    std::map<std::string, std::string> env;
    std::string scheme;
    // An empty optional means that no proxy applies, which is a normal result and not an error.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"nothing", "", "", {}, "http", std::nullopt},
      {"https ignores http settings",
       "http://c:1",
       "",
       {{"HTTP_PROXY", "http://e:1"}},
       "https",
       std::nullopt},
      {"http ignores HTTPS_PROXY", "", "", {{"HTTPS_PROXY", "http://e:1"}}, "http", std::nullopt},
      {"client https wins",
       "",
       "http://c:1",
       {{"HTTPS_PROXY", "http://e:1"}},
       "https",
       "http://c:1"},
      {"upper before lower",
       "",
       "",
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
       "https",
       "http://upper:1"},
      {"lower alone", "", "", {{"https_proxy", "http://lower:1"}}, "https", "http://lower:1"},
      {"client http wins", "http://c:1", "", {{"HTTP_PROXY", "http://e:1"}}, "http", "http://c:1"},
      {"http lower", "", "", {{"http_proxy", "http://l:1"}}, "http", "http://l:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The map replaces the real environment for this row, so proxy variables of the machine cannot
    // change the outcome. It is declared before the scoped object that refers to it and so
    // outlives it.
    base::MapEnvironment env(c.env);
    base::ScopedEnvironment use(env);
    Client client;
    client.SetHttpProxy(c.client_http);
    client.SetHttpsProxy(c.client_https);
    base::Result<std::optional<std::string>> proxy = client.getHttpProxy(c.scheme);
    ASSERT_TRUE(proxy);
    // The scheme first selects which settings count, so HTTP ones never serve an https request or
    // the reverse. Among those, the client's setting wins, then the upper-case variable, then the
    // lower-case one.
    EXPECT_EQ(*proxy, c.want);
  }

  base::MapEnvironment env;
  base::ScopedEnvironment use(env);
  Client client;
  // The port is not a number, so the address cannot be parsed, and the error quotes it instead of
  // the client going on without a proxy.
  client.SetHttpProxy("http://proxy:port");
  base::Result<std::optional<std::string>> bad = client.getHttpProxy("http");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "parse \"http://proxy:port\": invalid port \":port\" after host");
}

TEST(ProxyTest, NoProxyListIsSplitNotTrimmed) {
  struct Case {
    std::string client;
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"a, b", {{"NO_PROXY", "x"}}, {"a", " b"}},
      {"", {{"NO_PROXY", "x,y"}, {"no_proxy", "z"}}, {"x", "y"}},
      {"", {{"no_proxy", "z"}}, {"z"}},
  };
  for (const Case& c : cases) {
    base::MapEnvironment env(c.env);
    base::ScopedEnvironment use(env);
    Client client;
    client.SetNoProxy(c.client);
    // The first source that is set supplies the whole list and the others are not merged in: with
    // NO_PROXY as "x,y", the "z" of no_proxy is dropped. Blanks stay, so "a, b" gives "a" and "
    // b", and no setting gives an empty list.
    EXPECT_EQ(client.getNoProxy("https"), c.want) << c.client;
  }
}

TEST(UserAgentTest, DefaultAppendAndSendSuffix) {
  EXPECT_TRUE(DefaultUserAgent.starts_with("CorvanaCloud (linux; ")) << DefaultUserAgent;
  EXPECT_TRUE(DefaultUserAgent.ends_with(" Core/0.0.1")) << DefaultUserAgent;
  EXPECT_NE(DefaultUserAgent.find(") cpp/"), std::string::npos) << DefaultUserAgent;

  // A key set on both sides takes the request's value and appears once. The client's remaining
  // entries come first, and each entry starts with a blank so that it can be appended to other
  // text.
  EXPECT_EQ(Client::getSendUserAgent("", StringMap{{"tool", "2"}, {"shared", "client"}},
                                     StringMap{{"shared", "request"}}),
            " tool/2 shared/request");
  EXPECT_EQ(Client::getSendUserAgent("extra", std::nullopt, std::nullopt), " Extra/extra");
  EXPECT_EQ(Client::getSendUserAgent("", std::nullopt, std::nullopt), "");
}

TEST(AsyncTest, TasksRunAndShutdownRefusesNewOnes) {
  Client client;
  ASSERT_TRUE(client.InitWithAccessKey("r", "id", "s"));
  client.EnableAsync(2, 4);
  std::mutex mu;
  std::condition_variable cv;
  int ran = 0;
  // Six tasks are more than either number given to EnableAsync, yet each must be accepted and run.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(client.AddAsyncTask([&] {
      // Tasks may run on several threads at once, so the counter is changed under the mutex.
      std::lock_guard lock(mu);
      ++ran;
      cv.notify_all();
    }));
  }
  {
    std::unique_lock lock(mu);
    // The condition is checked before sleeping and after each wake-up, so tasks that finish early
    // or a spurious wake-up do no harm. The tasks use local variables by reference, so the test
    // has to wait for them.
    cv.wait(lock, [&] { return ran == 6; });
  }
  client.Shutdown();
  // Atomic because a task that was accepted after all would write it from another thread.
  std::atomic<bool> late{false};
  base::Result<void> added = client.AddAsyncTask([&] { late = true; });
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), base::ErrorKind::kClient);
  EXPECT_FALSE(late);
}

TEST(AsyncTest, ConfigEnablesPoolAtInit) {
  auto config = NewConfig();
  // The pool is requested through the config alone, with no call to EnableAsync, so initialisation
  // has to start it.
  config->WithEnableAsync(true).WithTaskPoolSize(1).WithMaxTaskQueueSize(1);
  Client client;
  ASSERT_TRUE(client.InitWithOptions("r", config, credentials::NewAccessKeyCredential("id", "s")));
  std::mutex mu;
  std::condition_variable cv;
  bool ran = false;
  ASSERT_TRUE(client.AddAsyncTask([&] {
    std::lock_guard lock(mu);
    ran = true;
    cv.notify_all();
  }));
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return ran; });
}

}  // namespace
}  // namespace cloudsdk::sdk
