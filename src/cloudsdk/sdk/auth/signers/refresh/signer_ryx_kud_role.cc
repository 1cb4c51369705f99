/*
 * Reads a role's temporary key with a plain HTTP GET instead of a signed service request.
 * refreshApi fetches the reply through the default transport, and refreshCredential checks it,
 * stores the session and sets the updater's lifetime from the expiry time in the reply. The
 * lifetime therefore changes with each complete reply, unlike in the signers that ask for a fixed
 * duration.
 */
#include "cloudsdk/sdk/auth/signers/refresh/signer_ryx_kud_role.h"

#include <chrono>
#include <ctime>

#include "base/http.h"
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "cloudsdk/sdk/auth/signers/refresh/session_reply.h"
#include "cloudsdk/sdk/jmespath/jmespath.h"

namespace cloudsdk::signers {
namespace {

// "2006-01-02T15:04:05Z" as Unix seconds; a text that doesn't read gives a
// time far in the past together with the error.
std::pair<int64_t, std::optional<base::Error>> ParseExpiration(const std::string& text) {
  std::tm tm{};
  char rest = '\0';
  // The final %c would make a seventh conversion if a character followed the Z, so a count of
  // exactly 6 rules out trailing text. The range checks are needed because sscanf accepts any
  // digits, such as month 13.
  if (text.size() == 20 &&
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &rest) == 6 &&
      tm.tm_mon >= 1 && tm.tm_mon <= 12 && tm.tm_mday >= 1 && tm.tm_mday <= 31 &&
      tm.tm_hour <= 23 && tm.tm_min <= 59 && tm.tm_sec <= 60) {
    // std::tm counts years from 1900 and months from 0, so 2006-01 becomes 106 and 0. timegm then
    // reads the fields as UTC, whatever the local time zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return {static_cast<int64_t>(timegm(&tm)), std::nullopt};
  }
  constexpr int64_t kYearOne = -62135596800;
  return {kYearOne,
          RefreshError("parsing time \"" + text + "\" as \"2006-01-02T15:04:05Z\": cannot parse")};
}

}  // namespace

// The 60 seconds are only a starting value; the first complete reply replaces them with the time
// the key really has left.
RyxKudRoleSigner::RyxKudRoleSigner(std::shared_ptr<credentials::RyxKudRoleCredential> credential,
                                   CommonApi commonApi)
    : RefreshingSigner("refresh Ryx sts token err, ", 60, std::move(commonApi)),
      credential_(std::move(credential)) {}

std::shared_ptr<RyxKudRoleSigner> NewRyxKudRoleSigner(
    std::shared_ptr<credentials::RyxKudRoleCredential> credential, CommonApi commonApi) {
  return std::make_shared<RyxKudRoleSigner>(std::move(credential), std::move(commonApi));
}

base::Result<std::shared_ptr<requests::CommonRequest>> RyxKudRoleSigner::buildCommonRequest() {
  // A null request counts as success here, and refreshApi ignores its argument.
  return nullptr;
}

base::Result<std::shared_ptr<responses::CommonResponse>> RyxKudRoleSigner::refreshApi(
    const std::shared_ptr<requests::CommonRequest>&) {
  RefreshSettings settings = GetRefreshSettings();
  base::HttpRequest request;
  request.method = "GET";
  // The role name is the last part of the address, appended as it stands.
  request.url = SecurityCredURL() + credential_->RoleName;
  request.connect_timeout = settings.metadata_connect_timeout;
  request.read_timeout = settings.metadata_read_timeout;
  auto reply = base::DefaultTransport().Do(request);
  // A transport failure gives no response, so it is reported here and never reaches the status
  // check in refreshCredential.
  if (!reply) {
    return base::Fail(RefreshError("refresh Ryx sts token err: " + reply.error().message()));
  }
  auto response = responses::NewCommonResponse();
  if (auto parsed = responses::Unmarshal(*response, std::move(*reply), ""); !parsed) {
    return base::Fail(parsed.error());
  }
  return response;
}

base::Result<void> RyxKudRoleSigner::refreshCredential(const responses::CommonResponse& response) {
  if (response.GetHttpStatus() != 200) {
    return base::Fail(RefreshError(prefix() +
                                   "httpStatus: " + std::to_string(response.GetHttpStatus()) +
                                   ", message = " + response.GetHttpContentString()));
  }
  auto body = DecodeRefreshBody(response.GetHttpContentString(), prefix());
  if (!body) return base::Fail(body.error());
  auto code = jmespath::Search("Code", *body);
  if (!code) {
    return base::Fail(RefreshError(prefix() + "fail to get Code: " + code.error().message()));
  }
  // The type is tested first because get<std::string>() throws on a value that isn't text. An
  // absent Code is null and is refused in the same way.
  if (!code->is_string() || code->get<std::string>() != "Success") {
    return base::Fail(RefreshError(prefix() + "Code is not Success"));
  }
  auto texts = LookupTexts(*body, {"AccessKeyId", "AccessKeySecret", "SecurityToken", "Expiration"},
                           prefix());
  if (!texts) return base::Fail(texts.error());
  const auto& t = *texts;
  // If one of the four is absent, both the session and the lifetime stay as they were, and no
  // error is returned.
  if (!t[0] || !t[1] || !t[2] || !t[3]) return {};
  auto [expiration, parseError] = ParseExpiration(*t[3]);
  // The updater wants a duration, not a point in time: an expiry at 10000 read when the clock
  // shows 6400 gives 3600. An unreadable expiry gives a hugely negative lifetime.
  updater_.credentialExpiration = expiration - UnixNow();
  // The session is stored before the parse error is returned, so a key with an unreadable expiry
  // is kept even though this call fails.
  sessionCredential_ = std::make_shared<SessionCredential>(SessionCredential{*t[0], *t[1], *t[2]});
  if (parseError) return base::Fail(*parseError);
  return {};
}

}  // namespace cloudsdk::signers
