// What the cloud API's servers compute to check a request's signature,
// written independently of the client: RFC 3986 percent-encoding, the RPC
// and ROA strings to sign, HMAC-SHA1 and RSA-SHA256 verification.
#pragma once

#include <map>
#include <string>

namespace fakes::cloud {

using Params = std::map<std::string, std::string>;

// Unreserved bytes (letters, digits, "-", "_", ".", "~") kept, every other
// byte as "%" and two upper-case hex digits.
std::string PercentEncode(const std::string& text);
// Decodes "%XX" and, when `plus_is_space`, "+" (query and form texts).
std::string PercentDecode(const std::string& text, bool plus_is_space = true);
// "a=1&b=2" into a map; later keys win.
Params ParseForm(const std::string& text);

std::string Base64(const std::string& bytes);
std::string HmacSha1Base64(const std::string& key, const std::string& data);
std::string Md5Base64(const std::string& data);
// Whether `signature_base64` is an RSASSA-PKCS1-v1_5 SHA-256 signature of
// `data` by the key whose public half is `public_key_pem`.
bool VerifyRsaSha256(const std::string& public_key_pem, const std::string& data,
                     const std::string& signature_base64);

// A fresh 2048-bit RSA key pair: the private key as the standard base64 of
// its PKCS#8 form in PEM lines (markers removed), and the public key in PEM.
struct RsaKeyPair {
  std::string private_key_base64;
  std::string private_key_pem;
  std::string public_key_pem;
};
RsaKeyPair GenerateRsaKeyPair();

// METHOD&%2F&encode(sorted "encode(k)=encode(v)" joined by "&"), without "Signature".
std::string RpcStringToSign(const std::string& method, const Params& params);

// The ROA text: the method, Accept, Content-MD5, Content-Type and Date lines
// (present ones only), the sorted "x-zot-" headers and the resource.
std::string RoaStringToSign(const std::string& method, const Params& headers,
                            const std::string& path, const Params& query);

}  // namespace fakes::cloud
