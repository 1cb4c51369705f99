// The text-held parameter types of typed requests: a field holds the
// caller's text and is sent exactly as written; the getters parse it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"

namespace cloudsdk::requests {

class TextValue {
 public:
  TextValue() = default;
  TextValue(std::string text) : text_(std::move(text)) {}  // NOLINT: a text type
  TextValue(const char* text) : text_(text) {}             // NOLINT: a text type

  bool HasValue() const { return !text_.empty(); }
  const std::string& text() const { return text_; }

 protected:
  std::string text_;
};

class Integer : public TextValue {
 public:
  using TextValue::TextValue;
  base::Result<long> GetValue() const;
  base::Result<std::int64_t> GetValue64() const;
};

class Boolean : public TextValue {
 public:
  using TextValue::TextValue;
  // "1", "t", "T", "TRUE", "true", "True" or their false forms; else a syntax error.
  base::Result<bool> GetValue() const;
};

class Float : public TextValue {
 public:
  using TextValue::TextValue;
  base::Result<double> GetValue() const;
};

}  // namespace cloudsdk::requests
