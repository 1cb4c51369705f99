/*
 * Runs an HTTP server on a background thread and answers requests from handlers that a test
 * registers. Handle turns each request into a Received, picks a route by path and query, and has
 * Rpc or Roa check the signature before it looks up a handler; metadata requests skip that check.
 * Status 0 from a check means it passed, and any other reply goes straight back to the client. One
 * mutex guards the keys, handler maps, nonces and logs, and it is released before the handler
 * runs.
 */
#include "fakes/cloud/server.h"

#include <nlohmann/json.hpp>

namespace fakes::cloud {
namespace {

constexpr char kMetadataPrefix[] = "/latest/meta-data/kud/security-credentials/";

std::string ErrorBody(const std::string& code, const std::string& message) {
  return nlohmann::json{{"Code", code}, {"Message", message}, {"RequestId", "fake-request-id"}}
      .dump();
}

}  // namespace

FakeCloud::FakeCloud() {
  // One request per connection, so that stopping never waits on an idle keep-alive.
  server_.set_keep_alive_max_count(1);
  auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  };
  server_.Get(".*", handle);
  server_.Post(".*", handle);
  server_.Put(".*", handle);
  server_.Delete(".*", handle);
  // Binding before the thread starts means port_ is set before any request can be served.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Stopping a server whose loop has not started yet would leave the loop running.
  while (!server_.is_running()) std::this_thread::yield();
}

FakeCloud::~FakeCloud() {
  // The join waits for the listening loop to return, so the members that Handle uses outlive it;
  // destroying a joinable std::thread would end the process.
  server_.stop();
  thread_.join();
}

std::string FakeCloud::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string FakeCloud::base_url() const { return "http://" + host(); }

void FakeCloud::AddAccessKey(const std::string& id, const std::string& secret,
                             const std::string& token) {
  std::lock_guard lock(mu_);
  // Adding an id again replaces secret and token together; an empty token turns off the token
  // check for this key.
  keys_[id] = {secret, token};
}

void FakeCloud::AddPublicKey(const std::string& public_key_id, const std::string& public_key_pem) {
  std::lock_guard lock(mu_);
  public_keys_[public_key_id] = public_key_pem;
}

void FakeCloud::OnRpc(const std::string& action, Handler handler) {
  std::lock_guard lock(mu_);
  rpc_[action] = std::move(handler);
}

void FakeCloud::OnRoa(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mu_);
  // The map key is method and decoded path without the query, such as "GET /clusters/c1"; Handle
  // builds the same text for an exact lookup.
  roa_[method + " " + path] = std::move(handler);
}

void FakeCloud::OnMetadata(const std::string& role, Handler handler) {
  std::lock_guard lock(mu_);
  metadata_[role] = std::move(handler);
}

std::vector<Received> FakeCloud::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

int FakeCloud::count(const std::string& action) const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Received& r : received_) n += r.action == action ? 1 : 0;
  return n;
}

std::vector<std::string> FakeCloud::refusals() const {
  std::lock_guard lock(mu_);
  return refusals_;
}

// Call with mu_ held, as Handle, Rpc and Roa do: this appends to refusals_ without locking, and
// std::mutex cannot be locked twice by one thread.
Reply FakeCloud::Refuse(int status, const std::string& code, const std::string& message) {
  refusals_.push_back(code);
  return {status, ErrorBody(code, message)};
}

void FakeCloud::Handle(const httplib::Request& request, httplib::Response& response) {
  Received received;
  received.method = request.method;
  std::string target = request.target;
  size_t question = target.find('?');
  // A plus in a path is a literal character, so only %XX is decoded here.
  received.path = PercentDecode(target.substr(0, question), false);
  std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  for (const auto& [name, value] : request.headers) {
    if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
        name != "LOCAL_PORT") {
      // The map is case-sensitive, so later lookups find a header only if the client spelled its
      // name exactly the same way.
      received.headers[name] = value;
    }
  }
  received.body = request.body;
  received.params = ParseForm(query);

  Reply reply;
  Handler handler;
  {
    std::lock_guard lock(mu_);
    if (received.path.starts_with(kMetadataPrefix)) {
      // sizeof counts the terminating NUL, so one less is the prefix length and the rest of the
      // path is the role.
      auto it = metadata_.find(received.path.substr(sizeof(kMetadataPrefix) - 1));
      if (it == metadata_.end()) {
        // Not built by Refuse, so an unknown role does not appear in refusals().
        reply = {404, "Not Found"};
      } else {
        handler = it->second;
      }
    } else if (received.path == "/" && received.params.count("Action")) {
      reply = Rpc(received);
      if (reply.status == 0) {
        auto it = rpc_.find(received.action);
        if (it == rpc_.end()) {
          reply = Refuse(404, "InvalidAction.NotFound", "unknown action " + received.action);
        } else {
          handler = it->second;
        }
      }
    } else {
      reply = Roa(received);
      if (reply.status == 0) {
        auto it = roa_.find(received.method + " " + received.path);
        if (it == roa_.end()) {
          reply = Refuse(404, "InvalidApi.NotFound", "unknown path " + received.path);
        } else {
          handler = it->second;
        }
      }
    }
    // Logged before the handler runs, so a handler that calls count() or received() already sees
    // its own request.
    if (handler) received_.push_back(received);
  }
  // Runs without mu_, because a handler that registers others or reads the logs would deadlock
  // under it.
  if (handler) reply = handler(received);
  response.status = reply.status;
  response.set_content(reply.body, "application/json");
}

