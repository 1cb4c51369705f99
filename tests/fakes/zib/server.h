// An in-memory stand-in for the object storage, for tests and benchmarks.
//
// It answers path-style requests ("/bucket/key") on loopback: objects (PUT,
// GET with ranges, HEAD, DELETE, copy, multi-delete), listings with prefix,
// marker, delimiter, max-keys and URL encoding, multipart uploads (initiate,
// part upload and copy, complete, abort, list parts and uploads), buckets
// (create, delete, info), ACLs, per-key multi-delete refusals, symbolic links and restores. Buckets
// are made on first use. Every reply carries a request id and every object reply the CRC-64 of the
// object.
//
// Each request is checked as the service checks it, with code of its own:
// the header or URL signature (HMAC-SHA1 over the rebuilt string to sign),
// the access key id, the security token when one is configured, the Date's
// skew, a URL's expiry and a body's Content-MD5. A refused request gets the
// service's error document. Faults are injected by predicate: an error
// document or any reply instead of the operation, a connection dropped in
// the middle of a body, a stall, a wrong CRC header, a call of the test's
// own while the client sends. Every request is logged.
//
// All methods are safe to call from the test thread while the server answers
// on its own threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fakes::zib {

struct Header {
  std::string name;
  std::string value;
};

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // raw, still percent-encoded
  std::string query;  // raw text after "?", "" when there is none
  std::vector<Header> headers;
  std::int64_t body_size = 0;
  std::string body;      // the first 64 KiB of the body
  std::string rejected;  // the error code of a refused check; "" when accepted
  std::string fault;     // the kind of the fault applied; "" when none
  int status = 0;        // the status of the reply
  std::string request_id;

  // The first header of that name, compared without case; "" when absent.
  std::string HeaderValue(std::string_view name) const;
  // A query parameter, decoded; nullopt when absent, "" when bare.
  std::optional<std::string> Param(std::string_view name) const;
};

struct Fault {
  enum class Kind {
    kReply,     // `status` with `body` (an error document or anything else) instead
    kDrop,      // the connection closes after `after_bytes` bytes of the body
    kStall,     // no progress after `after_bytes` bytes of the body (-1: before
                // the reply) until Release() or Stop()
    kWrongCrc,  // the operation runs; the reply's CRC header is off by one
    kCall,      // `call` runs before the request's body is read; then all goes on as usual
  };
  // Which requests it hits; nullptr hits every request.
  std::function<bool(const RecordedRequest&)> when;
  Kind kind = Kind::kReply;
  int status = 500;
  std::string body;
  std::vector<Header> headers;  // kReply: set on the reply besides the usual ones
  // For uploads the request body counts, otherwise the reply body.
  std::int64_t after_bytes = 0;
  int times = 1;  // how many requests it hits; below 0: every one
  // kCall: run on the server's thread with the request as far as it arrived.
  std::function<void(const RecordedRequest&)> call = {};

  // A reply with the service's error document.
  static Fault ErrorDocument(std::function<bool(const RecordedRequest&)> when, int status,
                             const std::string& code, const std::string& message);
  // A scripted listing page (status 200, body) instead of the fake's own: for
  // the listing of the buckets (bucket "") or of a bucket's objects or, with
  // uploads, its multipart uploads, asked with every one of params at its
  // value ("" also when absent). Without params it answers any page.
  static Fault ListingPage(const std::string& bucket, bool uploads, std::vector<Header> params,
                           std::string body);
};

// Predicates for faults.
std::function<bool(const RecordedRequest&)> MethodIs(std::string method);
std::function<bool(const RecordedRequest&)> PartNumberIs(int part);
// The decoded path ("/bucket/key") begins with prefix.
std::function<bool(const RecordedRequest&)> PathStartsWith(std::string prefix);

struct Options {
  std::string access_id = {};
  std::string access_key = {};
  // When not empty, every request must carry this token.
  std::string security_token = {};
  // How far a request's Date may lie from the server's clock.
  std::chrono::seconds max_clock_skew{900};
  // Every part of a completed upload but the last must be this large.
  std::int64_t min_part_size = 100 * 1024;
  // The entries of a listing page when the request names no maximum; 0
  // keeps the service's own: 100 buckets or objects, 1000 uploads.
  int page_size = 0;
};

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
  // "host:port", the form the client's endpoint takes.
  std::string endpoint() const;

  std::vector<RecordedRequest> requests() const;
  void ClearRequests();

  void Inject(Fault fault);
  void ClearFaults();
  // Ends every stall.
  void Release();
  // How many requests a stall holds now: a test's known point that the
  // client is in the middle of one.
  int Stalled() const;

  // The model, for tests: an object's content, whether it exists, keys of a
  // bucket, open uploads, and finishing the restores in progress.
  void PutObject(const std::string& bucket, const std::string& key, std::string data,
                 const std::string& storage_class = "Standard");
  std::optional<std::string> Object(const std::string& bucket, const std::string& key) const;
  std::vector<std::string> Keys(const std::string& bucket) const;
  int OpenUploads(const std::string& bucket) const;
  void FinishRestores();
  // The next `times` multi-deletes naming the key keep it and list it as not
  // deleted (below 0: every one).
  void RefuseDelete(const std::string& bucket, const std::string& key, int times = -1);

  struct Model;
  class Listener;

 private:
  Options options_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<Listener> listener_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
};

}  // namespace fakes::zib
