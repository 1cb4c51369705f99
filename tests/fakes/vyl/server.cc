/*
 * Runs an in-memory log service on a loopback port. The handler turns an HTTP request into a
 * RecordedRequest, checks its headers, signature and digest, looks for an injected failure and, if
 * nothing stands in the way, calls Route, which picks the code for the path and method. Projects,
 * failures and recorded requests share one State under a mutex, taken by the worker threads and by
 * the methods tests call. Start binds the port before it starts the listening thread, and Stop
 * joins that thread before it frees the listener.
 */
#include "fakes/vyl/server.h"

#include <httplib.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/base64.h"
#include "fakes/vyl/checks.h"
#include "fakes/vyl/service.h"
#include "log.pb.h"

namespace fakes::vyl {

namespace {

// Only the shape is tested, digits and exactly three dots, which is enough to tell an address from
// a host name; the size of the numbers is not looked at.
bool IsIpv4(std::string_view host) {
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

// The project a Host names: its first label, unless the host is bare.
std::string ProjectOf(std::string host) {
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  if (host == "localhost" || IsIpv4(host)) return "";
  const size_t dot = host.find('.');
  return dot == std::string::npos ? "" : host.substr(0, dot);
}

// A cursor is the index of a group within its shard, written in decimal and then encoded as
// base64. SequenceOf is the way back.
std::string Cursor(std::int64_t seq) { return base::Base64Encode(std::to_string(seq)); }

// Anything but digits is refused, a minus sign included. For the text "12" the loop goes from 0 to
// 1 and then to 1 * 10 + 2 = 12.
std::optional<std::int64_t> SequenceOf(const std::string& cursor) {
  const std::optional<std::string> text = base::Base64Decode(cursor);
  if (!text || text->empty()) return std::nullopt;
  std::int64_t seq = 0;
  for (const char c : *text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    seq = seq * 10 + (c - '0');
  }
  return seq;
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  // The 31 is the largest window, 15, plus 16, which asks zlib for a gzip wrapper in place of its
  // own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. With a buffer of at least that size, the single
  // deflate call with Z_FINISH can complete, and total_out then gives the real length.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// Returns the first header of that name without regard to case. An absent header and an empty one
// both give "", so use HasHeader where the difference matters.
std::string RecordedRequest::HeaderValue(std::string_view name) const {
  for (const Header& h : headers) {
    if (SameName(h.name, name)) return h.value;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return SameName(h.name, name); });
}

// Holds the HTTP server of one Start. Stop destroys it, so a later Start begins with a fresh one.
class Listener {
 public:
  httplib::Server server;
};

namespace {

// Serves the reads of one shard. Positions are indexes into its groups, and size is a valid
// position too: it means everything so far has been read.
Reply ShardRequest(Store& store, int shard, const RecordedRequest& r) {
  if (shard < 0 || shard >= static_cast<int>(store.shards.size())) {
    return ErrorReply(404, "ShardNotExist", "shard " + std::to_string(shard) + " does not exist");
  }
  auto& groups = store.shards[static_cast<size_t>(shard)].groups;
  const auto size = static_cast<std::int64_t>(groups.size());
  const std::string type = QueryValue(r, "type");
  if (type == "cursor") {
    const std::string from = QueryValue(r, "from");
    std::int64_t seq = size;
    if (from == "begin") {
      seq = 0;
    } else if (from != "end") {
      char* end = nullptr;
      const long long t = std::strtoll(from.c_str(), &end, 10);
      // The whole text must be a number; "12x" leaves end at the "x" and is refused, as is an
      // empty value.
      if (from.empty() || *end != '\0') {
        return ErrorReply(400, "ParameterInvalid", "from is not begin, end or a unix time");
      }
      // Finds the first group received at or after t. With receive times 100, 105 and 110,
      // from=105 gives 1, from=106 gives 2 and from=200 gives 3, the end.
      seq = 0;
      while (seq < size && groups[static_cast<size_t>(seq)].second < t) ++seq;
    }
    return Ok({{"cursor", Cursor(seq)}});
  }
  const std::optional<std::int64_t> seq = SequenceOf(QueryValue(r, "cursor"));
  // A position equal to size is accepted and leads to an empty answer, so a client that has caught
  // up can keep asking with the same cursor.
  if (!seq || *seq > size) return ErrorReply(400, "InvalidCursor", "the cursor is not valid");
  if (type == "cursor_time") {
    // A cursor at the end points at no group, so the time of the last one is used; an empty shard
    // gives 0.
    const std::int64_t at =
        groups.empty() ? 0 : groups[static_cast<size_t>(std::min(*seq, size - 1))].second;
    return Ok({{"cursor_time", at}});
  }
  if (type != "logs") return ErrorReply(400, "ParameterInvalid", "unknown type " + type);
  std::int64_t end = size;
  if (const std::string endCursor = QueryValue(r, "end_cursor"); !endCursor.empty()) {
    const std::optional<std::int64_t> e = SequenceOf(endCursor);
    if (!e) return ErrorReply(400, "InvalidCursor", "the end cursor is not valid");
    end = std::min(end, *e);
  }
  const std::int64_t count = std::atoll(QueryValue(r, "count").c_str());
  // Keeps last between the cursor and the end. With cursor 4, count 3 and 10 groups it is 7, so
  // groups 4, 5 and 6 are sent. An end cursor of 2 would give 4, an empty range rather than a
  // negative one, as does a missing count.
  const std::int64_t last = std::max(*seq, std::min(end, *seq + std::max<std::int64_t>(count, 0)));
  fakevyl::LogGroupList list;
  for (std::int64_t i = *seq; i < last; ++i)
    *list.add_loggroups() = groups[static_cast<size_t>(i)].first;
  const std::string raw = list.SerializeAsString();
  // The buffer is made as large as LZ4 could need and then cut to the length actually written. The
  // client needs the uncompressed size from the header to decompress it.
  std::string body(static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))), '\0');
  body.resize(static_cast<size_t>(LZ4_compress_default(
      raw.data(), body.data(), static_cast<int>(raw.size()), static_cast<int>(body.size()))));
  return {200,
          body,
          "application/x-protobuf",
          {{"x-log-compresstype", "lz4"},
           {"x-log-bodyrawsize", std::to_string(raw.size())},
           {"x-log-cursor", Cursor(last)},
           {"x-log-count", std::to_string(last - *seq)}}};
}

// Checks size, compression and encoding before a shard is chosen, so a refused body changes
// nothing. An empty routeKey means that the shards take turns.
Reply PutLogs(Store& store, const RecordedRequest& r, Server::State& state,
              const std::string& routeKey) {
  std::string raw = r.body;
  const std::string rawSize = r.HeaderValue("x-log-bodyrawsize");
  if (r.HeaderValue("x-log-compresstype") == "lz4") {
    const long long size = std::atoll(rawSize.c_str());
    // The declared size is checked before memory is reserved for it: at most 1 << 30 bytes, which
    // also fits the int that LZ4 takes.
    if (size < 0 || size > (1ll << 30)) return ErrorReply(400, "PostBodyInvalid", "bad raw size");
    raw.assign(static_cast<size_t>(size), '\0');
    const int got = LZ4_decompress_safe(r.body.data(), raw.data(), static_cast<int>(r.body.size()),
                                        static_cast<int>(size));
    // LZ4 returns a negative number for broken input or a buffer that is too small, and a smaller
    // one when the header claims too much. Only an exact match passes.
    if (got != size) return ErrorReply(400, "PostBodyInvalid", "the lz4 body does not decompress");
  } else if (rawSize != std::to_string(r.body.size())) {
    return ErrorReply(400, "PostBodyInvalid", "x-log-bodyrawsize is not the body's length");
  }
  fakevyl::LogGroup group;
  if (!group.ParseFromString(raw)) {
    return ErrorReply(400, "PostBodyInvalid", "the body is not a log group");
  }
  std::vector<size_t> writable;
  // Only shards in the "readwrite" state take new logs. The list holds their indexes, since the
  // positions in it differ from those in store.shards.
  for (size_t i = 0; i < store.shards.size(); ++i) {
    if (store.shards[i].status == "readwrite") writable.push_back(i);
  }
  if (writable.empty()) return ErrorReply(500, "InternalServerError", "no shard");
  // Comes after all the checks, so without keeping data a bad request is still refused and only
  // the storing is left out.
  if (!state.keepData) return Ok();
  // With shards 0 and 2 writable and the counter at 5, 5 % 2 = 1 selects shard 2. A key goes to
  // the same shard as long as the number and order of writable shards do not change.
  const size_t shard =
      writable[routeKey.empty() ? state.roundRobin++ % writable.size()
                                : std::hash<std::string>()(routeKey) % writable.size()];
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The receive time is stored beside the group because time cursors search by it, not by the
  // times of the logs inside.
  store.shards[shard].groups.emplace_back(std::move(group), now);
  return Ok();
}

// Must run with state.mu held, as it reads and changes the shared state without locking. The order
// of the checks matters, since later ones rely on the project, and then the store, having been
// found.
Reply Route(Server::State& state, RecordedRequest& r) {
  const std::vector<std::string> segs = Segments(r.path);
  if (r.project.empty()) {
    if (r.method == "GET" && segs.empty()) return ProjectList(state, r);
    return ErrorReply(404, "ProjectNotExist", "no project in the host " + r.host);
  }
  // Handled before the project is looked up, because a POST here creates a project that does not
  // exist yet.
  if (segs.empty()) return ProjectRoot(state, r.project, r);
  const auto project = state.projects.find(r.project);
  if (project == state.projects.end()) {
    return ErrorReply(404, "ProjectNotExist", "The Project does not exist : " + r.project);
  }
  auto& stores = project->second.stores;
  if (segs[0] == "logstores" && segs.size() == 1 && r.method == "POST") {
    const json doc = json::parse(r.body, nullptr, false);
    if (!doc.is_object() || !doc.contains("logstoreName")) {
      return ErrorReply(400, "ParameterInvalid", "the body names no log store");
    }
    const std::string name = doc["logstoreName"].get<std::string>();
    if (stores.contains(name)) {
      return ErrorReply(400, "LogStoreAlreadyExist", "logstore " + name + " already exists");
    }
    Store& store = stores[name];
    store.doc = doc;
    // Without a shardCount the store gets two shards, and a value below 1 is raised to 1.
    store.shards = EvenShards(std::max(1, doc.value("shardCount", 2)));
    return Ok();
  }
  if (segs[0] == "logstores" && segs.size() >= 2) {
    const auto store = stores.find(segs[1]);
    if (store == stores.end()) {
      return ErrorReply(404, "LogStoreNotExist", "logstore " + segs[1] + " does not exist");
    }
    if (segs.size() == 2 && r.method == "POST") {
      return PutLogs(store->second, r, state, "");
    }
    if (segs.size() >= 3 && segs[2] == "shards") {
      if (segs.size() == 3 && r.method == "GET") return Ok(ShardList(store->second));
      // Has to stand before the general POST below: std::atoi("route") is 0, so the request would
      // otherwise be taken as an action on shard 0.
      if (segs.size() == 4 && segs[3] == "route" && r.method == "POST") {
        return PutLogs(store->second, r, state, QueryValue(r, "key"));
      }
      if (segs.size() == 4 && r.method == "POST") {
        return ShardAction(store->second, std::atoi(segs[3].c_str()), r);
      }
      if (segs.size() == 4 && r.method == "GET") {
        return ShardRequest(store->second, std::atoi(segs[3].c_str()), r);
      }
    }
    if (segs.size() >= 3 && segs[2] == "consumergroups")
      return ConsumerGroups(store->second, r, segs);
  }
  // From here on the families are tried in turn. LogStores and Jobs return no value for paths they
  // do not serve, and Documents comes last because it answers whatever is left.
  if (std::optional<Reply> reply = LogStores(project->second, r, segs)) return *reply;
  if (segs[0] == "etlmetas" || segs[0] == "etlmetanames") return EtlMetas(project->second, r, segs);
  if (std::optional<Reply> reply = Jobs(project->second, r, segs)) return *reply;
  return Documents(project->second, r, segs);
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)), state_(std::make_unique<State>()) {
  // Copied into the state because Route and PutLogs are handed the state, not the options.
  state_->keepData = options_.keepData;
}

