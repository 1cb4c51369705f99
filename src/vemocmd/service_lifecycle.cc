// stop, start, delete, version, release, mirror, autoscale, deleteworkers
// and sync.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/strconv.h"
#include "util/jq.h"
#include "vemocmd/argument.h"
#include "vemocmd/console/interaction.h"
#include "vemocmd/console/output.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/jobconfig.h"
#include "vemocmd/service.h"
#include "vemocmd/service_status.h"

namespace vemocmd {
namespace {

// With force set the question is not even asked, because the left operand settles the result.
// Callers treat a refusal as a normal end: they return success without having sent anything.
bool Confirmed(bool force, const std::string& question) {
  return force || console::AskForConfirmation(question);
}

// Completes a question with its target: "Are you sure to stop the service" for name a in region r
// ends in "the service [a] in [r]?".
std::string InRegion(const std::string& what, const console::NameAndRegion& target) {
  return what + " [" + target.name + "] in [" + target.region + "]?";
}

// Prints the reply's "Message", which must be there.
base::Result<void> PrintMessage(const util::JQ& reply) {
  // A missing message is returned as an error even though the operation itself was accepted by
  // then. Mirror and AutoScaler read the same member more leniently and print an empty line
  // instead.
  base::Result<std::string> message = reply.QueryToString("Message");
  if (!message) return base::Fail(message.error());
  console::Info(*message);
  return {};
}

// The service wait with the read of the service through each new request.
using WaitStep = std::function<bool(core::Request&, const base::Result<Service>&)>;

// Adapts PollService to waits that look at one service. The step gets the read as a Result,
// failures included, so it decides itself whether an error ends the wait. It also gets the
// request, since the status code of an error must be asked of the request that produced it.
// Returning true ends the wait.
base::Result<void> WaitService(const settings::RootConfiguration& settings,
                               const console::NameAndRegion& target, const WaitStep& step) {
  return PollService(settings, [&](core::Request& request) {
    return step(request, GetService(request, target.name, target.region));
  });
}

// Waits until nothing of the service runs or is about to run. The status text is printed but does
// not decide: with 0 running and 1 pending the wait goes on, and it ends when both are 0.
base::Result<void> WaitStopped(const settings::RootConfiguration& settings,
                               const console::NameAndRegion& target) {
  return WaitService(settings, target, [](core::Request& request, const base::Result<Service>& s) {
    if (!s) {
      // A service that is gone has nothing left to stop, so 404 ends the wait as a success. Other
      // read errors may pass, so they are printed as a warning and the next poll tries again.
      if (request.GetErrorCode(s.error()) == 404) {
        console::Info("Service was deleted");
        return true;
      }
      PrintRetryWarning(s.error());
      return false;
    }
    console::Info(CountsLine(*s));
    return s->RunningInstance == 0 && s->PendingInstance == 0;
  });
}

// Here the failing read is the goal: a 404 is what shows that the service is gone. A successful
// read and any other error both count as still terminating, so neither ends the wait.
base::Result<void> WaitDeleted(const settings::RootConfiguration& settings,
                               const console::NameAndRegion& target) {
  return WaitService(settings, target, [](core::Request& request, const base::Result<Service>& s) {
    if (!s && request.GetErrorCode(s.error()) == 404) {
      console::Info("Service was deleted successfully");
      return true;
    }
    console::Info("Service is terminating");
    return false;
  });
}

// stop and start: ask, send, wait unless quiet, then the final line.
base::Result<void> StopOrStart(
    const settings::RootConfiguration& settings, const settings::CmdConfiguration& config,
    const std::string& service, const std::string& verb,
    core::Reply (*operation)(core::Request&, const std::string&, const std::string&),
    const std::function<base::Result<void>(const settings::RootConfiguration&,
                                           const console::NameAndRegion&)>& wait,
    const char* quiet_line, const char* done_line) {
  // The target is resolved before the question so that the user confirms the name and region that
  // will really be sent.
  console::NameAndRegion target = SplitArgument(settings, service);
  if (!Confirmed(config.Force, InRegion("Are you sure to " + verb + " the service", target))) {
    return {};
  }
  // The operation is a plain function pointer and the wait a std::function, so that Start can pass
  // a lambda for the latter. The request used for sending ends with this call; the wait makes its
  // own.
  base::Result<util::JQ> reply = SendServiceRequest(
      settings, [&](core::Request& r) { return operation(r, target.name, target.region); });
  if (!reply) return base::Fail(reply.error());
  // Quiet skips the wait, which is why the final line differs: the service is then only known to
  // have been told to change. A failed wait returns its error and the done line is not printed.
  if (!config.Quiet) {
    if (auto waited = wait(settings, target); !waited) return waited;
  }
  console::Info(config.Quiet ? quiet_line : done_line);
  return {};
}

}  // namespace

base::Result<void> Stop(const settings::RootConfiguration& settings,
                        const settings::StopConfiguration& config, const std::string& service) {
  return StopOrStart(settings, config, service, "stop", core::StopServiceRequest, WaitStopped,
                     "Service is stopping", "Service is stopped");
}

base::Result<void> Start(const settings::RootConfiguration& settings,
                         const settings::StartConfiguration& config, const std::string& service) {
  // WaitServiceStatus takes name and region separately, so the lambda unpacks the target to fit
  // the signature StopOrStart expects. Unlike the wait for a stop, this one can fail, namely when
  // the service reports "Failed".
  return StopOrStart(
      settings, config, service, "start", core::StartServiceRequest,
      [](const settings::RootConfiguration& s, const console::NameAndRegion& target) {
        return WaitServiceStatus(s, target.name, target.region);
      },
      "Service is starting", "Service is running");
}

// Asks, sends, prints the platform's message and then waits for the service to disappear. The
// message comes before the Quiet check, so it is shown in both modes, and a reply without one ends
// the command before the wait.
base::Result<void> Delete(const settings::RootConfiguration& settings,
                          const settings::DeleteConfiguration& config, const std::string& service) {
  console::NameAndRegion target = SplitArgument(settings, service);
  if (!Confirmed(config.Force, InRegion("Are you sure to delete the service", target))) return {};
  base::Result<util::JQ> reply = SendServiceRequest(settings, [&](core::Request& r) {
    return core::DeleteServiceRequest(r, target.name, target.region);
  });
  if (!reply) return base::Fail(reply.error());
  if (auto printed = PrintMessage(*reply); !printed) return printed;
  if (config.Quiet) return {};
  return WaitDeleted(settings, target);
}

// Switches the service to another version and, unless quiet, waits until it runs again. The
// version is checked after the question but before the call, so a bad value costs an answer but
// sends no version change.
base::Result<void> Version(const settings::RootConfiguration& settings,
                           const settings::VersionConfiguration& config, const std::string& service,
                           const std::string& version) {
  console::NameAndRegion target = SplitArgument(settings, service);
  if (!Confirmed(config.Force, "Are you sure to switch the service " + target.name +
                                   " to version [" + version + "]?")) {
    return {};
  }
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  // The number serves the check alone; the request carries the text as typed. "abc" fails the
  // conversion, "0" and "-1" fail the range test below, and "1" is the smallest version that
  // passes.
  base::Result<std::int64_t> number = base::ParseInt(version);
  if (!number) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "version can't be converted to a number");
  }
  if (*number < 1) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "version should be greater than 0");
  }
  base::Result<util::JQ> reply =
      core::SetVersionRequest(**request, target.name, target.region, version);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  if (!config.Quiet) {
    if (auto waited = WaitServiceStatus(settings, target.name, target.region); !waited) {
      return waited;
    }
  }
  console::Info(config.Quiet ? "Service is updating" : "Service update complete");
  return {};
}

