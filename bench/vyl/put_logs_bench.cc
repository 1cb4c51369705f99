// PutLogs of a 100-log group (about 18 KB) to the standalone test server on
// loopback, from one thread and from eight, beside a plain loop that replays
// the client's own pre-signed request bytes over kept-alive sockets: the rate
// the server accepts. The target is at least 80% of the replay rate. A third
// loop hands the client's finished request to the HTTP transport again and
// again: the transport's share of the gap, the client's work left out. A
// fourth times the client's work alone, its transport answering at once.
// Each rate is the best of five rounds run in random order, so that a passing
// load on a shared machine weighs on both sides alike.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/http.h"
#include "build_paths/build_paths.h"
#include "fakes/loopback/loopback.h"
#include "fakes/loopback/spawn.h"
#include "vyl/client.h"

namespace {

constexpr const char* kAccessId = "bench-id";
constexpr const char* kAccessKey = "bench-key";

int port = 0;
std::shared_ptr<vyl::LogStore> store;
std::string replayBytes;
base::HttpRequest transportRequest;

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

// The bytes of one signed put of the group exactly as the client sends them,
// caught by a bare socket server, with the Host header naming the test server.
std::string SignedPut(const vyl::LogGroup& group) {
  fakes::loopback::RawServer capture(fakes::loopback::RawServer::kAnswer);
  auto client = std::dynamic_pointer_cast<vyl::Client>(vyl::CreateNormalInterface(
      "localhost:" + std::to_string(capture.port()), kAccessId, kAccessKey, ""));
  if (!client->PutLogs("bench", "s", group)) return "";
  std::string bytes = capture.request();
  const std::string host = "Host: bench.localhost:";
  const size_t at = bytes.find(host);
  if (at == std::string::npos) return "";
  const size_t end = bytes.find("\r\n", at);
  return bytes.replace(at, end - at, host + std::to_string(port));
}

// Keeps the request the client hands the transport and answers 200 unsent.
class Recorder : public base::HttpTransport {
 public:
  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    last = request;
    base::HttpResponse ok;
    ok.status = 200;
    return ok;
  }
  base::HttpRequest last;
};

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

void BM_TransportAlone(benchmark::State& state) {
  for (auto _ : state) {
    base::Result<base::HttpResponse> reply = base::DefaultTransport().Do(transportRequest);
    if (!reply || reply->status != 200) state.SkipWithError("send failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// The client's own work for a put (encoding, LZ4, MD5, signing, the request),
// its transport answering at once: right after the last put, and after a
// pause as long as a round trip to the test server, which is how the client
// meets it between real puts (caches gone cold, the core idle).
void BM_ClientAlone(benchmark::State& state) {
  Recorder recorder;
  base::ScopedTransport scoped(recorder);
  double cpu_ns = 0;
  for (auto _ : state) {
    if (state.range(0) > 0) usleep(static_cast<useconds_t>(state.range(0)));
    timespec from{}, to{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
    if (!store->PutLogs(Group())) state.SkipWithError("put failed");
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
    cpu_ns +=
        static_cast<double>((to.tv_sec - from.tv_sec) * 1000000000L + (to.tv_nsec - from.tv_nsec));
  }
  state.counters["put_cpu_us"] =
      benchmark::Counter(cpu_ns / 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ClientAlone)->ArgName("pause_us")->Arg(0)->Arg(300);

void BM_ReplaySignedBytes(benchmark::State& state) {
  int fd = Connect();
  std::string buffer;
  for (auto _ : state) {
    if (fd >= 0 && Exchange(fd, buffer)) continue;
    // A kept-alive connection that the server closed is opened anew, as the transport does.
    if (fd >= 0) close(fd);
    fd = Connect();
    if (fd < 0 || !Exchange(fd, buffer)) state.SkipWithError("replay failed");
  }
  if (fd >= 0) close(fd);
  state.SetItemsProcessed(state.iterations());
}

constexpr int kRounds = 5;
BENCHMARK(BM_PutLogs)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(kRounds);
BENCHMARK(BM_TransportAlone)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(kRounds);
BENCHMARK(BM_ReplaySignedBytes)->Threads(1)->Threads(8)->UseRealTime()->Repetitions(kRounds);

// Keeps the best requests per second of each benchmark to compare them at the end.
class Rates : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (run.error_occurred || run.run_type != Run::RT_Iteration || it == run.counters.end()) {
        continue;
      }
      double& best = rates[run.benchmark_name()];
      best = std::max(best, static_cast<double>(it->second));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  // The rounds interleaved unless the command line says otherwise.
  std::vector<char*> args = {argv[0]};
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  fakes::loopback::SpawnedServer server(
      {BinaryPath(VEMO_FAKE_VYL), "--port", "0", "--access-id", kAccessId, "--discard"},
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
  if (replayBytes.empty()) {
    std::fprintf(stderr, "cannot catch the client's request\n");
    return 1;
  }
  {
    Recorder recorder;
    base::ScopedTransport scoped(recorder);
    if (!store->PutLogs(Group())) return 1;
    transportRequest = recorder.last;
  }
  std::printf("group: %zu bytes encoded, %zu bytes a request\n", vyl::Marshal(Group())->size(),
              replayBytes.size());

  Rates rates;
  benchmark::RunSpecifiedBenchmarks(&rates);
  for (const char* threads : {"threads:1", "threads:8"}) {
    const auto rate = [&](const char* name) {
      return rates.rates[std::string(name) + "/repeats:" + std::to_string(kRounds) + "/real_time/" +
                         threads];
    };
    const double client_rate = rate("BM_PutLogs");
    const double transport = rate("BM_TransportAlone");
    const double replay = rate("BM_ReplaySignedBytes");
    if (replay > 0) {
      std::printf(
          "%s: PutLogs %.0f/s, replay %.0f/s, %.0f%% (target 80%%); transport alone %.0f%%\n",
          threads, client_rate, replay, 100 * client_rate / replay, 100 * transport / replay);
    }
  }
  benchmark::Shutdown();
  return 0;
}
