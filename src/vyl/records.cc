/*
 * Binds each record's fields to JSON member names through tables that the readers and writers of
 * vyl/record.h look up by type. Around the tables stand the steps they cannot express: finding the
 * keys in a query's information document, printing a configuration for log lines, and the
 * shipper's own reading and writing. A shipper is read in two passes, first its outer members with
 * the settings kept generic, then the settings once the target type is known. The caller's object
 * is filled only after both passes succeed.
 */
#include "vyl/records.h"

#include <cctype>

#include "base/strconv.h"

namespace vyl {

// The table is a function-local static: it is built on the first call, once even when threads race
// for it, and each later call returns the same object. The order of the entries is the order in
// which members are written, so moving a line changes the produced text.
const base::JsonFields<Shard>& Shard::Fields() {
  static const base::JsonFields<Shard> table(
      "Shard",
      {base::JsonMember("shardID", &Shard::ShardID), base::JsonMember("status", &Shard::Status),
       base::JsonMember("inclusiveBeginKey", &Shard::InclusiveBeginKey),
       base::JsonMember("exclusiveEndKey", &Shard::ExclusiveBeginKey),
       base::JsonMember("createTime", &Shard::CreateTime)});
  return table;
}

// With kOmitEmpty a false DocValue or an empty Alias leaves no trace in the text, while false for
// caseSensitive and chn is written out. An empty Token is still written, as null.
const base::JsonFields<IndexKey>& IndexKey::Fields() {
  static const base::JsonFields<IndexKey> table(
      "IndexKey", {base::JsonMember("token", &IndexKey::Token),
                   base::JsonMember("caseSensitive", &IndexKey::CaseSensitive),
                   base::JsonMember("type", &IndexKey::Type),
                   base::JsonMember("doc_value", &IndexKey::DocValue, kOmitEmpty),
                   base::JsonMember("alias", &IndexKey::Alias, kOmitEmpty),
                   base::JsonMember("chn", &IndexKey::Chn)});
  return table;
}

// The two key lists appear only when filled, so an IndexLine without them says nothing about
// included or excluded keys instead of sending null lists.
const base::JsonFields<IndexLine>& IndexLine::Fields() {
  static const base::JsonFields<IndexLine> table(
      "IndexLine", {base::JsonMember("token", &IndexLine::Token),
                    base::JsonMember("caseSensitive", &IndexLine::CaseSensitive),
                    base::JsonMember("include_keys", &IndexLine::IncludeKeys, kOmitEmpty),
                    base::JsonMember("exclude_keys", &IndexLine::ExcludeKeys, kOmitEmpty),
                    base::JsonMember("chn", &IndexLine::Chn)});
  return table;
}

// Both members are optional in the text: an Index with no keys and no line is written as an empty
// object. IndexKey and IndexLine are encoded through their own tables.
const base::JsonFields<Index>& Index::Fields() {
  static const base::JsonFields<Index> table("Index",
                                             {base::JsonMember("keys", &Index::Keys, kOmitEmpty),
                                              base::JsonMember("line", &Index::Line, kOmitEmpty)});
  return table;
}

const base::JsonFields<SingleHistogram>& SingleHistogram::Fields() {
  static const base::JsonFields<SingleHistogram> table(
      "SingleHistogram", {base::JsonMember("progress", &SingleHistogram::Progress),
                          base::JsonMember("count", &SingleHistogram::Count),
                          base::JsonMember("from", &SingleHistogram::From),
                          base::JsonMember("to", &SingleHistogram::To)});
  return table;
}

namespace {

// Shared by both reply types so that they agree on what counts as finished; any other progress
// text, the empty one included, counts as not finished.
bool Complete(std::string_view progress) { return SameKey(progress, "complete"); }

}  // namespace

bool GetHistogramsResponse::IsComplete() const { return Complete(Progress); }

bool GetLogsResponse::IsComplete() const { return Complete(Progress); }

// Decodes Contents as a map from member name to list, then picks out "keys". The decoding covers
// the whole document, so a member other than "keys" that is not a list also makes the call fail.
base::Result<std::vector<std::string>> GetLogsResponse::GetKeys() const {
  std::map<std::string, std::vector<Json>> info;
  base::Result<Json> doc = base::ParseJson(Contents);
  if (!doc) return base::Fail(doc.error());
  if (auto read = ReadValue(*doc, info); !read) return base::Fail(read.error());
  std::vector<std::string> keys;
  // The map's operator[] inserts an empty list when "keys" is missing, which turns a missing
  // member into an empty result, not an error.
  for (const Json& key : info["keys"]) {
    // The first key that is not text ends the call, and the keys gathered before it are dropped.
    if (!key.is_string()) return base::Fail(base::JsonTypeError(key, "string"));
    keys.push_back(key.get<std::string>());
  }
  return keys;
}

const base::JsonFields<MachinGroupAttribute>& MachinGroupAttribute::Fields() {
  static const base::JsonFields<MachinGroupAttribute> table(
      "MachinGroupAttribute",
      {base::JsonMember("externalName", &MachinGroupAttribute::ExternalName),
       base::JsonMember("groupTopic", &MachinGroupAttribute::TopicName)});
  return table;
}

// The two times are left out while they are zero, so a group built by the caller can be sent
// without them. The attribute is written even when its texts are empty.
const base::JsonFields<MachineGroup>& MachineGroup::Fields() {
  static const base::JsonFields<MachineGroup> table(
      "MachineGroup",
      {base::JsonMember("groupName", &MachineGroup::Name),
       base::JsonMember("groupType", &MachineGroup::Type),
       base::JsonMember("machineIdentifyType", &MachineGroup::MachineIDType),
       base::JsonMember("machineList", &MachineGroup::MachineIDList),
       base::JsonMember("groupAttribute", &MachineGroup::Attribute),
       base::JsonMember("createTime", &MachineGroup::CreateTime, kOmitEmpty),
       base::JsonMember("lastModifyTime", &MachineGroup::LastModifyTime, kOmitEmpty)});
  return table;
}

const base::JsonFields<OutputDetail>& OutputDetail::Fields() {
  static const base::JsonFields<OutputDetail> table(
      "OutputDetail", {base::JsonMember("projectName", &OutputDetail::ProjectName),
                       base::JsonMember("logstoreName", &OutputDetail::LogStoreName)});
  return table;
}

// "CreateTime" is written with a capital C, but reading falls back to a match without letter case,
// so "createTime" fills the same field.
const base::JsonFields<LogConfig>& LogConfig::Fields() {
  static const base::JsonFields<LogConfig> table(
      "LogConfig", {base::JsonMember("configName", &LogConfig::Name),
                    base::JsonMember("logSample", &LogConfig::LogSample),
                    base::JsonMember("inputType", &LogConfig::InputType),
                    base::JsonMember("inputDetail", &LogConfig::InputDetail),
                    base::JsonMember("outputType", &LogConfig::OutputType),
                    base::JsonMember("outputDetail", &LogConfig::OutputDetail),
                    base::JsonMember("CreateTime", &LogConfig::CreateTime),
                    base::JsonMember("lastModifyTime", &LogConfig::LastModifyTime, kOmitEmpty)});
  return table;
}

namespace {

// A generic value as the default value form prints it: maps as
// "map[k:v ...]" in key order, lists as "[a b]", nothing as "<nil>".
std::string FormatValue(const Json& v) {
  // Recurses through lists and maps. For example {"b":["x",true],"a":null} becomes map[a:<nil>
  // b:[x true]]. Texts are put in without quotes or escapes, so the result is for people to read
  // and cannot be parsed back.
  switch (v.type()) {
    case Json::value_t::null:
      return "<nil>";
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case Json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + FormatValue(v[i]);
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        out += (first ? "" : " ") + key + ":" + FormatValue(item);
        first = false;
      }
      return out + "]";
    }
    default:
      // The remaining kinds are numbers; whole numbers also pass through double and take the float
      // format.
      return base::FormatFloat(v.get<double>());
  }
}

}  // namespace

