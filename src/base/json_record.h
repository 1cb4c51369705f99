// The one JSON record codec: a record lists its fields once in a table (key,
// member, flags), and the table says how the record is written and read.
//
//   struct Shard {
//     int ShardID = 0;
//     std::string Status;
//     static const base::JsonFields<Shard>& Fields();
//   };
//   const base::JsonFields<Shard>& Shard::Fields() {
//     static const base::JsonFields<Shard> table(
//         "Shard", {base::JsonMember("shardID", &Shard::ShardID),
//                   base::JsonMember("status", &Shard::Status, base::kOmitEmpty)});
//     return table;
//   }
//   base::Result<void> read = base::DecodeJsonText(text, shard, kRules);
//   base::OrderedJson doc = base::EncodeJson(shard, kRules);
//
// Writing follows the table's order. A kOmitEmpty field is left out when
// empty (empty text, false, zero, an absent optional, an empty list or map);
// other fields are always written: an absent optional as null, a record as
// an object, an empty list or map as the rules say ([] and {}, or null), an
// empty list or map inside an optional as [] or {}. kInline writes the
// member record's keys at this level. Maps are written in key order.
//
// Reading fills each field from the member its key matches; members no
// field takes are ignored, or handed to the table's kRest field. A null
// leaves a text, number, bool or record as it is and empties a list, map or
// optional. How the rest goes is the caller's JsonRules: how keys match, what
// a value of the wrong kind does, how lenient the scalars are, how the error
// texts read ("json: cannot unmarshal string into Go struct field
// Shard.shardID of type int", the decoder's own words, unless a rules' text
// function says otherwise), and how empty lists and maps are written. A
// JsonContext passed to the read reaches every codec on the way.
//
// New member types join by specialising JsonCodec<T> (see below). Every
// field costs one entry in its table and one small function per record and
// member type; the work is done by code compiled once, in base.
//
// Tables are built on first use and only read afterwards: safe to use from
// several threads at once. A read or a write belongs to one thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_in.h"

