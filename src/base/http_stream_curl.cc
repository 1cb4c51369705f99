// The streaming transport on libcurl's multi interface: the caller's thread
// drives the transfer whenever it waits for the response head or reads the
// body, so the body is pulled as the caller consumes it, with a bounded buffer.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/curl_exchange.h"
#include "base/http_stream.h"

namespace base {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What libcurl takes from the socket at once; its default of 16 KiB costs a
// call per 16 KiB on fast links.
constexpr long kReceiveBuffer = 256 * 1024;

// One easy handle in a multi handle of its own, whose connection cache then
// holds the one connection of this slot.
struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string peer;
  Steady::time_point idle_since;
};

// The scheme and authority of a URL: connections are pooled per peer.
std::string PeerOf(const std::string& url) {
  size_t authority = url.find("://");
  authority = authority == std::string::npos ? 0 : authority + 3;
  return url.substr(0, url.find_first_of("/?#", authority));
}

class Pool {
 public:
  Pool(const CurlFunctions& curl, const ConnectionSettings& settings)
      : curl_(curl), settings_(settings) {}
  ~Pool() {
    for (Slot& slot : idle_) Destroy(slot);
  }

  // An idle slot of the peer, else a new one; nullptr when libcurl makes none.
  std::optional<Slot> Take(const std::string& peer) {
    std::deque<Slot> expired;
    std::optional<Slot> found;
    {
      std::lock_guard lock(mu_);
      expired = TakeExpired();
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->peer == peer) {
          found = *it;
          idle_.erase(std::next(it).base());
          break;
        }
      }
    }
    for (Slot& slot : expired) Destroy(slot);
    if (found) {
      curl_.easy_reset(found->easy);
      return found;
    }
    Slot slot{curl_.multi_init(), curl_.easy_init(), peer, {}};
    if (slot.multi == nullptr || slot.easy == nullptr) {
      Destroy(slot);
      return std::nullopt;
    }
    curl_.multi_setopt(slot.multi, CURLMOPT_MAXCONNECTS, 1L);
    return slot;
  }

  void Give(Slot slot) {
    std::deque<Slot> closing;
    {
      std::lock_guard lock(mu_);
      closing = TakeExpired();
      slot.idle_since = CurrentClock().Steady();
      long same_peer = std::count_if(idle_.begin(), idle_.end(),
                                     [&](const Slot& s) { return s.peer == slot.peer; });
      int per_host = settings_.max_idle_conns_per_host;
      if (per_host > 0 && same_peer >= per_host) {
        closing.push_back(slot);
      } else {
        idle_.push_back(slot);
        int all = settings_.max_idle_conns;
        while (all > 0 && idle_.size() > static_cast<size_t>(all)) {
          closing.push_back(idle_.front());  // the longest idle goes first
          idle_.pop_front();
        }
      }
    }
    for (Slot& s : closing) Destroy(s);
  }

 private:
  std::deque<Slot> TakeExpired() {
    std::deque<Slot> expired;
    if (settings_.idle_conn_timeout.count() <= 0) return expired;
    Steady::time_point now = CurrentClock().Steady();
    while (!idle_.empty() && now - idle_.front().idle_since >= settings_.idle_conn_timeout) {
      expired.push_back(idle_.front());
      idle_.pop_front();
    }
    return expired;
  }

  void Destroy(Slot& slot) {
    if (slot.easy != nullptr) curl_.easy_cleanup(slot.easy);
    if (slot.multi != nullptr) curl_.multi_cleanup(slot.multi);  // closes its connection
  }

  const CurlFunctions& curl_;
  const ConnectionSettings settings_;
  std::mutex mu_;
  std::deque<Slot> idle_;  // oldest first
};

class CurlStream : public HttpStream {
 public:
  CurlStream(const CurlFunctions& curl, std::shared_ptr<Pool> pool, Slot slot,
             const ConnectionSettings& settings, const StreamRequest& request)
      : curl_(curl),
        pool_(std::move(pool)),
        slot_(slot),
        settings_(settings),
        method_(request.method),
        url_(request.url),
        timeout_(request.timeout),
        headers_(curl, request.headers),
        body_(request.body),
        body_left_(request.body_length) {}
  ~CurlStream() override { Close(); }

  Result<void> Start(const StreamRequest& request) {
    Configure(request);
    if (curl_.multi_add_handle(slot_->multi, slot_->easy) != CURLM_OK) {
      return Fail(ErrorKind::kNetwork, Prefix() + "cannot start an HTTP exchange");
    }
    while (!head_complete_ && !done_) Step(/*want_body=*/false);
    // Once the head is in, a failure belongs to the body and shows when it is read.
    if (done_ && !head_complete_) {
      if (std::optional<Error> error = Failure()) return Fail(*error);
    }
    return {};
  }

  const HttpResponse& head() const override { return head_; }

