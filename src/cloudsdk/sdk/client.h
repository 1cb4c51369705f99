// The handle through which every call to the cloud API is made, and the main
// header of the cloudsdk_sdk library (src/cloudsdk/sdk/).
//
// The tool links this library: its "zot" mode sends common requests with an
// access key through Client (signatures, endpoint resolution, the send loop,
// the access log) and reads the server errors of errors/. The other
// credential kinds (security token, bearer token, the refreshing
// signers of refresh/), the credential providers of provider/, the task pool
// and the typed request bindings are there for library users; the tool never
// reaches them. The service bindings above this client are cloudsdk_services
// (library-only).
//
// Client's methods are in two files: client.cc holds its making, settings,
// endpoint rules, proxies, user agent, task pool and logger; send.cc its send
// path (host, signature, time-outs, the attempts under the retry policy, the
// reply), whose log lines name that file.
//
// A Client is made empty and becomes usable through one initialising
// operation, which sets its region, Config, signer and HTTP client. Sends
// rewrite the client's HTTP client (its overall time-out) without a lock, so
// one client sends from one thread at a time; the task pool (EnableAsync,
// AddAsyncTask, Shutdown) may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/http.h"
#include "cloudsdk/sdk/auth/auth.h"
#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/credentials/provider/provider.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/config.h"
#include "cloudsdk/sdk/logger.h"
#include "cloudsdk/sdk/requests/common_request.h"
#include "cloudsdk/sdk/responses/responses.h"
#include "cloudsdk/sdk/task_queue.h"
#include "cloudsdk/sdk/url.h"

namespace cloudsdk::sdk {

using Duration = std::chrono::nanoseconds;
using StringMap = std::map<std::string, std::string>;

// The core version, sent as "x-sdk-core-version" and ending DefaultUserAgent.
inline constexpr std::string_view Version = "0.0.1";
// "CorvanaCloud (linux; amd64) cpp/12.2.0 Core/0.0.1".
extern const std::string DefaultUserAgent;
// The cloud-API domain of hosts built from endpoint rules.
extern std::string CloudApiDomain;

inline constexpr Duration defaultReadTimeout = std::chrono::seconds(10);
inline constexpr Duration defaultConnectTimeout = std::chrono::seconds(5);

// The per-API read time-out: seconds from the table for the product (any case)
// and API name (exact), or nullopt.
std::optional<Duration> getAPIMaxTimeout(std::string_view product, std::string_view actionName);

// What ProcessCommonRequest gives: the response, also when there is an error.
using CommonResult = signers::CommonResult;

// The HTTP client of a Client: an overall time-out (0: none) and a transport.
struct HttpClient {
  Duration Timeout{0};
  std::shared_ptr<base::HttpTransport> Transport;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The client's Config, or a new default one (not stored).
  std::shared_ptr<Config> InitClientConfig() const;
  base::Result<void> InitWithOptions(const std::string& regionId, std::shared_ptr<Config> config,
                                     std::shared_ptr<credentials::Credential> credential);
  base::Result<void> InitWithAccessKey(const std::string& regionId, const std::string& accessKeyId,
                                       const std::string& accessKeySecret);
  base::Result<void> InitWithStsToken(const std::string& regionId, const std::string& accessKeyId,
                                      const std::string& accessKeySecret,
                                      const std::string& securityToken);
  base::Result<void> InitWithKudRoleArn(const std::string& regionId, const std::string& accessKeyId,
                                        const std::string& accessKeySecret,
                                        const std::string& roleArn,
                                        const std::string& roleSessionName);
  base::Result<void> InitWithKudRoleArnAndPolicy(const std::string& regionId,
                                                 const std::string& accessKeyId,
                                                 const std::string& accessKeySecret,
                                                 const std::string& roleArn,
                                                 const std::string& roleSessionName,
                                                 const std::string& policy);
  base::Result<void> InitWithRsaKeyPair(const std::string& regionId, const std::string& publicKeyId,
                                        const std::string& privateKey, int sessionExpiration);
  base::Result<void> InitWithRyxKudRole(const std::string& regionId, const std::string& roleName);
  base::Result<void> InitWithBearerToken(const std::string& regionId,
                                         const std::string& bearerToken);
  // Resolves the provider's credential first; on its error the client is left as it was.
  base::Result<void> InitWithProviderChain(const std::string& regionId,
                                           const provider::Provider& provider);
  // Not supported: always the error "not support yet".
  base::Result<void> Init();

  void SetEndpointRules(StringMap endpointMap, std::string endpointType, std::string network);
  void SetHTTPSInsecure(bool isInsecure) { isInsecure_ = isInsecure; }
  bool GetHTTPSInsecure() const { return isInsecure_; }
  void SetHttpsProxy(std::string proxy) { httpsProxy_ = std::move(proxy); }
  const std::string& GetHttpsProxy() const { return httpsProxy_; }
  void SetHttpProxy(std::string proxy) { httpProxy_ = std::move(proxy); }
  const std::string& GetHttpProxy() const { return httpProxy_; }
  void SetNoProxy(std::string noProxy) { noProxy_ = std::move(noProxy); }
  const std::string& GetNoProxy() const { return noProxy_; }
  void SetReadTimeout(Duration timeout) { readTimeout_ = timeout; }
  Duration GetReadTimeout() const { return readTimeout_; }
  void SetConnectTimeout(Duration timeout) { connectTimeout_ = timeout; }
  Duration GetConnectTimeout() const { return connectTimeout_; }
  const std::shared_ptr<Config>& GetConfig() const { return config_; }
  // Makes the HTTP client when there is none and sets its transport.
  void SetTransport(std::shared_ptr<base::HttpTransport> transport);
  const HttpClient* GetHttpClient() const { return httpClient_.get(); }
  const std::shared_ptr<signers::Signer>& GetSigner() const { return signer_; }