// Checks an RPC request; status 0 when it passes.
Reply FakeCloud::Rpc(Received& received) {
  auto content_type = received.headers.find("Content-Type");
  if (content_type != received.headers.end() &&
      content_type->second.starts_with("application/x-www-form-urlencoded")) {
    // Form fields override query parameters of the same name. The merge must precede the signature
    // check, which covers both.
    for (auto& [key, value] : ParseForm(received.body)) received.params[key] = value;
  }
  Params& p = received.params;
  received.action = p["Action"];
  received.access_key_id = p["AccessKeyId"];
  for (const char* required : {"Version", "Format", "Timestamp", "SignatureMethod",
                               "SignatureVersion", "SignatureNonce", "AccessKeyId", "Signature"}) {
    if (!p.count(required)) {
      return Refuse(400, "MissingParameter", std::string("missing ") + required);
    }
  }
  // The nonce is used up before the signature is checked, so a request refused for a bad signature
  // needs a new nonce when it is sent again.
  if (!nonces_.insert(p["SignatureNonce"]).second) {
    return Refuse(400, "SignatureNonceUsed", "the nonce has been used");
  }
  // Computed before p["SecurityToken"] is read below, since operator[] adds an absent key and
  // would change the signed text.
  std::string string_to_sign = RpcStringToSign(received.method, p);
  const std::string& method = p["SignatureMethod"];
  if (method == "SHA256withRSA") {
    auto key = public_keys_.find(received.access_key_id);
    if (key == public_keys_.end()) {
      return Refuse(404, "InvalidAccessKeyId.NotFound", "unknown public key id");
    }
    if (!VerifyRsaSha256(key->second, string_to_sign, p["Signature"])) {
      return Refuse(400, "SignatureDoesNotMatch", "server string to sign is:" + string_to_sign);
    }
    return {0, ""};
  }
  auto key = keys_.find(received.access_key_id);
  if (key == keys_.end()) {
    return Refuse(404, "InvalidAccessKeyId.NotFound", "Specified access key is not found.");
  }
  // The HMAC key is the secret plus an ampersand: secret "abc" signs with "abc&".
  if (method != "HMAC-SHA1" ||
      HmacSha1Base64(key->second.secret + "&", string_to_sign) != p["Signature"]) {
    return Refuse(400, "SignatureDoesNotMatch", "server string to sign is:" + string_to_sign);
  }
  if (!key->second.token.empty() && p["SecurityToken"] != key->second.token) {
    return Refuse(400, "InvalidSecurityToken.MismatchWithAccessKey",
                  "the security token does not belong to the access key");
  }
  return {0, ""};
}

// Checks a ROA request; status 0 when it passes.
Reply FakeCloud::Roa(Received& received) {
  const Params& h = received.headers;
  auto authorization = h.find("Authorization");
  if (authorization == h.end() || !authorization->second.starts_with("zot ")) {
    return Refuse(400, "MissingAuthorization", "no Authorization header");
  }
  // Skips the four characters of "zot ". From "zot id1:abc=" this leaves "id1:abc=", split at the
  // colon into key id "id1" and signature "abc=".
  std::string credential = authorization->second.substr(4);
  size_t colon = credential.find(':');
  if (colon == std::string::npos) return Refuse(400, "InvalidAuthorization", "malformed");
  received.access_key_id = credential.substr(0, colon);
  auto key = keys_.find(received.access_key_id);
  if (key == keys_.end()) {
    return Refuse(404, "InvalidAccessKeyId.NotFound", "Specified access key is not found.");
  }
  auto md5 = h.find("Content-MD5");
  // The string to sign holds this header but not the body, so this comparison ties the body to the
  // signature. An empty body needs the header too.
  if (md5 == h.end() || md5->second != Md5Base64(received.body)) {
    return Refuse(400, "InvalidContentMD5", "the body does not match Content-MD5");
  }
  std::string string_to_sign = RoaStringToSign(received.method, h, received.path, received.params);
  if (HmacSha1Base64(key->second.secret, string_to_sign) != credential.substr(colon + 1)) {
    return Refuse(400, "SignatureDoesNotMatch", "server string to sign is:" + string_to_sign);
  }
  auto token = h.find("x-zot-security-token");
  if (!key->second.token.empty() && (token == h.end() || token->second != key->second.token)) {
    return Refuse(400, "InvalidSecurityToken.MismatchWithAccessKey",
                  "the security token does not belong to the access key");
  }
  return {0, ""};
}

}  // namespace fakes::cloud
