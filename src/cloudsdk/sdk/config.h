// The settings record of the cloud-API client.
//
// A Config is shared by reference: every client initialised with one sees
// later changes of AutoRetry, MaxRetryTime, UserAgent and Scheme on its next
// send; the transports, Timeout and the task-pool fields are read only when a
// client is initialised. A Config has no lock; change it while no send runs.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/http.h"
#include "base/retry.h"
#include "cloudsdk/sdk/transport.h"

namespace cloudsdk::sdk {

struct Config {
  bool AutoRetry = false;
  int MaxRetryTime = 0;
  std::string UserAgent;
  bool Debug = false;
  // Used when Transport is not set.
  std::shared_ptr<StandardTransport> HttpTransport;
  // Wins over HttpTransport.
  std::shared_ptr<base::HttpTransport> Transport;
  bool EnableAsync = false;
  int MaxTaskQueueSize = 0;
  int TaskPoolSize = 0;
  std::string Scheme;
  std::chrono::nanoseconds Timeout{0};

  Config& WithAutoRetry(bool autoRetry);
  Config& WithMaxRetryTime(int maxRetryTime);
  Config& WithUserAgent(std::string userAgent);
  Config& WithDebug(bool debug);
  Config& WithTimeout(std::chrono::nanoseconds timeout);
  Config& WithHttpTransport(std::shared_ptr<StandardTransport> httpTransport);
  Config& WithEnableAsync(bool enableAsync);
  Config& WithMaxTaskQueueSize(int maxTaskQueueSize);
  Config& WithTaskPoolSize(int taskPoolSize);
  Config& WithScheme(std::string scheme);
};

// How one send under the Config tries: attempts back to back, one without
// AutoRetry and 1 + MaxRetryTime with it; nullopt (no attempt at all) when
// MaxRetryTime is negative.
std::optional<base::RetryPolicy> SendRetryPolicy(const Config& config);

// A Config with the defaults: retries on, 3 retries, scheme "HTTP", a pool of
// 5 workers over a queue of 1000 when enabled.
std::shared_ptr<Config> NewConfig();

}  // namespace cloudsdk::sdk
