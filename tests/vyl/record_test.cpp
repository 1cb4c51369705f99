// The record layer and the documents: field order, omission, case-free
// reading, the decoder's texts, and the response helpers.
#include "vyl/record.h"

#include <gtest/gtest.h>

#include "vyl/client.h"
#include "vyl/records.h"

namespace vyl {
namespace {

// For records that must write, since it takes the value straight out of the result. The failing
// case below calls WriteDocument itself so that it can look at the result.
template <class T>
std::string Written(const T& record) {
  return WriteDocument(record).value();
}

TEST(RecordTest, WritesFieldsInOrderWithTheirOmissionRules) {
  LogStore store;
  store.Name = "s";
  store.TTL = 30;
  // A zero shardCount and false flags are still written, while a zero createTime is left out. Once
  // set to 7 it comes last, which the closing brace in the next search text pins.
  EXPECT_EQ(Written(store),
            R"({"logstoreName":"s","ttl":30,"shardCount":0,"enable_tracking":false,)"
            R"("autoSplit":false,"maxSplitShard":0,"appendMeta":false})");
  store.CreateTime = 7;
  EXPECT_NE(Written(store).find(R"("appendMeta":false,"createTime":7})"), std::string::npos);

  MachineGroup group;
  group.Name = "g";
  // An empty machine list is written as null, not as [], and the nested attribute is written even
  // when both its members are empty.
  EXPECT_EQ(Written(group),
            R"({"groupName":"g","groupType":"","machineIdentifyType":"","machineList":null,)"
            R"("groupAttribute":{"externalName":"","groupTopic":""}})");

  LogConfig config;
  config.Name = "c";
  // The two times differ: CreateTime is written with a capital C even at zero, while
  // lastModifyTime appears only once it is set.
  EXPECT_EQ(
      Written(config),
      R"({"configName":"c","logSample":"","inputType":"","inputDetail":null,)"
      R"("outputType":"","outputDetail":{"projectName":"","logstoreName":""},"CreateTime":0})");
  config.LastModifyTime = 9;
  // The keys go in as b, a and come out as a, b, because a Json object keeps its keys sorted. Text
  // compared against written output must therefore list them in sorted order.
  config.InputDetail = Json::parse(R"({"b":1,"a":"x"})");
  EXPECT_NE(Written(config).find(R"("inputDetail":{"a":"x","b":1})"), std::string::npos);
  EXPECT_NE(Written(config).find(R"("CreateTime":0,"lastModifyTime":9})"), std::string::npos);
  // A value that is no JSON fails the writing instead of the process.
  config.InputDetail = Json::binary({1, 2});
  EXPECT_FALSE(WriteDocument(config));
  config.InputDetail = Json::parse(R"([1.5,"é",null,{"z":false}])");
  EXPECT_NE(Written(config).find(R"("inputDetail":[1.5,"é",null,{"z":false}])"), std::string::npos);

  // Both members of an Index are left out when unset, unlike the machine list above, which stays
  // as null.
  EXPECT_EQ(Written(Index{}), "{}");
  Index index;
  // Key b is added before a to show that the output follows key order, not insertion order. It
  // sets only its type, so its expected text shows what a bare key writes: a null token,
  // caseSensitive and chn as false, and no doc_value or alias.
  index.Keys["b"].Type = "text";
  index.Keys["a"] = {.Token = {",", " "},
                     .CaseSensitive = true,
                     .Type = "long",
                     .DocValue = true,
                     .Alias = "al",
                     .Chn = false};
  // The empty ExcludeKeys is omitted, while the empty Token is still written as null.
  index.Line = IndexLine{
      .Token = {}, .CaseSensitive = false, .IncludeKeys = {"k"}, .ExcludeKeys = {}, .Chn = true};
  EXPECT_EQ(Written(index),
            R"({"keys":{"a":{"token":[","," "],"caseSensitive":true,"type":"long",)"
            R"("doc_value":true,"alias":"al","chn":false},)"
            R"("b":{"token":null,"caseSensitive":false,"type":"text","chn":false}},)"
            R"("line":{"token":null,"caseSensitive":false,"include_keys":["k"],"chn":true}})");

  EtlMeta meta{"m", "k", "t", {{"b", "2"}, {"a", "1"}}};
  EXPECT_EQ(Written(meta), R"({"etlMetaName":"m","etlMetaKey":"k","etlMetaTag":"t",)"
                           R"("etlMetaValue":{"a":"1","b":"2"}})");
  // An emptied map is written as null here, whereas the empty Keys map of an Index is omitted.
  meta.MetaValue.clear();
  EXPECT_NE(Written(meta).find(R"("etlMetaValue":null)"), std::string::npos);
}

TEST(RecordTest, ReadsExactlyThenWithoutCaseAndKeepsReadingPastMismatches) {
  // SHARDID and Status match their members despite the case, an unknown key is skipped whatever
  // its value, and null is accepted for a number.
  Shard shard;
  ASSERT_TRUE(
      ReadDocument(R"({"SHARDID":3,"Status":"readwrite","unknown":[1],"createTime":null})", shard));
  EXPECT_EQ(shard.ShardID, 3);
  EXPECT_EQ(shard.Status, "readwrite");

  // The exact key wins over a case-free one, wherever each stands.
  ASSERT_TRUE(ReadDocument(R"({"ShardId":2,"shardID":1,"STATUS":"a","status":"b"})", shard));
  EXPECT_EQ(shard.ShardID, 1);
  EXPECT_EQ(shard.Status, "b");

  Shard mixed;
  // Two values do not fit: the string for shardID and 1.5 for createTime. The error reports the
  // first of them, and the members around them are still filled.
  const base::Result<void> read =
      ReadDocument(R"({"shardID":"x","status":"s","createTime":1.5,"exclusiveEndKey":"e"})", mixed);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "json: cannot unmarshal string into Go struct field Shard.shardID of type int");
  EXPECT_EQ(mixed.Status, "s");
  // The key exclusiveEndKey fills the member ExclusiveBeginKey. It stands after both mismatches,
  // so its value shows that reading went on past them.
  EXPECT_EQ(mixed.ExclusiveBeginKey, "e");

