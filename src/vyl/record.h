// The one JSON layer of the log service's documents: each record lists its
// fields once (key, kind, omission rule) and the list says how the record is
// written and read.
//
//   struct Shard {
//     int ShardID = 0;
//     std::string Status;
//     static const vyl::Fields<Shard>& Table();
//   };
//   const vyl::Fields<Shard>& Shard::Table() {
//     static const vyl::Fields<Shard> table(
//         "Shard", {vyl::Member("shardID", &Shard::ShardID), vyl::Member("status",
//         &Shard::Status)});
//     return table;
//   }
//
// Writing is compact JSON in field order; a field marked kOmitEmpty is left
// out when empty (empty text, false, zero, empty list or map, absent value),
// and an empty list or map that is written stands as null, the way a record
// that never had one is written. Map members go in ascending key order.
// Reading fills each field from the member of its key exactly, otherwise
// from one equal to it without regard to letter case; members the record
// lacks and null values are ignored. A value of the wrong kind does not stop the reading: the rest
// is read and the first mismatch is the error, in the service's decoder's
// words ("json: cannot unmarshal string into Go struct field Shard.shardID of
// type int").
//
// Tables are built on first use and only read afterwards: safe from several
// threads at once.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace vyl {

using Json = base::Json;
using OrderedJson = base::OrderedJson;

enum Omission : unsigned { kAlways = 0, kOmitEmpty = 1 };

// Where a value is read, for the decoder's texts, and the first mismatch.
struct Reading {
  std::string_view record;  // the innermost record's name; empty at the top
  std::string path;         // dotted keys from the innermost record
  std::optional<base::Error>* first;

  void Mismatch(const Json& got, std::string_view type) const;
  Reading Into(std::string_view key) const;
};

template <class T>
struct Kind;

template <class R>
class Fields {
 public:
  struct Field {
    std::string key;
    unsigned omission = kAlways;
    std::function<bool(const R&)> empty;
    std::function<void(const R&, OrderedJson&)> write;
    std::function<void(const Json&, R&, const Reading&)> read;
  };

  Fields(std::string name, std::vector<Field> fields)
      : name_(std::move(name)), fields_(std::move(fields)) {}
  const std::string& name() const { return name_; }
  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::string name_;
  std::vector<Field> fields_;
};

bool SameKey(std::string_view a, std::string_view b);

template <class T>
concept Document = requires {
  { T::Table() } -> std::same_as<const Fields<T>&>;
};

template <class R, class M>
typename Fields<R>::Field Member(std::string key, M R::*member, unsigned omission = kAlways) {
  return {std::move(key), omission, [member](const R& v) { return Kind<M>::Empty(v.*member); },
          [member](const R& v, OrderedJson& out) { Kind<M>::Write(v.*member, out); },
          [member](const Json& in, R& v, const Reading& at) { Kind<M>::Read(in, v.*member, at); }};
}

template <>
struct Kind<std::string> {
  static void Write(const std::string& v, OrderedJson& out) { out = v; }
  static void Read(const Json& in, std::string& v, const Reading& at);
  static bool Empty(const std::string& v) { return v.empty(); }
  static std::string Name() { return "string"; }
};

template <>
struct Kind<bool> {
  static void Write(bool v, OrderedJson& out) { out = v; }
  static void Read(const Json& in, bool& v, const Reading& at);
  static bool Empty(bool v) { return !v; }
  static std::string Name() { return "bool"; }
};

// An integer literal within [min, max], or nullopt after reporting the mismatch.
std::optional<std::int64_t> ReadInteger(const Json& in, const Reading& at, std::string_view type,
                                        std::int64_t min, std::int64_t max);

template <std::integral I>
requires(!std::same_as<I, bool>) struct Kind<I> {
  static void Write(I v, OrderedJson& out) { out = v; }
  static void Read(const Json& in, I& v, const Reading& at) {
    if (in.is_null()) return;
    const auto read = ReadInteger(in, at, Name(), std::numeric_limits<I>::min(),
                                  static_cast<std::int64_t>(std::numeric_limits<I>::max()));
    if (read) v = static_cast<I>(*read);
  }
  static bool Empty(I v) { return v == 0; }
  static std::string Name() {
    if constexpr (std::same_as<I, int>) return "int";
    if constexpr (std::same_as<I, std::int64_t>) return "int64";
    if constexpr (std::same_as<I, std::uint32_t>) return "uint32";
    return "integer";
  }
};

// Any JSON value, kept as it is; null when unset.
template <>
struct Kind<Json> {
  static void Write(const Json& v, OrderedJson& out);
  static void Read(const Json& in, Json& v, const Reading&) { v = in; }
  static bool Empty(const Json& v) { return v.is_null(); }
  static std::string Name() { return "interface {}"; }
};

