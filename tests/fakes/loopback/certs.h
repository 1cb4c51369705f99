// A throw-away PKI for TLS tests: a CA, a server certificate for 127.0.0.1
// and one host name (localhost unless given; wildcards allowed) and a client
// certificate, all signed by the CA, as PEM text. Made fresh on every call;
// nothing is written to disk.
#pragma once

#include <string>

namespace fakes::loopback {

struct TestPki {
  std::string ca_cert;
  std::string server_cert;
  std::string server_key;
  std::string client_cert;
  std::string client_key;
};

TestPki MakeTestPki(const std::string& server_dns = "localhost");

}  // namespace fakes::loopback
