// Reading a document so that every item of a "withItems" list keeps the
// bytes it had in the text: the parse records each such list's span, and
// while a document is decoded on a thread the item codec finds its element's
// text there. The record is per thread and per decode.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "kube/codec.h"

namespace workflow::v1alpha1 {

// Elements of "withItems" lists to their text.
using RawItems = std::unordered_map<const kube::Json*, std::string>;

struct ParsedDocument {
  kube::Json doc;
  RawItems items;
};

// The document as base::ParseJson reads it (integers as written), with the
// texts of its items.
base::Result<ParsedDocument> ParseKeepingItems(std::string_view text);

// The item texts of the document being decoded on this thread, or nullptr.
RawItems* CurrentRawItems();

class ScopedRawItems {
 public:
  explicit ScopedRawItems(RawItems* items);
  ~ScopedRawItems();
  ScopedRawItems(const ScopedRawItems&) = delete;
  ScopedRawItems& operator=(const ScopedRawItems&) = delete;

 private:
  RawItems* previous_;
};

// A document decoded with its items' bytes kept (kube::DecodeText keeps
// their compact text instead).
template <class T>
base::Result<T> Unmarshal(std::string_view text) {
  auto parsed = ParseKeepingItems(text);
  if (!parsed) return std::unexpected(parsed.error());
  ScopedRawItems scope(&parsed->items);
  T value{};
  if (auto r = kube::FromJson(parsed->doc, value); !r) return std::unexpected(r.error());
  return value;
}

}  // namespace workflow::v1alpha1