  Result<std::size_t> Read(std::span<char> buffer) override {
    if (buffer.empty()) return 0;
    if (offset_ == buffered_.size()) {
      // Each read that has to wait gets the whole inactivity time-out.
      if (connected_) MarkActive();
      // Bytes that arrive while the caller waits go straight into its buffer.
      target_ = buffer;
      filled_ = 0;
      while (filled_ == 0 && offset_ == buffered_.size()) {
        if (done_) break;
        if (paused_) {
          paused_ = false;
          curl_.easy_pause(slot_->easy, CURLPAUSE_CONT);  // may hand over the held data at once
          continue;
        }
        Step(/*want_body=*/true);
      }
      target_ = {};
      if (filled_ > 0) return filled_;
      if (offset_ == buffered_.size()) {
        if (std::optional<Error> error = Failure()) return Fail(*error);
        return 0;
      }
    }
    std::size_t n = std::min(buffer.size(), buffered_.size() - offset_);
    std::memcpy(buffer.data(), buffered_.data() + offset_, n);
    offset_ += n;
    if (offset_ == buffered_.size()) {
      buffered_.clear();
      offset_ = 0;
    }
    return n;
  }

  void Close() override {
    if (!slot_) return;
    // An unfinished transfer closes its connection as it is removed.
    curl_.multi_remove_handle(slot_->multi, slot_->easy);
    // The handle outlives this stream; none of its pointers may dangle.
    curl_.easy_setopt(slot_->easy, CURLOPT_HTTPHEADER, nullptr);
    curl_.easy_setopt(slot_->easy, CURLOPT_ERRORBUFFER, nullptr);
    pool_->Give(*slot_);
    slot_.reset();
  }