namespace base {

// --- Rules -----------------------------------------------------------------

// How a field finds its member.
enum class KeyMatch : std::uint8_t {
  kExact,              // the key as it is, letter case included
  kExactThenCaseFree,  // the exact key, else the first member equal to it without case
  kCaseFreeOnce,       // any member equal without case; two such members are refused
};

// What a value of the wrong kind does.
enum class OnMismatch : std::uint8_t {
  kStop,   // the read stops; it is the error
  kFirst,  // the read goes on; the first one is the error
  kEach,   // the read goes on; the rules' summary makes one error of all
};

// How numbers, texts and booleans are read.
enum class Scalars : std::uint8_t {
  kStrict,    // each from its own kind; an integer only from an integer literal in range
  kWhole,     // as kStrict, and an integer also from a whole float in range
  kTruncate,  // as kStrict, but an integer from any number, cut toward zero
  kLenient,   // each from any scalar: numbers from texts, texts from numbers, null as zero
};

// How a list or map that is written while empty stands.
enum class EmptyLists : std::uint8_t { kEmpty, kNull };

// How an error names the field: the innermost record's name and the keys
// from the document's root (map keys left out), or from that record (map
// keys included).
enum class ErrorPath : std::uint8_t { kFromRoot, kFromRecord };

// How a number the field refused is named: always with its text ("number
// 1"), or only when the field is a number ("number" for a text field).
enum class NumberNames : std::uint8_t { kWithText, kTextForNumbers };

struct JsonMismatch;

struct JsonRules {
  KeyMatch keys = KeyMatch::kExact;
  OnMismatch mismatches = OnMismatch::kStop;
  Scalars scalars = Scalars::kStrict;
  EmptyLists empty_lists = EmptyLists::kEmpty;
  ErrorPath paths = ErrorPath::kFromRoot;
  NumberNames numbers = NumberNames::kWithText;
  // Record types are named "<package>.<name>" where a type is named; the
  // struct field texts use the bare name.
  std::string_view package = {};
  // Integers of this width are named "int" (0: none).
  int int_bits = 0;
  // How DecodeJsonText reads the text.
  JsonNumbers document_numbers = JsonNumbers::kAsWritten;
  bool ordered_document = false;
  // The text of a mismatch; nullptr for the decoder's (GoJsonMismatch).
  Error (*text)(const JsonMismatch&) = nullptr;
  // With OnMismatch::kEach: the error of all mismatches, in the order met.
  Error (*summary)(std::vector<Error>) = nullptr;
};

// --- What a codec is ------------------------------------------------------

// What a codec's values are, for the error texts.
enum class JsonShape : std::uint8_t {
  kString,
  kBool,
  kSigned,
  kUnsigned,
  kFloat,
  kList,
  kMap,
  kRecord,
  kOther
};

// Why a value was refused.
enum class JsonProblem : std::uint8_t {
  kKind,      // a value of the wrong kind
  kOverflow,  // a number beyond the field's range (Scalars::kTruncate)
  kTwice,     // two members for one field (KeyMatch::kCaseFreeOnce)
};

struct JsonMismatch {
  JsonIn value;
  JsonProblem problem = JsonProblem::kKind;
  JsonShape shape = JsonShape::kOther;  // of the codec that refused it
  std::string type;                     // its type's name, "int64", "[]vyl.Shard"
  // The key of the field being read and its codec's shape; "" at the top.
  std::string_view key;
  JsonShape field_shape = JsonShape::kOther;
  // The innermost record's name and the path of keys, by the rules; "" at the top.
  std::string_view record;
  std::string path;
  const JsonRules* rules = nullptr;
};

// "json: cannot unmarshal <value> into Go struct field <record>.<path> of type
// <type>", or "... into Go value of type <type>" at the top.
Error GoJsonMismatch(const JsonMismatch& mismatch);
// The same for a value read alone into a type of that name.
Error JsonTypeError(const JsonIn& value, std::string_view type);

class JsonContext;
class JsonField;
class JsonReading;
class JsonTable;

// The codec of one member type, as the table reaches it.
struct JsonKind {
  JsonShape shape;
  void (*read)(const JsonIn& in, void* value, JsonReading& at);
  void (*write)(const void* value, OrderedJson& out, const JsonRules& rules);
  bool (*empty)(const void* value);
  // Empty, or an optional holding an empty value.
  bool (*empty_value)(const void* value);
  void (*reset)(void* value);
  std::string (*name)(const JsonRules& rules);
  const JsonTable* (*table)();  // records only
};

// Specialised for each member type:
//   static constexpr JsonShape kShape = ...;
//   static void Read(const JsonIn& in, T& value, JsonReading& at);
//   static void Write(const T& value, OrderedJson& out, const JsonRules& rules);
//   static bool Empty(const T& value);
//   static std::string Name(const JsonRules& rules);
template <class T>
struct JsonCodec;

template <class T>
bool JsonEmptyValue(const T& v) {
  return JsonCodec<T>::Empty(v);
}
template <class T>
bool JsonEmptyValue(const std::optional<T>& v) {
  return !v || JsonCodec<T>::Empty(*v);
}

template <class T>
const JsonTable* JsonTableOf();

template <class T>
inline constexpr JsonKind kJsonKind = {
    JsonCodec<T>::kShape,
    [](const JsonIn& in, void* v, JsonReading& at) {
      JsonCodec<T>::Read(in, *static_cast<T*>(v), at);
    },
    [](const void* v, OrderedJson& out, const JsonRules& rules) {
      JsonCodec<T>::Write(*static_cast<const T*>(v), out, rules);
    },
    [](const void* v) { return JsonCodec<T>::Empty(*static_cast<const T*>(v)); },
    [](const void* v) { return JsonEmptyValue(*static_cast<const T*>(v)); },
    [](void* v) { *static_cast<T*>(v) = T(); },
    [](const JsonRules& rules) { return JsonCodec<T>::Name(rules); },
    &JsonTableOf<T>,
};

// The kind of a field that has no codec: nothing is written or read by it.
extern const JsonKind kJsonNoKind;

// --- Reading --------------------------------------------------------------

// Something of the caller's that the codecs of one read can reach, by type.
class JsonContext {
 public:
  JsonContext() = default;
  template <class C>
  explicit JsonContext(C* value) : value_(value), tag_(&kTag<C>) {}

  // The value when it is a C, else nullptr.
  template <class C>
  C* Get() const {
    return tag_ == &kTag<C> ? static_cast<C*>(value_) : nullptr;
  }

 private:
  template <class C>
  static constexpr char kTag = 0;

  void* value_ = nullptr;
  const void* tag_ = nullptr;
};

// The state of one read: the rules, the caller's context, where the reader
// stands, and what went wrong so far. Codecs report through it.
class JsonReading {
 public:
  JsonReading(const JsonRules& rules, JsonContext context) : rules_(rules), context_(context) {}

