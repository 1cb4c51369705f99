// A server reply made from fuzz bytes, and a transport that answers every
// request with it, whole (HttpTransport) or streamed (StreamTransport) in
// chunks of a chosen size, so that readers meet a body cut anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/http_stream.h"

namespace fuzz {

// "Name: value" lines (one blank after the colon dropped) up to a blank line,
// then the body.
inline base::HttpResponse ParseReply(std::string_view rest, int status) {
  base::HttpResponse reply;
  reply.status = status;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    reply.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  reply.body = std::string(rest);
  return reply;
}

class ScriptedTransport : public base::HttpTransport, public base::StreamTransport {
 public:
  explicit ScriptedTransport(base::HttpResponse reply, size_t chunk = 4096)
      : reply_(std::move(reply)), chunk_(std::max<size_t>(chunk, 1)) {}

  base::Result<base::HttpResponse> Do(const base::HttpRequest&) override {
    ++requests_;
    return reply_;
  }
  base::Result<std::unique_ptr<base::HttpStream>> Open(const base::StreamRequest&) override {
    ++requests_;
    return std::make_unique<Stream>(reply_, chunk_);
  }
  int requests() const { return requests_; }
  // The reply of the requests from now on: a target keeps one transport and
  // the clients built on it.
  void Set(base::HttpResponse reply, size_t chunk) {
    reply_ = std::move(reply);
    chunk_ = std::max<size_t>(chunk, 1);
  }

 private:
  class Stream : public base::HttpStream {
   public:
    Stream(const base::HttpResponse& reply, size_t chunk)
        : head_{reply.status, reply.reason, reply.headers, {}}, body_(reply.body), chunk_(chunk) {}
    const base::HttpResponse& head() const override { return head_; }
    base::Result<std::size_t> Read(std::span<char> buffer) override {
      size_t n = std::min({buffer.size(), chunk_, body_.size() - at_});
      std::copy_n(body_.data() + at_, n, buffer.data());
      at_ += n;
      return n;
    }
    void Close() override { at_ = body_.size(); }

   private:
    base::HttpResponse head_;
    std::string body_;
    size_t chunk_;
    size_t at_ = 0;
  };

  base::HttpResponse reply_;
  size_t chunk_;
  int requests_ = 0;
};

}  // namespace fuzz
