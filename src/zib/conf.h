// The settings of one object-storage client: endpoint and credentials, the
// connection's time-outs and idle limits, the proxy, the body checks (MD5,
// CRC-64), the log and the upload speed limit, with the defaults that every
// New starts from.
//
// A Config is made once per client and only read afterwards, from any number
// of threads; LimitUploadSpeed and a caller writing fields directly are not
// guarded and belong before the first request. The default logger and the
// credentials it hands out are safe to use from several threads.
#pragma once

#include <fmt/printf.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zib {

class ZibLimiter;

// The client's log levels; the client itself writes only LogDebug entries.
inline constexpr int LogOff = 0;
inline constexpr int LogError = 1;
inline constexpr int LogWarn = 2;
inline constexpr int LogInfo = 3;
inline constexpr int LogDebug = 4;

// The target of the client's log entries; implementations serialise writes.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Print(std::string_view entry) = 0;
};

// Standard output, each entry led by the local date and time
// ("2006/01/02 15:04:05 ") and printed unchanged after it.
std::shared_ptr<Logger> NewStdoutLogger();

struct HTTPTimeout {
  std::chrono::milliseconds ConnectTimeout{30000};
  std::chrono::milliseconds ReadWriteTimeout{60000};  // each read or write on a connection
  std::chrono::milliseconds HeaderTimeout{60000};     // the response head after the request
  std::chrono::milliseconds LongTimeout{300000};      // the answer after the last write
  std::chrono::milliseconds IdleConnTimeout{50000};
};

struct HTTPMaxConns {
  int MaxIdleConns = 100;
  int MaxIdleConnsPerHost = 100;
};

class Credentials {
 public:
  virtual ~Credentials() = default;
  virtual std::string GetAccessKeyID() const = 0;
  virtual std::string GetAccessKeySecret() const = 0;
  virtual std::string GetSecurityToken() const = 0;
};

class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual std::shared_ptr<Credentials> GetCredentials() = 0;
};

struct Config {
  Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  std::string Endpoint;
  std::string AccessKeyID;
  std::string AccessKeySecret;
  unsigned RetryTimes = 5;
  std::string UserAgent;
  bool IsDebug = false;
  unsigned Timeout = 60;
  std::string SecurityToken;
  bool IsCname = false;
  zib::HTTPTimeout HTTPTimeout;
  zib::HTTPMaxConns HTTPMaxConns;
  bool IsUseProxy = false;
  std::string ProxyHost;
  bool IsAuthProxy = false;
  std::string ProxyUser;
  std::string ProxyPassword;
  bool IsEnableMD5 = false;
  std::int64_t MD5Threshold = 16 << 20;
  bool IsEnableCRC = true;
  int LogLevel = LogOff;
  std::shared_ptr<zib::Logger> Logger;
  std::int64_t UploadLimitSpeed = 0;  // KiB per second, 0: none
  std::shared_ptr<ZibLimiter> UploadLimiter;
  // By default the credentials this Config holds at the moment of each call.
  std::shared_ptr<zib::CredentialsProvider> CredentialsProvider;
  std::string LocalAddr;  // IP address new connections bind to; "" lets the system choose

  std::shared_ptr<Credentials> GetCredentials() const;

  // Writes "[debug]" (or the level's tag) and the printf-formatted text when
  // the Config's level reaches level and a logger is set.
  template <class... Args>
  void WriteLog(int level, std::string_view format, const Args&... args) const {
    if (LogLevel < level || level < LogError || level > LogDebug || !Logger) return;
    Logger->Print(LevelTag(level) + fmt::sprintf(format, args...));
  }

  // Below 0 it fails and changes nothing; 0 switches the limit off.
  base::Result<void> LimitUploadSpeed(int uploadSpeed);

 private:
  static std::string LevelTag(int level);
};

// A fresh Config with every default, the default user agent included.
std::shared_ptr<Config> getDefaultZibConfig();

// "vemo-zib-client/v2.0.6 (OS/release/machine;compiler)".
std::string userAgent();

}  // namespace zib