// Fields are joined by single blanks in the order of the struct, so an empty text shows as two
// blanks in a row. InputDetail goes through the generic overload above, where an unset value
// prints as <nil>.
std::string FormatValue(const LogConfig& c) {
  return "{" + c.Name + " " + c.LogSample + " " + c.InputType + " " + FormatValue(c.InputDetail) +
         " " + c.OutputType + " {" + c.OutputDetail.ProjectName + " " +
         c.OutputDetail.LogStoreName + "} " + std::to_string(c.CreateTime) + " " +
         std::to_string(c.LastModifyTime) + "}";
}

const base::JsonFields<EtlMeta>& EtlMeta::Fields() {
  static const base::JsonFields<EtlMeta> table(
      "EtlMeta", {base::JsonMember("etlMetaName", &EtlMeta::MetaName),
                  base::JsonMember("etlMetaKey", &EtlMeta::MetaKey),
                  base::JsonMember("etlMetaTag", &EtlMeta::MetaTag),
                  base::JsonMember("etlMetaValue", &EtlMeta::MetaValue)});
  return table;
}

// Serves both directions of the shipper: WriteShipper encodes the settings with it and ReadShipper
// decodes them with it in its second pass.
const base::JsonFields<ZIBShipperConfig>& ZIBShipperConfig::Fields() {
  static const base::JsonFields<ZIBShipperConfig> table(
      "ZIBShipperConfig", {base::JsonMember("zibBucket", &ZIBShipperConfig::ZibBucket),
                           base::JsonMember("zibPrefix", &ZIBShipperConfig::ZibPrefix),
                           base::JsonMember("roleArn", &ZIBShipperConfig::RoleArn),
                           base::JsonMember("bufferInterval", &ZIBShipperConfig::BufferInterval),
                           base::JsonMember("bufferSize", &ZIBShipperConfig::BufferSize),
                           base::JsonMember("compressType", &ZIBShipperConfig::CompressType),
                           base::JsonMember("pathFormat", &ZIBShipperConfig::PathFormat),
                           base::JsonMember("format", &ZIBShipperConfig::Format)});
  return table;
}

