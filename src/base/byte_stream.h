// Byte sources and sinks: how a request body is read while it is sent and how
// a response body is handed on as it arrives, without holding either whole.
//
// A source or sink belongs to one transfer and is used by one thread at a
// time unless a type says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace base {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills the front of buffer with the next bytes and returns how many; 0 only
  // at the end of the data (or for an empty buffer).
  virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
  // The number of bytes the source will still deliver, when it knows it.
  virtual std::optional<std::int64_t> Remaining() const { return std::nullopt; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of data or fails.
  virtual Result<void> Write(std::string_view data) = 0;
};

// Reads an in-memory text; it knows what remains.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> Read(std::span<char> buffer) override;
  std::optional<std::int64_t> Remaining() const override {
    return static_cast<std::int64_t>(data_.size() - offset_);
  }

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

// Appends everything written to a text.
class StringSink : public ByteSink {
 public:
  Result<void> Write(std::string_view data) override {
    data_.append(data);
    return {};
  }
  const std::string& data() const { return data_; }
  std::string Take() { return std::move(data_); }

 private:
  std::string data_;
};

// Reads source to its end, writing every byte to sink; returns the count.
Result<std::int64_t> Copy(ByteSource& source, ByteSink& sink);

// Fills buffer unless the data ends first; returns how many bytes it holds.
Result<std::size_t> ReadFull(ByteSource& source, std::span<char> buffer);

// Reads source to its end into a text.
Result<std::string> ReadAll(ByteSource& source);

}  // namespace base