  const JsonRules& rules() const { return rules_; }
  const JsonContext& context() const { return context_; }

  // A value that `kind` refuses; the rules word it.
  void Mismatch(const JsonIn& value, const JsonKind& kind,
                JsonProblem problem = JsonProblem::kKind);
  // Any other error (a time or quantity that does not parse).
  void Fail(Error error);
  // True once the read is to go no further.
  bool stopped() const { return stopped_; }
  // How many errors were met so far.
  std::size_t failures() const { return failures_; }

  // Reads one value with its codec.
  void Read(const JsonIn& in, void* value, const JsonKind& kind) { kind.read(in, value, *this); }
  // Reads the member of a map at `key`.
  void ReadMember(std::string_view key, const JsonIn& in, void* value, const JsonKind& kind);
  // Reads an object into a record by a table (kind names the record's type).
  void ReadRecord(const JsonTable& table, const JsonIn& in, void* record, const JsonKind& kind);
  // The same for a record read by tables of its own (the table names its type).
  void ReadRecord(const JsonTable& table, const JsonIn& in, void* record);

  // The outcome: nothing, the first error, or the summary of all.
  Result<void> Finish();

 private:
  struct Step {
    std::string_view key;
    const JsonTable* record;  // the record whose field it is; nullptr for a map key
    const JsonKind* kind;
  };

  // False when a mismatch met now is not to be worded.
  bool Worded();
  void Refuse(const JsonIn& value, JsonShape shape, std::string type, JsonProblem problem);
  void ReadFields(const JsonTable& table, const JsonIn& in, void* record);
  JsonIn FindMember(const JsonField& field, const JsonIn& in);
  void ReadRest(const JsonTable& table, const JsonField& rest, const JsonIn& in, void* record);
  void Record(Error error);

  const JsonRules& rules_;
  JsonContext context_;
  std::vector<Step> steps_;
  std::vector<Error> errors_;
  std::size_t failures_ = 0;
  bool stopped_ = false;
};

// --- Tables ---------------------------------------------------------------

enum JsonFieldFlags : unsigned {
  kPlain = 0,
  kOmitEmpty = 1,       // left out when empty
  kOmitEmptyValue = 2,  // left out when empty or an optional holding an empty value
  kInline = 4,          // a record whose keys stand at this level
  kRest = 8,            // with kInline: takes the members no other field takes
  kNullAsUnset = 16,    // a null resets the field to its zero value
};

// One field: its key, its member and its codec. Made by JsonMember.
class JsonField {
 public:
  using Reader = void (*)(const JsonIn& in, void* member, JsonReading& at);

  // The member's name in error texts, when it is not its key.
  JsonField&& Named(std::string name) && {
    name_ = std::move(name);
    return std::move(*this);
  }
  // The JSON text written while the value is empty (and the field not omitted).
  JsonField&& WrittenEmptyAs(std::string_view json) &&;

  const std::string& key() const { return key_; }
  const std::string& name() const { return name_.empty() ? key_ : name_; }
  unsigned flags() const { return flags_; }
  const JsonKind& kind() const { return *kind_; }
  const OrderedJson* empty_form() const { return empty_form_.get(); }
  void* In(void* record) const { return locate_(record, member_); }
  const void* In(const void* record) const { return locate_(const_cast<void*>(record), member_); }

  // A pointer to a data member, kept as its bytes and given back by locate_.
  struct Dummy {
    int member;
  };
  using MemberBytes = unsigned char[sizeof(int Dummy::*)];

  // JsonMember's work.
  template <class R, class M>
  static JsonField Make(std::string key, M R::*member, unsigned flags);
  // JsonReadBy's work.
  template <class R, class M>
  static JsonField ReadBy(std::string key, M R::*member, Reader read);
  // JsonFixed's work.
  static JsonField Fixed(std::string key, std::string_view json);

  // How a field read by a function of its own (JsonReadBy) is read; nullptr
  // for the others.
  Reader reader() const { return reader_; }

 private:
  // A field of this key, flags and kind at the member.
  template <class R, class M>
  static JsonField Place(std::string key, M R::*member, unsigned flags, const JsonKind* kind);

