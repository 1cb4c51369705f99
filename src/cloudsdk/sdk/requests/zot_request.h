// The request interface of the cloud-API client: what the sender, the
// signature composers and the URL builders see of a request of either style.
//
// A request belongs to the task that builds and sends it; it has no lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "cloudsdk/sdk/utils/string_map.h"

namespace cloudsdk::requests {

using utils::StringMap;
using Duration = std::chrono::nanoseconds;

inline constexpr const char* ROA = "ROA";
inline constexpr const char* RPC = "RPC";

class ZotRequest {
 public:
  virtual ~ZotRequest() = default;

  virtual std::string BuildQueries() = 0;
  virtual std::string BuildUrl() = 0;
  virtual std::string GetAcceptFormat() const = 0;
  virtual std::string GetActionName() const = 0;
  // The body to send, or nullopt for none.
  virtual std::optional<std::string> GetBodyReader() = 0;
  virtual Duration GetConnectTimeout() const = 0;
  virtual const std::string& GetContent() const = 0;
  virtual std::string GetDomain() const = 0;
  virtual StringMap& GetFormParams() = 0;
  virtual std::optional<bool> GetHTTPSInsecure() const = 0;
  virtual StringMap& GetHeaders() = 0;
  virtual std::string GetLocationEndpointType() const = 0;
  virtual std::string GetLocationServiceCode() const = 0;
  virtual std::string GetMethod() const = 0;
  virtual std::string GetPort() const = 0;
  virtual std::string GetProduct() const = 0;
  virtual StringMap& GetQueryParams() = 0;
  virtual Duration GetReadTimeout() const = 0;
  virtual std::string GetRegionId() const = 0;
  virtual std::string GetScheme() const = 0;
  virtual std::string GetStringToSign() const = 0;
  virtual std::string GetStyle() const = 0;
  // The request's own user-agent entries, or nullopt when none was appended.
  virtual const std::optional<StringMap>& GetUserAgent() const = 0;
  virtual std::string GetVersion() const = 0;
  virtual void SetConnectTimeout(Duration timeout) = 0;
  virtual void SetContent(std::string content) = 0;
  virtual void SetDomain(std::string domain) = 0;
  virtual void SetHTTPSInsecure(bool insecure) = 0;
  virtual void SetReadTimeout(Duration timeout) = 0;
  virtual void SetScheme(std::string scheme) = 0;
  virtual void SetStringToSign(std::string stringToSign) = 0;
  virtual void SetVersion(std::string version) = 0;

  // Internal to the client: the parameter walk stores values through these.
  // A style without path parameters refuses them.
  virtual void addFormParam(const std::string& key, const std::string& value) = 0;
  virtual void addHeaderParam(const std::string& key, const std::string& value) = 0;
  virtual base::Result<void> addPathParam(const std::string& key, const std::string& value) = 0;
  virtual void addQueryParam(const std::string& key, const std::string& value) = 0;
};

}  // namespace cloudsdk::requests
