/*
 * Runs EnvironmentProxy over a table of environments and URLs and compares the proxy it picks,
 * where an empty string means a direct connection.
 */
#include "vyl/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/env.h"

namespace vyl {
namespace {

TEST(HttpClientTest, EnvironmentProxy) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string url;
    std::string want;
  };
  // HTTP_PROXY does not cover https URLs. A NO_PROXY entry matches whole labels at the end of the
  // host, with or without a leading dot, so "example.com" exempts p.vyl.example.com but
  // "ample.com" does not. Local hosts go direct even with NO_PROXY unset.
  const std::vector<Case> cases = {
      {{{"HTTP_PROXY", "http://proxy:1"}}, "http://p.vyl.example.com/x", "http://proxy:1"},
      {{{"http_proxy", "http://lower:1"}}, "http://p.vyl.example.com/x", "http://lower:1"},
      {{{"HTTP_PROXY", "http://proxy:1"}}, "https://p.vyl.example.com/x", ""},
      {{{"HTTPS_PROXY", "http://secure:1"}}, "https://p.vyl.example.com/x", "http://secure:1"},
      {{{"HTTP_PROXY", "http://proxy:1"}, {"NO_PROXY", "example.com"}},
       "http://p.vyl.example.com/x",
       ""},
      {{{"HTTP_PROXY", "http://proxy:1"}, {"NO_PROXY", "other.com, .example.com"}},
       "http://p.vyl.example.com:80/x",
       ""},
      {{{"HTTP_PROXY", "http://proxy:1"}, {"NO_PROXY", "ample.com"}},
       "http://p.vyl.example.com/x",
       "http://proxy:1"},
      {{{"HTTP_PROXY", "http://proxy:1"}, {"NO_PROXY", "*"}}, "http://a.b/x", ""},
      {{{"HTTP_PROXY", "http://proxy:1"}}, "http://localhost:8080/x", ""},
      {{{"HTTP_PROXY", "http://proxy:1"}}, "http://127.0.0.1:8080/x", ""},
  };
  for (const Case& c : cases) {
    base::MapEnvironment env(c.env);
    // Lives for one row, so no variable leaks into the next.
    base::ScopedEnvironment scoped(env);
    EXPECT_EQ(EnvironmentProxy(c.url), c.want) << c.url;
  }
}

}  // namespace
}  // namespace vyl
