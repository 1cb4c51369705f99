/*
 * Builds the cloud clients from one set of credentials and runs the cluster, VPC and switch
 * queries through them. Init and InitAssumeRole both end in initClients, which fills the public
 * client pointers; a query made earlier fails in Ready. Each query fills a request and hands it to
 * Exchange, which finds the host, checks the client, sends, and decodes the body into a record.
 * The remaining helpers pick an address out of a cluster record and obtain temporary credentials
 * for a role.
 */
#include "pkg/cloudprovider/provider_client.h"

#include <glog/logging.h>
#include <re2/re2.h>

#include <utility>

#include "base/json.h"
#include "base/strconv.h"
#include "cloudsdk/sdk/responses/fuzzy.h"
#include "cloudsdk/sdk/utils/utils.h"
#include "cloudsdk/services/common/common.h"
#include "cloudsdk/services/vpc/describe_vpcs.h"
#include "cloudsdk/services/vpc/describe_vswitches.h"
#include "cloudsdk/services/vqk/describe_cluster_detail.h"

namespace cloudprovider {
namespace {

namespace ryx = cloudsdk::services::ryx;
namespace vpc = cloudsdk::services::vpc;
namespace vqk = cloudsdk::services::vqk;

// What InitAssumeRole asks the security-token service for.
constexpr std::uint64_t kAssumeRoleSeconds = 36000;

// A query before Init has no client to send with.
template <class C>
base::Result<void> Ready(const std::shared_ptr<C>& client, std::string_view name) {
  if (client) return {};
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    "the " + std::string(name) + " client is not initialised");
}

template <class R>
void Aim(R& request, const std::string& regionId, const std::string& host) {
  request.base().RegionId = regionId;
  request.base().Method = "GET";
  request.SetDomain(host);
  request.SetScheme("https");
  request.GetHeaders()["Content-Type"] = "application/json";
}

// Decodes a reply body, logging a failure.
template <class T>
base::Result<T> Decode(const std::string& body) {
  T record{};
  if (auto r =
          cloudsdk::services::UnmarshalInto(body, record, cloudsdk::services::kAnyCaseReplyRules);
      !r) {
    LOG(ERROR) << "failed to unmarshal data, error: " << r.error().message();
    return base::Fail(r.error());
  }
  return record;
}

// A decoded reply and the response it came in.
template <class T>
struct Answer {
  T record;
  std::shared_ptr<cloudsdk::responses::BaseResponse> response;
};

// Sends the request to the product's host with the client and decodes the reply.
template <class T, class C, class R, class Send>
base::Result<Answer<T>> Exchange(const EndpointProvider& provider, const std::string& product,
                                 const std::shared_ptr<C>& client, std::string_view name,
                                 R& request, const std::string& regionId, Send send) {
  // Asking for the empty region gives the host without a region prefix; the caller's region
  // travels in the request instead. This lookup precedes the client check, so an unknown product
  // is reported first.
  base::Result<std::string> host = provider.Get(product, "");
  if (!host) return base::Fail(host.error());
  if (auto r = Ready(client, name); !r) return base::Fail(r.error());
  Aim(request, regionId, *host);
  auto sent = send(*client, request);
  if (!sent.err) return base::Fail(sent.err.error());
  base::Result<T> record = Decode<T>(sent.response->GetHttpContentString());
  if (!record) return base::Fail(record.error());
  // The response goes along with the record so that callers can log the reply as it arrived.
  return Answer<T>{std::move(*record), std::move(sent.response)};
}

// Hands its argument back unchanged, so a step can be logged and tested in one expression.
base::Result<void> Logged(base::Result<void> err, std::string_view what) {
  if (!err) LOG(ERROR) << what << err.error().message();
  return err;
}

}  // namespace

ProviderClient::ProviderClient(std::shared_ptr<EndpointProvider> endpoints, std::string sts,
                               std::string id, std::string secret, std::string region)
    : provider(std::move(endpoints)),
      stsEndpoint(std::move(sts)),
      accessKeyId(std::move(id)),
      accessKeySecret(std::move(secret)),
      regionId(std::move(region)) {}

base::Result<void> ProviderClient::Init() {
  return initClients(accessKeyId, accessKeySecret, std::nullopt);
}

