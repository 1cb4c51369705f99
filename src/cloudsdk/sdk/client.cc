// The cloud-API client apart from its send path (send.cc): making and
// initialising it, its settings, endpoint rules, proxies and user agent, its
// task pool and its logger.
#include "cloudsdk/sdk/client.h"

#include <utility>

#include "base/env.h"
#include "base/strconv.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/requests/base_request.h"
#include "cloudsdk/sdk/url.h"
#include "cloudsdk/sdk/utils/date_text.h"

namespace cloudsdk::sdk {
namespace {

// The # operator takes its argument unexpanded, so the value passes through a second macro first:
// VEMO_STR(__GNUC__) gives the version number as text, where a single step would give "__GNUC__".
#define VEMO_STR2(x) #x
#define VEMO_STR(x) VEMO_STR2(x)

// The target architecture is chosen at compile time, so the name describes the build and not the
// machine it runs on.
constexpr const char* kArch =
#if defined(__x86_64__)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "386";
#else
    "unknown";
#endif

// The client's own setting wins, then the upper-case variable, then the lower-case one. A variable
// that is set but empty counts as unset, and an empty result tells the callers that nothing is
// configured.
std::string FirstNonEmpty(const std::string& own, const char* upper, const char* lower) {
  if (!own.empty()) return own;
  if (std::string value = base::Getenv(upper); !value.empty()) return value;
  return base::Getenv(lower);
}

}  // namespace

// The string is built during static initialisation, so static initialisers in other source files
// must not rely on it. The version pieces are adjacent literals that the compiler joins into one.
const std::string DefaultUserAgent =
    std::string("CorvanaCloud (linux; ") + kArch + ") " + requests::kRuntimeName + "/" +
    VEMO_STR(__GNUC__) "." VEMO_STR(__GNUC_MINOR__) "." VEMO_STR(__GNUC_PATCHLEVEL__) " Core/" +
    std::string(Version);

// This is a process-wide variable that GetEndpointRules reads without a lock on each call; change
// it only while no other thread builds hosts.
std::string CloudApiDomain = "corvanacloudapi.com";

Client::Client() = default;

// The workers use isRunning_ through `this`, so they are joined before the members go. A thread
// still joinable when its std::thread is destroyed would end the process.
Client::~Client() { StopWorkers(); }

std::shared_ptr<Config> Client::InitClientConfig() const { return config_ ? config_ : NewConfig(); }

// The other initialisers that can succeed end here. The config must not be null, as it is
// dereferenced at once. When the signer cannot be made, the new region, Config, HTTP client and
// any task pool stay in place, but the client has no signer.
base::Result<void> Client::InitWithOptions(const std::string& regionId,
                                           std::shared_ptr<Config> config,
                                           std::shared_ptr<credentials::Credential> credential) {
  // This has to precede EnableAsync: a worker tests the flag before its first task and would leave
  // at once if it were still false.
  isRunning_ = true;
  regionId_ = regionId;
  config_ = std::move(config);
  // A fresh HttpClient drops the transport and time-out of an earlier initialisation.
  httpClient_ = std::make_unique<HttpClient>();
  if (config_->Transport) {
    httpClient_->Transport = config_->Transport;
  } else if (config_->HttpTransport) {
    httpClient_->Transport = config_->HttpTransport;
  }
  // A zero or negative Timeout leaves the HttpClient's own 0, which means no overall limit.
  if (config_->Timeout > Duration::zero()) httpClient_->Timeout = config_->Timeout;
  if (config_->EnableAsync) EnableAsync(config_->TaskPoolSize, config_->MaxTaskQueueSize);
  // A signer can send requests of its own through this callback, naming the signer to use for
  // them. The callback holds a bare `this`, so a signer shared out by GetSigner must not call it
  // after the client is destroyed.
  base::Result<std::shared_ptr<signers::Signer>> signer = auth::NewSignerWithCredential(
      std::move(credential), [this](const std::shared_ptr<requests::CommonRequest>& request,
                                    std::shared_ptr<signers::Signer> given) {
        return ProcessCommonRequestWithSigner(request, std::move(given));
      });
  if (!signer) {
    // Without this, a client initialised earlier would go on signing with its previous credential
    // under the new region and Config.
    signer_.reset();
    return base::Fail(signer.error());
  }
  signer_ = std::move(*signer);
  return {};
}

// Reuses the Config already held, so initialising again with another credential keeps the
// settings; a client without one gets the defaults.
base::Result<void> Client::initWithCredential(const std::string& regionId,
                                              std::shared_ptr<credentials::Credential> credential) {
  return InitWithOptions(regionId, InitClientConfig(), std::move(credential));
}

base::Result<void> Client::InitWithProviderChain(const std::string& regionId,
                                                 const provider::Provider& provider) {
  // The provider is asked once, here, and is not kept by the client.
  base::Result<provider::CredentialPtr> credential = provider.Resolve();
  if (!credential) return base::Fail(credential.error());
  return initWithCredential(regionId, std::move(*credential));
}

base::Result<void> Client::InitWithAccessKey(const std::string& regionId,
                                             const std::string& accessKeyId,
                                             const std::string& accessKeySecret) {
  auto credential = std::make_shared<credentials::BaseCredential>();
  credential->AccessKeyId = accessKeyId;
  credential->AccessKeySecret = accessKeySecret;
  return initWithCredential(regionId, std::move(credential));
}

base::Result<void> Client::InitWithStsToken(const std::string& regionId,
                                            const std::string& accessKeyId,
                                            const std::string& accessKeySecret,
                                            const std::string& securityToken) {
  return initWithCredential(
      regionId, credentials::NewStsTokenCredential(accessKeyId, accessKeySecret, securityToken));
}

base::Result<void> Client::InitWithKudRoleArn(const std::string& regionId,
                                              const std::string& accessKeyId,
                                              const std::string& accessKeySecret,
                                              const std::string& roleArn,
                                              const std::string& roleSessionName) {
  return InitWithKudRoleArnAndPolicy(regionId, accessKeyId, accessKeySecret, roleArn,
                                     roleSessionName, "");
}

base::Result<void> Client::InitWithKudRoleArnAndPolicy(
    const std::string& regionId, const std::string& accessKeyId, const std::string& accessKeySecret,
    const std::string& roleArn, const std::string& roleSessionName, const std::string& policy) {
  return initWithCredential(
      regionId, credentials::NewKudRoleArnCredential(accessKeyId, accessKeySecret, roleArn,
                                                     roleSessionName, 0, policy));
}

base::Result<void> Client::InitWithRsaKeyPair(const std::string& regionId,
                                              const std::string& publicKeyId,
                                              const std::string& privateKey,
                                              int sessionExpiration) {
  // The factory takes the private key before the key id, the reverse of this method's order. Both
  // are strings, so the compiler would not notice a swap.
  return initWithCredential(
      regionId, credentials::NewRsaKeyPairCredential(privateKey, publicKeyId, sessionExpiration));
}

base::Result<void> Client::InitWithRyxKudRole(const std::string& regionId,
                                              const std::string& roleName) {
  return initWithCredential(regionId, credentials::NewRyxKudRoleCredential(roleName));
}

base::Result<void> Client::InitWithBearerToken(const std::string& regionId,
                                               const std::string& bearerToken) {
  auto credential = std::make_shared<credentials::BearerTokenCredential>();
  credential->BearerToken = bearerToken;
  return initWithCredential(regionId, std::move(credential));
}

base::Result<void> Client::Init() {
  return base::Fail(base::ErrorKind::kInvalidArgument, "not support yet");
}

void Client::SetEndpointRules(StringMap endpointMap, std::string endpointType,
                              std::string network) {
  EndpointMap = std::move(endpointMap);
  EndpointType = std::move(endpointType);
  Network = std::move(network);
}

// Keeps the time-out of an existing HttpClient. Call it after initialising, because
// InitWithOptions replaces the whole HttpClient and with it this transport.
void Client::SetTransport(std::shared_ptr<base::HttpTransport> transport) {
  if (!httpClient_) httpClient_ = std::make_unique<HttpClient>();
  httpClient_->Transport = std::move(transport);
}

// Fills a host template. With type "regional", network "vpc", region "region-east-1" and product
// "Ryx" the host is "ryx-vpc.region-east-1." followed by CloudApiDomain; with another type it is
// "ryx-vpc." and the domain, and the region is ignored. EndpointMap is not consulted here.
base::Result<std::string> Client::GetEndpointRules(const std::string& regionId,
                                                   const std::string& product) const {
  std::string host;
  if (EndpointType == "regional") {
    if (regionId.empty()) {
      return base::Fail(base::ErrorKind::kInvalidArgument,
                        "RegionId is empty, please set a valid RegionId.");
    }
    host = "<product><network>.<region_id>." + CloudApiDomain;
    // The counts 11 and 9 are the lengths of the placeholders and must change with them. Each find
    // succeeds because the template holds that placeholder; a failed one would make replace throw.
    host.replace(host.find("<region_id>"), 11, regionId);
  } else {
    host = "<product><network>." + CloudApiDomain;
  }
  host.replace(host.find("<product>"), 9, base::ToLowerAscii(product));
  // The public network has no suffix; another name is joined with a hyphen, so "vpc" becomes
  // "-vpc".
  std::string network = Network.empty() || Network == "public" ? "" : "-" + Network;
  host.replace(host.find("<network>"), 9, network);
  return host;
}

// A scheme other than exactly "https" uses the HTTP settings. No proxy is a success holding
// nullopt, which callers must tell apart from the error for a malformed URL.
base::Result<std::optional<std::string>> Client::getHttpProxy(std::string_view scheme) const {
  std::string proxy = scheme == "https" ? FirstNonEmpty(httpsProxy_, "HTTPS_PROXY", "https_proxy")
                                        : FirstNonEmpty(httpProxy_, "HTTP_PROXY", "http_proxy");
  if (proxy.empty()) return std::optional<std::string>();
  // Parsing only checks the URL; the text is returned as it was configured.
  if (auto parsed = ParseUrl(proxy); !parsed) return base::Fail(parsed.error());
  return std::optional<std::string>(proxy);
}

// The scheme plays no part. Entries are split at commas and kept as written, spaces and empty ones
// included: "a,,b" gives "a", "" and "b".
std::vector<std::string> Client::getNoProxy(std::string_view) const {
  std::string list = FirstNonEmpty(noProxy_, "NO_PROXY", "no_proxy");
  std::vector<std::string> hosts;
  if (list.empty()) return hosts;
  size_t from = 0;
  for (size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1) {
    hosts.push_back(list.substr(from, comma - from));
  }
  // The text after the last comma has no comma to end it, so the loop leaves it to this line; a
  // list with a single host arrives here directly.
  hosts.push_back(list.substr(from));
  return hosts;
}

void Client::AppendUserAgent(const std::string& key, const std::string& value) {
  if (!userAgent_) userAgent_.emplace();
  // DefaultUserAgent already carries these two names, so they cannot be set in any letter case.
  // Other keys are case-sensitive, and a repeated key replaces its value.
  if (base::EqualFoldAscii(key, "core") || base::EqualFoldAscii(key, requests::kRuntimeName))
    return;
  (*userAgent_)[key] = value;
}

// Each part starts with a space so that the result can be appended directly. Client entries {a:1,
// b:2}, request entries {b:3} and config text "x" give " a/1 b/3 Extra/x": the request's value
// wins for a shared key, and each map is written in key order.
std::string Client::getSendUserAgent(const std::string& configUserAgent,
                                     const std::optional<StringMap>& clientUserAgent,
                                     const std::optional<StringMap>& requestUserAgent) {
  std::string suffix;
  if (clientUserAgent) {
    for (const auto& [key, value] : *clientUserAgent) {
      if (requestUserAgent && requestUserAgent->contains(key)) continue;
      suffix += " " + key + "/" + value;
    }
  }
  if (requestUserAgent) {
    for (const auto& [key, value] : *requestUserAgent) suffix += " " + key + "/" + value;
  }
  if (!configUserAgent.empty()) suffix += " Extra/" + configUserAgent;
  return suffix;
}

// A further call adds a new queue with its own workers and sends later tasks there; earlier
// workers keep their old queue, which they share ownership of. A negative queue size becomes 0,
// and a routineCount of 0 or less starts no worker.
void Client::EnableAsync(int routineCount, int maxTaskQueueSize) {
  auto queue = std::make_shared<TaskQueue>(maxTaskQueueSize < 0 ? 0 : maxTaskQueueSize);
  std::unique_lock lock(asyncChanLock_);
  asyncTaskQueue_ = queue;
  queues_.push_back(queue);
  for (int i = 0; i < routineCount; ++i) {
    workers_.emplace_back([this, queue] {
      // The flag is tested between tasks, so after Shutdown a worker finishes the task in hand and
      // leaves without running those still queued. A task must not let an exception escape, as
      // that would end the process.
      while (isRunning_) {
        if (std::optional<Task> task = queue->Take()) (*task)();
      }
    });
  }
}

base::Result<void> Client::AddAsyncTask(Task task) {
  // The shared lock lets several threads add at once, while EnableAsync and Shutdown, which lock
  // exclusively, cannot swap or close the queue in between.
  std::shared_lock lock(asyncChanLock_);
  if (!asyncTaskQueue_) {
    return base::Fail(errors::NewClientError(errors::AsyncFunctionNotEnabledCode,
                                             std::string(errors::AsyncFunctionNotEnabledMessage)));
  }
  if (!isRunning_ || !asyncTaskQueue_->Put(std::move(task))) {
    return base::Fail(errors::NewClientError(
        errors::DefaultClientErrorCode,
        "Async task pool of the client is shut down, the task is not added"));
  }
  return {};
}

// Does not wait for the workers; StopWorkers joins them. The destructor calls this again after an
// explicit Shutdown, so closing a queue must tolerate a repeat.
void Client::Shutdown() {
  std::unique_lock lock(asyncChanLock_);
  // Earlier queues are closed too: their workers could never get a task again.
  for (const auto& queue : queues_) queue->Close();
  isRunning_ = false;
}

// Joining waits for tasks that are still running, so a task must not destroy its own client: the
// worker would be joining itself.
void Client::StopWorkers() {
  Shutdown();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

// Replaces the logger, so the old one's open state, last message and template are lost and a
// pointer from GetLogger becomes invalid. The level only forms the prefix: "warn" gives "[WARN]".
void Client::SetLogger(const std::string& level, const std::string& channel, std::ostream* out,
                       const std::string& formatTemplate) {
  SetLogChannel(channel.empty() ? "CorvanaCloud" : channel);
  std::string prefix =
      "[" + (level.empty() ? std::string("INFO") : base::ToUpperAscii(level)) + "]";
  logger_ = std::make_unique<Logger>(
      prefix, out, formatTemplate.empty() ? std::string(defaultLoggerTemplate) : formatTemplate);
}

// Lets the logger methods work before SetLogger by making a logger with the default level, channel
// and template.
void Client::EnsureLogger() {
  if (!logger_) SetLogger("", "", nullptr, "");
}

std::string Client::GetLoggerMsg() {
  EnsureLogger();
  return logger_->lastLogMsg;
}

void Client::OpenLogger() {
  EnsureLogger();
  logger_->isOpen = true;
}

// Unlike OpenLogger, this makes no logger, since there is nothing to close without one.
void Client::CloseLogger() {
  if (logger_) logger_->isOpen = false;
}

void Client::SetTemplate(const std::string& formatTemplate) {
  EnsureLogger();
  logger_->formatTemplate = formatTemplate;
}

std::string Client::GetTemplate() {
  EnsureLogger();
  return logger_->formatTemplate;
}

// The caller's map is completed even without a logger. A null err leaves "{error}" as the caller
// set it. The default for `where` is evaluated at the call, so it names the caller's position.
void Client::printLog(LogFields& fields, const base::Error* err, std::source_location where) {
  if (err != nullptr) fields["{error}"] = err->message();
  fields["{time}"] = LocalTimeText();
  fields["{ts}"] = utils::GetTimeInFormatISO8601();
  fields["{channel}"] = LogChannel();
  if (!logger_) return;
  std::string line = FillTemplate(logger_->formatTemplate, fields);
  // Stored even while the logger is closed, so GetLoggerMsg still returns the latest line.
  logger_->lastLogMsg = line;
  if (logger_->isOpen) logger_->Output(line, where);
}

}  // namespace cloudsdk::sdk
