#include "zib/crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zib {
namespace {

// A bit-at-a-time CRC-64/XZ, written from the polynomial alone.
std::uint64_t BitwiseCrc(std::string_view data) {
  std::uint64_t crc = ~std::uint64_t{0};
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xC96C5795D7870F42ULL : 0);
  }
  return ~crc;
}

std::string RandomBytes(std::mt19937_64& rng, std::size_t n) {
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

TEST(Crc64Test, CheckValueOfTheNineDigits) {
  digest d = NewCRC(0);
  ASSERT_TRUE(d.Write("123456789"));
  EXPECT_EQ(d.Sum64(), 11051210869376104954ULL);
}

TEST(Crc64Test, MatchesTheBitwiseDefinitionAtEveryLength) {
  std::mt19937_64 rng(7);
  for (std::size_t n : {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 255, 256, 1000, 4097, 70000}) {
    std::string data = RandomBytes(rng, n);
    EXPECT_EQ(*CRC64Update(0, data), BitwiseCrc(data)) << "length " << n;
  }
}

TEST(Crc64Test, ChainingOverRandomSplitsEqualsTheWhole) {
  std::mt19937_64 rng(11);
  std::string data = RandomBytes(rng, 200000);
  std::uint64_t whole = *CRC64Update(0, data);
  for (int round = 0; round < 50; ++round) {
    digest d = NewCRC(0);
    std::size_t at = 0;
    while (at < data.size()) {
      std::size_t n = std::min<std::size_t>(rng() % 9000, data.size() - at);
      ASSERT_TRUE(d.Write(std::string_view(data).substr(at, n)));
      at += n;
    }
    ASSERT_EQ(d.Sum64(), whole) << "round " << round;
  }
}

TEST(Crc64Test, ADigestStartedAtTheCrcOfAContinuesWithB) {
  digest a = NewCRC(0);
  ASSERT_TRUE(a.Write("hello, "));
  digest b = NewCRC(a.Sum64());
  ASSERT_TRUE(b.Write("world"));
  EXPECT_EQ(b.Sum64(), BitwiseCrc("hello, world"));
}

TEST(Crc64Test, CombineOfTwoPartsEqualsTheConcatenation) {
  std::mt19937_64 rng(13);
  for (std::size_t n1 : {0, 1, 100, 65536}) {
    for (std::size_t n2 : {1, 3, 8, 1000, 1 << 20}) {
      std::string a = RandomBytes(rng, n1);
      std::string b = RandomBytes(rng, n2);
      EXPECT_EQ(CRC64Combine(*CRC64Update(0, a), *CRC64Update(0, b), b.size()),
                *CRC64Update(0, a + b))
          << n1 << " + " << n2;
    }
  }
}

TEST(Crc64Test, CombineWithAnEmptySecondPartKeepsTheFirst) {
  EXPECT_EQ(CRC64Combine(0x1234, 0xFFFF, 0), 0x1234u);
}

TEST(Crc64Test, SumAppendsTheCrcMostSignificantByteFirst) {
  digest d = NewCRC(0x0102030405060708ULL);
  EXPECT_EQ(d.Sum(""), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(d.Sum("ab"), std::string("ab\x01\x02\x03\x04\x05\x06\x07\x08", 10));
  d.Reset();
  EXPECT_EQ(d.Sum64(), 0u);
}

}  // namespace
}  // namespace zib
