// PutLogs of a 100-log group (about 18 KB) to the standalone test server on
// loopback, from one thread and from eight, beside a plain loop that replays
// the same pre-signed request bytes over kept-alive sockets: the rate the
// server accepts. The target is at least 80% of the replay rate.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/digest.h"
#include "fakes/loopback/spawn.h"
#include "vyl/client.h"
#include "vyl/compress.h"
#include "vyl/request.h"

namespace {

constexpr const char* kAccessId = "bench-id";
constexpr const char* kAccessKey = "bench-key";

int port = 0;
std::shared_ptr<vyl::LogStore> store;
std::string replayBytes;

vyl::LogGroup MakeGroup() {
  vyl::LogGroup group;
  group.Topic = "access";
  group.Source = "10.0.0.1";
  static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE"};
  for (int i = 0; i < 100; ++i) {
    vyl::Log& log = group.Logs.emplace_back();
    log.Time = 1735689600u + static_cast<unsigned>(i);
    const std::string n = std::to_string(i * 7919 % 100000);
    log.Contents = {{"method", kMethods[i % 4], ""},
                    {"path", "/api/v1/models/m-" + n + "/predict", ""},
                    {"status", i % 13 == 0 ? "500" : "200", ""},
                    {"size", std::to_string(1000 + i * 37), ""},
                    {"remote", "192.168." + std::to_string(i % 256) + "." + std::to_string(i), ""},
                    {"agent", "Mozilla/5.0 client/" + n, ""},
                    {"latency_ms", std::to_string(i * 3 % 997), ""}};
  }
  return group;
}

// The bytes of one signed put of the group, as a client would send them.
std::string SignedPut(const vyl::LogGroup& group) {
  const std::string raw = vyl::Marshal(group).value();
  const std::string body = vyl::CompressForPut(raw).value();
  vyl::Header header = {{"Content-Type", "application/x-protobuf"},
                        {"x-log-compresstype", "lz4"},
                        {"x-log-bodyrawsize", std::to_string(raw.size())},
                        {"x-log-apiversion", "0.6.0"},
                        {"x-log-signaturemethod", "hmac-sha1"},
                        {"Date", vyl::nowRFC1123()},
                        {"Content-MD5", base::HexUpper(base::Md5(body).value())}};
  const std::string signature = vyl::signature(kAccessKey, "POST", "/logstores/s", header).value();
  header["Authorization"] = std::string("VYL ") + kAccessId + ":" + signature;
  std::string bytes =
      "POST /logstores/s HTTP/1.1\r\nHost: bench.localhost:" + std::to_string(port) +
      "\r\nUser-Agent: replay\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : header) bytes += name + ": " + value + "\r\n";
  return bytes + "\r\n" + body;
}

int Connect() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the request and reads one reply; false when the exchange failed.
bool Exchange(int fd, std::string& buffer) {
  for (size_t sent = 0; sent < replayBytes.size();) {
    const ssize_t n = send(fd, replayBytes.data() + sent, replayBytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  buffer.clear();
  char chunk[4096];
  size_t end = std::string::npos, length = 0;
  while (end == std::string::npos || buffer.size() < end + 4 + length) {
    const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    if (end == std::string::npos && (end = buffer.find("\r\n\r\n")) != std::string::npos) {
      const size_t at = buffer.find("Content-Length: ");
      if (at != std::string::npos && at < end) length = std::stoul(buffer.substr(at + 16));
    }
  }
  return buffer.starts_with("HTTP/1.1 200");
}

const vyl::LogGroup& Group() {
  static const vyl::LogGroup group = MakeGroup();
  return group;
}

void BM_PutLogs(benchmark::State& state) {
  for (auto _ : state) {
    if (!store->PutLogs(Group())) state.SkipWithError("put failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReplaySignedBytes(benchmark::State& state) {
  const int fd = Connect();
  if (fd < 0) state.SkipWithError("no connection");
  std::string buffer;
  for (auto _ : state) {
    if (fd >= 0 && !Exchange(fd, buffer)) state.SkipWithError("replay failed");
  }
  if (fd >= 0) close(fd);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PutLogs)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ReplaySignedBytes)->Threads(1)->Threads(8)->UseRealTime();

// Keeps the requests per second of each run to compare them at the end.
class Rates : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fakes::loopback::SpawnedServer server(
      {VEMO_FAKE_VYL, "--port", "0", "--access-id", kAccessId, "--discard"},
      {std::string("VEMO_FAKE_ACCESS_KEY=") + kAccessKey});
  port = server.Port("vemo-fake-vyl listening on 127.0.0.1:");
  if (port <= 0) {
    std::fprintf(stderr, "vemo-fake-vyl did not start\n");
    return 1;
  }
  auto client = std::dynamic_pointer_cast<vyl::Client>(
      vyl::CreateNormalInterface("localhost:" + std::to_string(port), kAccessId, kAccessKey, ""));
  if (!client->CreateProject("bench", "") ||
      !convert(*client, "bench")->CreateLogStore("s", 1, 2, false, 0)) {
    std::fprintf(stderr, "cannot create the log store\n");
    return 1;
  }
  store = std::make_shared<vyl::LogStore>();
  store->Name = "s";
  store->project = convert(*client, "bench");
  replayBytes = SignedPut(Group());
  std::printf("group: %zu bytes encoded, %zu bytes a request\n", vyl::Marshal(Group())->size(),
              replayBytes.size());

  Rates rates;
  benchmark::RunSpecifiedBenchmarks(&rates);
  for (const char* threads : {"threads:1", "threads:8"}) {
    const double client_rate = rates.rates["BM_PutLogs/real_time/" + std::string(threads)];
    const double replay = rates.rates["BM_ReplaySignedBytes/real_time/" + std::string(threads)];
    if (replay > 0) {
      std::printf("%s: PutLogs %.0f/s, replay %.0f/s, %.0f%% (target 80%%)\n", threads, client_rate,
                  replay, 100 * client_rate / replay);
    }
  }
  benchmark::Shutdown();
  return 0;
}
