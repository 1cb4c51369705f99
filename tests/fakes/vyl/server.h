// An in-memory stand-in for the log service, for tests, benchmarks and
// demos.
//
// Requests are routed by Host: "p.localhost:N" (or "p.127.0.0.1:N", as the
// proxy path of an address-shaped endpoint sends it, in absolute form)
// reaches project p; the bare host reaches no project. Every request must
// carry a signature made with the configured access id and key, checked here
// with code of this server's own, and a Content-MD5 that matches its body;
// failures get the service's error documents. The server keeps projects
// (by host; the bare host lists them page by page), log stores with shards
// and their indexes and shippers, the log groups put into them (POST
// "/logstores/{s}" and ".../shards/route", LZ4 or plain), and answers
// cursors, pulls, cursor times and queries ("*" or a substring of a value)
// for histograms and logs; a cursor is the base64 of a decimal sequence
// number; shards cover ranges of the key hash and split and merge. Machine
// groups (with their machines), configurations (with the configurations
// applied to groups), ETL metadata, ETL jobs, alert jobs (with enable and
// disable), dashboards (with their charts) and consumer groups (with
// heartbeats and checkpoints) have their own rules and error codes; any
// other path family ("/savedsearches", ...) is a generic document store
// keyed by the body's name member. Listings page by "offset" and "size",
// from the query or the headers.
// Failures are injected by predicate, and every request is logged with the
// verdict of each check.
//
// All methods are safe to call from the test thread while the server answers
// on its own threads.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakes::vyl {

struct Header {
  std::string name;
  std::string value;
};

// One request as it arrived, and what the checks made of it.
struct RecordedRequest {
  std::string method;
  std::string host;     // the Host header
  std::string project;  // "" for the bare host
  std::string path;     // raw, as on the wire
  std::string rawQuery;
  bool hasQuery = false;      // the target had a "?"
  bool absoluteForm = false;  // the target named scheme and host (a proxy request)
  std::vector<Header> headers;
  std::string body;
  // "signature ok", "signature mismatch", "content-md5 ok", ...
  std::vector<std::string> verdicts;

  std::string HeaderValue(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// What to do instead of, or to, the answer of requests that match.
struct Failure {
  std::function<bool(const RecordedRequest&)> match;
  int status = 0;  // an error document with this status; 0: answer normally
  std::string errorCode = "InternalServerError";
  bool nonJson = false;  // with status: an HTML body instead of the document
  bool drop = false;     // close the connection without an answer
  // Runs on the server's thread before the answer, e.g. to hold it back.
  std::function<void()> before = nullptr;
  bool gzip = false;                       // gzip the answer's body
  std::vector<std::string> omitHeaders{};  // reply headers left out ("x-log-cursor", ...)
  std::vector<Header> setHeaders{};        // reply headers set, replacing those of the name
  std::optional<std::string> body{};       // answer 200 with this body and the usual headers
  int times = 1;                           // how many requests; below 0: all
};

struct Options {
  std::string accessId = "test-id";
  std::string accessKey = "test-key";
  // Keep the requests and the logs put; off for long benchmark runs, where
  // puts are checked and answered but nothing is kept.
  bool keepData = true;
};

class Server {
 public:
  explicit Server(Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port). False when it cannot bind.
  bool Start(int port = 0);
  void Stop();
  void Wait();
  int port() const { return port_; }

  // Shortcuts for tests: a project, and a log store with n shards.
  void AddProject(const std::string& name);
  void AddLogStore(const std::string& project, const std::string& store, int shards);
  // The log groups put into a shard, encoded, in order.
  std::vector<std::string> Groups(const std::string& project, const std::string& store,
                                  int shard) const;
  // Appends an encoded log group to a shard with the given receive time.
  void PutGroup(const std::string& project, const std::string& store, int shard,
                std::string encoded, std::int64_t receivedAt);

  void Inject(Failure failure);
  void ClearFailures();
  std::vector<RecordedRequest> requests() const;
  void ClearRequests();

  struct State;

 private:
  Options options_;
  std::unique_ptr<State> state_;
  std::unique_ptr<class Listener> listener_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace fakes::vyl
