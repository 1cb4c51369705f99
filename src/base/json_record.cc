/*
 * Moves data between JSON documents and C++ records by walking tables of fields, each of which
 * knows its key, its place in the record and the JsonKind that reads and writes it. DecodeJsonText
 * parses the text and hands the root to its kind, and ReadFields then fills a record field by
 * field. The stack steps_ follows the current position so that Refuse can name the place of a bad
 * value, and Record keeps or drops the error by the rules until Finish returns the outcome.
 * WriteJsonFields goes the other way, from a record to an ordered document.
 */
#include "base/json_record.h"

#include <algorithm>

#include "base/strconv.h"

namespace base {
namespace {

bool IsNumberShape(JsonShape shape) {
  return shape == JsonShape::kSigned || shape == JsonShape::kUnsigned || shape == JsonShape::kFloat;
}

}  // namespace

Error GoJsonMismatch(const JsonMismatch& m) {
  const bool bare = m.rules != nullptr && m.rules->numbers == NumberNames::kTextForNumbers &&
                    m.value.is_number() && !IsNumberShape(m.shape);
  return JsonUnmarshalError(bare ? std::string("number") : m.value.Describe(),
                            m.record.empty() ? "Go value of type " + m.type
                                             : "Go struct field " + std::string(m.record) + "." +
                                                   m.path + " of type " + m.type);
}

Error JsonTypeError(const JsonIn& value, std::string_view type) {
  return JsonUnmarshalError(value.Describe(), "Go value of type " + std::string(type));
}

// failures_ counts every failure that gets here, even one whose error is dropped. Only kEach keeps
// more than the first error, and kStop also sets stopped_, which makes later failures and the
// remaining fields be skipped.
void JsonReading::Record(Error error) {
  ++failures_;
  if (rules_.mismatches == OnMismatch::kStop) stopped_ = true;
  if (rules_.mismatches != OnMismatch::kEach && !errors_.empty()) return;
  errors_.push_back(std::move(error));
}

void JsonReading::Fail(Error error) {
  if (stopped_) return;
  Record(std::move(error));
}

void JsonReading::Mismatch(const JsonIn& value, const JsonKind& kind, JsonProblem problem) {
  if (Worded()) Refuse(value, kind.shape, kind.name(rules_), problem);
}

// Tells whether a failure needs its text built, which spares the cost of errors that would be
// dropped. It counts a dropped failure itself because Record is then not reached, so it must be
// called once per failure.
bool JsonReading::Worded() {
  if (stopped_) return false;
  // Only the first is kept: the others are counted, not worded.
  if (rules_.mismatches == OnMismatch::kFirst && !errors_.empty()) {
    ++failures_;
    return false;
  }
  return true;
}

void JsonReading::Refuse(const JsonIn& value, JsonShape shape, std::string type,
                         JsonProblem problem) {
  JsonMismatch m;
  m.value = value;
  m.problem = problem;
  m.shape = shape;
  m.type = std::move(type);
  m.rules = &rules_;
  // The innermost step that is a record's field.
  auto field = std::find_if(steps_.rbegin(), steps_.rend(),
                            [](const Step& s) { return s.record != nullptr; });
  // Take the steps a (field of T), k (no field), b (field of U), x (no field). The innermost field
  // is b, so record is U's name and key is "b". kFromRecord gives the path "b.x", and kFromRoot
  // gives "a.b" because it leaves out steps that are not fields.
  if (field != steps_.rend()) {
    m.key = field->key;
    m.field_shape = field->kind->shape;
    m.record = field->record->name();
    // base() of a reverse iterator points one past its element, so the step back lands on the
    // field itself.
    auto from = rules_.paths == ErrorPath::kFromRecord ? field.base() - 1 : steps_.begin();
    for (auto it = from; it != steps_.end(); ++it) {
      if (rules_.paths == ErrorPath::kFromRoot && it->record == nullptr) continue;
      if (!m.path.empty()) m.path += '.';
      m.path += it->key;
    }
  }
  Record(rules_.text != nullptr ? rules_.text(m) : GoJsonMismatch(m));
}

void JsonReading::ReadMember(std::string_view key, const JsonIn& in, void* value,
                             const JsonKind& kind) {
  // The null record marks this step as no record field, so Refuse looks further out for the field
  // to name. The step has to stay on the stack while the value is read, or errors inside it would
  // lose this key.
  steps_.push_back({key, nullptr, &kind});
  kind.read(in, value, *this);
  steps_.pop_back();
}

void JsonReading::ReadRecord(const JsonTable& table, const JsonIn& in, void* record,
                             const JsonKind& kind) {
  // A null leaves the record as it was and is no error.
  if (in.is_null()) return;
  if (!in.is_object()) return Mismatch(in, kind);
  ReadFields(table, in, record);
}

void JsonReading::ReadRecord(const JsonTable& table, const JsonIn& in, void* record) {
  if (in.is_null()) return;
  if (!in.is_object()) {
    if (Worded()) Refuse(in, JsonShape::kRecord, JsonRecordName(table, rules_), JsonProblem::kKind);
    return;
  }
  ReadFields(table, in, record);
}

// Under kCaseFreeOnce an exact spelling has no preference: "Name" beside "name" is a mismatch
// reported on the second one, and the field is then treated as absent. ReadFields has already
// pushed the field's step, so that error names the field.
JsonIn JsonReading::FindMember(const JsonField& field, const JsonIn& in) {
  const std::string& key = field.key();
  if (rules_.keys == KeyMatch::kCaseFreeOnce) {
    JsonIn found;
    JsonIn twice;
    in.ForEachMember([&](const std::string& name, const JsonIn& value) {
      if (!EqualFoldAscii(name, key)) return true;
      if (found) {
        twice = value;
        return false;
      }
      found = value;
      return true;
    });
    if (twice) {
      Mismatch(twice, field.kind(), JsonProblem::kTwice);
      return {};
    }
    return found;
  }
  return FindJsonMember(in, key, rules_.keys);
}

// An exact key wins over other spellings. Failing that, the first case-free match in document
// order is taken, which in a sorted document means key order: for "name", "NAME" is found before
// "Name".
JsonIn FindJsonMember(const JsonIn& in, std::string_view key, KeyMatch keys) {
  if (!in.is_object()) return {};
  JsonIn found = in.Find(key);
  if (found || keys == KeyMatch::kExact) return found;
  in.ForEachMember([&](const std::string& name, const JsonIn& value) {
    if (!EqualFoldAscii(name, key)) return true;
    found = value;
    return false;
  });
  return found;
}

// Gathers the members that no other keyed field claims and reads them as one object, in the same
// document form as the input so that their order is kept. The reader is called even when nothing
// is left over, with an empty object. That object is local, so the reader must copy what it keeps.
void JsonReading::ReadRest(const JsonTable& table, const JsonField& rest, const JsonIn& in,
                           void* record) {
  auto taken = [&](const std::string& key) {
    return std::ranges::any_of(table.fields(), [&](const JsonField& f) {
      return &f != &rest && !(f.flags() & kInline) && f.key() == key;
    });
  };
  if (in.ordered_json() != nullptr) {
    OrderedJson left = OrderedJson::object();
    in.ForEachMember([&](const std::string& key, const JsonIn& value) {
      if (!taken(key)) left[key] = value.ToOrderedJson();
      return true;
    });
    rest.kind().read(left, rest.In(record), *this);
  } else {
    Json left = Json::object();
    in.ForEachMember([&](const std::string& key, const JsonIn& value) {
      if (!taken(key)) left[key] = value.ToJson();
      return true;
    });
    rest.kind().read(left, rest.In(record), *this);
  }
}

// Goes by the table's order, not the document's, so the first error kept is that of the earliest
// field in the table. A field whose member is absent keeps its present value.
void JsonReading::ReadFields(const JsonTable& table, const JsonIn& in, void* record) {
  for (const JsonField& field : table.fields()) {
    if (stopped_) return;
    const unsigned flags = field.flags();
    if (flags & kInline) {
      if (flags & kRest) {
        ReadRest(table, field, in, record);
      } else if (const JsonTable* inner = field.kind().table()) {
        // An inline record takes its members from the same object as its parent. No step is
        // pushed, so the inline field itself does not appear in error paths.
        ReadFields(*inner, in, field.In(record));
      }
      continue;
    }
    steps_.push_back({field.name(), &table, &field.kind()});
    if (JsonIn member = FindMember(field, in)) {
      if ((flags & kNullAsUnset) && member.is_null()) {
        field.kind().reset(field.In(record));
      } else {
        (field.reader() != nullptr ? field.reader() : field.kind().read)(member, field.In(record),
                                                                         *this);
      }
    }
    steps_.pop_back();
  }
}

// Moves the stored errors out, so it is to be called once, after all reading. Without a summary
// function even kEach reports only its first error.
Result<void> JsonReading::Finish() {
  if (errors_.empty()) return {};
  if (rules_.mismatches == OnMismatch::kEach && rules_.summary != nullptr) {
    return base::Fail(rules_.summary(std::move(errors_)));
  }
  return base::Fail(std::move(errors_.front()));
}

// The text is parsed here, when the table is built, and OrderedJson::parse throws if it is not
// valid JSON. The parsed form is then copied into each document that needs it.
JsonField&& JsonField::WrittenEmptyAs(std::string_view json) && {
  empty_form_ = std::make_shared<const OrderedJson>(OrderedJson::parse(json));
  return std::move(*this);
}

namespace {

// The value of a fixed field: nothing to read, written by its empty form.
struct JsonNothing {};

}  // namespace

// Empty always answers true, so WriteJsonFields takes the field's empty form and never calls Write
// for a fixed field. Read ignores whatever the document holds under the key.
template <>
struct JsonCodec<JsonNothing> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn&, JsonNothing&, JsonReading&) {}
  static void Write(const JsonNothing&, OrderedJson& out, const JsonRules&) { out = nullptr; }
  static bool Empty(const JsonNothing&) { return true; }
  static std::string Name(const JsonRules&) { return ""; }
};