// Stopping here is required: destroying a std::thread that is still joinable ends the program.
Server::~Server() { Stop(); }

bool Server::Start(int port) {
  listener_ = std::make_unique<Listener>();
  httplib::Server& server = listener_->server;
  // An idle connection is closed after one second, which gives its worker back. The high request
  // limit on the next line keeps busy connections from being closed halfway through a long run.
  server.set_keep_alive_timeout(1);
  server.set_keep_alive_max_count(1 << 20);
  // Kept-alive connections each hold a worker: room for many clients at once.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_tcp_nodelay(true);
  // Runs on the worker threads, several at a time. The request and reply are local to the call,
  // while the projects, failures and request list are touched under the lock further down.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    std::string target = req.target;
    if (target.starts_with("http://") || target.starts_with("https://")) {
      r.absoluteForm = true;
      const size_t slash = target.find('/', target.find("://") + 3);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    const size_t question = target.find('?');
    // Path and query are kept undecoded. Without a question mark the position is npos, and substr
    // then takes the whole target.
    r.path = target.substr(0, question);
    r.hasQuery = question != std::string::npos;
    if (r.hasQuery) r.rawQuery = target.substr(question + 1);
    for (const auto& [k, v] : req.headers) {
      // The HTTP library adds these four entries itself; the client did not send them, so they are
      // kept out of the record.
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT") {
        r.headers.push_back({k, v});
      }
    }
    r.host = r.HeaderValue("Host");
    r.project = ProjectOf(r.host);
    r.body = req.body;

    // The checks of the service, each with its verdict.
    Reply reply;
    bool failed = false;
    // Each failed check leaves its verdict, but only the first one sets the reply. A request
    // without Authorization is recorded as missing the header and as an unknown access id, and is
    // answered with 400.
    const auto fail = [&](Reply why, std::string verdict) {
      r.verdicts.push_back(std::move(verdict));
      if (!failed) reply = std::move(why);
      failed = true;
    };
    for (const char* required : {"Date", "x-log-apiversion", "x-log-signaturemethod",
                                 "x-log-bodyrawsize", "Authorization"}) {
      if (!r.HasHeader(required)) {
        fail(ErrorReply(400, "MissingParameter", std::string(required) + " is missing"),
             std::string("missing ") + required);
      }
    }
    const std::string auth = r.HeaderValue("Authorization");
    const std::string prefix = "VYL " + options_.accessId + ":";
    if (!auth.starts_with(prefix)) {
      fail(ErrorReply(401, "Unauthorized", "AccessKeyId not found"), "unknown access id");
    } else if (auth.substr(prefix.size()) != ExpectedSignature(r, options_.accessKey)) {
      fail(ErrorReply(401, "SignatureNotMatch", "signature mismatch"), "signature mismatch");
    } else {
      r.verdicts.push_back("signature ok");
    }
    // The HTTP server reads no body of a GET; its digest cannot be checked.
    const bool unreadBody = r.method == "GET" && r.body.empty() &&
                            std::atoll(r.HeaderValue("Content-Length").c_str()) > 0;
    if (unreadBody) {
      r.verdicts.push_back("content-md5 unchecked");
    } else if (r.HasHeader("Content-MD5") || !r.body.empty()) {
      // The comparison is exact, so a digest in lower-case digits does not match. A body sent
      // without the header is compared with "" and fails as well.
      if (r.HeaderValue("Content-MD5") != Md5Hex(r.body)) {
        fail(ErrorReply(400, "InvalidContentMD5", "Content-MD5 does not match the body"),
             "content-md5 mismatch");
      } else {
        r.verdicts.push_back("content-md5 ok");
      }
    }
    std::optional<Failure> failure;
    {
      // One lock covers choosing the failure, routing and recording, so no other request can
      // change the state between these steps.
      std::lock_guard lock(state_->mu);
      for (auto it = state_->failures.begin(); it != state_->failures.end(); ++it) {
        if (!it->match || it->match(r)) {
          // The failure is copied before it may be erased. With times at 2 it serves two requests
          // and is then removed; at 0 or below it stays until ClearFailures. Erasing invalidates
          // the iterator, which the break makes harmless.
          failure = *it;
          if (it->times > 0 && --it->times == 0) state_->failures.erase(it);
          break;
        }
      }
      if (failure) r.verdicts.push_back("failure injected");
      // A failure with a status keeps the request from taking effect. One with status 0 lets it
      // run and only alters the answer or its delivery.
      if (!failed && !(failure && failure->status != 0)) reply = Route(*state_, r);
      // Refused requests are recorded too, together with their verdicts.
      if (state_->keepData) state_->requests.push_back(r);
    }
    // Called after the lock is released, so it may use methods such as Inject or requests(), which
    // take the same lock.
    if (failure && failure->before) failure->before();
    // An injected status replaces the earlier reply even if a check had already refused the
    // request.
    if (failure && failure->status != 0) {
      reply = failure->nonJson
                  ? Reply{failure->status, "<html><body>busy</body></html>", "text/html", {}}
                  : ErrorReply(failure->status, failure->errorCode, "injected failure");
    }
    reply.headers.push_back({"x-log-requestid", std::to_string(state_->nextId++)});
    if (failure) {
      for (const Header& set : failure->setHeaders) {
        // Headers of the same name are removed first, so that the injected one replaces them
        // instead of being sent beside them.
        std::erase_if(reply.headers, [&](const Header& h) { return SameName(h.name, set.name); });
        reply.headers.push_back(set);
      }
      if (failure->body) {
        // A replaced body is sent with 200, even when the failure also carries a status.
        reply.status = 200;
        reply.body = *failure->body;
      }
    }
    // The HTTP library gzips a JSON answer by itself when the request accepts
    // gzip; otherwise the body is encoded here, so it is encoded once.
    if (failure && failure->gzip &&
        req.get_header_value("Accept-Encoding").find("gzip") == std::string::npos) {
      reply.body = Gzip(reply.body);
      reply.headers.push_back({"Content-Encoding", "gzip"});
    }
    for (const Header& h : reply.headers) {
      // Omitting comes last, so it also applies to the request id and to headers the failure has
      // just set.
      const bool omitted =
          failure && std::any_of(failure->omitHeaders.begin(), failure->omitHeaders.end(),
                                 [&](const std::string& n) { return SameName(n, h.name); });
      if (!omitted) res.set_header(h.name, h.value);
    }
    res.status = reply.status;
    if (failure && failure->drop) {
      // Announce the body, send half of it, then close.
      const size_t size = std::max<size_t>(reply.body.size(), 2);
      std::string body = reply.body;
      res.set_content_provider(size, reply.contentType,
                               [body, size](size_t, size_t, httplib::DataSink& sink) {
                                 sink.write(body.data(), std::min(body.size(), size / 2));
                                 return false;
                               });
      return;
    }
    res.set_content(reply.body, reply.contentType);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  // Binding happens here rather than on the thread, so a port in use is reported to the caller and
  // a port chosen by the system is known on return.
  port_ = port == 0 ? server.bind_to_any_port("127.0.0.1")
                    : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ <= 0) return false;
  // Listening blocks, so it gets a thread of its own. The loop below holds Start back until the
  // server is running, so the caller can connect at once.
  thread_ = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  return true;
}

