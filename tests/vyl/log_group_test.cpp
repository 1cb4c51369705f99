/*
 * Checks the wire codec of log groups from three sides: hex strings worked out byte by byte,
 * malformed input with the exact error text it must give, and generated messages compared with the
 * protobuf library's own serialization. Hex and Unhex turn bytes into readable literals and back,
 * so expectations can be traced by eye. SampleGroup supplies a group whose required fields are
 * set. The tests share no state and can run in any order.
 */
#include "vyl/log_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.pb.h"
#include "vyl/errors.h"

namespace vyl {
namespace {

// Reading each byte as unsigned keeps b >> 4 within 0 to 15. With a signed char, 0x8b would be
// negative and index before kDigits; here it gives "8" and "b".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Takes two digits per byte and drops an odd last digit, so "0a0" gives one byte. std::stoi throws
// when a pair does not start with a hex digit.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

LogGroup SampleGroup() {
  LogGroup group;
  Log& log = group.Logs.emplace_back();
  log.Time = 1735689600;
  log.Contents.push_back({.Key = "k", .Value = "v", .unknownFields = ""});
  group.Topic = "t";
  group.Source = "s";
  return group;
}

TEST(LogGroupTest, EncodesTheWorkedGroup) {
  // 0a 0e opens the log with 14 bytes: 08 and the five-byte varint 80 8b d2 bb 06 for the time,
  // then 12 06 with key and value. 1a 01 74 is the topic and 22 01 73 the source.
  EXPECT_EQ(Hex(Marshal(SampleGroup()).value()), "0a0e08808bd2bb0612060a016b1201761a0174220173");
}

TEST(LogGroupTest, FieldOrderPresenceAndUnknownBytes) {
  LogGroup group;
  // The tag is added first but comes out as field 6, behind the machine id in field 5: output
  // follows field numbers, with unknown bytes last. The empty Category is still written as 12 00,
  // while the unset Topic and Source leave no bytes.
  group.LogTags.push_back({.Key = "tk", .Value = "", .unknownFields = ""});
  group.Category = "";
  group.MachineUUID = "m";
  group.unknownFields = Unhex("3801");  // field 7, varint 1
  Log& log = group.Logs.emplace_back();
  // Presence counts, not the value: an assigned 0 is written as 08 00, while a Time never assigned
  // would fail the encoding.
  log.Time = 0;
  EXPECT_EQ(Hex(Marshal(group).value()),
            "0a0208001200"
            "2a016d"
            "32060a02746b1200"
            "3801");
}

TEST(LogGroupTest, RequiredFieldsMustBeSet) {
  std::vector<LogGroup> groups(4);
  groups[0].Logs.emplace_back();
  groups[1].Logs.emplace_back().Time = 1;
  groups[1].Logs[0].Contents.push_back({.Key = "k", .Value = std::nullopt, .unknownFields = ""});
  groups[2].LogTags.push_back({.Key = std::nullopt, .Value = "v", .unknownFields = ""});
  // The first log here is complete, so this case shows that a later incomplete log fails the whole
  // group.
  groups[3] = SampleGroup();
  groups[3].Logs.emplace_back();
  for (const LogGroup& g : groups) {
    auto encoded = Marshal(g);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().message(), "proto: required field not set");
  }
}

TEST(LogGroupTest, DecoderFailures) {
  struct Case {
    const char* name;
    std::string hex;  // a LogGroupList
    std::string want;
  };
  // A key byte is the field number times 8 plus the wire type, and 0a opens the nested message at
  // each level. In "field number 0 in a log", 0a 04 is a group of 4 bytes, 0a 02 a log of 2, and
  // 00 a key with field 0. A 64-bit varint has at most ten bytes, so eleven overflow; ten bytes
  // ending in 80 01 set bit 63 and make the length negative.
  const std::vector<Case> cases = {
      {"varint over 64 bits",
       "0a"
       "ffffffffffffffffffff01",
       "proto: integer overflow"},
      {"negative length",
       "0a"
       "ffffffffffffffff8001",
       "proto: negative length found during unmarshaling"},
      {"ends inside a key", "80", "unexpected EOF"},
      {"ends inside a length",
       "0a"
       "80",
       "unexpected EOF"},
      {"ends inside a value",
       "0a"
       "05"
       "0a02",
       "unexpected EOF"},
      {"length beyond the input",
       "0a"
       "7f",
       "unexpected EOF"},
      {"end group", "0c", "proto: LogGroupList: wiretype end group for non-group"},
      {"end group in a group",
       "0a"
       "02"
       "0c00",
       "proto: LogGroup: wiretype end group for non-group"},
      {"field number 0", "02", "proto: LogGroupList: illegal tag 0 (wire type 2)"},
      {"field number 0 in a log",
       "0a"
       "04"
       "0a02"
       "0000",
       "proto: Log: illegal tag 0 (wire type 0)"},
      {"wrong wire type of a known field",
       "08"
       "01",
       "proto: wrong wireType = 0 for field LogGroups"},
      {"wrong wire type of Time",
       "0a"
       "04"
       "0a02"
       "0d00",
       "proto: wrong wireType = 5 for field Time"},
      {"wrong wire type of Topic",
       "0a"
       "02"
       "1800",
       "proto: wrong wireType = 0 for field Topic"},
      {"wrong wire type of Key",
       "0a08"
       "0a06"
       "0801"
       "1202"
       "0800",
       "proto: wrong wireType = 0 for field Key"},
      {"unknown wire type",
       "0a"
       "02"
       "3f00",
       "proto: illegal wireType 7"},
      {"log without Time",
       "0a"
       "02"
       "0a00",
       "proto: required field not set"},
      {"content without Value",
       "0a"
       "09"
       "0a07"
       "0801"
       "1203"
       "0a016b",
       "proto: required field not set"},
      {"tag without Key",
       "0a"
       "05"
       "3203"
       "120176",
       "proto: required field not set"},
      {"unknown fixed64 cut short",
       "0a"
       "04"
       "390102"
       "03",
       "unexpected EOF"},
  };
  for (const Case& c : cases) {
    LogGroupList list;
    auto decoded = Unmarshal(Unhex(c.hex), list);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded.error().message(), c.want) << c.name;
  }
  // Beyond the text compared above, these two failures must also match the codec's named errors
  // through SameError.
  LogGroupList list;
  EXPECT_TRUE(
      SameError(Unmarshal(Unhex("0affffffffffffffffffff01"), list).error(), ErrIntOverflowLog()));
  EXPECT_TRUE(
      SameError(Unmarshal(Unhex("0affffffffffffffff8001"), list).error(), ErrInvalidLengthLog()));
}

