#include "vyl/records.h"

#include <cctype>

#include "base/strconv.h"

namespace vyl {

const Fields<Shard>& Shard::Table() {
  static const Fields<Shard> table(
      "Shard", {Member("shardID", &Shard::ShardID), Member("status", &Shard::Status),
                Member("inclusiveBeginKey", &Shard::InclusiveBeginKey),
                Member("exclusiveEndKey", &Shard::ExclusiveBeginKey),
                Member("createTime", &Shard::CreateTime)});
  return table;
}

const Fields<IndexKey>& IndexKey::Table() {
  static const Fields<IndexKey> table(
      "IndexKey",
      {Member("token", &IndexKey::Token), Member("caseSensitive", &IndexKey::CaseSensitive),
       Member("type", &IndexKey::Type), Member("doc_value", &IndexKey::DocValue, kOmitEmpty),
       Member("alias", &IndexKey::Alias, kOmitEmpty), Member("chn", &IndexKey::Chn)});
  return table;
}

const Fields<IndexLine>& IndexLine::Table() {
  static const Fields<IndexLine> table(
      "IndexLine",
      {Member("token", &IndexLine::Token), Member("caseSensitive", &IndexLine::CaseSensitive),
       Member("include_keys", &IndexLine::IncludeKeys, kOmitEmpty),
       Member("exclude_keys", &IndexLine::ExcludeKeys, kOmitEmpty),
       Member("chn", &IndexLine::Chn)});
  return table;
}

const Fields<Index>& Index::Table() {
  static const Fields<Index> table("Index", {Member("keys", &Index::Keys, kOmitEmpty),
                                             Member("line", &Index::Line, kOmitEmpty)});
  return table;
}

const Fields<SingleHistogram>& SingleHistogram::Table() {
  static const Fields<SingleHistogram> table(
      "SingleHistogram",
      {Member("progress", &SingleHistogram::Progress), Member("count", &SingleHistogram::Count),
       Member("from", &SingleHistogram::From), Member("to", &SingleHistogram::To)});
  return table;
}

namespace {

bool Complete(std::string_view progress) { return SameKey(progress, "complete"); }

}  // namespace

bool GetHistogramsResponse::IsComplete() const { return Complete(Progress); }

bool GetLogsResponse::IsComplete() const { return Complete(Progress); }

base::Result<std::vector<std::string>> GetLogsResponse::GetKeys() const {
  std::map<std::string, std::vector<Json>> info;
  base::Result<Json> doc = base::ParseJson(Contents);
  if (!doc) return base::Fail(doc.error());
  if (auto read = ReadValue(*doc, info); !read) return base::Fail(read.error());
  std::vector<std::string> keys;
  for (const Json& key : info["keys"]) {
    if (!key.is_string()) {
      std::optional<base::Error> first;
      Reading{{}, {}, &first}.Mismatch(key, "string");
      return base::Fail(*first);
    }
    keys.push_back(key.get<std::string>());
  }
  return keys;
}

const Fields<MachinGroupAttribute>& MachinGroupAttribute::Table() {
  static const Fields<MachinGroupAttribute> table(
      "MachinGroupAttribute", {Member("externalName", &MachinGroupAttribute::ExternalName),
                               Member("groupTopic", &MachinGroupAttribute::TopicName)});
  return table;
}

const Fields<MachineGroup>& MachineGroup::Table() {
  static const Fields<MachineGroup> table(
      "MachineGroup",
      {Member("groupName", &MachineGroup::Name), Member("groupType", &MachineGroup::Type),
       Member("machineIdentifyType", &MachineGroup::MachineIDType),
       Member("machineList", &MachineGroup::MachineIDList),
       Member("groupAttribute", &MachineGroup::Attribute),
       Member("createTime", &MachineGroup::CreateTime, kOmitEmpty),
       Member("lastModifyTime", &MachineGroup::LastModifyTime, kOmitEmpty)});
  return table;
}

const Fields<OutputDetail>& OutputDetail::Table() {
  static const Fields<OutputDetail> table("OutputDetail",
                                          {Member("projectName", &OutputDetail::ProjectName),
                                           Member("logstoreName", &OutputDetail::LogStoreName)});
  return table;
}

const Fields<LogConfig>& LogConfig::Table() {
  static const Fields<LogConfig> table(
      "LogConfig",
      {Member("configName", &LogConfig::Name), Member("logSample", &LogConfig::LogSample),
       Member("inputType", &LogConfig::InputType), Member("inputDetail", &LogConfig::InputDetail),
       Member("outputType", &LogConfig::OutputType),
       Member("outputDetail", &LogConfig::OutputDetail),
       Member("CreateTime", &LogConfig::CreateTime),
       Member("lastModifyTime", &LogConfig::LastModifyTime, kOmitEmpty)});
  return table;
}

namespace {

// A generic value as the default value form prints it: maps as
// "map[k:v ...]" in key order, lists as "[a b]", nothing as "<nil>".
std::string FormatValue(const Json& v) {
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
      return base::FormatFloat(v.get<double>());
  }
}

}  // namespace