// The role is assumed with the stored long-lived key, and the temporary credentials go to
// initClients without replacing that key. A later Init therefore returns to the long-lived key.
ProviderClient::AssumedRole ProviderClient::InitAssumeRole(const std::string& roleArn) {
  // Lower-casing lets the search below find the older role name in whatever case it was written.
  // The rest of the ARN stays in lower case.
  std::string arn = base::ToLowerAscii(roleArn);
  static constexpr std::string_view kLegacyRole = "talvexniloaccessingenirole";
  for (size_t at = arn.find(kLegacyRole); at != std::string::npos; at = arn.find(kLegacyRole, at)) {
    static constexpr std::string_view kRole = "TalvexServiceRoleForNiloVemo";
    arn.replace(at, kLegacyRole.size(), kRole);
    // The search resumes behind the inserted name. In
    // "zot:kud::12:role/talvexniloaccessingenirole" the match is at 17 and the new name has 28
    // characters, so the next search starts at 45, the end, and finds nothing.
    at += kRole.size();
  }
  base::Result<sts::Credentials> assumed =
      AssumeRole(stsEndpoint, accessKeyId, accessKeySecret, arn, kAssumeRoleSeconds);
  if (!assumed) return {{}, base::Fail(assumed.error())};
  const sts::Credentials& c = *assumed;
  return {c, initClients(c.AccessKeyId, c.AccessKeySecret, c.SecurityToken)};
}

// The clients are built in a fixed order and the first failure returns at once. Clients set before
// it are already replaced, while those after it keep their earlier value.
base::Result<void> ProviderClient::initClients(const std::string& id, const std::string& secret,
                                               const std::optional<std::string>& token) {
  auto ryxClient = token ? ryx::Client::NewClientWithStsToken(regionId, id, secret, *token)
                         : ryx::Client::NewClientWithAccessKey(regionId, id, secret);
  RYX = ryxClient.client;
  if (auto r = Logged(ryxClient.err, "unable to init RYX client, error encountered: "); !r) {
    return r;
  }
  ZOT = std::make_shared<vqk::Client>();
  if (auto r = Logged(token ? ZOT->InitWithStsToken(regionId, id, secret, *token)
                            : ZOT->InitWithAccessKey(regionId, id, secret),
                      "unable to init VQK client, error encountered: ");
      !r) {
    return r;
  }
  auto vpcClient = token ? vpc::Client::NewClientWithStsToken(regionId, id, secret, *token)
                         : vpc::Client::NewClientWithAccessKey(regionId, id, secret);
  VPC = vpcClient.client;
  if (auto r = Logged(vpcClient.err, "unable to init VPC client, error encountered: "); !r) {
    return r;
  }
  // Unlike the queries, this passes the real region, so a dynamicEndpointProvider puts it in front
  // of the log host.
  base::Result<std::string> host = provider->Get("vyl", regionId);
  if (!host) {
    LOG(ERROR) << "unable to acquire log service endpoint";
    return base::Fail(host.error());
  }
  // With a long-lived key there is no token, and the log client is given an empty one.
  Log = vyl::CreateNormalInterface(*host, id, secret, token.value_or(""));
  return {};
}

base::Result<std::string> ProviderClient::GetEndpoint(const std::string& product,
                                                      const std::string& region) const {
  return provider->Get(product, region);
}

base::Result<ClusterDetail> ProviderClient::GetClusterDetail(const std::string& clusterId) {
  auto request = vqk::CreateDescribeClusterDetailRequest();
  request->ClusterId = clusterId;
  auto answer = Exchange<ClusterDetail>(*provider, "vqk", ZOT, "VQK", *request, regionId,
                                        vqk::DescribeClusterDetail);
  if (!answer) return base::Fail(answer.error());
  LOG(INFO) << answer->response->GetHttpContentString();
  return std::move(answer->record);
}

base::Result<VpcDetail> ProviderClient::GetVpcDetail(const std::string& vpcId) {
  auto request = vpc::CreateDescribeVpcsRequest();
  request->VpcId = vpcId;
  auto answer =
      Exchange<VpcListReply>(*provider, "vpc", VPC, "VPC", *request, regionId, vpc::DescribeVpcs);
  if (!answer) return base::Fail(answer.error());
  std::vector<VpcDetail>& list = answer->record.Vpcs.Vpc;
  // The reply is a list even when one id is asked for; an empty list becomes kNotFound, which also
  // keeps front() below from running on an empty vector.
  if (list.empty()) return base::Fail(base::ErrorKind::kNotFound, "empty data returned");
  LOG(INFO) << answer->response->String();
  return std::move(list.front());
}