base::Result<void> Release(const settings::RootConfiguration& settings,
                           const settings::ReleaseConfiguration& config,
                           const std::string& service) {
  // Both ends are valid: 0 takes the service out of traffic and 100 gives it all of it. The check
  // stands before the question, so the user is not asked to confirm a weight that would be
  // refused.
  if (config.Weight < 0 || config.Weight > 100) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "weight should be in [0, 100]");
  }
  console::NameAndRegion target = SplitArgument(settings, service);
  std::string weight = std::to_string(config.Weight);
  if (!Confirmed(config.Force, "Confirmed to release this service at weight [" + weight + "%]?")) {
    return {};
  }
  base::Result<util::JQ> reply = SendServiceRequest(settings, [&](core::Request& r) {
    return core::ReleaseServiceRequest(r, target.name, target.region, config.Weight);
  });
  if (!reply) return base::Fail(reply.error());
  // There is no wait here; the lines rest on the accepted reply. At 100 or 0 a second line follows
  // the general one, and at 50 the first stands alone.
  console::Info("Service [" + target.name + "] is weighted to " + weight + "% now");
  if (config.Weight == 100)
    console::Info("Service [" + target.name + "] is swallowing all traffic");
  if (config.Weight == 0) console::Info("Service [" + target.name + "] is abandoned from traffic");
  return {};
}