TEST(LogGroupTest, UnknownFieldsAreWrittenBackUnchanged) {
  // A group with field 9 (bytes), field 10 (fixed32), a start/end group pair
  // 11 and, inside its log, field 3 (varint); the list has field 2 (fixed64).
  const std::string group =
      "0a04"
      "08011803"
      "4a03616263"
      "5504030201"
      "5b"
      "0801"
      "5c"
      "1a0174";
  // Two hex digits make a byte, so the group's 46 digits give the length 23, or 0x17. One length
  // byte is enough only while the group stays below 128 bytes.
  const std::string list = "0a" + Hex(std::string(1, static_cast<char>(group.size() / 2))) + group +
                           "110807060504030201";
  LogGroupList decoded;
  ASSERT_TRUE(Unmarshal(Unhex(list), decoded).has_value());
  ASSERT_EQ(decoded.LogGroups.size(), 1u);
  const LogGroup& g = decoded.LogGroups[0];
  EXPECT_EQ(Hex(g.Logs[0].unknownFields), "1803");
  // The group pair is kept with its start key 5b and end key 5c; dropping either would leave bytes
  // that no longer parse.
  EXPECT_EQ(Hex(g.unknownFields),
            "4a036162635504030201"
            "5b08015c");
  // The topic follows the unknown fields in the input, so this shows that decoding resumes
  // correctly after them.
  EXPECT_EQ(g.Topic, "t");
  EXPECT_EQ(Hex(decoded.unknownFields), "110807060504030201");
  // Known fields first, then the unknown bytes, as they came.
  EXPECT_EQ(Hex(Marshal(g).value()),
            "0a04080118031a0174"
            "4a036162635504030201"
            "5b08015c");
  EXPECT_EQ(Hex(Marshal(decoded).value()),
            "0a17"
            "0a04080118031a0174"
            "4a036162635504030201"
            "5b08015c"
            "110807060504030201");
}

