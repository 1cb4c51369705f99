// One service as the platform describes it, and the status wait that
// create, update, start and version share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/json_record.h"
#include "util/jq.h"
#include "vemocmd/core/request.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

struct Service {
  std::string Status;
  std::string Reason;
  std::string ServiceUid;
  std::string ServiceName;
  std::string Region;
  std::string CreateTime;
  std::string UpdateTime;
  std::string AccessToken;
  std::string PrivateToken;
  int64_t TotalInstance = 0;
  int64_t PendingInstance = 0;
  int64_t RunningInstance = 0;
  int64_t CPU = 0;
  int64_t GPU = 0;
  int64_t Memory = 0;
  std::string Image;
  int64_t Weight = 0;
  int64_t LatestVersion = 0;
  int64_t CurrentVersion = 0;
  std::string ServiceConfig;
  std::string Message;
  std::string RequestId;
  std::string InternetEndpoint;
  std::string IntranetEndpoint;

  static const base::JsonFields<Service>& Fields();
};

// Fills the record from a describe reply: keys match without regard to case
// (an exact match first), unknown keys and nulls are skipped, and a value of
// the wrong kind fails the whole read.
base::Result<Service> DecodeService(const util::JQ& reply);

// Describes the service through `request`; its error comes back unchanged.
base::Result<Service> GetService(core::Request& request, const std::string& name,
                                 const std::string& region);

// One step of the status wait: true when the service runs. A failed read
// prints a warning and gives false; a "Failed" service fails with its
// message, which ends the process. `last_message` is the progress message
// printed last.
base::Result<bool> CheckServiceStatus(core::Request& request, const std::string& name,
                                      const std::string& region, std::string& last_message);

// Every 2 seconds, with a new request each time and no limit, until
// CheckServiceStatus says the service runs or fails.
base::Result<void> WaitServiceStatus(const settings::RootConfiguration& settings,
                                     const std::string& name, const std::string& region);

// Builds a request and sends one operation through it; the operation's error
// comes back through the request's HandleError.
base::Result<util::JQ> SendServiceRequest(
    const settings::RootConfiguration& settings,
    const std::function<base::Result<util::JQ>(core::Request&)>& send);

// "Warning: error occured, retry [<error>]" on standard output.
void PrintRetryWarning(const base::Error& error);
// The service wait: every 2 seconds, the first 2 seconds from now, a new
// request for `step`, until `step` says the wait is over or a request cannot
// be built (that error is returned).
base::Result<void> PollService(const settings::RootConfiguration& settings,
                               const std::function<bool(core::Request&)>& step);

// "%v [Total: %v, Pending: %v, Running: %v]" with the status in green.
std::string CountsLine(const Service& service);

}  // namespace vemocmd
