// A loopback stand-in for the cloud API: the location service, the
// instance metadata service, the security-token service and the API
// services, all on one port of 127.0.0.1.
//
// Like the real services it checks every signed request itself: the RPC
// signature (HMAC-SHA1 with the secret and "&", or SHA256withRSA for a
// registered public key), the ROA "Authorization" header, the security
// token bound to a temporary key, and nonce reuse. A request that fails a
// check gets the error reply a real service would give and never reaches
// its handler. Handlers may be registered while the server runs.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/cloud/signature.h"

namespace fakes::cloud {

struct Received {
  std::string method;
  std::string path;
  Params params;   // RPC: query and form merged; ROA: the query
  Params headers;  // names as sent
  std::string body;
  std::string action;         // RPC "Action", "" otherwise
  std::string access_key_id;  // the key the request was signed with
};

struct Reply {
  int status = 200;
  std::string body;
};

using Handler = std::function<Reply(const Received&)>;

class FakeCloud {
 public:
  FakeCloud();
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", a domain for RPC requests.
  std::string host() const;
  // "http://127.0.0.1:<port>".
  std::string base_url() const;

  // Accepts HMAC signatures with this key; a non-empty token must then come
  // as "SecurityToken" (RPC) or "x-zot-security-token" (ROA).
  void AddAccessKey(const std::string& id, const std::string& secret,
                    const std::string& token = "");
  // Accepts SHA256withRSA RPC signatures made with this key pair.
  void AddPublicKey(const std::string& public_key_id, const std::string& public_key_pem);

  void OnRpc(const std::string& action, Handler handler);
  void OnRoa(const std::string& method, const std::string& path, Handler handler);
  // GET <base>/latest/meta-data/kud/security-credentials/<role>, unsigned.
  void OnMetadata(const std::string& role, Handler handler);

  // Every request that reached a handler, in arrival order.
  std::vector<Received> received() const;
  // How many requests of that RPC action reached their handler.
  int count(const std::string& action) const;
  // Requests refused by a check, with the refusal's code.
  std::vector<std::string> refusals() const;

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);
  Reply Rpc(Received& received);
  Reply Roa(Received& received);
  Reply Refuse(int status, const std::string& code, const std::string& message);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  struct Key {
    std::string secret;
    std::string token;
  };
  std::map<std::string, Key> keys_;
  std::map<std::string, std::string> public_keys_;
  std::map<std::string, Handler> rpc_;
  std::map<std::string, Handler> roa_;
  std::map<std::string, Handler> metadata_;
  std::set<std::string> nonces_;
  std::vector<Received> received_;
  std::vector<std::string> refusals_;
};

}  // namespace fakes::cloud
