#include "vemocmd/service_status.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "base/console.h"
#include "base/json.h"
#include "base/retry.h"
#include "base/strconv.h"
#include "vemocmd/console/output.h"
#include "vemocmd/core/operations.h"

namespace vemocmd {
namespace {

using base::Json;

// Every service wait: a read every 2 seconds, the first 2 seconds after the
// change, for as long as it takes.
constexpr base::RetryPolicy kServiceStatusPoll{.interval = std::chrono::seconds(2),
                                               .wait_first = true};

struct Field {
  const char* key;
  const char* name;
  std::variant<std::string Service::*, int64_t Service::*> member;
};

const Field kFields[] = {
    {"Status", "Status", &Service::Status},
    {"Reason", "Reason", &Service::Reason},
    {"ServiceUid", "ServiceUid", &Service::ServiceUid},
    {"ServiceName", "ServiceName", &Service::ServiceName},
    {"Region", "Region", &Service::Region},
    {"Createtime", "CreateTime", &Service::CreateTime},
    {"Updatetime", "UpdateTime", &Service::UpdateTime},
    {"AccessToken", "AccessToken", &Service::AccessToken},
    {"PrivateToken", "PrivateToken", &Service::PrivateToken},
    {"TotalInstance", "TotalInstance", &Service::TotalInstance},
    {"PendingInstance", "PendingInstance", &Service::PendingInstance},
    {"RunningInstance", "RunningInstance", &Service::RunningInstance},
    {"CPU", "CPU", &Service::CPU},
    {"GPU", "GPU", &Service::GPU},
    {"Memory", "Memory", &Service::Memory},
    {"Image", "Image", &Service::Image},
    {"Weight", "Weight", &Service::Weight},
    {"LatestVersion", "LatestVersion", &Service::LatestVersion},
    {"CurrentVersion", "CurrentVersion", &Service::CurrentVersion},
    {"ServiceConfig", "ServiceConfig", &Service::ServiceConfig},
    {"Message", "Message", &Service::Message},
    {"RequestId", "RequestId", &Service::RequestId},
    {"InternetEndpoint", "InternetEndpoint", &Service::InternetEndpoint},
    {"IntranetEndpoint", "IntranetEndpoint", &Service::IntranetEndpoint},
};

const Field* FieldFor(std::string_view key) {
  for (const Field& f : kFields) {
    if (key == f.key) return &f;
  }
  for (const Field& f : kFields) {
    if (base::EqualFoldAscii(key, f.key)) return &f;
  }
  return nullptr;
}

// The reader's name for the kind of a value it refused.
std::string KindText(const Json& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  return "number " + base::Marshal(value).value_or("");
}

base::Error Mismatch(const Json& value, const Field& field, const char* type) {
  return base::Error(base::ErrorKind::kParse, "json: cannot unmarshal " + KindText(value) +
                                                  " into Go struct field Service." + field.name +
                                                  " of type " + type);
}

std::optional<int64_t> WholeNumber(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  double v = value.get<double>();
  // Written in exponent form from 1e21 on, which no integer field accepts.
  if (v != std::trunc(v) || std::fabs(v) >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<int64_t>(v);
}

}  // namespace

base::Result<Service> DecodeService(const util::JQ& reply) {
  const Json& data = reply.Data();
  Service service;
  if (data.is_null()) return service;
  if (!data.is_object()) {
    return base::Fail(base::ErrorKind::kParse, "json: cannot unmarshal " + KindText(data) +
                                                   " into Go value of type vemocmd.Service");
  }
  for (const auto& [key, value] : data.items()) {
    const Field* field = FieldFor(key);
    if (field == nullptr || value.is_null()) continue;
    if (auto text = std::get_if<std::string Service::*>(&field->member)) {
      if (!value.is_string()) return base::Fail(Mismatch(value, *field, "string"));
      service.** text = value.get<std::string>();
      continue;
    }
    std::optional<int64_t> number = value.is_number() ? WholeNumber(value) : std::nullopt;
    if (!number) return base::Fail(Mismatch(value, *field, "int64"));
    service.*std::get<int64_t Service::*>(field->member) = *number;
  }
  return service;
}

base::Result<Service> GetService(core::Request& request, const std::string& name,
                                 const std::string& region) {
  base::Result<util::JQ> reply = core::DescServiceRequest(request, name, region);
  if (!reply) return base::Fail(reply.error());
  return DecodeService(*reply);
}

std::string CountsLine(const Service& service) {
  return base::Colorize(base::Color::kGreen, service.Status) +
         " [Total: " + std::to_string(service.TotalInstance) +
         ", Pending: " + std::to_string(service.PendingInstance) +
         ", Running: " + std::to_string(service.RunningInstance) + "]";
}

void PrintRetryWarning(const base::Error& error) {
  base::Out() << "Warning: error occured, retry [" << error.message() << "]\n";
  base::Out().flush();
}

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
    if (service->Message != last_message) {
      last_message = service->Message;
      console::Info(last_message);
    }
    return false;
  }
  console::Info(CountsLine(*service));
  return status == "Running";
}

base::Result<void> PollService(const settings::RootConfiguration& settings,
                               const std::function<bool(core::Request&)>& step) {
  base::Result<void> outcome;
  base::Retry(kServiceStatusPoll, [&](int) {
    base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
    if (!request) outcome = base::Fail(request.error());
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
    if (!running) {
      failure = base::Fail(running.error());
      return true;
    }
    return *running;
  });
  if (!polled) return polled;
  return failure;
}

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
