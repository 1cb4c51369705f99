// Reading a document so that every item of a "withItems" list and every
// amount of a "buckets" list keeps the bytes it had in the text: the parse
// records each such list's span, and the decode carries that record in its
// context, where the item and amount codecs find their element's text.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "kube/codec.h"

namespace workflow::v1alpha1 {

// The texts of the elements of a JSON array, or of the members of a JSON
// object (key text, value text), each without the white space around it.
// container must be one well-formed array or object.
std::vector<std::string_view> ElementTexts(std::string_view container);
std::vector<std::pair<std::string_view, std::string_view>> MemberTexts(std::string_view object);

// Elements of "withItems" and "buckets" lists to their text.
using RawItems = std::unordered_map<const kube::Json*, std::string>;

struct ParsedDocument {
  kube::Json doc;
  RawItems items;
};

// The document as kube::DecodeText reads it, with the texts of its items.
base::Result<ParsedDocument> ParseKeepingItems(std::string_view text);

// A document decoded with its items' bytes kept (kube::DecodeText keeps
// their compact text instead).
template <class T>
base::Result<T> Unmarshal(std::string_view text) {
  auto parsed = ParseKeepingItems(text);
  if (!parsed) return base::Fail(parsed.error());
  T value{};
  if (auto r = kube::FromJson(parsed->doc, value, base::JsonContext(&parsed->items)); !r) {
    return base::Fail(r.error());
  }
  return value;
}

// The reader of the typed clients of workflow resources.
struct KeepingItems {
  template <class T>
  static base::Result<T> Decode(std::string_view text) {
    return Unmarshal<T>(text);
  }
};

}  // namespace workflow::v1alpha1
