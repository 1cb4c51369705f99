/*
 * Finds the kind and the contents of an item from its stored JSON text. Nothing is cached:
 * GetStrVal, GetMapVal and GetListVal parse the text anew and return an empty result when the kind
 * does not match. For maps and lists the parse only checks the kind; the parts are cut from the
 * stored text, so their numbers and inner spacing keep their bytes. The functions at the end
 * supply that text on reading, from RawItems where it has an entry.
 */
#include "workflow/v1alpha1/item.h"

#include <chrono>
#include <limits>
#include <string_view>

#include "base/json.h"
#include "base/strconv.h"
#include "kube/duration.h"
#include "workflow/v1alpha1/raw_items.h"

namespace workflow::v1alpha1 {
namespace {

base::Result<kube::Json> ParseValue(std::string_view text) {
  return base::ParseOrderedJson(text, base::JsonNumbers::kAsWritten);
}

// The item as the document writer puts it down: compact, HTML escapes applied.
base::Result<std::string> Encoded(const Item& item) { return base::Marshal(kube::ToJson(item)); }

}  // namespace

Type Item::GetType() const {
  // The order decides: a text that both the number and the bool parsers accept is a number. Quotes
  // are part of the text, so 5 is a Number and "5" a String. A null counts as List, and text that
  // none of the parsers accepts as String.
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
  for (const auto& [key, value] : MemberTexts(Value)) {
    auto name = ParseValue(key);
    // Parsing the key undoes its quotes and escapes. Of repeated keys the last wins: {"a":1,"a":2}
    // gives 2 for a.
    if (name && name->is_string()) out[name->get<std::string>()].Value = std::string(value);
  }
  return out;
}

std::vector<Item> Item::GetListVal() const {
  std::vector<Item> out;
  auto doc = ParseValue(Value);
  if (!doc || !doc->is_array()) return out;
  for (const std::string_view element : ElementTexts(Value)) {
    out.push_back(Item{std::string(element)});
  }
  return out;
}

base::Result<std::string> Item::String() const {
  auto text = Encoded(*this);
  if (!text) return text;
  if (text->starts_with('"')) return text->substr(1, text->size() - 2);
  return text;
}

base::Result<void> Item::DeepCopyInto(Item& out) const {
  auto text = Encoded(*this);
  if (!text) return base::Fail(text.error());
  // The copy is normalised, not byte for byte: [1, 2] arrives as [1,2]. On failure out keeps its
  // old value.
  out.Value = *text;
  return {};
}

base::Result<double> Amount::Float64() const { return base::ParseFloat(Value); }

base::Result<void> Int64OrString::UnmarshalJSON(std::string_view value) {
  auto doc = ParseValue(value);
  if (!doc) return base::Fail(doc.error());
  return base::DecodeJson(*doc, *this, kube::kRules);
}

std::string Int64OrString::MarshalJSON() const { return base::QuoteJson(Value); }

std::string String(const std::optional<Int64OrString>& v) { return v ? v->String() : "<nil>"; }

base::Duration ResourceDuration::Duration() const { return std::chrono::seconds(Seconds); }

std::string ResourceDuration::String() const { return kube::FormatDuration(Duration()); }

}  // namespace workflow::v1alpha1

std::string workflow::v1alpha1::ItemText(const base::JsonIn& in, const base::JsonReading& at) {
  // The lookup goes by the address of the node, so it succeeds only for a tree whose nodes were
  // registered, not for a plain copy of it.
  if (const auto* items = at.context().Get<RawItems>(); items != nullptr && in.ordered_json()) {
    if (auto it = items->find(in.ordered_json()); it != items->end()) return it->second;
  }
  return RawText(in);
}

std::string workflow::v1alpha1::RawText(const base::JsonIn& in) {
  auto text = in.ordered_json() != nullptr
                  ? base::WriteJson(*in.ordered_json(), {.escape_html = false})
                  : base::WriteJson(in.ToOrderedJson(), {.escape_html = false});
  return text ? *text : "null";
}

void base::JsonCodec<workflow::v1alpha1::Int64OrString>::Read(const JsonIn& in,
                                                              workflow::v1alpha1::Int64OrString& v,
                                                              JsonReading& at) {
  if (in.is_string()) {
    v.Value = in.string();
    return;
  }
  // The decoder's own error, not wrapped in the enclosing field's name.
  JsonReading alone(at.rules(), at.context());
  std::int64_t read = 0;
  if (!in.is_null()) JsonCodec<std::int64_t>::Read(in, read, alone);
  // Null is refused, and any failure of the integer reader becomes one type error for int64; v
  // then keeps its old text.
  if (in.is_null() || alone.failures() != 0) return at.Fail(JsonTypeError(in, "int64"));
  v.Value = std::to_string(read);
}