fakevyl::LogGroup RandomReference(unsigned seed) {
  fakevyl::LogGroup group;
  unsigned state = seed;
  // A linear congruential generator whose unsigned arithmetic wraps by definition. The seed fixes
  // the sequence, so a seed printed by a failure can be run again.
  const auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (unsigned i = 0, logs = next() % 5; i < logs; ++i) {
    fakevyl::Log* log = group.add_logs();
    log->set_time(next());
    for (unsigned j = 0, n = next() % 4; j < n; ++j) {
      fakevyl::LogContent* c = log->add_contents();
      c->set_key("key" + std::to_string(next() % 100));
      // Lengths run from 0 to 299, so they reach both one-byte and two-byte length prefixes, which
      // change at 128.
      c->set_value(std::string(next() % 300, static_cast<char>('a' + next() % 26)));
    }
  }
  if (next() % 2) group.set_category("");
  if (next() % 2) group.set_topic("topic");
  if (next() % 2) group.set_source("10.0.0." + std::to_string(next() % 255));
  if (next() % 2) group.set_machineuuid("uuid");
  for (unsigned i = 0, tags = next() % 3; i < tags; ++i) {
    fakevyl::LogTag* t = group.add_logtags();
    t->set_key("tag");
    t->set_value(std::to_string(i));
  }
  return group;
}

TEST(LogGroupTest, DifferentialRoundTripWithTheReferenceCodec) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    fakevyl::LogGroupList reference;
    // Seeds divisible by 4 build an empty list, which serializes to no bytes and must still
    // decode. The others build one to three groups.
    for (unsigned i = 0; i < seed % 4; ++i) *reference.add_loggroups() = RandomReference(seed + i);
    const std::string bytes = reference.SerializeAsString();
    LogGroupList list;
    ASSERT_TRUE(Unmarshal(bytes, list).has_value()) << seed;
    ASSERT_EQ(list.LogGroups.size(), static_cast<size_t>(reference.loggroups_size()));
    for (int i = 0; i < reference.loggroups_size(); ++i) {
      const fakevyl::LogGroup& want = reference.loggroups(i);
      const LogGroup& got = list.LogGroups[static_cast<size_t>(i)];
      EXPECT_EQ(got.Topic.has_value(), want.has_topic());
      EXPECT_EQ(got.Category.has_value(), want.has_category());
      EXPECT_EQ(got.Logs.size(), static_cast<size_t>(want.logs_size()));
      EXPECT_EQ(Marshal(got).value(), want.SerializeAsString()) << seed;
      fakevyl::LogGroup back;
      // The opposite direction: the library must also accept the bytes Marshal wrote.
      ASSERT_TRUE(back.ParseFromString(Marshal(got).value()));
      EXPECT_EQ(back.SerializeAsString(), want.SerializeAsString());
    }
    EXPECT_EQ(Marshal(list).value(), bytes) << seed;
  }
}

TEST(LogGroupTest, PackagesDecode) {
  fakevyl::VylLogPackageList reference;
  fakevyl::VylLogPackage* p = reference.add_packages();
  // The explicit length 2 is needed because the data starts with a zero byte, which would end a C
  // string at once.
  p->set_data(std::string("\x00\x01", 2));
  p->set_uncompress_size(-5);
  VylLogPackageList list;
  ASSERT_TRUE(Unmarshal(reference.SerializeAsString(), list).has_value());
  EXPECT_EQ(list.Packages[0].UncompressSize, -5);
  EXPECT_EQ(Marshal(list).value(), reference.SerializeAsString());
  // The package holds just field 2, so its required Data is missing. The next input has field 1 as
  // a varint, which fails on the wire type instead.
  EXPECT_EQ(Unmarshal(Unhex("0a02"
                            "1001"),
                      list)
                .error()
                .message(),
            "proto: required field not set");
  EXPECT_EQ(Unmarshal(Unhex("0a02"
                            "0801"),
                      list)
                .error()
                .message(),
            "proto: wrong wireType = 0 for field Data");
}

}  // namespace
}  // namespace vyl
