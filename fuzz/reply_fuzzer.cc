// The reply handling of the three request modes on an arbitrary reply, sent
// back through the transport seam: the first byte picks the mode, the next two
// the status; then header lines ("Name: value") up to a blank line, then the
// body. Every attempt of a retrying client gets the same reply.
#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "scripted_reply.h"
#include "vemocmd/core/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static constexpr const char* kModes[] = {"zot", "jwt", "anonymous"};
  const char* mode = kModes[data[0] % 3];
  const int status = 100 + (data[1] << 8 | data[2]) % 500;
  fuzz::ScriptedTransport transport(fuzz::ParseReply(
      std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3), status));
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
