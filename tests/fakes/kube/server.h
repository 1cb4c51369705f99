// An in-memory stand-in for a Kubernetes API server, for tests, benchmarks
// and demos.
//
// Objects live in memory with a resourceVersion, uid and creationTimestamp
// the server assigns. Deployments are one store behind extensions/v1beta1,
// apps/v1beta1 and apps/v1, ingresses one behind extensions/v1beta1 and
// networking.k8s.io/v1. The server answers GET, LIST (label selectors "k=v",
// "k==v", "k!=v", "k", "!k"; field selectors on any dotted path such as
// "spec.nodeName="; every namespace when the path names none), watches,
// POST, PUT (main object or "/status" of kinds with that sub-resource), PATCH (JSON patch, merge
// patch, and strategic merge patch as a merge patch whose containers, initContainers, env and
// volumes lists merge by name), DELETE of one object or a collection, pod logs ("container",
// "tailLines", "previous", and "sinceSeconds" checked but not applied) and "/version". Failures
// come as Status replies with the real server's texts. With a token set, requests must carry it as
// a bearer token (or, over TLS, a client certificate the client CA signed); over TLS with a client
// CA the handshake demands a client certificate. Failures can be injected by method and path, and
// every request is logged as it arrived.
//
// All methods are safe to call from the test thread while the server answers
// on its own threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace fakes::kube {

using json = nlohmann::json;

struct Header {
  std::string name;
  std::string value;
};

// One request as it arrived.
struct RecordedRequest {
  std::string method;
  std::string path;                               // decoded
  std::string target;                             // raw path and query, still percent-encoded
  std::multimap<std::string, std::string> query;  // decoded
  std::vector<Header> headers;
  std::string body;
  int remote_port = 0;  // tells the client's connections apart

  // The first header of that name, compared without case; "" when absent.
  std::string HeaderValue(std::string_view name) const;
  // The first query parameter of that name; "" when absent.
  std::string Param(const std::string& name) const;
};

// A failure served instead of the answer to matching requests.
struct Failure {
  std::string method;  // "" matches every method
  std::string path;    // decoded path, compared whole
  int status = 0;      // a Status reply with this code; 0 answers normally
  bool drop = false;   // send half of the reply's body, then close
  int times = 1;       // how many requests; below 0: all
  // Runs on the server's thread before the request is answered, e.g. another
  // writer's change between a client's read and its write, or a hold until
  // the test lets the answer go.
  std::function<void()> before = nullptr;
};

struct Tls {
  std::string cert;       // PEM
  std::string key;        // PEM
  std::string client_ca;  // PEM; when set, clients must show a certificate it signed
  std::string ca;         // PEM of the CA that signed cert, for kubeconfig files
  // A client certificate and key written into kubeconfig files.
  std::string client_cert;
  std::string client_key;
};

struct Options {
  std::string token;  // "" accepts every request
  std::optional<Tls> tls;
  std::string version = "v1.20.4";
};

// What the server answers for one kind behind one group version.
struct KindInfo {
  std::string group;  // of the request path
  std::string version;
  std::string resource;
  std::string kind;
  bool namespaced = true;
  bool custom = false;  // a custom resource: PUT needs a resourceVersion
  std::string store;    // the store shared by the versions; "" for group/resource
  // With a status sub-resource, "/status" writes the status alone and a write
  // of the main object leaves it; without, "/status" is not found and a
  // write of the main object takes its status too.
  bool status_subresource = true;
};

class Server {
 public:
  explicit Server(Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on host:port (0 picks a free port). False when it cannot bind.
  bool Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  // Blocks until the server stops (the standalone binary).
  void Wait();
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" or "http://..."
  std::string url() const;
  // A kubeconfig file whose current context points at the server.
  bool WriteKubeconfig(const std::string& path) const;

  // Kinds beyond the built-in ones.
  void AddKind(KindInfo kind);
  // Gives every version of group/resource a status sub-resource, or takes it
  // away. The platform's own custom kinds have none.
  void SetStatusSubresource(const std::string& group, const std::string& resource, bool on);

  // Stores an object as a create would, from its apiVersion and kind;
  // returns the stored object, or null when the kind is unknown.
  json Seed(json object);
  // The stored object (with the kind and apiVersion of its first version), or null.
  json Get(const std::string& group, const std::string& resource, const std::string& ns,
           const std::string& name) const;
  void SetPodLog(const std::string& ns, const std::string& pod, const std::string& container,
                 std::string text, bool previous = false);
  // Ends every open watch.
  void CloseWatches();
  // Waits until `count` watches in all have started, so that a change made
  // next is one of their events; false when the bound passed first.
  bool WaitForWatches(int count, std::chrono::milliseconds bound = kWaitBound) const;

  void Inject(Failure failure);
  std::vector<RecordedRequest> requests() const;
  void ClearRequests();

  struct State;

 private:
  Options options_;
  std::unique_ptr<State> state_;
  std::unique_ptr<class Listener> listener_;
  std::thread thread_;
  std::string host_;
  int port_ = 0;
};

}  // namespace fakes::kube
