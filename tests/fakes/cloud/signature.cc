/*
 * Computes both sides of a signature check: it decodes what arrived and rebuilds the text that the
 * client should have signed. The string-to-sign functions rely on Params being a sorted map, so
 * the order in which parameters were sent does not matter. Digests are handled as raw bytes and
 * turned into base64 only at the end, which lets the results be compared directly with the text in
 * a request. The functions share no mutable state, and OpenSSL does the cryptography.
 */
#include "fakes/cloud/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cctype>
#include <memory>
#include <vector>

namespace fakes::cloud {
namespace {

// Takes unsigned char because std::isalnum is undefined for negative values other than EOF, which
// a plain char can hold for bytes above 127.
bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement is not scanned again. The text to
  // find must not be empty, since it would match at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  // Malformed base64 becomes an empty string, which then fails verification as a signature.
  if (n < 0) return "";
  size_t padding = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
  // EVP_DecodeBlock counts padding as decoded zero bytes. A 256-byte signature is 344 characters
  // ending in "==": n is 258, and taking off 2 gives 256.
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PercentDecode(const std::string& text, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it is, so "50%" stays "50%".
    // Decoded output is not decoded again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (plus_is_space && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Params ParseForm(const std::string& text) {
  Params params;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string key = pair.substr(0, eq);
      std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
      // Decoding comes after the split, so an encoded "%26" or "%3D" ends up inside a key or value
      // and does not act as a separator.
      params[PercentDecode(key)] = PercentDecode(value);
    }
    start = end + 1;
  }
  return params;
}

std::string Base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. A 20-byte SHA-1 digest needs 4 * 7 + 1 = 29, and the resize then drops
  // the NUL to leave 28.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string HmacSha1Base64(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size);
  return Base64(std::string(reinterpret_cast<char*>(digest), size));
}

std::string Md5Base64(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
  return Base64(std::string(reinterpret_cast<char*>(digest), size));
}

bool VerifyRsaSha256(const std::string& public_key_pem, const std::string& data,
                     const std::string& signature_base64) {
  // The BIO reads the PEM text in place without copying it, so the string must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) return false;
  std::string signature = Unbase64(signature_base64);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Compared with 1 because OpenSSL can also report errors as negative values, which would count
  // as true.
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

RsaKeyPair GenerateRsaKeyPair() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  auto pem = [](auto write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    write(bio.get());
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes out while the BIO still owns them; data dangles once the BIO is freed on
    // return.
    return std::string(data, static_cast<size_t>(size));
  };
  RsaKeyPair pair;
  pair.private_key_pem = pem([&](BIO* bio) {
    PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  pair.public_key_pem = pem([&](BIO* bio) { PEM_write_bio_PUBKEY(bio, key.get()); });
  size_t start = 0;
  while (start < pair.private_key_pem.size()) {
    size_t end = pair.private_key_pem.find('\n', start);
    std::string line = pair.private_key_pem.substr(start, end - start);
    // Drops the BEGIN and END marker lines and keeps the line breaks between the base64 lines.
    if (!line.starts_with("-----")) pair.private_key_base64 += line + "\n";
    start = end == std::string::npos ? pair.private_key_pem.size() : end + 1;
  }
  return pair;
}

std::string RpcStringToSign(const std::string& method, const Params& params) {
  std::string canonical;
  for (const auto& [key, value] : params) {
    // The signature cannot cover itself, so it is left out; the other parameters all count.
    if (key == "Signature") continue;
    if (!canonical.empty()) canonical += '&';
    canonical += PercentEncode(key) + "=" + PercentEncode(value);
  }
  // Names and values are encoded a second time here: a space becomes "%20" and then "%2520", while
  // the joining "=" and "&" become "%3D" and "%26".
  return method + "&" + PercentEncode("/") + "&" + PercentEncode(canonical);
}

std::string RoaStringToSign(const std::string& method, const Params& headers,
                            const std::string& path, const Params& query) {
  std::string text = method + "\n";
  for (const char* name : {"Accept", "Content-MD5", "Content-Type", "Date"}) {
    auto it = headers.find(name);
    // An absent or empty header adds no line at all, not even a blank one.
    if (it != headers.end() && !it->second.empty()) text += it->second + "\n";
  }
  for (const auto& [name, value] : headers) {
    if (name.starts_with("x-zot-")) text += name + ":" + value + "\n";
  }
  std::string resource = path;
  if (!query.empty()) {
    resource += '?';
    bool first = true;
    for (const auto& [key, value] : query) {
      if (!first) resource += '&';
      first = false;
      resource += key;
      if (!value.empty()) resource += "=" + value;
    }
  }
  // Applied to the whole resource, path included: "/p?b=x+y*" becomes "/p?b=x%20y%2A".
  resource = ReplaceAll(ReplaceAll(ReplaceAll(resource, "+", "%20"), "*", "%2A"), "%7E", "~");
  return text + resource;
}

}  // namespace fakes::cloud