std::string FormatValue(const LogConfig& c) {
  return "{" + c.Name + " " + c.LogSample + " " + c.InputType + " " + FormatValue(c.InputDetail) +
         " " + c.OutputType + " {" + c.OutputDetail.ProjectName + " " +
         c.OutputDetail.LogStoreName + "} " + std::to_string(c.CreateTime) + " " +
         std::to_string(c.LastModifyTime) + "}";
}

const Fields<EtlMeta>& EtlMeta::Table() {
  static const Fields<EtlMeta> table(
      "EtlMeta",
      {Member("etlMetaName", &EtlMeta::MetaName), Member("etlMetaKey", &EtlMeta::MetaKey),
       Member("etlMetaTag", &EtlMeta::MetaTag), Member("etlMetaValue", &EtlMeta::MetaValue)});
  return table;
}

const Fields<ZIBShipperConfig>& ZIBShipperConfig::Table() {
  static const Fields<ZIBShipperConfig> table(
      "ZIBShipperConfig", {Member("zibBucket", &ZIBShipperConfig::ZibBucket),
                           Member("zibPrefix", &ZIBShipperConfig::ZibPrefix),
                           Member("roleArn", &ZIBShipperConfig::RoleArn),
                           Member("bufferInterval", &ZIBShipperConfig::BufferInterval),
                           Member("bufferSize", &ZIBShipperConfig::BufferSize),
                           Member("compressType", &ZIBShipperConfig::CompressType),
                           Member("pathFormat", &ZIBShipperConfig::PathFormat),
                           Member("format", &ZIBShipperConfig::Format)});
  return table;
}

namespace {

// The three members a shipper document is read from, the settings kept raw
// (null stays null; a missing member stays unset).
struct ShipperDocument {
  std::string ShipperName;
  std::string TargetType;
  std::optional<Json> TargetConfiguration;
  static const Fields<ShipperDocument>& Table() {
    Fields<ShipperDocument>::Field raw{
        "targetConfiguration", kAlways, nullptr, nullptr,
        [](const Json& in, ShipperDocument& v, const Reading&) { v.TargetConfiguration = in; }};
    static const Fields<ShipperDocument> table(
        "Shipper", {Member("shipperName", &ShipperDocument::ShipperName),
                    Member("targetType", &ShipperDocument::TargetType), std::move(raw)});
    return table;
  }
};

}  // namespace

base::Result<std::string> WriteShipper(const Shipper& shipper) {
  OrderedJson doc = {{"shipperName", shipper.ShipperName}, {"targetType", shipper.TargetType}};
  OrderedJson& target = doc["targetConfiguration"];
  if (const auto* zib = std::get_if<ZIBShipperConfig>(&shipper.TargetConfiguration)) {
    target = ToJson(*zib);
  } else if (const auto* any = std::get_if<Json>(&shipper.TargetConfiguration)) {
    Kind<Json>::Write(*any, target);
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
  int depth = 0;
  bool inString = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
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
  std::optional<std::pair<std::string, std::string_view>> loose;
  size_t i = SkipSpace(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  i = SkipSpace(t, i + 1);
  while (i < t.size() && t[i] == '"') {
    const size_t keyEnd = ValueEnd(t, i);
    base::Result<Json> name = base::ParseJson(t.substr(i, keyEnd - i));
    i = SkipSpace(t, SkipSpace(t, keyEnd) + 1);
    const size_t end = ValueEnd(t, i);
    const std::string_view value = t.substr(i, end - i);
    if (name && name->is_string()) {
      const std::string& n = name->get_ref<const std::string&>();
      if (n == key) exact = value;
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
  ShipperDocument read;
  if (auto r = ReadValue(*doc, read); !r) return r;
  if (read.TargetType != "zib") {
    return base::Fail(base::ErrorKind::kParse, "unknown target type " + read.TargetType);
  }
  if (!read.TargetConfiguration) {
    return base::Fail(base::ErrorKind::kParse, "unexpected end of JSON input");
  }
  ZIBShipperConfig settings;
  if (auto r = ReadValue(*read.TargetConfiguration, settings); !r) return r;
  shipper.ShipperName = std::move(read.ShipperName);
  shipper.TargetType = std::move(read.TargetType);
  shipper.RawTargetConfiguration = RawMember(text, "targetConfiguration").value_or("");
  shipper.TargetConfiguration = std::move(settings);
  return {};
}

}  // namespace vyl