  // The host that the endpoint rules build for the region and product.
  base::Result<std::string> GetEndpointRules(const std::string& regionId,
                                             const std::string& product) const;
  // The proxy URL for a request of that scheme (lower case), or nullopt.
  base::Result<std::optional<std::string>> getHttpProxy(std::string_view scheme) const;
  // The hosts reached without a proxy.
  std::vector<std::string> getNoProxy(std::string_view scheme) const;

  void AppendUserAgent(const std::string& key, const std::string& value);
  // The suffix of DefaultUserAgent for one request.
  static std::string getSendUserAgent(const std::string& configUserAgent,
                                      const std::optional<StringMap>& clientUserAgent,
                                      const std::optional<StringMap>& requestUserAgent);

  void EnableAsync(int routineCount, int maxTaskQueueSize);
  // Fails without EnableAsync, and after Shutdown.
  base::Result<void> AddAsyncTask(Task task);
  void Shutdown();

  void SetLogger(const std::string& level, const std::string& channel, std::ostream* out,
                 const std::string& formatTemplate);
  Logger* GetLogger() const { return logger_.get(); }
  std::string GetLoggerMsg();
  void OpenLogger();
  void CloseLogger();
  void SetTemplate(const std::string& formatTemplate);
  std::string GetTemplate();
  // Fills (and, with an open logger, writes) the line of one attempt.
  void printLog(LogFields& fields, const base::Error* err,
                std::source_location where = std::source_location::current());

  CommonResult ProcessCommonRequest(const std::shared_ptr<requests::CommonRequest>& request);
  // As ProcessCommonRequest, signed by `signer` (none: the client's own).
  CommonResult ProcessCommonRequestWithSigner(
      const std::shared_ptr<requests::CommonRequest>& request,
      std::shared_ptr<signers::Signer> signer);
  base::Result<void> DoAction(requests::ZotRequest& request, responses::ZotResponse& response);
  base::Result<void> DoActionWithSigner(requests::ZotRequest& request,
                                        responses::ZotResponse& response,
                                        std::shared_ptr<signers::Signer> signer);
  base::Result<void> BuildRequestWithSigner(requests::ZotRequest& request,
                                            std::shared_ptr<signers::Signer> signer);

  StringMap EndpointMap;
  std::string EndpointType;
  std::string Network;
  std::string Domain;

 private:
  struct Timeouts {
    Duration read;
    Duration connect;
  };
  // One attempt's request, signed, with this send's time-outs, TLS choice and proxy.
  struct Outgoing {
    base::HttpRequest http;
    UrlParts url;
  };

  base::Result<void> initWithCredential(const std::string& regionId,
                                        std::shared_ptr<credentials::Credential> credential);
  base::Result<std::string> chooseHost(requests::ZotRequest& request, const std::string& region);
  base::Result<base::HttpRequest> buildRequestWithSigner(requests::ZotRequest& request,
                                                         std::shared_ptr<signers::Signer> signer);
  base::Result<base::HttpRequest> buildHttpRequest(requests::ZotRequest& request,
                                                   signers::Signer& signer,
                                                   const std::string& regionId);
  base::Result<Outgoing> prepareAttempt(requests::ZotRequest& request,
                                        const std::shared_ptr<signers::Signer>& signer);
  // Sends one attempt, filling its log fields and writing its trace.
  base::Result<base::HttpResponse> sendAttempt(const Outgoing& outgoing, LogFields& fields,
                                               int retry);
  Timeouts getTimeout(const requests::ZotRequest& request) const;
  Timeouts setTimeout(const requests::ZotRequest& request);
  bool getHTTPSInsecure(const requests::ZotRequest& request) const;
  void EnsureLogger();
  void StopWorkers();

  bool isInsecure_ = false;
  std::string regionId_;
  std::shared_ptr<Config> config_;
  std::string httpProxy_;
  std::string httpsProxy_;
  std::string noProxy_;
  std::unique_ptr<Logger> logger_;
  std::optional<StringMap> userAgent_;
  std::shared_ptr<signers::Signer> signer_;
  std::unique_ptr<HttpClient> httpClient_;
  std::shared_ptr<TaskQueue> asyncTaskQueue_;
  Duration readTimeout_{0};
  Duration connectTimeout_{0};
  std::atomic<bool> isRunning_{false};
  std::shared_mutex asyncChanLock_;
  // Every queue and worker made, so that destruction can stop them all.
  std::vector<std::shared_ptr<TaskQueue>> queues_;
  std::vector<std::thread> workers_;
};

}  // namespace cloudsdk::sdk