 private:
  void Configure(const StreamRequest& request) {
    CURL* easy = slot_->easy;
    CurlSetCommon(curl_, easy, url_, headers_, &head_, error_text_, settings_.proxy,
                  settings_.verify_tls, settings_.tls, settings_.connect_timeout);
    curl_.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_.easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_.easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_.easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_.easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (!settings_.local_address.empty()) {
      interface_ = "host!" + settings_.local_address;
      curl_.easy_setopt(easy, CURLOPT_INTERFACE, interface_.c_str());
    }
    const std::string& method = request.method;
    if (method == "HEAD") {
      curl_.easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (body_ != nullptr) {
      curl_.easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      curl_.easy_setopt(easy, CURLOPT_READFUNCTION, OnRead);
      curl_.easy_setopt(easy, CURLOPT_READDATA, this);
      curl_.easy_setopt(easy, CURLOPT_INFILESIZE_LARGE,
                        static_cast<curl_off_t>(std::max<std::int64_t>(body_left_, -1)));
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
      curl_.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_.easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    }
    // An upload is a PUT to libcurl, a body-less POST a POST; other methods are named.
    bool implied = body_ != nullptr ? method == "PUT"
                                    : method == "GET" || method == "HEAD" || method == "POST";
    if (!implied) curl_.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }

  // One round of the transfer: move what can move and, unless that gave the
  // caller what it waits for (the head, or body bytes), wait for the sockets
  // or the nearest deadline.
  void Step(bool want_body) {
    int running = 0;
    if (curl_.multi_perform(slot_->multi, &running) != CURLM_OK) {
      return Abort(Error(ErrorKind::kNetwork, Prefix() + "transfer failed"));
    }
    int queued = 0;
    while (CURLMsg* message = curl_.multi_info_read(slot_->multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == slot_->easy) {
        done_ = true;
        result_ = message->data.result;
      }
    }
    if (done_) return;
    if (head_complete_ && (!want_body || filled_ > 0 || offset_ < buffered_.size() || paused_)) {
      return;
    }
    NoteConnected();
    Steady::time_point now = Steady::now();
    std::optional<Steady::time_point> deadline = Deadline();
    if (deadline && now >= *deadline) {
      bool awaiting_head = sent_ && !head_complete_;
      return Abort(
          Error(ErrorKind::kTimeout,
                Prefix() + (awaiting_head ? "timeout awaiting response headers" : "i/o timeout")));
    }
    milliseconds wait(1000);
    if (deadline) {
      wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline - now));
    }
    curl_.multi_poll(slot_->multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  // Connecting is bounded by libcurl's connect time-out; the deadlines here
  // start once the request is under way.
  void NoteConnected() {
    if (connected_) return;
    curl_off_t pretransfer = 0;
    curl_.easy_getinfo(slot_->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer > 0) MarkActive();
  }

  void MarkActive() {
    last_activity_ = Steady::now();
    if (!connected_) {
      connected_ = true;
      if (body_ == nullptr) MarkSent();
    }
  }

  void MarkSent() {
    if (sent_) return;
    sent_ = true;
    sent_at_ = Steady::now();
  }

  std::optional<Steady::time_point> Deadline() const {
    if (!connected_) return std::nullopt;
    if (sent_ && !head_complete_) {
      if (settings_.header_timeout.count() <= 0) return std::nullopt;
      return sent_at_ + settings_.header_timeout;
    }
    if (settings_.io_timeout.count() <= 0) return std::nullopt;
    return last_activity_ + settings_.io_timeout;
  }

  void Abort(Error error) {
    failure_ = std::move(error);
    done_ = true;
  }

  std::optional<Error> Failure() const {
    if (failure_) return failure_;
    if (result_ == CURLE_OK) return std::nullopt;
    if (body_error_) return body_error_;
    return CurlFailure(curl_, slot_->easy, result_, method_, url_, error_text_,
                       settings_.connect_timeout, timeout_);
  }

  std::string Prefix() const { return FailurePrefix(method_, url_); }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlStream*>(user);
    self->MarkActive();
    std::string_view line(data, size * count);
    if ((line == "\r\n" || line == "\n") && self->head_.status >= 200) self->head_complete_ = true;
    return CurlOnHeader(data, size, count, &self->head_);
  }

  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlStream*>(user);
    self->head_complete_ = true;
    std::size_t length = size * count;
    std::size_t direct = std::min(length, self->target_.size() - self->filled_);
    // One chunk beyond what the caller asked for is kept here; more waits in
    // libcurl, which then stops reading the connection until the caller reads.
    if (direct < length && self->offset_ < self->buffered_.size()) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->MarkActive();
    if (direct > 0) std::memcpy(self->target_.data() + self->filled_, data, direct);
    self->filled_ += direct;
    self->buffered_.insert(self->buffered_.end(), data + direct, data + length);
    return length;
  }

  static size_t OnRead(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlStream*>(user);
    self->MarkActive();
    std::size_t room = size * count;
    if (self->body_left_ >= 0) room = std::min<std::size_t>(room, self->body_left_);
    if (room == 0) {
      self->MarkSent();
      return 0;
    }
    Result<std::size_t> n = self->body_->Read(std::span<char>(data, room));
    self->MarkActive();  // time spent in the source is no wait on the connection
    if (!n) {
      self->body_error_ = n.error();
      return CURL_READFUNC_ABORT;
    }
    if (self->body_left_ >= 0) self->body_left_ -= static_cast<std::int64_t>(*n);
    if (*n == 0 || self->body_left_ == 0) self->MarkSent();
    return *n;
  }

  const CurlFunctions& curl_;
  std::shared_ptr<Pool> pool_;
  std::optional<Slot> slot_;
  const ConnectionSettings settings_;
  const std::string method_;
  const std::string url_;
  const milliseconds timeout_;
  std::string interface_;
  CurlHeaderList headers_;
  char error_text_[CURL_ERROR_SIZE] = "";
  ByteSource* body_;
  std::int64_t body_left_;
  std::optional<Error> body_error_;

  HttpResponse head_;
  bool head_complete_ = false;
  std::vector<char> buffered_;
  std::size_t offset_ = 0;
  // The caller's buffer while a read waits, and how much of it is filled.
  std::span<char> target_;
  std::size_t filled_ = 0;
  bool paused_ = false;

  bool connected_ = false;
  bool sent_ = false;
  Steady::time_point last_activity_, sent_at_;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<Error> failure_;
};

class CurlStreamTransport : public StreamTransport {
 public:
  explicit CurlStreamTransport(const ConnectionSettings& settings) : settings_(settings) {}

  Result<std::unique_ptr<HttpStream>> Open(const StreamRequest& request) override {
    if (Result<void> checked = CheckHeaders(request.method, request.url, request.headers);
        !checked) {
      return Fail(checked.error());
    }
    Result<const CurlFunctions*> curl = CurlLibrary();
    if (!curl) return Fail(curl.error());
    std::shared_ptr<Pool> pool = GetPool(**curl);
    std::optional<Slot> slot = pool->Take(PeerOf(request.url));
    if (!slot) return Fail(ErrorKind::kNetwork, "cannot start an HTTP exchange");
    auto stream = std::make_unique<CurlStream>(**curl, pool, *slot, settings_, request);
    if (Result<void> started = stream->Start(request); !started) return Fail(started.error());
    return stream;
  }

 private:
  // The pool is made once the library has loaded.
  std::shared_ptr<Pool> GetPool(const CurlFunctions& curl) {
    std::lock_guard lock(mu_);
    if (!pool_) pool_ = std::make_shared<Pool>(curl, settings_);
    return pool_;
  }

  const ConnectionSettings settings_;
  std::mutex mu_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace

std::unique_ptr<StreamTransport> NewStreamTransport(const ConnectionSettings& settings) {
  return std::make_unique<CurlStreamTransport>(settings);
}

}  // namespace base