base::Result<void> Mirror(const settings::RootConfiguration& settings,
                          const settings::MirrorConfiguration& config, const std::string& service) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  // Splits the target list at commas, keeping each piece exactly as written. "a,b" gives two
  // targets, "a, b" keeps the blank in the second, and an empty list still gives one empty target.
  std::vector<std::string> targets;
  for (size_t start = 0;;) {
    size_t comma = config.Targets.find(',', start);
    targets.push_back(config.Targets.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // This target is the service whose traffic is mirrored, not one of the mirror targets collected
  // above. No confirmation is asked.
  console::NameAndRegion target = SplitArgument(settings, service);
  base::Result<util::JQ> reply =
      core::MirrorServiceRequest(**request, target.name, target.region, targets, config.Ratio);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  console::Info(reply->QueryToString("Message").value_or(""));
  return {};
}

base::Result<void> AutoScaler(const settings::RootConfiguration& settings,
                              const settings::AutoScalerConfig& config,
                              const std::string& service) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  // The configuration is loaded with its defines applied before the call, so a file that cannot be
  // loaded returns its own error and the service's scaling is left as it was. That error does not
  // pass through HandleError, since it did not come from the platform.
  base::Result<std::string> content = LoadJobConfig(config.ServiceConf, config.Defines, false);
  if (!content) return base::Fail(content.error());
  console::NameAndRegion target = SplitArgument(settings, service);
  base::Result<util::JQ> reply =
      core::AutoScaleServiceRequest(**request, target.name, target.region, *content);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  console::Info(reply->QueryToString("Message").value_or(""));
  return {};
}

// The scaler is addressed by the same argument form as a service, split by the same function.
// Success needs a "Message" in the reply, as PrintMessage demands, and there is no wait
// afterwards.
base::Result<void> AutoScalerDelete(const settings::RootConfiguration& settings,
                                    const settings::DeleteConfiguration& config,
                                    const std::string& scaler) {
  console::NameAndRegion target = SplitArgument(settings, scaler);
  if (!Confirmed(config.Force, InRegion("Are you sure to delete the scaler", target))) return {};
  base::Result<util::JQ> reply = SendServiceRequest(settings, [&](core::Request& r) {
    return core::DeleteScaleServiceRequest(r, target.name, target.region);
  });
  if (!reply) return base::Fail(reply.error());
  return PrintMessage(*reply);
}

// The instances travel as the single string the user gave: it is shown in the question and sent
// unchanged, with no splitting here. The command ends with the platform's message and does not
// wait for the workers to go.
base::Result<void> DeleteServiceWorkers(const settings::RootConfiguration& settings,
                                        const settings::DeleteWorkersConfiguration& config,
                                        const std::string& service, const std::string& instances) {
  console::NameAndRegion target = SplitArgument(settings, service);
  if (!Confirmed(config.Force, "Are you sure to delete the instances [" + instances +
                                   "] of service [" + target.name + "] in [" + target.region +
                                   "]?")) {
    return {};
  }
  base::Result<util::JQ> reply = SendServiceRequest(settings, [&](core::Request& r) {
    return core::DeleteServiceWorkerRequest(r, target.name, target.region, instances);
  });
  if (!reply) return base::Fail(reply.error());
  return PrintMessage(*reply);
}

base::Result<void> Sync(const settings::RootConfiguration& settings, const std::string& service) {
  console::NameAndRegion target = SplitArgument(settings, service);
  // Sync sends without asking first. The reply's content is not looked at: an accepted call is
  // enough for the success line.
  base::Result<util::JQ> reply = SendServiceRequest(settings, [&](core::Request& r) {
    return core::SyncServiceRequest(r, target.name, target.region);
  });
  if (!reply) return base::Fail(reply.error());
  console::Info("Service [" + target.name + "] has been successfully synchronized");
  return {};
}

}  // namespace vemocmd
