/*
 * Builds the URL and body of an RPC request, whose path is just "/" and whose parameters travel in
 * the query and the form. BuildUrl goes through BuildQueries, so building a URL also refreshes the
 * stored queries text. InitWithApiInfo starts from a new base, so parameters set earlier are lost.
 */
#include "cloudsdk/sdk/requests/rpc_request.h"

#include "base/strconv.h"
#include "cloudsdk/sdk/utils/form_encoding.h"

namespace cloudsdk::requests {

RpcRequest::RpcRequest() : BaseBackedRequest(defaultBaseRequest()) {}

RpcRequest::RpcRequest(std::shared_ptr<baseRequest> base) : BaseBackedRequest(std::move(base)) {}

void RpcRequest::InitWithApiInfo(const std::string& product, const std::string& version,
                                 const std::string& action, const std::string& serviceCode,
                                 const std::string& endpointType) {
  set_base(defaultBaseRequest());
  base().Method = "POST";
  base().product = product;
  base().version = version;
  base().actionName = action;
  base().locationServiceCode = serviceCode;
  base().locationEndpointType = endpointType;
}

std::string RpcRequest::BuildQueries() {
  // The "?" stays even when there are no query parameters.
  base().queries = "/?" + utils::GetUrlFormedMap(base().QueryParams);
  return base().queries;
}

std::string RpcRequest::BuildUrl() {
  std::string url = base::ToLowerAscii(base().Scheme) + "://" + base().Domain;
  if (!base().Port.empty()) url += ":" + base().Port;
  return url + BuildQueries();
}

std::optional<std::string> RpcRequest::GetBodyReader() {
  // With no form parameters the body is still engaged, not nullopt, unlike the ROA style.
  return utils::GetUrlFormedMap(base().FormParams);
}

base::Result<void> RpcRequest::addPathParam(const std::string&, const std::string&) {
  return base::Fail(base::ErrorKind::kInvalidArgument, "not support");
}

}  // namespace cloudsdk::requests