const JsonKind kJsonNoKind = kJsonKind<JsonNothing>;

JsonField JsonField::Fixed(std::string key, std::string_view json) {
  JsonField field;
  field.key_ = std::move(key);
  field.kind_ = &kJsonNoKind;
  // Nothing is stored: any address will do.
  field.locate_ = [](void* record, const MemberBytes&) { return record; };
  field.empty_form_ = std::make_shared<const OrderedJson>(OrderedJson::parse(json));
  return field;
}

JsonField JsonFixed(std::string key, std::string_view json) {
  return JsonField::Fixed(std::move(key), json);
}

std::string JsonRecordName(const JsonTable& table, const JsonRules& rules) {
  if (rules.package.empty()) return table.name();
  return std::string(rules.package) + "." + table.name();
}

// Returns true when it has written out, which tells the caller that no elements are left to write;
// on false out is untouched.
bool WriteJsonEmpty(bool empty, JsonShape shape, OrderedJson& out, const JsonRules& rules) {
  if (!empty) return false;
  if (rules.empty_lists == EmptyLists::kNull) {
    out = nullptr;
  } else if (shape == JsonShape::kMap) {
    out = OrderedJson::object();
  } else {
    out = OrderedJson::array();
  }
  return true;
}

// If every field is omitted, out stays as it was passed, so a caller that wants "{}" rather than
// null has to start with an empty object.
void WriteJsonFields(const JsonTable& table, const void* record, OrderedJson& out,
                     const JsonRules& rules) {
  for (const JsonField& field : table.fields()) {
    const void* value = field.In(record);
    const JsonKind& kind = field.kind();
    const unsigned flags = field.flags();
    if (flags & kInline) {
      if (const JsonTable* inner = kind.table()) {
        WriteJsonFields(*inner, value, out, rules);
        continue;
      }
      // An inline value without a table is written aside and its members are then merged into out.
      // One that is written as null or another non-object adds nothing, and a key already present
      // gets the new value in its old place.
      OrderedJson members;
      if (field.empty_form() != nullptr && kind.empty(value)) {
        members = *field.empty_form();
      } else {
        kind.write(value, members, rules);
      }
      if (!members.is_object()) continue;
      for (auto& [key, member] : members.items()) out[key] = std::move(member);
      continue;
    }
    if ((flags & kOmitEmptyValue) && kind.empty_value(value)) continue;
    if ((flags & kOmitEmpty) && kind.empty(value)) continue;
    // The slot refers into out's member list, which may move when a member is added, so it must
    // not be used beyond this field.
    OrderedJson& slot = out[field.key()];
    if (field.empty_form() != nullptr && kind.empty(value)) {
      slot = *field.empty_form();
    } else {
      kind.write(value, slot, rules);
    }
  }
}

