/*
 * Checks the LZ4 block format byte by byte. CompressForPut makes a block, and DecompressPull opens
 * it with the raw size announced alongside. Data without matches must come out as one run of
 * literals behind a short length header, which lets the tests spell out the expected bytes.
 * Repetitive data is checked by round trip, and sizes that don't fit the block must give an error.
 */
#include "vyl/compress.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <string>
#include <vector>

namespace vyl {
namespace {

// Bytes without a repeated four-byte sequence, so LZ4 finds no match.
std::string Incompressible(size_t n) {
  std::string out;
  // The fixed start value makes the bytes the same in every run. Unsigned arithmetic wraps, so the
  // overflow is well defined.
  unsigned state = 7;
  while (out.size() < n) {
    state = state * 1103515245u + 12345u;
    out += static_cast<char>(state >> 16);
  }
  return out;
}

TEST(CompressTest, LiteralBlocks) {
  struct Case {
    size_t n;
    std::string head;
  };
  // The high half of the first byte holds the literal count up to 14. The value 15 means more
  // bytes follow, each added to it, until one is below 255. So 269 is 15+254, 270 is 15+255+0 and
  // 524 is 15+255+254. Heads with a zero byte need an explicit length, or the string would end
  // there.
  const std::vector<Case> cases = {
      {0, std::string(1, '\0')},
      {1, "\x10"},
      {14, "\xE0"},
      {15, std::string("\xF0\x00", 2)},
      {269, "\xF0\xFE"},
      {270, std::string("\xF0\xFF\x00", 3)},
      {524, "\xF0\xFF\xFE"},
  };
  for (const Case& c : cases) {
    const std::string raw = Incompressible(c.n);
    const std::string body = CompressForPut(raw).value();
    EXPECT_EQ(body, c.head + raw) << c.n;
    // Room for the literals, the first byte and the length bytes: 270 needs three bytes of header
    // and gets 2+1.
    std::string direct(c.n + 2 + c.n / 255, '\0');
    EXPECT_EQ(copyIncompressible(raw, direct.data()), body.size()) << c.n;
    EXPECT_EQ(DecompressPull(body, static_cast<std::int64_t>(c.n)).value, raw) << c.n;
  }
  // Up to 12 bytes are always literals, however repetitive.
  for (size_t n = 1; n <= 12; ++n) {
    // The count fits in the high half of one byte, so 12 gives 0xC0.
    const std::string raw(n, 'a');
    EXPECT_EQ(CompressForPut(raw).value(), static_cast<char>(n << 4) + raw) << n;
  }
}

TEST(CompressTest, TheWorkedGroupIsPutAsLiterals) {
  // {Time 1735689600, k=v; Topic t; Source s} as the codec writes it.
  const std::string raw =
      "\x0a\x0e\x08\x80\x8b\xd2\xbb\x06\x12\x06\x0a\x01k\x12\x01v\x1a\x01t\x22\x01s";
  ASSERT_EQ(raw.size(), 22u);
  // 22 literals are 15+7, hence F0 07.
  EXPECT_EQ(CompressForPut(raw).value(), std::string("\xF0\x07", 2) + raw);
}

TEST(CompressTest, CompressibleDataRoundTrips) {
  std::string raw;
  for (int i = 0; i < 1000; ++i) raw += "key=value" + std::to_string(i % 10) + ";";
  const std::string body = CompressForPut(raw).value();
  // The input is 1000 pieces of 11 bytes, 11000 in all, so the block must stay under 2750.
  EXPECT_LT(body.size(), raw.size() / 4);
  const WithError<std::string> back = DecompressPull(body, static_cast<std::int64_t>(raw.size()));
  EXPECT_FALSE(back.error.has_value());
  EXPECT_EQ(back.value, raw);
}

TEST(CompressTest, PullFailures) {
  const std::string raw = Incompressible(100);
  // 100 literals need F0 and one length byte of 85, which makes 102 bytes. One body byte can stand
  // for at most 255 raw bytes, so 26010 is the limit and 26011 is refused. A size within the limit
  // can still fail in decoding, or by differing from what the block yields.
  const std::string body = CompressForPut(raw).value();
  struct Case {
    const char* name;
    std::string body;
    std::int64_t size;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"negative size", body, -1, "x-log-bodyrawsize -1 does not fit a body of 102 bytes"},
      {"more than any block yields", body, 255 * 102 + 1,
       "x-log-bodyrawsize 26011 does not fit a body of 102 bytes"},
      {"size of an empty body", "", 1, "x-log-bodyrawsize 1 does not fit a body of 0 bytes"},
      {"fewer bytes than announced", body, 150, "lz4: the block holds 100 bytes, 150 announced"},
      {"more bytes than announced", body, 50,
       "lz4: invalid source or destination buffer too short"},
      {"cut block", body.substr(0, 50), 100, "lz4: invalid source or destination buffer too short"},
  };
  for (const Case& c : cases) {
    const WithError<std::string> got = DecompressPull(c.body, c.size);
    ASSERT_TRUE(got.error.has_value()) << c.name;
    EXPECT_EQ(got.error->message(), c.want) << c.name;
  }
  // An empty body with size 0 is no failure and gives an empty value.
  const WithError<std::string> none = DecompressPull("", 0);
  EXPECT_FALSE(none.error.has_value());
  EXPECT_TRUE(none.value.empty());
}

}  // namespace
}  // namespace vyl
