/*
 * Reads a service's state, waits for it to change and sends single operations on behalf of the
 * service commands. A read goes from the platform's reply through the field table into a Service,
 * and the waits judge that record. PollService is the loop below them: it makes a new request for
 * each round and hands it to a step, which returns true to stop. WaitServiceStatus builds on it
 * and keeps the last message and the failure outside the loop, since the step can only say whether
 * to go on. No limit on the number of polls is set here.
 */
#include "vemocmd/service_status.h"

#include <chrono>

#include "base/console.h"
#include "base/json_record.h"
#include "base/retry.h"
#include "vemocmd/console/output.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/platform_record.h"

namespace vemocmd {
namespace {

// Every service wait: a read every 2 seconds, the first 2 seconds after the
// change, for as long as it takes.
constexpr base::RetryPolicy kServiceStatusPoll{.interval = std::chrono::seconds(2),
                                               .wait_first = true};

// The platform's record rules, a refused number named with its text.
const base::JsonRules kServiceRules = [] {
  // Works on a copy, so the changed way of naming numbers applies to services alone and other
  // platform records keep theirs.
  base::JsonRules rules = kPlatformRecordRules;
  rules.numbers = base::NumberNames::kWithText;
  return rules;
}();

}  // namespace

// Ties the reply's keys to the members of Service. A new member has to be listed here too, or
// decoding leaves it at its initial value. Two keys differ from their members in case: the reply
// says "Createtime" and "Updatetime".
const base::JsonFields<Service>& Service::Fields() {
  using S = Service;
  // Static, so the table is built on the first call and the returned reference stays valid
  // afterwards.
  static const base::JsonFields<S> table(
      "Service", {base::JsonMember("Status", &S::Status),
                  base::JsonMember("Reason", &S::Reason),
                  base::JsonMember("ServiceUid", &S::ServiceUid),
                  base::JsonMember("ServiceName", &S::ServiceName),
                  base::JsonMember("Region", &S::Region),
                  base::JsonMember("Createtime", &S::CreateTime).Named("CreateTime"),
                  base::JsonMember("Updatetime", &S::UpdateTime).Named("UpdateTime"),
                  base::JsonMember("AccessToken", &S::AccessToken),
                  base::JsonMember("PrivateToken", &S::PrivateToken),
                  base::JsonMember("TotalInstance", &S::TotalInstance),
                  base::JsonMember("PendingInstance", &S::PendingInstance),
                  base::JsonMember("RunningInstance", &S::RunningInstance),
                  base::JsonMember("CPU", &S::CPU),
                  base::JsonMember("GPU", &S::GPU),
                  base::JsonMember("Memory", &S::Memory),
                  base::JsonMember("Image", &S::Image),
                  base::JsonMember("Weight", &S::Weight),
                  base::JsonMember("LatestVersion", &S::LatestVersion),
                  base::JsonMember("CurrentVersion", &S::CurrentVersion),
                  base::JsonMember("ServiceConfig", &S::ServiceConfig),
                  base::JsonMember("Message", &S::Message),
                  base::JsonMember("RequestId", &S::RequestId),
                  base::JsonMember("InternetEndpoint", &S::InternetEndpoint),
                  base::JsonMember("IntranetEndpoint", &S::IntranetEndpoint)});
  return table;
}

base::Result<Service> DecodeService(const util::JQ& reply) {
  return DecodeReply<Service>(reply, kServiceRules);
}

// One read and one decode. The error is returned raw, not passed through HandleError, because the
// waits still need to ask it for its status code, such as 404.
base::Result<Service> GetService(core::Request& request, const std::string& name,
                                 const std::string& region) {
  base::Result<util::JQ> reply = core::DescServiceRequest(request, name, region);
  if (!reply) return base::Fail(reply.error());
  return DecodeService(*reply);
}

// For status Running with 3 instances, 1 pending and 2 running, the line reads "Running [Total: 3,
// Pending: 1, Running: 2]", the status in green.
std::string CountsLine(const Service& service) {
  return base::Colorize(base::Color::kGreen, service.Status) +
         " [Total: " + std::to_string(service.TotalInstance) +
         ", Pending: " + std::to_string(service.PendingInstance) +
         ", Running: " + std::to_string(service.RunningInstance) + "]";
}

void PrintRetryWarning(const base::Error& error) {
  base::Out() << "Warning: error occured, retry [" << base::OutText(error.message()) << "]\n";
  // Flushed at once, so the warning is visible during the pause before the next poll and not after
  // it.
  base::Out().flush();
}

// One poll with three outcomes: true when the service runs, false to keep waiting, an error when
// it has failed for good. A failed read counts as false, so a passing fault does not end a long
// wait.
base::Result<bool> CheckServiceStatus(core::Request& request, const std::string& name,
                                      const std::string& region, std::string& last_message) {
  base::Result<Service> service = GetService(request, name, region);
  if (!service) {
    PrintRetryWarning(service.error());
    return false;
  }
  const std::string& status = service->Status;
  if (status == "Failed") return base::Fail(base::ErrorKind::kUnknown, service->Message);
  if (status == "Creating" || status == "Updating" || status == "Deploying") {
    // The caller keeps last_message between polls, so a message that stays the same for five polls
    // is printed once. It starts empty, so an empty first message prints nothing.
    if (service->Message != last_message) {
      last_message = service->Message;
      console::Info(last_message);
    }
    return false;
  }
  // Reached by any status not handled above. The counts are printed on each such poll, and a
  // status other than "Running" keeps the wait going.
  console::Info(CountsLine(*service));
  return status == "Running";
}

base::Result<void> PollService(const settings::RootConfiguration& settings,
                               const std::function<bool(core::Request&)>& step) {
  // Starts as success and changes only when a request cannot be made, which also ends the loop.
  base::Result<void> outcome;
  base::Retry(kServiceStatusPoll, [&](int) {
    base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
    if (!request) outcome = base::Fail(request.error());
    // The order matters: testing request first keeps step from being called without one.
    return !request || step(**request) ? base::Step::kDone : base::Step::kRetry;
  });
  return outcome;
}

base::Result<void> WaitServiceStatus(const settings::RootConfiguration& settings,
                                     const std::string& name, const std::string& region) {
  std::string last_message;
  base::Result<void> failure;
  base::Result<void> polled = PollService(settings, [&](core::Request& request) {
    base::Result<bool> running = CheckServiceStatus(request, name, region, last_message);
    // Returning true here means stop, not running; the reason is kept in failure, which the
    // function returns at the end.
    if (!running) {
      failure = base::Fail(running.error());
      return true;
    }
    return *running;
  });
  // If the loop itself failed, failure still holds success, so polled has to be looked at first.
  if (!polled) return polled;
  return failure;
}

// Makes one request, sends through it once and lets that same request reduce an error to its
// message. If no request can be made, send is not called. The request is destroyed on return, so
// send must not keep the reference it is given.
base::Result<util::JQ> SendServiceRequest(
    const settings::RootConfiguration& settings,
    const std::function<base::Result<util::JQ>(core::Request&)>& send) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  base::Result<util::JQ> reply = send(**request);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  return reply;
}

}  // namespace vemocmd