template <class T>
struct Kind<std::optional<T>> {
  static void Write(const std::optional<T>& v, OrderedJson& out) {
    if (v) {
      Kind<T>::Write(*v, out);
    } else {
      out = nullptr;
    }
  }
  static void Read(const Json& in, std::optional<T>& v, const Reading& at) {
    if (in.is_null()) {
      v.reset();
      return;
    }
    if (!v) v.emplace();
    Kind<T>::Read(in, *v, at);
  }
  static bool Empty(const std::optional<T>& v) { return !v; }
  static std::string Name() { return "*" + Kind<T>::Name(); }
};

template <class T>
struct Kind<std::vector<T>> {
  static void Write(const std::vector<T>& v, OrderedJson& out) {
    if (v.empty()) {
      out = nullptr;
      return;
    }
    out = OrderedJson::array();
    for (const T& item : v) Kind<T>::Write(item, out.emplace_back());
  }
  static void Read(const Json& in, std::vector<T>& v, const Reading& at) {
    if (in.is_null()) return;
    if (!in.is_array()) return at.Mismatch(in, Name());
    v.assign(in.size(), T());
    for (size_t i = 0; i < in.size(); ++i) Kind<T>::Read(in[i], v[i], at);
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
  static std::string Name() { return "[]" + Kind<T>::Name(); }
};

template <class T>
struct Kind<std::map<std::string, T>> {
  static void Write(const std::map<std::string, T>& v, OrderedJson& out) {
    if (v.empty()) {
      out = nullptr;
      return;
    }
    out = OrderedJson::object();
    for (const auto& [key, item] : v) Kind<T>::Write(item, out[key]);
  }
  static void Read(const Json& in, std::map<std::string, T>& v, const Reading& at) {
    if (in.is_null()) return;
    if (!in.is_object()) return at.Mismatch(in, Name());
    for (const auto& [key, item] : in.items()) Kind<T>::Read(item, v[key], at.Into(key));
  }
  static bool Empty(const std::map<std::string, T>& v) { return v.empty(); }
  static std::string Name() { return "map[string]" + Kind<T>::Name(); }
};

// Reads an object into v field by field: each from the member of its exact
// key, else from the first member equal to it without case.
template <class T>
void ReadRecord(const Fields<T>& table, const Json& in, T& v, const Reading& at) {
  for (const auto& f : table.fields()) {
    auto member = in.find(f.key);
    if (member == in.end()) {
      for (member = in.begin(); member != in.end(); ++member) {
        if (SameKey(member.key(), f.key)) break;
      }
    }
    if (member == in.end()) continue;
    Reading inner = at;
    inner.record = table.name();
    inner.path = f.key;
    f.read(*member, v, inner);
  }
}

// Writes v as an object of its fields in table order.
template <class T>
void WriteRecord(const Fields<T>& table, const T& v, OrderedJson& out) {
  out = OrderedJson::object();
  for (const auto& f : table.fields()) {
    if ((f.omission & kOmitEmpty) && f.empty(v)) continue;
    f.write(v, out[f.key]);
  }
}

template <Document T>
struct Kind<T> {
  static void Write(const T& v, OrderedJson& out) { WriteRecord(T::Table(), v, out); }
  static void Read(const Json& in, T& v, const Reading& at) {
    if (in.is_null()) return;
    if (!in.is_object()) return at.Mismatch(in, Name());
    ReadRecord(T::Table(), in, v, at);
  }
  static bool Empty(const T&) { return false; }
  static std::string Name() { return "vyl." + T::Table().name(); }
};

// The value in field order.
template <class T>
OrderedJson ToJson(const T& value) {
  OrderedJson out;
  Kind<T>::Write(value, out);
  return out;
}

// The compact text of the value.
template <class T>
base::Result<std::string> WriteDocument(const T& value) {
  return base::Marshal(ToJson(value));
}

// Reads a parsed value into out; the first mismatch is the error.
template <class T>
base::Result<void> ReadValue(const Json& in, T& out) {
  std::optional<base::Error> first;
  Kind<T>::Read(in, out, Reading{{}, {}, &first});
  if (first) return base::Fail(*first);
  return {};
}

// Reads a text into out; a text that is not JSON leaves out as it was.
template <class T>
base::Result<void> ReadDocument(std::string_view text, T& out) {
  base::Result<Json> doc = base::ParseJson(text, base::JsonNumbers::kAsWritten);
  if (!doc) return base::Fail(doc.error());
  return ReadValue(*doc, out);
}

// Reads a text into out by a table of its own (for replies that name the
// same record's members differently).
template <class T>
base::Result<void> ReadDocument(std::string_view text, T& out, const Fields<T>& table) {
  base::Result<Json> doc = base::ParseJson(text, base::JsonNumbers::kAsWritten);
  if (!doc) return base::Fail(doc.error());
  if (doc->is_null()) return {};
  std::optional<base::Error> first;
  const Reading at{{}, {}, &first};
  if (!doc->is_object()) {
    at.Mismatch(*doc, "vyl." + table.name());
  } else {
    ReadRecord(table, *doc, out, at);
  }
  if (first) return base::Fail(*first);
  return {};
}

}  // namespace vyl
