/*
 * Turns a role name taken from the environment into a temporary credential with a single metadata
 * request. Resolve appends the name to the metadata address, fetches the reply through get and
 * reads three strings out of its JSON object. An unset variable yields nullptr, so a chain moves
 * on to its next provider; once the variable is set, a failed step is an error and ends the chain.
 */
#include <nlohmann/json.hpp>

#include "base/env.h"
#include "base/http.h"
#include "base/json.h"
#include "cloudsdk/sdk/auth/credentials/provider/provider.h"
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"

namespace cloudsdk::provider {
namespace {

// A JSON null or number fails the string test here instead of making the typed get throw. An empty
// string passes.
base::Result<std::string> extractString(const nlohmann::json& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return base::Fail(base::ErrorKind::kParse, key + " not in map");
  if (!it->is_string()) return base::Fail(base::ErrorKind::kParse, key + " is not a string in map");
  return it->get<std::string>();
}

}  // namespace

base::Result<GetResult> get(const std::string& url) {
  base::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.connect_timeout = std::chrono::seconds(1);
  request.read_timeout = std::chrono::seconds(1);
  auto reply = base::DefaultTransport().Do(request);
  if (!reply) return base::Fail(reply.error());
  return GetResult{reply->status, std::move(reply->body)};
}

base::Result<CredentialPtr> InstanceCredentialsProvider::Resolve() const {
  auto roleName = base::Env().Lookup(ENVEcsMetadata);
  if (!roleName) return nullptr;
  if (roleName->empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "Environmental variable 'CORVANA_CLOUD_RYX_METADATA' are empty");
  }
  auto fetched = get(signers::SecurityCredURL() + *roleName);
  if (!fetched) return base::Fail(fetched.error());
  // Tested before the general status check, so that an unknown role is reported as kNotFound and
  // not as kServer.
  if (fetched->status == 404) {
    return base::Fail(base::ErrorKind::kNotFound, "The role was not found in the instance");
  }
  if (fetched->status != 200) {
    return base::Fail(base::ErrorKind::kServer, "Received " + std::to_string(fetched->status) +
                                                    " when getting security credentials for " +
                                                    *roleName);
  }
  nlohmann::json data;
  try {
    data = nlohmann::json::parse(fetched->body);
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::ErrorKind::kParse, e.what());
  }
  // Valid JSON need not be an object: a body of [] parses, but would then be reported misleadingly
  // as a missing key.
  if (!data.is_object()) {
    return base::Fail(base::JsonUnmarshalError(data.type_name(), "a map of security credentials"));
  }
  auto accessKeyId = extractString(data, "AccessKeyId");
  if (!accessKeyId) return base::Fail(accessKeyId.error());
  auto accessKeySecret = extractString(data, "AccessKeySecret");
  if (!accessKeySecret) return base::Fail(accessKeySecret.error());
  auto securityToken = extractString(data, "SecurityToken");
  if (!securityToken) return base::Fail(securityToken.error());
  return credentials::NewStsTokenCredential(*accessKeyId, *accessKeySecret, *securityToken);
}

}  // namespace cloudsdk::provider