namespace {

// The shipper's settings as read: null stays null; a missing member stays unset.
struct RawSettings {
  // The optional tells a missing member from an explicit null, which a plain Json could not do,
  // since its default value is null as well.
  std::optional<Json> value;
};

}  // namespace
}  // namespace vyl

// The specialization must stand in a namespace that encloses base, hence the closing and reopening
// of vyl around it. It must also come before ShipperDocument's table, which is the first use of
// the codec for this type.
template <>
struct base::JsonCodec<vyl::RawSettings> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn& in, vyl::RawSettings& v, JsonReading&) { v.value = in.ToJson(); }
  // Gives null whatever is held. WriteShipper builds its document directly and does not come
  // through here.
  static void Write(const vyl::RawSettings&, OrderedJson& out, const JsonRules&) { out = nullptr; }
  static bool Empty(const vyl::RawSettings& v) { return !v.value; }
  static std::string Name(const JsonRules&) { return "interface {}"; }
};

namespace vyl {
namespace {

// The three members a shipper document is read from.
struct ShipperDocument {
  std::string ShipperName;
  std::string TargetType;
  RawSettings TargetConfiguration;
  // The table is named "Shipper", not after this helper struct, because the table's name appears
  // in mismatch messages.
  static const base::JsonFields<ShipperDocument>& Fields() {
    static const base::JsonFields<ShipperDocument> table(
        "Shipper",
        {base::JsonMember("shipperName", &ShipperDocument::ShipperName),
         base::JsonMember("targetType", &ShipperDocument::TargetType),
         base::JsonMember("targetConfiguration", &ShipperDocument::TargetConfiguration)});
    return table;
  }
};

}  // namespace

// Builds the document by hand because the settings are a variant. RawTargetConfiguration is not
// consulted, so changing it has no effect on the text.
base::Result<std::string> WriteShipper(const Shipper& shipper) {
  OrderedJson doc = {{"shipperName", shipper.ShipperName}, {"targetType", shipper.TargetType}};
  // Indexing adds the member last and with the value null, which is what remains when the variant
  // holds std::monostate. The reference stays valid because nothing is added to doc afterwards.
  OrderedJson& target = doc["targetConfiguration"];
  if (const auto* zib = std::get_if<ZIBShipperConfig>(&shipper.TargetConfiguration)) {
    target = ToJson(*zib);
  } else if (const auto* any = std::get_if<Json>(&shipper.TargetConfiguration)) {
    base::JsonCodec<Json>::Write(*any, target, kRecordRules);
  }
  return base::Marshal(doc);
}

namespace {

size_t SkipSpace(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

// The end of the JSON value that starts at t[i] (the text is valid JSON).
size_t ValueEnd(std::string_view t, size_t i) {
  // depth counts the open braces and brackets since the start. In {"a":[1,2]} a call at index 5
  // raises it to 1, the bracket at index 9 brings it back to 0, and the result is 10, one past the
  // value.
  int depth = 0;
  bool inString = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
        // A string ends the value only when it is the value itself; inside a list or map the scan
        // goes on.
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth 0 belongs to the enclosing container, so a number or literal
      // ends before it.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
  }
  return i;
}

// The text of the member of a valid JSON object that the record layer takes
// for key: the last of the exact key, else the last of the first key (in
// byte order) equal to it without case.
std::optional<std::string_view> RawMember(std::string_view t, std::string_view key) {
  std::optional<std::string_view> exact;
  // Holds the smallest matching key in byte order with its value. The views point into t, so they
  // live only as long as the text does.
  std::optional<std::pair<std::string, std::string_view>> loose;
  size_t i = SkipSpace(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  i = SkipSpace(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    const size_t keyEnd = ValueEnd(t, i);
    // The key is parsed, not compared raw, so that one written with escapes is matched by its
    // decoded text.
    base::Result<Json> name = base::ParseJson(t.substr(i, keyEnd - i));
    // Steps over blanks, the colon and the blanks after it, to the first character of the value.
    i = SkipSpace(t, SkipSpace(t, keyEnd) + 1);
    const size_t end = ValueEnd(t, i);
    const std::string_view value = t.substr(i, end - i);
    if (name && name->is_string()) {
      const std::string& n = name->get_ref<const std::string&>();
      if (n == key) exact = value;
      // The test is <=, not <, so that a repeated key replaces the earlier value. Given
      // "targetconfiguration" and then "TARGETCONFIGURATION", the second wins, because capitals
      // sort before small letters.
      if (SameKey(n, key) && (!loose || n <= loose->first)) loose.emplace(n, value);
    }
    i = SkipSpace(t, end);
    if (i < t.size() && t[i] == ',') i = SkipSpace(t, i + 1);
  }
  if (exact) return exact;
  if (loose) return loose->second;
  return std::nullopt;
}

}  // namespace

base::Result<void> ReadShipper(std::string_view text, Shipper& shipper) {
  base::Result<Json> doc = base::ParseJson(text, base::JsonNumbers::kAsWritten);
  if (!doc) return base::Fail(doc.error());
  // Everything is decoded into locals first, so each early return leaves shipper as it was.
  ShipperDocument read;
  if (auto r = ReadValue(*doc, read); !r) return r;
  // The type is checked before the settings, so an unknown type is reported even when the settings
  // are missing or malformed.
  if (read.TargetType != "zib") {
    return base::Fail(base::ErrorKind::kParse, "unknown target type " + read.TargetType);
  }
  // Only a missing member stops here; an explicit null is a held value and goes on to the decoding
  // below.
  if (!read.TargetConfiguration.value) {
    return base::Fail(base::ErrorKind::kParse, "unexpected end of JSON input");
  }
  ZIBShipperConfig settings;
  if (auto r = ReadValue(*read.TargetConfiguration.value, settings); !r) return r;
  // From here on nothing returns an error, so the four fields change together.
  shipper.ShipperName = std::move(read.ShipperName);
  shipper.TargetType = std::move(read.TargetType);
  // Cut from the original text, not written anew from the parsed value, which keeps its spacing,
  // member order and number spelling.
  shipper.RawTargetConfiguration = RawMember(text, "targetConfiguration").value_or("");
  shipper.TargetConfiguration = std::move(settings);
  return {};
}

}  // namespace vyl
