/*
 * Fills a new Config with its user agent, a standard-output logger and a credentials provider that
 * points back at that same Config. GetCredentials asks whichever provider is set; the default one
 * reads the key fields at each getter call, so keys written later are picked up. The provider and
 * the credentials it hands out hold a bare reference, so they must not outlive the Config.
 */
#include "zib/conf.h"

#include <sys/utsname.h>

#include <ctime>
#include <iostream>

#include "base/clock.h"
#include "base/console.h"
#include "zib/limit_reader.h"

namespace zib {
namespace {

// The credentials as the Config holds them at the moment of each call.
class defaultCredentials : public Credentials {
 public:
  explicit defaultCredentials(const Config& config) : config_(config) {}
  std::string GetAccessKeyID() const override { return config_.AccessKeyID; }
  std::string GetAccessKeySecret() const override { return config_.AccessKeySecret; }
  std::string GetSecurityToken() const override { return config_.SecurityToken; }

 private:
  const Config& config_;
};

class defaultCredentialsProvider : public CredentialsProvider {
 public:
  explicit defaultCredentialsProvider(const Config& config) : config_(config) {}
  std::shared_ptr<Credentials> GetCredentials() override {
    return std::make_shared<defaultCredentials>(config_);
  }

 private:
  const Config& config_;
};

class StdoutLogger : public Logger {
 public:
  void Print(std::string_view entry) override {
    std::time_t t = std::chrono::system_clock::to_time_t(base::CurrentClock().Now());
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    // The stamp is made before the lock, so entries of two threads may print slightly out of time
    // order; the lock keeps a stamp and its entry together.
    std::lock_guard lock(mu_);
    base::Out() << stamp << entry << std::flush;
  }

 private:
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Logger> NewStdoutLogger() { return std::make_shared<StdoutLogger>(); }

Config::Config()
    : UserAgent(userAgent()),
      Logger(NewStdoutLogger()),
      CredentialsProvider(std::make_shared<defaultCredentialsProvider>(*this)) {}

std::shared_ptr<Credentials> Config::GetCredentials() const {
  return CredentialsProvider->GetCredentials();
}

// level indexes the table unchecked and must be 0 to 4; WriteLog lets only 1 to 4 through.
std::string Config::LevelTag(int level) {
  static const char* const kTags[] = {"", "[error]", "[warn]", "[info]", "[debug]"};
  return kTags[level];
}

base::Result<void> Config::LimitUploadSpeed(int uploadSpeed) {
  if (uploadSpeed < 0) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "invalid argument, the value of uploadSpeed is less than 0");
  }
  // Conn::handleBody throttles only when both the speed and the limiter are set, so the two change
  // together.
  if (uploadSpeed == 0) {
    UploadLimitSpeed = 0;
    UploadLimiter.reset();
    return {};
  }
  UploadLimiter = *GetZibLimiter(uploadSpeed);
  UploadLimitSpeed = uploadSpeed;
  return {};
}

std::shared_ptr<Config> getDefaultZibConfig() { return std::make_shared<Config>(); }

std::string userAgent() {
  // These values remain when uname fails and give "(windows/-/amd64;gcc...)".
  std::string name = "windows", release = "-", machine = "amd64";
  utsname uts{};
  if (uname(&uts) == 0) {
    name = uts.sysname;
    release = uts.release;
    machine = uts.machine;
  }
  return "vemo-zib-client/v2.0.6 (" + name + "/" + release + "/" + machine + ";gcc" + __VERSION__ +
         ")";
}

}  // namespace zib