  std::vector<Shard> list;
  // With no field to name, a mismatch at the top level names the type of the whole target instead.
  // Text that is not JSON gives a syntax message, as the next check shows.
  const base::Result<void> top = ReadDocument(R"({"a":1})", list);
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message(),
            "json: cannot unmarshal object into Go value of type []vyl.Shard");
  EXPECT_EQ(ReadDocument("<html>", list).error().message(),
            "invalid character '<' looking for beginning of value");

  MachineGroup group;
  ASSERT_TRUE(ReadDocument(
      R"({"groupname":"g","machineList":["a","b"],"groupAttribute":{"GROUPTOPIC":"t"},)"
      R"("createTime":4294967295})",
      group));
  EXPECT_EQ(group.Name, "g");
  EXPECT_EQ(group.MachineIDList, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(group.Attribute.TopicName, "t");
  // 4294967295 is 2^32 - 1, the largest value 32 unsigned bits hold. One more must fail the read
  // rather than wrap round to 0.
  EXPECT_EQ(group.CreateTime, 4294967295u);
  EXPECT_FALSE(ReadDocument(R"({"createTime":4294967296})", group));

  LogConfig config;
  ASSERT_TRUE(ReadDocument(R"({"createTime":5,"inputDetail":{"path":"/var/log","n":2}})", config));
  // The member is written as CreateTime but read here from createTime, which works only through
  // the case-free match.
  EXPECT_EQ(config.CreateTime, 5u);
  EXPECT_EQ(config.InputDetail["path"], "/var/log");
}

TEST(RecordTest, ConfigInTheDefaultValueForm) {
  LogConfig config;
  config.Name = "c";
  config.InputType = "file";
  config.OutputType = "LogService";
  config.OutputDetail = {"p", "s"};
  // Members stand in order, parted by single spaces, with no names or quotes. The empty sample
  // therefore leaves two spaces after c, and a null detail prints as <nil>. The last two numbers
  // are CreateTime and LastModifyTime.
  EXPECT_EQ(FormatValue(config), "{c  file <nil> LogService {p s} 0 0}");
  config.InputDetail = Json::parse(R"({"b":[1,2.5],"a":"x","c":true})");
  config.CreateTime = 3;
  // A Json object prints as map[...] with sorted keys, and arrays are parted by spaces instead of
  // commas.
  EXPECT_EQ(FormatValue(config), "{c  file map[a:x b:[1 2.5] c:true] LogService {p s} 3 0}");
}

TEST(RecordTest, IsCompleteAndGetKeys) {
  const struct {
    std::string progress;
    bool complete;
  } progress[] = {{"Complete", true},    {"complete", true}, {"COMPLETE", true},
                  {"Incomplete", false}, {"", false},        {"complete ", false}};
  // Both response types must follow the same rule: case is ignored, but the whole text has to
  // match, so "complete " with its trailing space does not count.
  for (const auto& c : progress) {
    GetHistogramsResponse histograms;
    histograms.Progress = c.progress;
    EXPECT_EQ(histograms.IsComplete(), c.complete) << c.progress;
    GetLogsResponse logs;
    logs.Progress = c.progress;
    EXPECT_EQ(logs.IsComplete(), c.complete) << c.progress;
  }

  // Each member of the document must be an array, but only the elements of keys must be strings,
  // so the number in terms passes. An absent or null keys gives an empty list and no error.
  const struct {
    std::string contents;
    std::vector<std::string> keys;
    std::string error;
  } keys[] = {
      {R"({"keys":["a","b"],"terms":[1]})", {"a", "b"}, ""},
      {R"({"terms":["x"]})", {}, ""},
      {R"({"keys":null})", {}, ""},
      {"", {}, "unexpected end of JSON input"},
      {R"(["keys"])",
       {},
       "json: cannot unmarshal array into Go value of type map[string][]interface {}"},
      {R"({"keys":"a"})", {}, "json: cannot unmarshal string into Go value of type []interface {}"},
      {R"({"keys":["a",2]})", {}, "json: cannot unmarshal number 2 into Go value of type string"},
  };
  for (const auto& c : keys) {
    GetLogsResponse logs;
    logs.Contents = c.contents;
    const base::Result<std::vector<std::string>> got = logs.GetKeys();
    if (c.error.empty()) {
      // The streamed error() is evaluated only if the assertion fails, so it is not called on a
      // success. ASSERT also leaves the test before *got could be used on a failed result.
      ASSERT_TRUE(got) << c.contents << ": " << got.error().message();
      EXPECT_EQ(*got, c.keys) << c.contents;
    } else {
      ASSERT_FALSE(got) << c.contents;
      EXPECT_EQ(got.error().message(), c.error) << c.contents;
    }
  }
}

TEST(RecordTest, ShipperRules) {
  Shipper shipper;
  shipper.ShipperName = "s";
  shipper.TargetType = "zib";
  EXPECT_EQ(WriteShipper(shipper).value(),
            R"({"shipperName":"s","targetType":"zib","targetConfiguration":null})");
  // The raw text plays no part in writing; the output is built from TargetConfiguration alone, and
  // is null while that holds no settings.
  shipper.RawTargetConfiguration = "ignored";
  shipper.TargetConfiguration = ZIBShipperConfig{.ZibBucket = "b",
                                                 .ZibPrefix = "p",
                                                 .RoleArn = "r",
                                                 .BufferInterval = 300,
                                                 .BufferSize = 256,
                                                 .CompressType = "none",
                                                 .PathFormat = "%Y",
                                                 .Format = "json"};
  EXPECT_EQ(WriteShipper(shipper).value(),
            R"({"shipperName":"s","targetType":"zib","targetConfiguration":{"zibBucket":"b",)"
            R"("zibPrefix":"p","roleArn":"r","bufferInterval":300,"bufferSize":256,)"
            R"("compressType":"none","pathFormat":"%Y","format":"json"}})");

  // The rows also fix the order of checks: a mismatched shipperName is reported ahead of the
  // absent configuration. The target type must match exactly, so ZIB is unknown although keys
  // ignore case. A null configuration reads, but an absent one fails as empty JSON text.
  const struct {
    std::string doc;
    std::string error;  // empty: reads
  } cases[] = {
      {R"({"shipperName":"n","targetType":"zib","targetConfiguration":{"zibBucket":"b","bufferSize":5}})",
       ""},
      {R"({"shipperName":"n","targetType":"zib","targetConfiguration":null})", ""},
      {R"({"shipperName":"n","targetType":"ZIB","targetConfiguration":{}})",
       "unknown target type ZIB"},
      {R"({"shipperName":"n","targetConfiguration":{}})", "unknown target type "},
      {R"({"shipperName":"n","targetType":"zib"})", "unexpected end of JSON input"},
      {R"({"shipperName":"n","targetType":"zib","targetConfiguration":[1]})",
       "json: cannot unmarshal array into Go value of type vyl.ZIBShipperConfig"},
      {R"({"shipperName":1,"targetType":"zib"})",
       "json: cannot unmarshal number 1 into Go struct field Shipper.shipperName of type string"},
  };
  for (const auto& c : cases) {
    Shipper read;
    // This marks the target before the read. Several failing rows carry the valid name n, so
    // finding "before" afterwards shows that a failed read does not store even the parts that
    // decoded.
    read.ShipperName = "before";
    const base::Result<void> got = ReadShipper(c.doc, read);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.doc << ": " << got.error().message();
      EXPECT_EQ(read.ShipperName, "n");
      // This holds for the null row too, which yields default settings rather than an empty
      // alternative.
      ASSERT_TRUE(std::holds_alternative<ZIBShipperConfig>(read.TargetConfiguration));
    } else {
      ASSERT_FALSE(got) << c.doc;
      EXPECT_EQ(got.error().message(), c.error) << c.doc;
      EXPECT_EQ(read.ShipperName, "before") << c.doc;
    }
  }
  Shipper read;
  ASSERT_TRUE(ReadShipper(
      R"({"shipperName":"n","targetType":"zib","targetConfiguration":{"zibBucket":"b", "bufferSize":5}})",
      read));
  // The space after the comma survives because the raw text is kept from the source, not written
  // anew from the parsed value.
  EXPECT_EQ(read.RawTargetConfiguration, R"({"zibBucket":"b", "bufferSize":5})");
  EXPECT_EQ(std::get<ZIBShipperConfig>(read.TargetConfiguration).BufferSize, 5);
  ASSERT_TRUE(
      ReadShipper(R"({"shipperName":"n","targetType":"zib","targetConfiguration":null})", read));
  EXPECT_EQ(read.RawTargetConfiguration, "null");
  // The same object held bucket b from the previous read, so the empty bucket shows that null
  // replaces old settings instead of leaving them in place.
  EXPECT_EQ(std::get<ZIBShipperConfig>(read.TargetConfiguration).ZibBucket, "");
  // The raw text is the member the settings were read from, byte for byte.
  const struct {
    // The rows put quotes and brackets inside strings, where they must not end the member early.
    // With two case-free keys and no exact one, the later is taken; an exact key wins over an
    // earlier case-free one.
    std::string doc;
    std::string raw;
  } raws[] = {
      {R"( { "targetType" : "zib" , "targetConfiguration" : { "zibPrefix" : "a\"}[" } } )",
       R"({ "zibPrefix" : "a\"}[" })"},
      {R"({"TargetConfiguration":{"format":"x"},"targetType":"zib","TARGETCONFIGURATION":[]})",
       R"([])"},
      {R"({"TargetConfiguration":{"format":"x"},"targetType":"zib","targetConfiguration":{}})",
       R"({})"},
      {R"({"targetType":"zib","targetConfiguration":{"a":[1,{"b":"}"}]},"x":1})",
       R"({"a":[1,{"b":"}"}]})"},
  };
  for (const auto& r : raws) {
    Shipper raw;
    const base::Result<void> got = ReadShipper(r.doc, raw);
    // A raw text of [] marks the row that must fail: the later key is the one chosen, and an array
    // does not fit the settings.
    if (r.raw == "[]") {
      EXPECT_FALSE(got) << r.doc;
      continue;
    }
    ASSERT_TRUE(got) << r.doc << ": " << got.error().message();
    EXPECT_EQ(raw.RawTargetConfiguration, r.raw) << r.doc;
  }
}

}  // namespace
}  // namespace vyl
