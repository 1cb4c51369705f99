// Signed requests per second through the cloud-API client: against a
// loopback server over one reused connection, and with the network left out
// (building, signing and parsing only).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <set>

#include "cloudsdk/sdk/client.h"
#include "fakes/loopback/loopback.h"

namespace cloudsdk::sdk {
namespace {

// Two benchmarks drive the same client over different senders, so the gap between their rates is
// roughly the cost of HTTP and loopback. NewClient puts the given sender beneath a
// StandardTransport and returns an initialised client, built once outside the timed loop. Request
// makes a fresh POST for each iteration, so building it is part of what is timed. In the loopback
// run, a handler answers and records client ports; in the other, CannedTransport returns the same
// JSON directly.
std::unique_ptr<Client> NewClient(std::shared_ptr<base::HttpTransport> sender) {
  auto transport = std::make_shared<StandardTransport>();
  transport->Sender = std::move(sender);
  auto config = NewConfig();
  config->WithHttpTransport(transport);
  auto client = std::make_unique<Client>();
  (void)client->InitWithOptions("cn-shanghai", config,
                                credentials::NewAccessKeyCredential("id", "secret"));
  return client;
}

std::shared_ptr<requests::CommonRequest> Request(const std::string& endpoint) {
  auto request = requests::NewCommonRequest();
  request->SetDomain(endpoint);
  request->Version = "2021-07-01";
  // The bracketed names match the keys set in PathParams below.
  request->PathPattern = "/api/services/[region]/[name]";
  (*request->PathParams)["region"] = "cn-shanghai";
  (*request->PathParams)["name"] = "demo";
  request->base().Method = "POST";
  request->GetHeaders()["Content-Type"] = "application/json";
  request->SetContent(R"({"name":"demo","replicas":2})");
  return request;
}

void BM_SignedRequestLoopback(benchmark::State& state) {
  httplib::Server server;
  // A server closes a kept-alive connection once its request limit is reached; a limit this high
  // keeps reconnects out of the measurement.
  server.set_keep_alive_max_count(1 << 30);
  server.set_tcp_nodelay(true);
  std::mutex mu;
  std::set<int> connections;
  server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      // Each open connection has its own client port, so the size of the set counts connections: 1
      // means that every request of the run shared one.
      connections.insert(req.remote_port);
    }
    res.set_content(R"({"RequestId":"r","Message":"ok"})", "application/json");
  });
  fakes::loopback::Loopback loopback(server);
  std::unique_ptr<Client> client = NewClient(base::NewCurlTransport());
  for (auto _ : state) {
    CommonResult result = client->ProcessCommonRequest(Request(loopback.endpoint()));
    if (!result.err) {
      state.SkipWithError(result.err.error().message().c_str());
      // SkipWithError only marks the run as failed; leaving the loop takes the break.
      break;
    }
  }
  client.reset();  // closes the connection before the server stops
  state.SetItemsProcessed(state.iterations());
  state.counters["connections"] = static_cast<double>(connections.size());
}
// The rate is taken from wall time, because the CPU time of this thread would omit the waiting for
// the server.
BENCHMARK(BM_SignedRequestLoopback)->UseRealTime();

// The same answer to every request, without a network.
class CannedTransport : public base::HttpTransport {
 public:
  // The request is ignored, so the endpoint passed by the benchmark below is never dialled.
  base::Result<base::HttpResponse> Do(const base::HttpRequest&) override {
    base::HttpResponse reply;
    reply.status = 200;
    reply.reason = "OK";
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = R"({"RequestId":"r","Message":"ok"})";
    return reply;
  }
};

void BM_SignedRequestNoNetwork(benchmark::State& state) {
  std::unique_ptr<Client> client = NewClient(std::make_shared<CannedTransport>());
  for (auto _ : state) {
    CommonResult result = client->ProcessCommonRequest(Request("127.0.0.1:1"));
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignedRequestNoNetwork);

}  // namespace
}  // namespace cloudsdk::sdk
