// The log-service client on what the service sends: the protocol-buffer log
// groups (read, written and read again give the same bytes), the LZ4 blocks
// of pulls (a block made for a put gives back its bytes), and the replies of
// the reading operations, error documents included, through the transport
// seam.
//
// Input: the first byte picks what is read. A reply: the next byte picks the
// status; then header lines up to a blank line, then the body. A message or
// a block: the rest, a block after the four bytes of its announced size.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "fuzz_input.h"
#include "scripted_reply.h"
#include "vyl/client.h"
#include "vyl/compress.h"
#include "vyl/log_group.h"

namespace {

constexpr int kStatuses[] = {200, 200, 200, 200, 400, 401, 403, 404, 500, 502, 503};

// Read, written, read and written again: the second text is the first.
template <class Message>
void RoundTrip(std::string_view data) {
  Message message;
  if (!vyl::Unmarshal(data, message)) return;
  auto first = vyl::Marshal(message);
  if (!first) return;
  Message again;
  fuzz::Check(vyl::Unmarshal(*first, again).has_value());
  auto second = vyl::Marshal(again);
  fuzz::Check(second.has_value() && *second == *first);
}

void Block(std::string_view data) {
  if (data.size() < 4) return;
  const std::int64_t announced = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<unsigned char>(data[0])) << 24 |
      static_cast<unsigned char>(data[1]) << 16 | static_cast<unsigned char>(data[2]) << 8 |
      static_cast<unsigned char>(data[3]));
  std::string_view body = data.substr(4);
  vyl::WithError<std::string> raw = vyl::DecompressPull(body, announced);
  fuzz::Check(raw.error || static_cast<std::int64_t>(raw.value.size()) == announced);
  auto block = vyl::CompressForPut(body);
  fuzz::Check(block.has_value());
  vyl::WithError<std::string> back =
      vyl::DecompressPull(*block, static_cast<std::int64_t>(body.size()));
  fuzz::Check(!back.error && back.value == body);
}

void Operation(std::uint8_t which, const vyl::Client& client) {
  switch (which % 20) {
    case 0:
      if (auto pulled = client.PullLogs("project", "store", 0, "MTY=", "", 100)) {
        (void)vyl::Marshal(pulled->groups);
      }
      break;
    case 1:
      (void)client.GetLogsBytes("project", "store", 1, "MTY=", "MTc=", 10);
      break;
    case 2:
      (void)client.GetLogs("project", "store", "topic", 0, 60, "* | select 1", 100, 0, true);
      break;
    case 3:
      (void)client.GetHistograms("project", "store", "topic", 0, 60, "*");
      break;
    case 4:
      (void)client.GetCursor("project", "store", 0, "end");
      break;
    case 5:
      (void)client.ListLogStore("project");
      break;
    case 6:
      (void)client.ListShards("project", "store");
      break;
    case 7:
      (void)client.GetIndex("project", "store");
      break;
    case 8:
      (void)client.GetConfig("project", "config");
      break;
    case 9:
      (void)client.GetAlert("project", "alert");
      break;
    case 10:
      (void)client.GetDashboard("project", "dashboard");
      break;
    case 11:
      (void)client.ListMachines("project", "group");
      break;
    case 12:
      (void)client.GetMachineGroup("project", "group");
      break;
    case 13:
      (void)client.ListProjectV2(0, 100);
      break;
    case 14:
      (void)client.GetEtlMeta("project", "meta", "key");
      break;
    case 15:
      (void)client.ListEtlMeta("project", "meta", 0, 100);
      break;
    case 16:
      (void)client.GetSavedSearch("project", "search");
      break;
    case 17:
      (void)client.GetLogStore("project", "store");
      break;
    case 18:
      (void)client.ListConsumerGroup("project", "store");
      (void)client.GetCheckpoint("project", "store", "group");
      break;
    default:
      (void)client.GetProject("project");
      (void)client.GetCursorTime("project", "store", 0, "MTY=");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (mode >= 0xe0) {
    switch (mode % 4) {
      case 0:
        RoundTrip<vyl::LogGroup>(rest);
        break;
      case 1:
        RoundTrip<vyl::LogGroupList>(rest);
        break;
      case 2:
        RoundTrip<vyl::VylLogPackageList>(rest);
        break;
      default:
        Block(rest);
        break;
    }
    return 0;
  }

  base::FakeClock clock;
  base::ScopedClock use_clock(clock);
  fuzz::ScriptedTransport transport(
      fuzz::ParseReply(rest.substr(1), kStatuses[data[1] % std::size(kStatuses)]));
  base::ScopedTransport use_transport(transport);
  vyl::Client client;
  client.Endpoint = "vyl.example.com";
  client.AccessKeyID = "id";
  client.AccessKeySecret = "secret";
  // A server error is retried on the fake clock until this much of it has passed.
  client.RetryTimeOut = std::chrono::seconds(2);
  Operation(mode, client);
  return 0;
}
