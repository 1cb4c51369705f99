/*
 * Signs a request by completing its headers, building one text from them and storing the signature
 * in "Authorization". signRoaRequest fixes the order: completeROASignParams goes first, because
 * buildRoaStringToSign reads the headers it sets. A signed header changed after that no longer
 * matches the signature.
 */
#include "cloudsdk/sdk/auth/roa_signature.h"

#include <vector>

#include "cloudsdk/sdk/utils/date_text.h"
#include "cloudsdk/sdk/utils/debug.h"
#include "cloudsdk/sdk/utils/digest.h"
#include "cloudsdk/sdk/utils/form_encoding.h"

namespace cloudsdk::auth {

// An absent or empty value adds no separator either, so it leaves no blank line in the text.
void appendIfContain(const requests::StringMap& source, std::string& target, const std::string& key,
                     std::string_view separator) {
  const auto it = source.find(key);
  if (it == source.end() || it->second.empty()) return;
  target += it->second;
  target += separator;
}

base::Result<void> completeROASignParams(requests::ZotRequest& request, signers::Signer& signer,
                                         const std::string&) {
  requests::StringMap& headers = request.GetHeaders();
  // Asked for first because a refreshing signer may fetch a new session here, and the token sent
  // must belong to the key that signs.
  if (const auto extra = signer.GetExtraParam()) {
    for (const auto& [key, value] : *extra) {
      if (key == "SecurityToken") {
        headers["x-zot-security-token"] = value;
      } else if (key == "BearerToken") {
        headers["x-zot-bearer-token"] = value;
      } else {
        request.GetQueryParams()[key] = value;
      }
    }
  }
  headers["Date"] = utils::GetTimeInFormatRFC2616();
  headers["x-zot-signature-method"] = signer.GetName();
  headers["x-zot-signature-version"] = signer.GetVersion();
  // Form parameters replace any content set earlier. This has to happen before the MD5 below,
  // which must cover the encoded body.
  if (!request.GetFormParams().empty()) {
    request.SetContent(utils::GetUrlFormedMap(request.GetFormParams()));
    if (const auto it = headers.find("Content-Type"); it == headers.end() || it->second.empty()) {
      headers["Content-Type"] = "application/x-www-form-urlencoded";
    }
  }
  base::Result<std::string> md5 = utils::GetMD5Base64(request.GetContent());
  if (!md5) return base::Fail(md5.error());
  headers["Content-MD5"] = *md5;
  // Fills in only an absent header. An existing empty value stays, and appendIfContain then leaves
  // it out of the signed text.
  headers.try_emplace("Content-Type", "application/octet-stream");
  const std::string format = request.GetAcceptFormat();
  // The match is exact, so "json" in lower case gets the octet-stream type.
  headers["Accept"] = format == "JSON"  ? "application/json"
                      : format == "XML" ? "application/xml"
                                        : "application/octet-stream";
  return {};
}

std::string buildRoaStringToSign(requests::ZotRequest& request) {
  const requests::StringMap& headers = request.GetHeaders();
  std::string text = request.GetMethod() + "\n";
  // These four contribute their values without names, so their fixed order is what tells them
  // apart.
  for (const char* key : {"Accept", "Content-MD5", "Content-Type", "Date"}) {
    appendIfContain(headers, text, key, "\n");
  }
  // The trace shows the same text with the token headers hidden.
  std::string traced = text;
  // The map iterates in byte order, which is the canonical order.
  for (const auto& [name, value] : headers) {
    if (!name.starts_with("x-zot-")) continue;
    text += name + ":" + value + "\n";
    // The signed text keeps the real tokens, since the signature must cover what is sent; only the
    // traced copy is masked.
    const bool secret = name == "x-zot-security-token" || name == "x-zot-bearer-token";
    traced += name + ":" + (secret ? std::string("******") : value) + "\n";
  }
  const std::string queries = request.BuildQueries();
  text += queries;
  traced += queries;
  utils::SdkDebug()("stringToSign: %s", traced);
  return text;
}

base::Result<void> signRoaRequest(requests::ZotRequest& request, signers::Signer& signer,
                                  const std::string& regionId) {
  if (auto completed = completeROASignParams(request, signer, regionId); !completed) {
    return completed;
  }
  const std::string stringToSign = buildRoaStringToSign(request);
  request.SetStringToSign(stringToSign);
  auto accessKeyId = signer.GetAccessKeyId();
  if (!accessKeyId) return base::Fail(accessKeyId.error());
  auto signature = signer.Sign(stringToSign, "");
  if (!signature) return base::Fail(signature.error());
  // Set last, so a failure above leaves this header as it was, although the other signing headers
  // have already changed.
  request.GetHeaders()["Authorization"] = "zot " + *accessKeyId + ":" + *signature;
  return {};
}

}  // namespace cloudsdk::auth
