// Where the refreshing signers fetch their temporary keys. Settings so that
// tests can point them at a loopback server; read on every refresh.
#pragma once

#include <chrono>
#include <string>

namespace cloudsdk::signers {

struct RefreshSettings {
  // The instance metadata service, plain HTTP.
  std::string metadata_base_url = "http://169.254.169.254";
  // The security-token service host of the key-pair signer ("host:port" accepted).
  std::string sts_host = "sts.region-east-1.corvanacloudapi.com";
  // The scheme of both security-token requests.
  std::string sts_scheme = "HTTPS";
  // Limits of the metadata request, which goes out on its own.
  std::chrono::milliseconds metadata_connect_timeout{1000};
  std::chrono::milliseconds metadata_read_timeout{5000};
};

RefreshSettings GetRefreshSettings();
void SetRefreshSettings(RefreshSettings settings);

// The metadata address of the role credentials, without the role name.
std::string SecurityCredURL();

}  // namespace cloudsdk::signers