  std::string key_;
  std::string name_;
  unsigned flags_ = kPlain;
  const JsonKind* kind_ = nullptr;
  void* (*locate_)(void* record, const MemberBytes& member) = nullptr;
  alignas(int Dummy::*) MemberBytes member_ = {};
  std::shared_ptr<const OrderedJson> empty_form_;
  Reader reader_ = nullptr;
};

template <class R, class M>
JsonField JsonField::ReadBy(std::string key, M R::*member, Reader read) {
  JsonField field = Place(std::move(key), member, kPlain, &kJsonNoKind);
  field.reader_ = read;
  return field;
}

template <class R, class M>
JsonField JsonField::Make(std::string key, M R::*member, unsigned flags) {
  return Place(std::move(key), member, flags, &kJsonKind<M>);
}

template <class R, class M>
JsonField JsonField::Place(std::string key, M R::*member, unsigned flags, const JsonKind* kind) {
  static_assert(sizeof(member) == sizeof(MemberBytes));
  JsonField field;
  field.key_ = std::move(key);
  field.flags_ = flags;
  field.kind_ = kind;
  field.locate_ = [](void* record, const MemberBytes& bytes) -> void* {
    M R::*m;
    std::memcpy(&m, bytes, sizeof(m));
    return &(static_cast<R*>(record)->*m);
  };
  std::memcpy(field.member_, &member, sizeof(member));
  return field;
}

template <class R, class M>
JsonField JsonMember(std::string key, M R::*member, unsigned flags = kPlain) {
  return JsonField::Make(std::move(key), member, flags);
}

// A member always written as this JSON text and ignored when read: one the
// peer's record has and this record has no use for.
JsonField JsonFixed(std::string key, std::string_view json);

// A member of a type without a codec, read by `read` (given the member's
// address) and never written: a value whose reply has a form of its own.
template <class R, class M>
JsonField JsonReadBy(std::string key, M R::*member, JsonField::Reader read) {
  return JsonField::ReadBy(std::move(key), member, read);
}

// The fields of one record type, in the order they are written.
class JsonTable {
 public:
  JsonTable(std::string name, std::vector<JsonField> fields)
      : name_(std::move(name)), fields_(std::move(fields)) {}
  // The record's type name without its package ("ObjectMeta").
  const std::string& name() const { return name_; }
  const std::vector<JsonField>& fields() const { return fields_; }

