// The reply of one object-storage request: status, headers, the body as it
// arrives (or the bytes of an error reply, already read), and the CRC-64 of
// what was sent beside the service's. A Response belongs to one thread at a
// time; closing or destroying it ends the exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/byte_stream.h"
#include "base/error.h"
#include "zib/request.h"

namespace zib {

class Response : public base::ByteSource {
 public:
  int StatusCode = 0;
  zib::Header Headers;
  std::uint64_t ClientCRC = 0;  // of the request body as sent; 0 when not computed
  std::uint64_t ServerCRC = 0;  // from "X-Zib-Hash-Crc64ecma"; 0 when absent

  // What the exchange may still read from while the body arrives (the
  // request body and its readers); released after the body.
  std::shared_ptr<void> RequestState;
  std::unique_ptr<base::ByteSource> Body;

  base::Result<std::size_t> Read(std::span<char> buffer) override {
    if (!Body) return 0;
    return Body->Read(buffer);
  }
  void Close() {
    Body.reset();
    RequestState.reset();
  }
};

// What a request gave: the response whenever the service answered, also
// beside some errors (an error reply, a redirect, a CRC mismatch), and the
// failure, if any.
struct DoResult {
  std::optional<Response> response;
  std::optional<base::Error> error;

  bool ok() const { return !error.has_value(); }
};

}  // namespace zib