// Serves both switch queries: each caller fills one of the two ids and leaves the other empty. An
// empty list is a success here, and GetVSwitchDetail is the one that turns it into kNotFound.
base::Result<std::vector<VSwitchDetail>> ProviderClient::describeVSwitches(
    const std::string& vpcId, const std::string& vSwitchId) {
  auto request = vpc::CreateDescribeVSwitchesRequest();
  request->VpcId = vpcId;
  request->VSwitchId = vSwitchId;
  auto answer = Exchange<VSwitchListReply>(*provider, "vpc", VPC, "VPC", *request, regionId,
                                           vpc::DescribeVSwitches);
  if (!answer) return base::Fail(answer.error());
  return std::move(answer->record.VSwitches.VSwitch);
}

base::Result<std::vector<VSwitchDetail>> ProviderClient::GetVSwitchDetailsInVpc(
    const std::string& vpcId) {
  return describeVSwitches(vpcId, "");
}

base::Result<VSwitchDetail> ProviderClient::GetVSwitchDetail(const std::string& vSwitchId) {
  base::Result<std::vector<VSwitchDetail>> list = describeVSwitches("", vSwitchId);
  if (!list) return base::Fail(list.error());
  if (list->empty()) {
    return base::Fail(base::ErrorKind::kNotFound, "vswitch " + vSwitchId + " dose not exist");
  }
  return list->front();
}

base::Result<std::string> ProviderClient::GetVSwitchSetInVpc(const std::string& vpcId) {
  base::Result<VpcDetail> detail = GetVpcDetail(vpcId);
  // The cause is replaced by a general kUnknown error, so callers cannot tell a missing VPC from a
  // failed request.
  if (!detail) return base::Fail(base::ErrorKind::kUnknown, "fail to get vpc info");
  std::string joined;
  for (const std::string& id : detail->VSwitchIds.VSwitchId) {
    // Ids "a" and "b" give "a,b"; a VPC without switches gives an empty string, which is a
    // success.
    if (!joined.empty()) joined += ',';
    joined += id;
  }
  return joined;
}

std::string ProviderClient::GetClusterLBIP(const ClusterDetail& detail) {
  std::string endpoint;
  // MasterURL is text holding a JSON object, so it is parsed a second time here. Text that does
  // not parse leaves the endpoint empty, and the result is then empty too.
  if (base::Result<base::Json> url = base::ParseJson(detail.MasterURL); url) {
    // A member of another kind leaves the endpoint empty, as a failed decoding does.
    if (const base::Json* member =
            cloudsdk::responses::FindMemberAnyCase(*url, "intranet_api_server_endpoint")) {
      endpoint = cloudsdk::responses::FuzzyString(*member).value_or("");
    }
  }
  if (endpoint.empty()) return "";
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t colon = endpoint.find(':', start);
    // On the last piece colon is npos, and the oversized count makes substr take everything up to
    // the end.
    parts.push_back(endpoint.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3) return "";
  const std::string& address = parts[1];
  size_t slashes = address.find("//");
  if (slashes == std::string::npos) return "";
  size_t end = address.find("//", slashes + 2);
  return address.substr(slashes + 2, end == std::string::npos ? end : end - slashes - 2);
}

std::string ProviderClient::String() const {
  return "&{" + stsEndpoint + " " + accessKeyId + " *** " + regionId + "}";
}

base::Result<sts::Credentials> AssumeRole(const std::string& host, const std::string& accessKeyId,
                                          const std::string& accessKeySecret,
                                          const std::string& roleArn, std::uint64_t seconds) {
  const sts::Client client{accessKeyId, accessKeySecret, roleArn, "vemo"};
  static const re2::RE2 kAccount("zot:kud::([0-9]+):role/.*");
  std::string account;
  // "zot:kud::1234:role/x" gives the account "1234". An ARN of another shape is used whole in
  // place of the account.
  if (!re2::RE2::PartialMatch(roleArn, kAccount, &account)) account = roleArn;
  LOG(INFO) << "RoleArn: " << roleArn << ", AssumeRoleFor: " << account;
  base::Result<sts::Response> reply = client.AssumeRole(host, seconds, account);
  if (!reply) {
    LOG(ERROR) << "Failed to assume role for " << roleArn;
    return base::Fail(reply.error());
  }
  return reply->Credentials;
}

}  // namespace cloudprovider
