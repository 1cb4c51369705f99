/*
 * Signs one token under a frozen clock and checks it twice: the fake platform's verifier judges it
 * at several times and with a wrong key, then the header and claims are decoded and compared
 * directly. ScopedClock must be in place before SignToken, because the checks compare the claims
 * with that clock's time.
 */
#include "vemocmd/core/jwt.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "fakes/platform/checks.h"

namespace core {
namespace {

using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

TEST(SignToken, VerifiesWithTheAccessKeyAndLastsSixtySeconds) {
  // The extra 250 ms shows that iat keeps its fraction: cut to whole seconds, it would no longer
  // equal clock.Now() below.
  base::FakeClock clock(Time(seconds(1700000000)) + std::chrono::milliseconds(250));
  base::ScopedClock scoped(clock);
  auto token = SignToken("my-id", "my-key");
  ASSERT_TRUE(token.has_value());

  fakes::platform::RecordedRequest r;
  r.headers = {{"X-Zot-Request-Id", "R"},
               {"X-Zot-Accesskey-Id", "my-id"},
               {"Authorization", "Bearer " + *token}};
  fakes::platform::Options keys{.access_id = "my-id", .access_key = "my-key"};
  EXPECT_TRUE(fakes::platform::CheckJwt(r, keys, clock.Now()).ok());
  EXPECT_TRUE(fakes::platform::CheckJwt(r, keys, clock.Now() + seconds(60)).ok());
  // The limit is inclusive: 60 seconds after signing still passes, 61 does not.
  EXPECT_EQ(fakes::platform::CheckJwt(r, keys, clock.Now() + seconds(61)).message,
            "token is expired");
  keys.access_key = "other";
  EXPECT_EQ(fakes::platform::CheckJwt(r, keys, clock.Now()).message, "token signature is invalid");

  // The payload lies between the first and last dots of header.payload.signature.
  size_t dot1 = token->find('.'), dot2 = token->rfind('.');
  EXPECT_EQ(*fakes::platform::Base64UrlDecode(token->substr(0, dot1)),
            R"({"alg":"HS256","typ":"JWT"})");
  auto claims =
      base::ParseJson(*fakes::platform::Base64UrlDecode(token->substr(dot1 + 1, dot2 - dot1 - 1)));
  ASSERT_TRUE(claims.has_value());
  EXPECT_EQ((*claims)["access_id"], "my-id");
  auto exp = fakes::platform::ParseRfc3339((*claims)["exp"].get<std::string>());
  auto iat = fakes::platform::ParseRfc3339((*claims)["iat"].get<std::string>());
  ASSERT_TRUE(exp && iat);
  EXPECT_EQ(*iat, clock.Now());
  EXPECT_EQ(*exp - *iat, seconds(60));
  // JWT uses base64url without padding.
  EXPECT_EQ(token->find('='), std::string::npos);
}

}  // namespace
}  // namespace core
