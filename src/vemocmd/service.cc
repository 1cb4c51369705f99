// create and update.
#include "vemocmd/service.h"

#include "util/jq.h"
#include "vemocmd/argument.h"
#include "vemocmd/console/interaction.h"
#include "vemocmd/console/output.h"
#include "vemocmd/console/table.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/jobconfig.h"
#include "vemocmd/service_status.h"

namespace vemocmd {
namespace {

// Values that are empty get no row, so a service without an internet endpoint shows only what it
// has.
void PrintEndpoints(const Service& service) {
  console::Table table;
  table.SetColumnAlignment({console::Align::kRight, console::Align::kLeft});
  // The pairs hold pointers, so the strings are not copied. Deduction turns the literals of
  // different lengths into const char*, which gives the three pairs the one type the braced list
  // needs.
  for (const auto& [key, value] : {std::pair{"Internet Endpoint", &service.InternetEndpoint},
                                   std::pair{"Intranet Endpoint", &service.IntranetEndpoint},
                                   std::pair{"Token", &service.AccessToken}}) {
    if (!value->empty()) table.Append({key, base::Colorize(base::Color::kHiRed, *value)});
  }
  table.Print();
}

}  // namespace

base::Result<void> Create(const settings::RootConfiguration& settings,
                          const settings::CreateConfiguration& config,
                          const std::string& job_config) {
  // Only a release asks for confirmation, and a refusal returns success before a request is made.
  // The same flag is handed to LoadJobConfig below, where Modify passes false.
  if (config.Release &&
      !console::AskForConfirmation("Confirmed to trigger service creation for release purpose ?")) {
    return {};
  }
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  base::Result<std::string> content = LoadJobConfig(job_config, {}, config.Release);
  if (!content) return base::Fail(content.error());
  base::Result<util::JQ> reply = core::CreateServiceRequest(**request, *content);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));

  std::string name = reply->QueryToString("ServiceName").value_or("");
  std::string region = reply->QueryToString("Region").value_or("");
  // The reply's region wins; the one from the settings stands in when the reply has none, so that
  // the read and the wait below have a region to ask for.
  if (region.empty()) region = core::GetCurrentRegion(settings);

  base::Result<std::unique_ptr<core::Request>> read = core::NewRequest(settings);
  if (!read) return base::Fail(read.error());
  base::Result<Service> service = GetService(**read, name, region);
  if (!service) return base::Fail(service.error());
  // Printed ahead of the wait, so the endpoints and the token are on screen even if the wait then
  // fails, and in quiet mode as well.
  PrintEndpoints(*service);

  if (!config.Quiet) {
    if (auto waited = WaitServiceStatus(settings, name, region); !waited) return waited;
  }
  console::Info(config.Quiet ? "Service is starting" : "Service is running");
  return {};
}

base::Result<void> Modify(const settings::RootConfiguration& settings,
                          const settings::UpdateConfiguration& config, const std::string& service) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  base::Result<std::string> content = LoadJobConfig(config.ServiceConf, config.Defines, false);
  if (!content) return base::Fail(content.error());
  console::NameAndRegion target = SplitArgument(settings, service);
  base::Result<util::JQ> reply =
      core::UpdateServiceRequest(**request, target.name, target.region, *content);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));

  // Quiet ends the command once the platform has answered the update, with neither a wait nor a
  // second read.
  if (config.Quiet) {
    console::Info("Service is updating");
    return {};
  }
  if (auto waited = WaitServiceStatus(settings, target.name, target.region); !waited) {
    return waited;
  }
  // The service is read again only after the wait, so the message printed is the one it carries
  // once the update has settled. An earlier read could show a message from midway.
  base::Result<std::unique_ptr<core::Request>> read = core::NewRequest(settings);
  if (!read) return base::Fail(read.error());
  base::Result<Service> updated = GetService(**read, target.name, target.region);
  if (!updated) return base::Fail(updated.error());
  console::Info("Service update complete [" + updated->Message + "]");
  return {};
}

}  // namespace vemocmd
