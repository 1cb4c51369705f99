// One builder per operation of the platform's REST API. Each fills the
// request (method, path, parameters, body), performs it once and returns what
// PerformRequest returns. Body arguments are JSON texts that the caller has
// prepared; they travel untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "util/jq.h"
#include "vemocmd/core/request.h"

namespace core {

using Reply = base::Result<util::JQ>;

Reply CreateServiceRequest(Request& req, const std::string& content);
Reply UpdateServiceRequest(Request& req, const std::string& serviceName, const std::string& region,
                           const std::string& config);
Reply ListServiceRequest(Request& req, const std::string& sort, const std::string& filter);
Reply GetCACertRequest(Request& req);
Reply DescServiceRequest(Request& req, const std::string& serviceName, const std::string& region);
Reply DeleteServiceRequest(Request& req, const std::string& serviceName, const std::string& region);
Reply StartServiceRequest(Request& req, const std::string& serviceName, const std::string& region);
Reply StopServiceRequest(Request& req, const std::string& serviceName, const std::string& region);
Reply ShowWorkersRequest(Request& req, const std::string& serviceName, const std::string& region);
Reply SetVersionRequest(Request& req, const std::string& serviceName, const std::string& region,
                        const std::string& version);
Reply ReleaseServiceRequest(Request& req, const std::string& serviceName, const std::string& region,
                            std::int64_t weight);
Reply MirrorServiceRequest(Request& req, const std::string& serviceName, const std::string& region,
                           const std::vector<std::string>& targets, std::int64_t ratio);
Reply AutoScaleServiceRequest(Request& req, const std::string& serviceName,
                              const std::string& region, const std::string& content);
Reply DeleteScaleServiceRequest(Request& req, const std::string& service_name,
                                const std::string& region);
Reply SyncServiceRequest(Request& req, const std::string& serviceName, const std::string& region);
Reply DescServiceLogsRequest(Request& req, const std::string& serviceName,
                             const std::string& region, const std::string& instanceName,
                             const std::string& container, std::int64_t tail, std::int64_t before,
                             bool previous);
Reply DeleteServiceWorkerRequest(Request& req, const std::string& serviceName,
                                 const std::string& region, const std::string& instanceList);
Reply GetCurrentRegionRequest(Request& req);
Reply GetZibAuthorizeRequest(Request& req, bool inner);

Reply ListResourceRequest(Request& req);
Reply CreateResourceRequest(Request& req, const std::string& content);
Reply DescribeResourceRequest(Request& req, const std::string& resourceName,
                              const std::string& clusterId);
Reply ListResourceInstanceRequest(Request& req, const std::string& resourceName,
                                  const std::string& clusterId);
Reply DeleteResourceInstanceRequest(Request& req, const std::string& resourceName,
                                    const std::string& clusterId, const std::string& body);
Reply DeleteResourceRequest(Request& req, const std::string& resourceName,
                            const std::string& clusterId);
Reply ResourceNetworkRequest(Request& req, const std::string& resourceName,
                             const std::string& clusterId, const std::string& networkCfg);

Reply CreateTaskRequest(Request& req, const std::string& content);
Reply DeleteTaskRequest(Request& req, const std::string& taskName, const std::string& region);
Reply DescTaskRequest(Request& req, const std::string& taskName, const std::string& region);
Reply ListTaskRequest(Request& req);

// The platform's current region, or "default" when it cannot be learnt.
std::string GetCurrentRegion(const RootConfiguration& config);
// The current region for a request about `name`: a name that CheckName
// refuses is never sent, so the platform is not asked: the region is then
// "default", as when it cannot be learnt.
std::string GetCurrentRegionFor(const RootConfiguration& config, const std::string& name);

}  // namespace core
