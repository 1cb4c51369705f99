#include "base/gzip.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

using namespace std::string_literals;

// "hello " and "world", each a gzip member of its own.
const std::string kHello =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xcb\x48\xcd\xc9\xc9\x57\x00\x00\xf6\xf9\x81\xed"
    "\x06\x00\x00\x00"s;
const std::string kWorld =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\x2b\xcf\x2f\xca\x49\x01\x00\x43\x11\x77\x3a\x05"
    "\x00\x00\x00"s;

std::string WithFlippedByte(std::string data, size_t at) {
  data[at] = static_cast<char>(data[at] ^ 0x01);
  return data;
}

// The cases run one after the other on one thread's decoder: a failure must
// leave it ready for the next body.
TEST(GzipTest, DecodesMembersAndRefusesDamage) {
  struct Case {
    const char* name;
    std::string data;
    const char* want;  // nullptr: a kParse failure
  };
  const Case cases[] = {
      {"one member", kHello, "hello "},
      {"not gzip", "plain text", nullptr},
      {"two members", kHello + kWorld, "hello world"},
      {"truncated trailer", kHello.substr(0, kHello.size() - 3), nullptr},
      {"checksum off", WithFlippedByte(kHello, kHello.size() - 5), nullptr},
      {"member then garbage", kHello + "xyz", nullptr},
      {"empty", "", nullptr},
      {"after the failures", kWorld, "world"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = Gunzip(c.data);
    if (c.want == nullptr) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind(), ErrorKind::kParse) << c.name;
      EXPECT_TRUE(got.error().message().starts_with("gzip: "))
          << c.name << ": " << got.error().message();
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace base
