/*
 * Maps the hand-filled fields onto the shared base request and delegates URL, query and body
 * building to a typed request made over it. An empty PathPattern selects RPC, any other ROA.
 */
#include "cloudsdk/sdk/requests/common_request.h"

#include "base/strconv.h"
#include "cloudsdk/sdk/requests/roa_request.h"
#include "cloudsdk/sdk/requests/rpc_request.h"

namespace cloudsdk::requests {

CommonRequest::CommonRequest()
    : BaseBackedRequest(defaultBaseRequest()), PathParams(std::make_shared<StringMap>()) {
  base().Headers["x-sdk-invoke-type"] = "common";
}

std::shared_ptr<CommonRequest> NewCommonRequest() { return std::make_shared<CommonRequest>(); }

void CommonRequest::TransToZotRequest() {
  if (PathPattern.empty()) {
    auto rpc = std::make_shared<RpcRequest>(shared_base());
    base().product = Product;
    base().version = Version;
    base().locationServiceCode = ServiceCode;
    base().actionName = ApiName;
    Ontology = std::move(rpc);
    return;
  }
  auto roa = std::make_shared<RoaRequest>(shared_base(), PathParams);
  base().product = Product;
  // For ROA the version travels as a header, whereas the RPC branch stores it in the base
  // request's version.
  base().Headers["x-zot-version"] = Version;
  base().actionName = ApiName;
  roa->pathPattern = PathPattern;
  base().locationServiceCode = ServiceCode;
  base().locationEndpointType = "";
  Ontology = std::move(roa);
}

BaseBackedRequest& CommonRequest::ontology() {
  // Built once and then reused, so later changes to ApiName, Version and the like take effect only
  // when TransToZotRequest runs again. Changes to the base request show at once.
  if (!Ontology) TransToZotRequest();
  return *Ontology;
}

std::string CommonRequest::BuildQueries() { return ontology().BuildQueries(); }
std::string CommonRequest::BuildUrl() { return ontology().BuildUrl(); }
std::optional<std::string> CommonRequest::GetBodyReader() { return ontology().GetBodyReader(); }
// Being const, this cannot build the ontology, so it repeats the test that TransToZotRequest
// makes.
std::string CommonRequest::GetStyle() const {
  if (Ontology) return Ontology->GetStyle();
  return PathPattern.empty() ? RPC : ROA;
}

std::string CommonRequest::String() {
  TransToZotRequest();
  std::string text = base().Method + " " + Ontology->BuildQueries() + " " +
                     base::ToUpperAscii(base().Scheme) + "/1.1\n";
  text += "Host: " + base().Domain + "\n";
  for (const auto& [name, value] : base().Headers) text += name + ": " + value + "\n";
  text += "\n";
  // Content takes precedence: form parameters are printed only when it is empty.
  if (!base().Content.empty()) {
    text += base().Content + "\n";
  } else {
    for (const auto& [name, value] : base().FormParams) text += name + ": " + value + "\n";
  }
  return text;
}

}  // namespace cloudsdk::requests
