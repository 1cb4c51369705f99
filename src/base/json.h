// JSON documents and the one module that writes JSON text.
//
// Documents are nlohmann values. Json keeps object members sorted by name
// (the order in which every map is written); OrderedJson keeps members in the
// order they were added and is how typed records are written in field order:
//
//   base::OrderedJson record = {{"httpCode", code}, {"errorCode", text}};
//   record["requestID"] = id;              // appended after errorCode
//   record["labels"] = labels_map;         // a std::map: members sorted
//   record["items"] = nullptr;             // a list never filled: null
//   record.update(ToJson(embedded));       // an embedded record's members, here
//   auto text = base::MarshalIndent(record, "    ");
//
// Every form the tool prints comes from WriteJson with a JsonForm:
//   Marshal(v)                  compact, "<", ">", "&" as \u003c \u003e \u0026
//   MarshalIndent(v, "  ")      the same indented ("  ", " ", "\t", "    ")
//   WriteJson(v, {.escape_html = false, .newline = true})
//                               compact, HTML characters as they are, one line
//                               feed at the end (JQ::String)
// In every form U+2028 and U+2029 are written as \u2028 and \u2029, other
// control characters as \n, \r, \t or \u00XX, and bytes that are not UTF-8 as
// \ufffd. Floats are written in their shortest round-trip form, in exponent
// form only below 1e-6 or from 1e21 in magnitude ("1e+21", "1e-7"); integers
// as their digits. Writing fails only for NaN, infinities and values that are
// not JSON (binary, discarded).
//
// ParseJson reads one JSON value the way documents of this system are read:
// numbers are 64-bit floats, except integer literals beyond 2^53 in magnitude
// (within the 64-bit range), which stay exact integers so that ids and sizes
// survive a read and re-write unchanged; the last of duplicate members wins;
// bytes that are not UTF-8 and lone surrogate escapes become U+FFFD. Errors
// carry the reader's texts: "unexpected end of JSON input", "invalid character
// 'x' looking for beginning of value", "json: cannot unmarshal number 1e400
// into Go value of type float64", ... With JsonNumbers::kAsWritten integer
// literals stay integers (150 is an integer, 150.0 a float), for readers of
// typed records whose integer fields refuse a literal such as 1.5 or 1e2;
// kExact also keeps an integer literal beyond the 64-bit range as a raw text
// value holding its digits (see RawJsonText), so that it is written back as
// it was read.
//
// A raw text value is written as the JSON text it holds: the JSON form of a
// value that has one of its own. Its text is checked and compacted when it is
// made, and the HTML escapes and indentation of the form are applied to it.
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

template <class J>
concept JsonValue = std::same_as<J, Json> || std::same_as<J, OrderedJson>;

struct JsonForm {
  // One level of indentation; empty for the compact form. Empty objects and
  // arrays are written "{}" and "[]" in every form; members get ": ".
  std::string_view indent = {};
  // Write "<", ">" and "&" as \u003c, \u003e and \u0026.
  bool escape_html = true;
  // End the text with one line feed.
  bool newline = false;
};

base::Result<std::string> WriteJson(const Json& value, const JsonForm& form = {});
base::Result<std::string> WriteJson(const OrderedJson& value, const JsonForm& form = {});

template <JsonValue J>
base::Result<std::string> Marshal(const J& value) {
  return WriteJson(value, JsonForm{});
}
template <JsonValue J>
base::Result<std::string> MarshalIndent(const J& value, std::string_view indent) {
  return WriteJson(value, JsonForm{.indent = indent});
}

// The writer's text of a finite float: 150, 0.000001, 1e-7, 1e+21, -0.
std::string FormatJsonFloat(double v);
// How the reader's type errors name a value: "string", "bool", "array",
// "object", "null", or "number " and its text ("number 1.5").
std::string DescribeJsonValue(const Json& v);
std::string DescribeJsonValue(const OrderedJson& v);
// The same for a target that is no number (a whole document read into a map
// or a record): a number is "number" alone.
std::string DescribeJsonKind(const Json& v);
// The reader's error for a value of a kind its target cannot hold: "json:
// cannot unmarshal <kind> into <target>" ("... array into Go value of type
// map[string]interface {}").
Error JsonUnmarshalError(std::string_view kind, std::string_view target);
// The writer's text of a JSON string, quotes included.
std::string QuoteJson(std::string_view s, bool escape_html = true);

