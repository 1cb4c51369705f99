#include "workflow/v1alpha1/item.h"

#include <chrono>
#include <limits>

#include "base/json.h"
#include "base/strconv.h"
#include "kube/duration.h"
#include "workflow/v1alpha1/raw_items.h"

namespace workflow::v1alpha1 {
namespace {

// The text read in document order, or nothing when it is not one JSON value.
std::optional<kube::OrderedJson> ParseOrdered(std::string_view text) {
  kube::OrderedJson doc = kube::OrderedJson::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

base::Result<kube::Json> ParseValue(std::string_view text) {
  return base::ParseJson(text, base::JsonNumbers::kAsWritten);
}

// Finds the first binary value that EncodeRawText left in a document.
const kube::OrderedJson* FindInvalid(const kube::OrderedJson& doc) {
  if (doc.is_binary()) return &doc;
  if (doc.is_structured()) {
    for (const auto& child : doc) {
      if (const auto* found = FindInvalid(child)) return found;
    }
  }
  return nullptr;
}

}  // namespace

base::Error InvalidValueError(std::string_view type, std::string_view text) {
  auto parsed = ParseValue(text);
  std::string reason = parsed ? "invalid JSON text" : parsed.error().message();
  return base::Error(
      base::ErrorKind::kInvalidArgument,
      "json: error calling MarshalJSON for type " + std::string(type) + ": " + reason);
}

base::Result<std::string> WriteDocument(const kube::OrderedJson& doc) {
  auto text = base::Marshal(doc);
  if (text) return text;
  if (const auto* invalid = FindInvalid(doc)) {
    const auto& bytes = invalid->get_binary();
    return std::unexpected(
        base::Error(base::ErrorKind::kInvalidArgument, std::string(bytes.begin(), bytes.end())));
  }
  return text;
}

Type Item::GetType() const {
  if (base::ParseInt(Value, 10, 64) || base::ParseFloat(Value)) return Type::Number;
  if (base::ParseBool(Value)) return Type::Bool;
  auto doc = ParseValue(Value);
  if (doc && (doc->is_array() || doc->is_null())) return Type::List;
  if (doc && doc->is_object()) return Type::Map;
  return Type::String;
}

std::string Item::GetStrVal() const {
  auto doc = ParseValue(Value);
  if (!doc || !doc->is_string()) return "";
  return doc->get<std::string>();
}

std::map<std::string, Item> Item::GetMapVal() const {
  std::map<std::string, Item> out;
  auto doc = ParseValue(Value);
  if (!doc || !doc->is_object()) return out;
  for (auto it = doc->begin(); it != doc->end(); ++it) out[it.key()].Value = kube::RawText(*it);
  return out;
}

std::vector<Item> Item::GetListVal() const {
  std::vector<Item> out;
  auto doc = ParseValue(Value);
  if (!doc || !doc->is_array()) return out;
  for (const auto& element : *doc) out.push_back(Item{kube::RawText(element)});
  return out;
}

base::Result<std::string> Item::String() const {
  auto doc = ParseOrdered(MarshalJSON());
  if (!doc) return std::unexpected(InvalidValueError("v1alpha1.Item", Value));
  auto text = base::Marshal(*doc);
  if (!text) return text;
  if (text->starts_with('"')) return text->substr(1, text->size() - 2);
  return text;
}

base::Result<void> Item::DeepCopyInto(Item& out) const {
  auto doc = ParseOrdered(MarshalJSON());
  if (!doc) return std::unexpected(InvalidValueError("v1alpha1.Item", Value));
  auto text = base::Marshal(*doc);
  if (!text) return std::unexpected(text.error());
  out.Value = *text;
  return {};
}

base::Result<double> Amount::Float64() const { return base::ParseFloat(Value); }

base::Result<void> Int64OrString::UnmarshalJSON(std::string_view value) {
  auto doc = ParseValue(value);
  if (!doc) return std::unexpected(doc.error());
  return kube::Codec<Int64OrString>::Decode(*doc, *this, {});
}

std::string Int64OrString::MarshalJSON() const { return base::QuoteJson(Value); }

std::string String(const std::optional<Int64OrString>& v) { return v ? v->String() : "<nil>"; }

base::Duration ResourceDuration::Duration() const { return std::chrono::seconds(Seconds); }

std::string ResourceDuration::String() const { return kube::FormatDuration(Duration()); }

}  // namespace workflow::v1alpha1

namespace kube {

void EncodeRawText(std::string_view type, const std::string& text, OrderedJson& out) {
  out = OrderedJson::parse(text, nullptr, false);
  if (out.is_discarded()) {
    std::string message = workflow::v1alpha1::InvalidValueError(type, text).message();
    out = OrderedJson::binary(std::vector<std::uint8_t>(message.begin(), message.end()));
  }
}

std::string ItemText(const Json& in) {
  if (const auto* items = workflow::v1alpha1::CurrentRawItems()) {
    if (auto it = items->find(&in); it != items->end()) return it->second;
  }
  return RawText(in);
}

std::string RawText(const Json& in) {
  auto text = base::WriteJson(in, {.escape_html = false});
  return text ? *text : "null";
}

base::Result<void> Codec<workflow::v1alpha1::Int64OrString>::Decode(
    const Json& in, workflow::v1alpha1::Int64OrString& v, const Where&) {
  if (in.is_string()) {
    v.Value = in.get<std::string>();
    return {};
  }
  // The decoder's own error, not wrapped in the enclosing field's name.
  auto read = DecodeInteger(in, {}, "int64", std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max());
  if (!read) return std::unexpected(read.error());
  v.Value = std::to_string(*read);
  return {};
}

}  // namespace kube
