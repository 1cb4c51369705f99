// The documents of the log service that the client's operations send and
// read: shards and indexes, query replies, machine groups, collection
// configurations, ETL metadata and shippers, with the page results of the
// listings. Each document lists its fields once, in the order they are
// written (see vyl/record.h).
//
// Plain values; safe to share between threads once built.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "vyl/record.h"

namespace vyl {

struct Shard {
  int ShardID = 0;
  std::string Status;
  std::string InclusiveBeginKey;
  // Holds the exclusive end key, under "exclusiveEndKey".
  std::string ExclusiveBeginKey;
  int CreateTime = 0;
  static const base::JsonFields<Shard>& Fields();
};

struct IndexKey {
  std::vector<std::string> Token;
  bool CaseSensitive = false;
  std::string Type;
  bool DocValue = false;
  std::string Alias;
  bool Chn = false;
  static const base::JsonFields<IndexKey>& Fields();
};

struct IndexLine {
  std::vector<std::string> Token;
  bool CaseSensitive = false;
  std::vector<std::string> IncludeKeys;
  std::vector<std::string> ExcludeKeys;
  bool Chn = false;
  static const base::JsonFields<IndexLine>& Fields();
};

struct Index {
  std::map<std::string, IndexKey> Keys;
  std::optional<IndexLine> Line;
  static const base::JsonFields<Index>& Fields();
};

struct SingleHistogram {
  std::string Progress;
  std::int64_t Count = 0;
  std::int64_t From = 0;
  std::int64_t To = 0;
  static const base::JsonFields<SingleHistogram>& Fields();
};

struct GetHistogramsResponse {
  std::string Progress;
  std::int64_t Count = 0;
  std::vector<SingleHistogram> Histograms;

  // True when the progress, in any letter case, is "complete".
  bool IsComplete() const;
};

struct GetLogsResponse {
  std::string Progress;
  std::int64_t Count = 0;
  std::vector<std::map<std::string, std::string>> Logs;
  // The query information document; empty when the reply had none.
  std::string Contents;

  bool IsComplete() const;
  // The texts of the member "keys" of Contents (none without it); fails when
  // Contents is no object of lists or a key is not text.
  base::Result<std::vector<std::string>> GetKeys() const;
};

struct MachinGroupAttribute {
  std::string ExternalName;
  std::string TopicName;
  static const base::JsonFields<MachinGroupAttribute>& Fields();
};

struct MachineGroup {
  std::string Name;
  std::string Type;
  std::string MachineIDType;
  // Written as null when empty.
  std::vector<std::string> MachineIDList;
  MachinGroupAttribute Attribute;
  std::uint32_t CreateTime = 0;
  std::uint32_t LastModifyTime = 0;
  static const base::JsonFields<MachineGroup>& Fields();
};

struct OutputDetail {
  std::string ProjectName;
  std::string LogStoreName;
  static const base::JsonFields<OutputDetail>& Fields();
};

struct LogConfig {
  std::string Name;
  std::string LogSample;
  std::string InputType;
  // Free in form: written as set (null when unset), read as a generic value.
  Json InputDetail;
  std::string OutputType;
  vyl::OutputDetail OutputDetail;
  // Written under "CreateTime", always.
  std::uint32_t CreateTime = 0;
  std::uint32_t LastModifyTime = 0;
  static const base::JsonFields<LogConfig>& Fields();
};

// The record in the default value form of log lines:
// "{c  file <nil> LogService {p s} 0 0}".
std::string FormatValue(const LogConfig& config);

struct EtlMeta {
  std::string MetaName;
  std::string MetaKey;
  std::string MetaTag;
  // Written with its keys in ascending order; null when empty.
  std::map<std::string, std::string> MetaValue;
  static const base::JsonFields<EtlMeta>& Fields();
};

struct ZIBShipperConfig {
  std::string ZibBucket;
  std::string ZibPrefix;
  std::string RoleArn;
  int BufferInterval = 0;
  int BufferSize = 0;
  std::string CompressType;
  std::string PathFormat;
  std::string Format;
  static const base::JsonFields<ZIBShipperConfig>& Fields();
};

struct Shipper {
  std::string ShipperName;
  std::string TargetType;
  // The target settings exactly as the last reading found them; never written.
  std::string RawTargetConfiguration;
  // After a reading, the object-storage settings; for writing, whatever the
  // caller set (nothing is written as null).
  std::variant<std::monostate, ZIBShipperConfig, Json> TargetConfiguration;
};

// The shipper's own writing rule: "shipperName", "targetType" and
// "targetConfiguration" in this order.
base::Result<std::string> WriteShipper(const Shipper& shipper);
// The shipper's own reading rule: only the target type "zib" reads; on any
// failure the shipper is left untouched.
base::Result<void> ReadShipper(std::string_view text, Shipper& shipper);

// A page of names with the total the service counts.
struct NamePage {
  std::vector<std::string> names;
  int total = 0;
};

struct EtlMetaPage {
  int total = 0;
  int count = 0;
  std::vector<EtlMeta> list;
};

struct EtlMetaNamePage {
  int total = 0;
  int count = 0;
  std::vector<std::string> names;
};

}  // namespace vyl