enum class JsonNumbers { kFloat, kAsWritten, kExact };
base::Result<Json> ParseJson(std::string_view text, JsonNumbers numbers = JsonNumbers::kFloat);
// The same, object members in the order read (the last of duplicate members
// wins, in the place of the first).
base::Result<OrderedJson> ParseOrderedJson(std::string_view text,
                                           JsonNumbers numbers = JsonNumbers::kFloat);

// text as one compact JSON value: white space between tokens removed, all
// else as written; the reader's syntax error when it is not one JSON value.
base::Result<std::string> CompactJson(std::string_view text);
// A value written as `text`. When text is not one JSON value the writer
// refuses every document holding it with "json: error calling MarshalJSON
// for type <type>: <the reader's error>".
OrderedJson RawJsonText(std::string_view type, std::string_view text);
// The compact text of a raw text value; nullptr for any other value.
const std::vector<std::uint8_t>* RawTextBytes(const Json& value);
const std::vector<std::uint8_t>* RawTextBytes(const OrderedJson& value);

// The binary subtype that marks a raw text value.
inline constexpr std::uint8_t kRawTextSubtype = 0x52;

// Builds a document from the events of nlohmann's reader (J::sax_parse), as
// ParseJson and ParseOrderedJson do, for readers that watch the events
// themselves: an ordered object finds a repeated member through an index once
// it grows large (the last of duplicate members wins, in the place of the
// first), and with kExact an integer literal too large for 64 bits becomes a
// raw text value of its digits. Numbers are otherwise as written.
template <class J>
class JsonBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  JsonBuilder(J& root, JsonNumbers numbers) : root_(root), exact_(numbers == JsonNumbers::kExact) {}

  bool null() { return Put(J(nullptr)); }
  bool boolean(bool v) { return Put(J(v)); }
  bool number_integer(number_integer_t v) { return Put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return Put(J(v)); }
  bool number_float(number_float_t v, const string_t& literal) {
    if (exact_ && literal.find_first_of(".eE") == string_t::npos) {
      return Put(
          J::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()), kRawTextSubtype));
    }
    return Put(J(v));
  }
  bool string(string_t& v) { return Put(J(std::move(v))); }
  bool binary(binary_t& v) { return Put(J::binary(std::move(v))); }
  bool start_object(std::size_t) { return Open(J(J::value_t::object)); }
  bool key(string_t& k) {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return Open(J(J::value_t::array)); }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Objects this large find their members through an index.
  static constexpr std::size_t kIndexFrom = 16;

  struct Frame {
    J* node;
    string_t key;
    std::unordered_map<string_t, std::size_t> index;
  };

  bool Open(J&& container) {
    J* node = Place(std::move(container));
    frames_.push_back({node, {}, {}});
    return true;
  }
  bool Put(J&& value) {
    Place(std::move(value));
    return true;
  }

  J* Place(J&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    J& parent = *frame.node;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    if constexpr (std::same_as<J, Json>) {
      J& slot = parent[frame.key];
      slot = std::move(value);
      return &slot;
    } else {
      auto& members = parent.template get_ref<typename J::object_t&>();
      std::size_t at = members.size();
      if (members.size() < kIndexFrom) {
        for (std::size_t i = 0; i < members.size(); ++i) {
          if ((members.begin() + i)->first == frame.key) at = i;
        }
      } else {
        if (frame.index.empty()) {
          for (std::size_t i = 0; i < members.size(); ++i) {
            frame.index.emplace((members.begin() + i)->first, i);
          }
        }
        at = frame.index.emplace(frame.key, members.size()).first->second;
      }
      if (at < members.size()) {
        J& slot = (members.begin() + at)->second;
        slot = std::move(value);
        return &slot;
      }
      members.emplace_back(std::move(frame.key), std::move(value));
      return &members.back().second;
    }
  }

  J& root_;
  bool exact_;
  std::vector<Frame> frames_;
};

// The default text form of a value, as the language's %v prints a decoded
// document: null as <nil>, strings as they are, numbers in their shortest
// form (FormatFloat: 3, 0.5, 1e+06), lists as [1 2], objects as map[a:1 b:x]
// with their keys in ascending order.
std::string FormatJsonText(const Json& value);
std::string FormatJsonText(const OrderedJson& value);

// Follows the nesting of JSON text outside its strings, one character at a
// time, so that the end of a value or the separators of a list can be found
// without reading the value. The text may come in pieces.
class JsonNesting {
 public:
  // Takes the next character; depth() and in_string() then describe the
  // text that follows it.
  void Take(char c) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      --depth_;
    }
  }
  int depth() const { return depth_; }
  bool in_string() const { return in_string_; }

 private:
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace base
