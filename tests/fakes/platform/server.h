// An in-memory stand-in for the platform's REST API, for tests and demos.
//
// The server keeps services, resource groups, tasks and vector indexes in
// memory and answers the operations the tool sends, with the reply members the
// commands read. Status changes advance once per describe request, never with
// time, so a test sees "Creating, Creating, Running" in exactly three polls.
// Every request is recorded as it arrived (raw path and query, headers, body)
// together with the API operation its method and path name and the verdict of
// the checks a real platform makes: the ROA signature recomputed from the
// access key, the bearer token's HS256 signature and lifetime, and the
// required headers. A request that fails a check gets an error reply. Tests
// may script replies, or answer requests themselves, ahead of the model.
//
// All methods are safe to call from the test thread while the server answers
// on its own threads.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fakes::platform {

struct Header {
  std::string name;
  std::string value;
};

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // raw, still percent-encoded
  std::string query;  // raw text after "?", "" when there is none
  bool has_query = false;
  std::vector<Header> headers;
  std::string body;
  std::string auth;      // "zot", "jwt" or "anonymous"
  std::string rejected;  // why a check refused the request; "" when accepted
  // The API operation that method and path name, as the tool's request
  // builders call it ("DescService", "ListTask", "StatusVIndex"); "" for none.
  std::string operation;

  bool HasHeader(std::string_view name) const;
  // The first header of that name, compared without case; "" when absent.
  std::string HeaderValue(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// A reply served instead of the model's for matching requests.
struct ScriptedReply {
  std::string method;  // "" matches every method
  std::string path;    // decoded path, compared whole
  Reply reply;
  int times = 1;  // how many requests it answers; below 0: every one
};

struct Options {
  std::string access_id;
  std::string access_key;
  std::string region = "cn-shanghai";
  bool allow_anonymous = true;
  // How far a request's Date may lie from the server's clock.
  std::chrono::seconds max_clock_skew{900};
};

// Answers a request that passed the checks, ahead of the scripts and the
// model; nullopt leaves it to them.
using Responder = std::function<std::optional<Reply>(const RecordedRequest&)>;

// A status sequence: each describe shows the next step and stays on the last.
// A step may carry its message after a "|": "Failed|out of memory".
using Steps = std::vector<std::string>;

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on host:port (port 0 picks a free one) and answers on background
  // threads. Returns false when the address cannot be bound.
  bool Start(const std::string& host = "127.0.0.1", int port = 0);
  // Blocks until the server stops (the standalone binary).
  void Wait();
  void Stop();
  int port() const { return port_; }
  // "host:port", the form the tool's endpoint setting takes.
  std::string endpoint() const;

  // Answers one request without a socket.
  Reply Handle(RecordedRequest request);

  std::vector<RecordedRequest> requests() const;
  void ClearRequests();

  void Script(ScriptedReply reply);
  // Runs on the server's threads, one request at a time.
  void Respond(Responder responder);

  // Seeds the model; `fields` are merged over the defaults.
  void AddService(const std::string& region, const std::string& name,
                  const nlohmann::json& fields = nlohmann::json::object(), Steps steps = {});
  void SetServiceSteps(const std::string& region, const std::string& name, Steps steps);
  void AddResource(const std::string& cluster, const std::string& name, int instances,
                   const nlohmann::json& fields = nlohmann::json::object());
  void SetResourceSteps(const std::string& cluster, const std::string& name, Steps steps);
  void SetTaskSteps(const std::string& region, const std::string& name, Steps steps);
  void SetVIndexSteps(const std::string& region, const std::string& name, Steps steps);
  // Steps given to every entity created by a request from now on.
  void SetDefaultServiceSteps(Steps steps);
  void SetDefaultTaskSteps(Steps steps);
  void SetZibCredentials(const nlohmann::json& credentials);

  // The model's current view, for assertions.
  nlohmann::json Service(const std::string& region, const std::string& name) const;
  nlohmann::json Resource(const std::string& cluster, const std::string& name) const;
  bool HasTask(const std::string& region, const std::string& name) const;
  bool HasVIndex(const std::string& region, const std::string& name) const;

  struct Model;

 private:
  Reply Answer(RecordedRequest& request);

  Options options_;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  std::deque<ScriptedReply> scripts_;
  Responder responder_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<class HttpListener> listener_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
};

}  // namespace fakes::platform