// The order matters: stop() makes the listening call return, join() waits for it, and only then is
// the listener freed. Without a listener it does nothing, so a second call is harmless.
void Server::Stop() {
  if (!listener_) return;
  listener_->server.stop();
  if (thread_.joinable()) thread_.join();
  listener_.reset();
}

// Blocks until the listening thread ends. The listener itself is still left for Stop to free.
void Server::Wait() {
  if (thread_.joinable()) thread_.join();
}

void Server::AddProject(const std::string& name) {
  std::lock_guard lock(state_->mu);
  // The subscript creates the project if it is absent and leaves an existing one as it is.
  state_->projects[name];
}

// Creates the project as needed. Adding a store that exists replaces its document and its shards,
// and with them the logs.
void Server::AddLogStore(const std::string& project, const std::string& store, int shards) {
  std::lock_guard lock(state_->mu);
  Store& s = state_->projects[project].stores[store];
  s.doc = {{"logstoreName", store}, {"ttl", 30}, {"shardCount", shards}};
  s.shards = EvenShards(shards);
}

// An unknown project, store or shard gives an empty list, just like an empty shard. The groups are
// encoded anew from their parsed form, so compare them by content rather than byte for byte.
std::vector<std::string> Server::Groups(const std::string& project, const std::string& store,
                                        int shard) const {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> out;
  const auto p = state_->projects.find(project);
  if (p == state_->projects.end()) return out;
  const auto s = p->second.stores.find(store);
  if (s == p->second.stores.end() || shard < 0 ||
      shard >= static_cast<int>(s->second.shards.size())) {
    return out;
  }
  for (const auto& [group, at] : s->second.shards[static_cast<size_t>(shard)].groups) {
    out.push_back(group.SerializeAsString());
  }
  return out;
}

