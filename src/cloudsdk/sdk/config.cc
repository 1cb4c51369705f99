/*
 * Builds the default settings, lets callers adjust them by chained setters, and turns the two
 * retry settings into the policy that a send follows.
 */
#include "cloudsdk/sdk/config.h"

#include <utility>

#include "cloudsdk/sdk/utils/default_tag.h"

namespace cloudsdk::sdk {

// With AutoRetry a MaxRetryTime of 3 gives a limit of 4, the first attempt included. The negative
// check comes first, so it applies without AutoRetry too.
std::optional<base::RetryPolicy> SendRetryPolicy(const Config& config) {
  if (config.MaxRetryTime < 0) return std::nullopt;
  return base::RetryPolicy{.limit = config.AutoRetry ? config.MaxRetryTime + 1 : 1};
}

std::shared_ptr<Config> NewConfig() {
  auto config = std::make_shared<Config>();
  // Defaults are given as text and converted to each field's type. Timeout and the transports are
  // not listed and keep the struct's own initial values, zero and null.
  utils::InitStructWithDefaultTag({
      {"true", &config->AutoRetry},
      {"3", &config->MaxRetryTime},
      {"", &config->UserAgent},
      {"false", &config->Debug},
      {"false", &config->EnableAsync},
      {"1000", &config->MaxTaskQueueSize},
      {"5", &config->TaskPoolSize},
      {"HTTP", &config->Scheme},
  });
  return config;
}

// Like the other setters, this changes the Config in place and returns it for chaining, so clients
// sharing it are affected as well.
Config& Config::WithAutoRetry(bool autoRetry) {
  AutoRetry = autoRetry;
  return *this;
}
Config& Config::WithMaxRetryTime(int maxRetryTime) {
  MaxRetryTime = maxRetryTime;
  return *this;
}
Config& Config::WithUserAgent(std::string userAgent) {
  UserAgent = std::move(userAgent);
  return *this;
}
Config& Config::WithDebug(bool debug) {
  Debug = debug;
  return *this;
}
Config& Config::WithTimeout(std::chrono::nanoseconds timeout) {
  Timeout = timeout;
  return *this;
}
Config& Config::WithHttpTransport(std::shared_ptr<StandardTransport> httpTransport) {
  HttpTransport = std::move(httpTransport);
  return *this;
}
Config& Config::WithEnableAsync(bool enableAsync) {
  EnableAsync = enableAsync;
  return *this;
}
Config& Config::WithMaxTaskQueueSize(int maxTaskQueueSize) {
  MaxTaskQueueSize = maxTaskQueueSize;
  return *this;
}
Config& Config::WithTaskPoolSize(int taskPoolSize) {
  TaskPoolSize = taskPoolSize;
  return *this;
}
Config& Config::WithScheme(std::string scheme) {
  Scheme = std::move(scheme);
  return *this;
}

}  // namespace cloudsdk::sdk
