/*
 * Turns the body of a refresh reply into JSON and then into a list of optional texts, which a
 * signer's refreshCredential reads by position. Failures come back as RefreshError values that
 * start with the caller's prefix.
 */
#include "cloudsdk/sdk/auth/signers/refresh/session_reply.h"

#include "cloudsdk/sdk/auth/signers/refresh/credential_updater.h"
#include "cloudsdk/sdk/jmespath/jmespath.h"

namespace cloudsdk::signers {

base::Result<nlohmann::json> DecodeRefreshBody(const std::string& body, const std::string& prefix) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(RefreshError(prefix + "json decoding failed: " + e.what()));
  }
}

base::Result<std::vector<std::optional<std::string>>> LookupTexts(
    const nlohmann::json& body, const std::vector<std::string>& expressions,
    const std::string& prefix) {
  std::vector<std::optional<std::string>> texts;
  for (const std::string& expression : expressions) {
    // Without a dot, rfind gives npos and npos + 1 wraps to 0, so the whole expression is the
    // name; "Credentials.AccessKeyId" gives "AccessKeyId".
    std::string name = expression.substr(expression.rfind('.') + 1);
    auto value = jmespath::Search(expression, body);
    if (!value)
      return base::Fail(
          RefreshError(prefix + "fail to get " + name + ": " + value.error().message()));
    // An absent member still takes a slot, so each text keeps the index of its expression.
    if (value->is_null()) {
      texts.emplace_back();
    } else if (value->is_string()) {
      texts.emplace_back(value->get<std::string>());
    } else {
      return base::Fail(RefreshError(prefix + name + " is not a string"));
    }
  }
  return texts;
}

}  // namespace cloudsdk::signers
