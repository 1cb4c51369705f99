/*
 * Turns service operations into recorded calls with scripted answers, so commands can run without
 * a real platform behind them. NewRequest hands out a numbered request object whose overrides
 * flatten their parameters to strings and pass them through Send to Answer, which appends to calls
 * and then consults the queue of that operation. The request objects share one FakePlatform, so a
 * script carries on from one request to the next. Reply and Fail have to fill the queues before
 * the command runs; Session::ops then renders the recorded calls as text for comparison.
 */
#include "vemocmd/service_fake.h"

#include <stdexcept>
#include <utility>

#include "base/console.h"

namespace vemocmd::testing {
namespace {

class FakeCalls : public ServiceCalls {
 public:
  FakeCalls(FakePlatform& platform, int id) : platform_(platform), id_(id) {}

  base::Result<util::JQ> CreateService(const std::string& content) override {
    return Send("CreateService", {content});
  }
  base::Result<util::JQ> UpdateService(const std::string& name, const std::string& region,
                                       const std::string& config) override {
    return Send("UpdateService", {name, region, config});
  }
  base::Result<util::JQ> ListService(const std::string& sort, const std::string& filter) override {
    return Send("ListService", {sort, filter});
  }
  base::Result<util::JQ> GetCACert() override { return Send("GetCACert", {}); }
  base::Result<util::JQ> DescService(const std::string& name, const std::string& region) override {
    return Send("DescService", {name, region});
  }
  base::Result<util::JQ> DeleteService(const std::string& name,
                                       const std::string& region) override {
    return Send("DeleteService", {name, region});
  }
  base::Result<util::JQ> StartService(const std::string& name, const std::string& region) override {
    return Send("StartService", {name, region});
  }
  base::Result<util::JQ> StopService(const std::string& name, const std::string& region) override {
    return Send("StopService", {name, region});
  }
  base::Result<util::JQ> ShowWorkers(const std::string& name, const std::string& region) override {
    return Send("ShowWorkers", {name, region});
  }
  base::Result<util::JQ> SetVersion(const std::string& name, const std::string& region,
                                    const std::string& version) override {
    return Send("SetVersion", {name, region, version});
  }
  base::Result<util::JQ> ReleaseService(const std::string& name, const std::string& region,
                                        int64_t weight) override {
    return Send("ReleaseService", {name, region, std::to_string(weight)});
  }
  base::Result<util::JQ> MirrorService(const std::string& name, const std::string& region,
                                       const std::vector<std::string>& targets,
                                       int64_t ratio) override {
    // The ratio goes ahead of the targets, unlike in the parameter list, so that the part of
    // variable length comes last. Targets a, an empty string and b at ratio 20 are recorded as
    // name, region, 20, a, an empty argument, b.
    std::vector<std::string> args = {name, region, std::to_string(ratio)};
    args.insert(args.end(), targets.begin(), targets.end());
    return Send("MirrorService", std::move(args));
  }
  base::Result<util::JQ> AutoScaleService(const std::string& name, const std::string& region,
                                          const std::string& content) override {
    return Send("AutoScaleService", {name, region, content});
  }
  base::Result<util::JQ> DeleteScaleService(const std::string& name,
                                            const std::string& region) override {
    return Send("DeleteScaleService", {name, region});
  }
  base::Result<util::JQ> SyncService(const std::string& name, const std::string& region) override {
    return Send("SyncService", {name, region});
  }
  base::Result<util::JQ> DescServiceLogs(const std::string& name, const std::string& region,
                                         const std::string& instance, const std::string& container,
                                         int64_t tail, int64_t before, bool previous) override {
    return Send("DescServiceLogs", {name, region, instance, container, std::to_string(tail),
                                    std::to_string(before), previous ? "true" : "false"});
  }
  base::Result<util::JQ> DeleteServiceWorker(const std::string& name, const std::string& region,
                                             const std::string& instances) override {
    return Send("DeleteServiceWorker", {name, region, instances});
  }

  // Errors that carry no FakeServerError come back unchanged. For the others the request id, if
  // there is one, is printed and a new error with the same message but no detail is returned, so a
  // caller that needs the status has to call GetErrorCode on the original error first.
  base::Error HandleError(const base::Error& error) override {
    const FakeServerError* server = error.detail<FakeServerError>();
    if (server == nullptr) return error;
    if (!server->request_id.empty()) base::Out() << "[RequestId]: " << server->request_id << "\n";
    return base::Error(base::ErrorKind::kUnknown, error.message());
  }
  int GetErrorCode(const base::Error& error) override {
    const FakeServerError* server = error.detail<FakeServerError>();
    // -1 marks an error that did not come from a scripted server reply, such as a failed
    // NewRequest.
    return server ? server->status : -1;
  }

 private:
  base::Result<util::JQ> Send(const char* op, std::vector<std::string> args) {
    return platform_.Answer(id_, op, std::move(args));
  }

  // Held by reference, so the platform must outlive the request objects it hands out.
  FakePlatform& platform_;
  int id_;
};

}  // namespace

base::Result<std::unique_ptr<ServiceCalls>> FakePlatform::NewRequest(
    const settings::RootConfiguration&) {
  // Counted before the check, so the first request is number 1 and a refused request counts too.
  // With fail_request_from at 2 the first request succeeds and the second and later ones fail; 0
  // turns the failure off.
  ++requests;
  if (fail_request_from > 0 && requests >= fail_request_from) {
    return base::Fail(base::ErrorKind::kUnknown, "Failed to create talvex client: no key\n");
  }
  return std::make_unique<FakeCalls>(*this, requests);
}

std::string FakePlatform::GetCurrentRegion(const settings::RootConfiguration&) {
  ++region_lookups;
  return region;
}

void FakePlatform::Reply(const std::string& op, const std::string& json) {
  base::Result<util::JQ> jq = util::NewStringQuery(json);
  // A malformed fixture throws while the test is being set up, instead of surfacing later as an
  // error of the command under test.
  if (!jq) throw std::invalid_argument("bad fixture: " + json);
  replies_[op].push_back(*jq);
}

void FakePlatform::Fail(const std::string& op, int status, const std::string& message,
                        const std::string& request_id) {
  auto detail = std::make_shared<FakeServerError>();
  detail->status = status;
  detail->request_id = request_id;
  // Failures share the queue with Reply, so the two can be interleaved and are answered in the
  // order they were scripted.
  replies_[op].push_back(
      std::unexpected(base::Error(base::ErrorKind::kServer, message, std::move(detail))));
}

base::Result<util::JQ> FakePlatform::Answer(int request, const std::string& op,
                                            std::vector<std::string> args) {
  // Recorded before a reply is chosen, so operations that are answered with an error show up in
  // calls as well.
  calls.push_back({request, op, std::move(args)});
  auto& queue = replies_[op];
  if (queue.empty()) return util::NewStringQuery("{}");
  // Copied before the pop, which destroys the front element. With replies A and B queued, three
  // calls get A, B and B.
  base::Result<util::JQ> reply = queue.front();
  if (queue.size() > 1) queue.pop_front();
  return reply;
}

std::vector<std::string> Session::ops() const {
  std::vector<std::string> out;
  for (const Call& call : platform.calls) {
    std::string line = call.op;
    // An empty argument still adds its space, so it shows as a double space, or as a trailing one
    // at the end of the line.
    for (const std::string& arg : call.args) line += " " + arg;
    out.push_back(line);
  }
  return out;
}

}  // namespace vemocmd::testing