void JsonCodec<Json>::Write(const Json& v, OrderedJson& out, const JsonRules& rules) {
  switch (v.type()) {
    case Json::value_t::object:
      // Setting the empty object first keeps an object without members as "{}"; otherwise out
      // would never be assigned. The array case does the same.
      out = OrderedJson::object();
      for (const auto& [key, item] : v.items()) Write(item, out[key], rules);
      break;
    case Json::value_t::array:
      out = OrderedJson::array();
      for (const Json& item : v) Write(item, out.emplace_back(), rules);
      break;
    case Json::value_t::string:
      out = v.get_ref<const std::string&>();
      break;
    case Json::value_t::boolean:
      out = v.get<bool>();
      break;
    case Json::value_t::number_integer:
      // Integers are copied in their own 64-bit types, as passing them through a double would
      // round values beyond 2^53.
      out = v.get<std::int64_t>();
      break;
    case Json::value_t::number_unsigned:
      out = v.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      out = v.get<double>();
      break;
    case Json::value_t::null:
      out = nullptr;
      break;
    default:
      // Not JSON (binary, discarded): the writer refuses it.
      out = OrderedJson(OrderedJson::value_t::discarded);
  }
}

// A syntax error returns before out is touched, while a mismatch can leave it partly filled. The
// parsed document lives only inside its branch, so nothing stored in out may point into it.
Result<void> DecodeJsonText(std::string_view text, void* out, const JsonKind& kind,
                            const JsonRules& rules, JsonContext context) {
  JsonReading at(rules, context);
  if (rules.ordered_document) {
    Result<OrderedJson> doc = ParseOrderedJson(text, rules.document_numbers);
    if (!doc) return Fail(doc.error());
    kind.read(*doc, out, at);
  } else {
    Result<Json> doc = ParseJson(text, rules.document_numbers);
    if (!doc) return Fail(doc.error());
    kind.read(*doc, out, at);
  }
  return at.Finish();
}

}  // namespace base
