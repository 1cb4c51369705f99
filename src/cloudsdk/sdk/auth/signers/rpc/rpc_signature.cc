/*
 * Signs a request in the RPC style. signRpcRequest first has completeRpcSignParams fill in the
 * query, then has buildRpcStringToSign turn query and form parameters into one text, and finally
 * stores the signer's answer in the query. The order matters because the signature covers the
 * parameters present when the text is built, so a later change to them would no longer match it.
 */
#include "cloudsdk/sdk/auth/signers/rpc/rpc_signature.h"

#include "cloudsdk/sdk/utils/date_text.h"
#include "cloudsdk/sdk/utils/form_encoding.h"
#include "cloudsdk/sdk/utils/string_map.h"
#include "cloudsdk/sdk/utils/uuid.h"

namespace cloudsdk::auth {
namespace {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // isn't replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

base::Result<void> completeRpcSignParams(requests::ZotRequest& request, signers::Signer& signer,
                                         const std::string& regionId) {
  auto& query = request.GetQueryParams();
  query["Version"] = request.GetVersion();
  query["Action"] = request.GetActionName();
  query["Format"] = request.GetAcceptFormat();
  query["Timestamp"] = utils::GetTimeInFormatISO8601();
  query["SignatureMethod"] = signer.GetName();
  query["SignatureType"] = signer.GetType();
  query["SignatureVersion"] = signer.GetVersion();
  base::Result<std::string> nonce = utils::GetUUID();
  if (!nonce) return base::Fail(nonce.error());
  query["SignatureNonce"] = *nonce;
  auto accessKeyId = signer.GetAccessKeyId();
  query["AccessKeyId"] = accessKeyId ? *accessKeyId : "";
  if (!accessKeyId) return base::Fail(accessKeyId.error());
  // A RegionId already in the query wins over the argument.
  if (!query.contains("RegionId")) query["RegionId"] = regionId;
  if (auto extra = signer.GetExtraParam()) {
    // The signer's own parameters, such as "SecurityToken", overwrite query entries of the same
    // name and are signed with the rest.
    for (const auto& [key, value] : *extra) query[key] = value;
  }
  request.addHeaderParam("Content-Type", "application/x-www-form-urlencoded");
  request.SetContent(utils::GetUrlFormedMap(request.GetFormParams()));
  return {};
}

std::string buildRpcStringToSign(requests::ZotRequest& request) {
  // Works on a copy, so form parameters don't end up in the query; on a shared name the form value
  // wins.
  utils::StringMap signParams = request.GetQueryParams();
  for (const auto& [key, value] : request.GetFormParams()) signParams[key] = value;
  std::string canonical = utils::GetUrlFormedMap(signParams);
  // Turns form encoding into the percent encoding used for signing: "a+b*%7E" becomes "a%20b%2A~".
  canonical = ReplaceAll(ReplaceAll(ReplaceAll(canonical, "+", "%20"), "*", "%2A"), "%7E", "~");
  // "%2F" is the escaped path "/". The canonical text is escaped a second time, so its own "&" and
  // "=" can't be confused with the separators: a GET with "A=1" gives "GET&%2F&A%3D1".
  return request.GetMethod() + "&%2F&" + utils::QueryEscape(canonical);
}

base::Result<void> signRpcRequest(requests::ZotRequest& request, signers::Signer& signer,
                                  const std::string& regionId) {
  if (auto completed = completeRpcSignParams(request, signer, regionId); !completed) {
    return completed;
  }
  // A request signed before still carries its old signature, which must not become part of the new
  // text.
  request.GetQueryParams().erase("Signature");
  std::string stringToSign = buildRpcStringToSign(request);
  request.SetStringToSign(stringToSign);
  auto signature = signer.Sign(stringToSign, "&");
  if (!signature) return base::Fail(signature.error());
  request.GetQueryParams()["Signature"] = *signature;
  return {};
}

}  // namespace cloudsdk::auth