 private:
  std::string name_;
  std::vector<JsonField> fields_;
};

template <class R>
class JsonFields : public JsonTable {
 public:
  using JsonTable::JsonTable;
};

// A record names its table by a static Fields(), or, when the record is not
// the codec's business where it is declared, by a JsonFieldsOf(const T*)
// found beside it.
template <class T>
concept JsonRecord = requires {
  { T::Fields() } -> std::same_as<const JsonFields<T>&>;
}
|| requires(const T* record) {
  { JsonFieldsOf(record) } -> std::same_as<const JsonFields<T>&>;
};

template <JsonRecord T>
const JsonFields<T>& JsonFieldsFor() {
  if constexpr (requires { T::Fields(); }) {
    return T::Fields();
  } else {
    return JsonFieldsOf(static_cast<const T*>(nullptr));
  }
}

template <class T>
const JsonTable* JsonTableOf() {
  if constexpr (JsonRecord<T>) {
    return &JsonFieldsFor<T>();
  } else {
    return nullptr;
  }
}

// Writes a record's fields into out (an object) by a table.
void WriteJsonFields(const JsonTable& table, const void* record, OrderedJson& out,
                     const JsonRules& rules);
// "<package>.<name>", or the name without a package.
std::string JsonRecordName(const JsonTable& table, const JsonRules& rules);

// --- Codecs ---------------------------------------------------------------

// Texts, booleans and numbers, read by the rules' Scalars.
template <>
struct JsonCodec<std::string> {
  static constexpr JsonShape kShape = JsonShape::kString;
  static void Read(const JsonIn& in, std::string& v, JsonReading& at);
  static void Write(const std::string& v, OrderedJson& out, const JsonRules&) { out = v; }
  static bool Empty(const std::string& v) { return v.empty(); }
  static std::string Name(const JsonRules&) { return "string"; }
};

template <>
struct JsonCodec<bool> {
  static constexpr JsonShape kShape = JsonShape::kBool;
  static void Read(const JsonIn& in, bool& v, JsonReading& at);
  static void Write(bool v, OrderedJson& out, const JsonRules&) { out = v; }
  static bool Empty(bool v) { return !v; }
  static std::string Name(const JsonRules&) { return "bool"; }
};

// The readers of Scalars::kLenient, each of one value of any scalar kind; a
// failure reads "<reader>: <reason>" ("fuzzy decode int8: exceed range").
Result<std::string> LenientJsonString(const JsonIn& in);
Result<bool> LenientJsonBool(const JsonIn& in);
Result<float> LenientJsonFloat32(const JsonIn& in);
Result<double> LenientJsonFloat64(const JsonIn& in);
// For the eight integer types of 8 to 64 bits; a text with "." is read as a
// floating-point number, checked against the type's bounds and cut toward zero.
template <class I>
Result<I> LenientJsonInteger(const JsonIn& in);

// The member of an object for a key as `keys` matches it (kExact or
// kExactThenCaseFree); the empty view when there is none or in is no object.
JsonIn FindJsonMember(const JsonIn& in, std::string_view key, KeyMatch keys);

// Reads an integer of `bits` bits into *v (an intN_t or uintN_t).
void ReadJsonInteger(const JsonIn& in, void* v, int bits, bool is_signed, const JsonKind& kind,
                     JsonReading& at);
std::string JsonIntegerName(int bits, bool is_signed, const JsonRules& rules);

template <std::integral I>
requires(!std::same_as<I, bool>) struct JsonCodec<I> {
  static constexpr JsonShape kShape =
      std::is_signed_v<I> ? JsonShape::kSigned : JsonShape::kUnsigned;
  static void Read(const JsonIn& in, I& v, JsonReading& at) {
    ReadJsonInteger(in, &v, 8 * sizeof(I), std::is_signed_v<I>, kJsonKind<I>, at);
  }
  static void Write(I v, OrderedJson& out, const JsonRules&) { out = v; }
  static bool Empty(I v) { return v == 0; }
  static std::string Name(const JsonRules& rules) {
    return JsonIntegerName(8 * sizeof(I), std::is_signed_v<I>, rules);
  }
};

void ReadJsonFloat(const JsonIn& in, void* v, int bits, const JsonKind& kind, JsonReading& at);

template <std::floating_point F>
requires(sizeof(F) == 4 || sizeof(F) == 8) struct JsonCodec<F> {
  static constexpr JsonShape kShape = JsonShape::kFloat;
  static void Read(const JsonIn& in, F& v, JsonReading& at) {
    ReadJsonFloat(in, &v, 8 * sizeof(F), kJsonKind<F>, at);
  }
  static void Write(F v, OrderedJson& out, const JsonRules&) { out = v; }
  static bool Empty(F v) { return v == 0; }
  static std::string Name(const JsonRules&) { return sizeof(F) == 4 ? "float32" : "float64"; }
};

// Any JSON value, kept as it is (Go's interface {}); null when unset.
template <>
struct JsonCodec<Json> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn& in, Json& v, JsonReading&) { v = in.ToJson(); }
  static void Write(const Json& v, OrderedJson& out, const JsonRules&);
  static bool Empty(const Json& v) { return v.is_null(); }
  static std::string Name(const JsonRules&) { return "interface {}"; }
};

template <class T>
struct JsonCodec<std::optional<T>> {
  static constexpr JsonShape kShape = JsonCodec<T>::kShape;
  static void Read(const JsonIn& in, std::optional<T>& v, JsonReading& at) {
    if (in.is_null()) {
      v.reset();
      return;
    }
    if (!v) v.emplace();
    JsonCodec<T>::Read(in, *v, at);
  }
  static void Write(const std::optional<T>& v, OrderedJson& out, const JsonRules& rules) {
    if (!v) {
      out = nullptr;
    } else if (JsonCodec<T>::kShape == JsonShape::kList && JsonCodec<T>::Empty(*v)) {
      out = OrderedJson::array();
    } else if (JsonCodec<T>::kShape == JsonShape::kMap && JsonCodec<T>::Empty(*v)) {
      out = OrderedJson::object();
    } else {
      JsonCodec<T>::Write(*v, out, rules);
    }
  }
  static bool Empty(const std::optional<T>& v) { return !v; }
  static std::string Name(const JsonRules& rules) { return "*" + JsonCodec<T>::Name(rules); }
};

// Writes a list or map that is empty by the rules; false when not empty.
bool WriteJsonEmpty(bool empty, JsonShape shape, OrderedJson& out, const JsonRules& rules);

