// The reply handling of the three request modes on an arbitrary reply, sent
// back through the transport seam: the first byte picks the mode, the next two
// the status; then header lines ("Name: value") up to a blank line, then the
// body. Every attempt of a retrying client gets the same reply.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "base/http.h"
#include "vemocmd/core/request.h"

namespace {

class ScriptedTransport : public base::HttpTransport {
 public:
  explicit ScriptedTransport(base::HttpResponse reply) : reply_(std::move(reply)) {}
  base::Result<base::HttpResponse> Do(const base::HttpRequest&) override { return reply_; }

 private:
  base::HttpResponse reply_;
};

base::HttpResponse ParseReply(std::string_view rest, int status) {
  base::HttpResponse reply;
  reply.status = status;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    reply.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  reply.body = std::string(rest);
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr const char* kModes[] = {"zot", "jwt", "anonymous"};
  const char* mode = kModes[data[0] % 3];
  const int status = 100 + (data[1] << 8 | data[2]) % 500;
  ScriptedTransport transport(
      ParseReply(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3), status));
  base::ScopedTransport use_transport(transport);
  base::FakeClock clock;
  base::ScopedClock use_clock(clock);
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  base::ScopedExitHandler exit_handler;

  core::RootConfiguration config;
  config.AccessId = "fuzz-id";
  config.AccessKey = "fuzz-secret";
  config.Endpoint = "127.0.0.1:9";
  config.ApiVersion = "2017-10-23";
  config.RegionId = "cn-fuzz";
  config.AuthType = mode;
  try {
    auto request = core::NewRequest(config);
    if (!request) return 0;
    (*request)->SetUriPattern("/api/services/[region]/[service_name]");
    (*request)->SetMethod("GET");
    (*request)->AddPathParam("region", "cn-fuzz");
    (*request)->AddPathParam("service_name", "svc");
    auto reply = (*request)->PerformRequest(true);
    if (reply) {
      (void)reply->QueryToString("RequestId");
      (void)reply->String();
    } else {
      (void)(*request)->GetErrorCode(reply.error());
      (void)(*request)->HandleError(reply.error()).message();
    }
  } catch (const base::ExitCalled&) {
  }
  return 0;
}
