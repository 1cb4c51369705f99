#include "vemocmd/core/jwt.h"

#include <ctime>

#include "base/base64.h"
#include "base/clock.h"
#include "base/crypto_library.h"
#include "base/json.h"

namespace core {

std::string FormatRfc3339Nano(std::chrono::system_clock::time_point t,
                              std::chrono::seconds utc_offset) {
  using namespace std::chrono;
  auto shifted = t + utc_offset;
  auto secs = floor<seconds>(shifted);
  long long nanos = duration_cast<nanoseconds>(shifted - secs).count();
  std::time_t tt = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (nanos != 0) {
    std::string fraction = std::to_string(nanos + 1000000000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  long long off = utc_offset.count();
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  std::snprintf(buf, sizeof buf, "%c%02lld:%02lld", sign, off / 3600, off / 60 % 60);
  return out + buf;
}

std::string LocalRfc3339Nano(std::chrono::system_clock::time_point t) {
  return FormatRfc3339Nano(t, base::CurrentClock().LocalZone(t).offset);
}

base::Result<std::string> SignToken(std::string_view access_id, std::string_view access_key) {
  const auto loaded = base::CryptoLibrary();
  if (!loaded) return base::Fail(loaded.error());
  const base::CryptoFunctions& crypto = **loaded;
  base::Clock& clock = base::CurrentClock();
  base::Json claims = {{"exp", LocalRfc3339Nano(clock.Now() + std::chrono::seconds(60))},
                       {"iat", LocalRfc3339Nano(clock.Now())},
                       {"access_id", std::string(access_id)}};
  auto header = base::Marshal(base::Json{{"typ", "JWT"}, {"alg", "HS256"}});
  auto payload = base::Marshal(claims);
  if (!header) return std::unexpected(header.error());
  if (!payload) return std::unexpected(payload.error());
  std::string signing_input =
      base::Base64UrlEncode(*header) + "." + base::Base64UrlEncode(*payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (crypto.HMAC(crypto.EVP_sha256(), access_key.data(), static_cast<int>(access_key.size()),
                  reinterpret_cast<const unsigned char*>(signing_input.data()),
                  signing_input.size(), mac, &len) == nullptr) {
    return base::Fail(base::ErrorKind::kUnknown, "failed to sign the token");
  }
  return signing_input + "." +
         base::Base64UrlEncode(std::string_view(reinterpret_cast<char*>(mac), len));
}

}  // namespace core