template <class T>
struct JsonCodec<std::vector<T>> {
  static constexpr JsonShape kShape = JsonShape::kList;
  static void Read(const JsonIn& in, std::vector<T>& v, JsonReading& at) {
    if (in.is_null()) {
      v.clear();
      return;
    }
    if (!in.is_array()) return at.Mismatch(in, kJsonKind<std::vector<T>>);
    const std::size_t n = in.size();
    v.clear();
    v.resize(n);
    for (std::size_t i = 0; i < n && !at.stopped(); ++i) {
      if constexpr (std::same_as<T, bool>) {
        bool item = false;
        JsonCodec<bool>::Read(in[i], item, at);
        v[i] = item;
      } else {
        JsonCodec<T>::Read(in[i], v[i], at);
      }
    }
  }
  static void Write(const std::vector<T>& v, OrderedJson& out, const JsonRules& rules) {
    if (WriteJsonEmpty(v.empty(), kShape, out, rules)) return;
    out = OrderedJson::array();
    for (const T& item : v) JsonCodec<T>::Write(item, out.emplace_back(), rules);
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
  static std::string Name(const JsonRules& rules) { return "[]" + JsonCodec<T>::Name(rules); }
};

template <class T>
struct JsonCodec<std::map<std::string, T>> {
  static constexpr JsonShape kShape = JsonShape::kMap;
  static void Read(const JsonIn& in, std::map<std::string, T>& v, JsonReading& at) {
    if (in.is_null()) {
      v.clear();
      return;
    }
    if (!in.is_object()) return at.Mismatch(in, kJsonKind<std::map<std::string, T>>);
    in.ForEachMember([&](const std::string& key, const JsonIn& item) {
      at.ReadMember(key, item, &v[key], kJsonKind<T>);
      return !at.stopped();
    });
  }
  static void Write(const std::map<std::string, T>& v, OrderedJson& out, const JsonRules& rules) {
    if (WriteJsonEmpty(v.empty(), kShape, out, rules)) return;
    out = OrderedJson::object();
    for (const auto& [key, item] : v) JsonCodec<T>::Write(item, out[key], rules);
  }
  static bool Empty(const std::map<std::string, T>& v) { return v.empty(); }
  static std::string Name(const JsonRules& rules) {
    return "map[string]" + JsonCodec<T>::Name(rules);
  }
};

template <JsonRecord T>
struct JsonCodec<T> {
  static constexpr JsonShape kShape = JsonShape::kRecord;
  static void Read(const JsonIn& in, T& v, JsonReading& at) {
    at.ReadRecord(JsonFieldsFor<T>(), in, &v, kJsonKind<T>);
  }
  static void Write(const T& v, OrderedJson& out, const JsonRules& rules) {
    out = OrderedJson::object();
    WriteJsonFields(JsonFieldsFor<T>(), &v, out, rules);
  }
  static bool Empty(const T&) { return false; }
  static std::string Name(const JsonRules& rules) {
    return JsonRecordName(JsonFieldsFor<T>(), rules);
  }
};

// --- Whole documents ------------------------------------------------------

template <class T>
OrderedJson EncodeJson(const T& value, const JsonRules& rules) {
  OrderedJson out;
  JsonCodec<T>::Write(value, out, rules);
  return out;
}

// Reads a value into out, over what it holds.
template <class T>
Result<void> DecodeJson(const JsonIn& in, T& out, const JsonRules& rules,
                        JsonContext context = {}) {
  JsonReading at(rules, context);
  JsonCodec<T>::Read(in, out, at);
  return at.Finish();
}

// The same by a table of its own (a reply that names the record's members
// differently).
template <class T>
Result<void> DecodeJson(const JsonIn& in, T& out, const JsonFields<T>& table,
                        const JsonRules& rules, JsonContext context = {}) {
  JsonReading at(rules, context);
  at.ReadRecord(table, in, &out);
  return at.Finish();
}

// Reads the text as the rules say and then the value; a text that is not
// JSON leaves out as it was.
Result<void> DecodeJsonText(std::string_view text, void* out, const JsonKind& kind,
                            const JsonRules& rules, JsonContext context);

template <class T>
Result<void> DecodeJsonText(std::string_view text, T& out, const JsonRules& rules,
                            JsonContext context = {}) {
  return DecodeJsonText(text, &out, kJsonKind<T>, rules, context);
}

}  // namespace base