// Puts a group straight into a shard, without the checks of a request, and creates project, store
// and shards as needed. Add groups with rising receivedAt values, since the search for a time
// cursor stops at the first group that is late enough.
void Server::PutGroup(const std::string& project, const std::string& store, int shard,
                      std::string encoded, std::int64_t receivedAt) {
  fakevyl::LogGroup group;
  group.ParseFromString(encoded);
  std::lock_guard lock(state_->mu);
  auto& shards = state_->projects[project].stores[store].shards;
  if (shards.size() <= static_cast<size_t>(shard)) shards.resize(static_cast<size_t>(shard) + 1);
  shards[static_cast<size_t>(shard)].groups.emplace_back(std::move(group), receivedAt);
}

// Failures are tried in the order they were added, so a general one hides a narrower one added
// after it.
void Server::Inject(Failure failure) {
  std::lock_guard lock(state_->mu);
  state_->failures.push_back(std::move(failure));
}

// A request that has already copied its failure still carries it out.
void Server::ClearFailures() {
  std::lock_guard lock(state_->mu);
  state_->failures.clear();
}

// Returns a copy made under the lock, so the caller can go through it while further requests
// arrive.
std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->requests;
}

void Server::ClearRequests() {
  std::lock_guard lock(state_->mu);
  state_->requests.clear();
}

}  // namespace fakes::vyl
