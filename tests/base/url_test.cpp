#include "base/url.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UrlTest, EscapesAsGoDoes) {
  EXPECT_EQ(QueryEscape("a b&c=d|é~"), "a+b%26c%3Dd%7C%C3%A9~");
  EXPECT_EQ(QueryUnescape("a+b%26c%3dd"), "a b&c=d");
  EXPECT_EQ(QueryUnescape("%zz"), std::nullopt);
  EXPECT_EQ(QueryUnescape("a%4"), std::nullopt);
  EXPECT_EQ(PathSegmentEscape("store-1_a.b~"), "store-1_a.b~");
  EXPECT_EQ(PathSegmentEscape("a/b?c d%"), "a%2Fb%3Fc%20d%25");
  // Only the bytes a part may hold stay; NUL, CR, LF and bytes past ASCII never do.
  EXPECT_EQ(PercentEscape(std::string_view("a/b c\0\r\n\xff", 9), "/"), "a/b%20c%00%0D%0A%FF");
  EXPECT_EQ(PercentEscape("k=v&x", ""), "k%3Dv%26x");
  EXPECT_EQ(CanonicalHeaderKey("x-log-bodyrawsize"), "X-Log-Bodyrawsize");
  EXPECT_EQ(CanonicalHeaderKey("Content-MD5"), "Content-Md5");
  EXPECT_EQ(CanonicalHeaderKey("bad name"), "bad name");
}

}  // namespace
}  // namespace base
