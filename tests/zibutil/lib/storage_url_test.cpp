/*
 * Checks the text handling for cloud and file URLs, access lists, headers and sizes. Most tests
 * run a table in which a row holds either the result wanted or the whole error message. The header
 * tests go from parsing a header list to building request options, which are applied to a map so
 * that the final names and values can be compared. No request is sent, and the one test that needs
 * a home folder uses a scratch one.
 */
#include "zibutil/lib/storage_url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "zibutil/lib/command.h"
#include "zibutil/lib/set_acl.h"
#include "zibutil/lib/set_meta.h"
#include "zibutil/lib/storage_client.h"
#include "zibutil/lib/test_support.h"

namespace zibutil {
namespace {

TEST(CloudURLTest, Parsing) {
  struct Case {
    std::string text;
    std::string encoding;
    std::string bucket, object, printed;
    std::string error;  // "" for success
  };
  const Case cases[] = {
      {"zib://bucket", "", "bucket", "", "zib://bucket", ""},
      {"zib://bucket/", "", "bucket", "", "zib://bucket", ""},
      {"ZIB://bucket/", "", "bucket", "", "zib://bucket", ""},
      {"Zib://Bucket/Dir/A.txt", "", "Bucket", "Dir/A.txt", "zib://Bucket/Dir/A.txt", ""},
      {"zib://b/dir//x", "", "b", "dir//x", "zib://b/dir//x", ""},
      {"zib://", "", "", "", "zib://", ""},
      {"zib:///a.txt", "", "", "", "", "invalid cloud url: zib:///a.txt, miss bucket"},
      {"zib://b/a%20b+c", "url", "b", "a b c", "zib://b/a b c", ""},
      {"zib://b/a%20b", "", "b", "a%20b", "zib://b/a%20b", ""},
      {"zib://b/%zz", "url", "", "", "",
       "invalid cloud url: zib://b/%zz, object name is not url encoded, invalid URL escape "
       "\"%zz\""},
      {"zib://b/ok%4", "url", "", "", "",
       "invalid cloud url: zib://b/ok%4, object name is not url encoded, invalid URL escape "
       "\"%4\""},
      {"zib://b%41", "url", "", "", "",
       "invalid cloud url: zib://b%41, bucket url do not support --encoding-type option"},
      {"zib://b%41/", "url", "", "", "",
       "invalid cloud url: zib://b%41/, bucket url do not support --encoding-type option"},
      {"zib://b%41/o", "url", "b%41", "o", "zib://b%41/o", ""},
      {"zib://b%zz", "url", "b%zz", "", "zib://b%zz", ""},
      {"zib://b%41", "URL", "b%41", "", "zib://b%41", ""},
  };
  for (const Case& c : cases) {
    auto url = CloudURLFromString(c.text, c.encoding);
    if (!c.error.empty()) {
      ASSERT_FALSE(url) << c.text;
      EXPECT_EQ(url.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(url) << c.text << ": " << url.error().message();
    // urlStr keeps the text as it was typed, with its scheme's letter case, its escapes and its
    // trailing slash.
    EXPECT_EQ(url->urlStr, c.text);
    EXPECT_EQ(url->bucket, c.bucket) << c.text;
    EXPECT_EQ(url->object, c.object) << c.text;
    EXPECT_EQ(url->ToString(), c.printed) << c.text;
    EXPECT_TRUE(url->IsCloudURL());
    EXPECT_FALSE(url->IsFileURL());
  }
}

TEST(CloudURLTest, Checks) {
  EXPECT_EQ(ObjectURLFromString("zib://b", "").error().message(),
            "invalid cloud url: zib://b, miss object");
  EXPECT_EQ(ObjectURLFromString("zib://", "").error().message(),
            "invalid cloud url: zib://, miss bucket");
  EXPECT_EQ(ObjectURLFromString("zib://b/o", "")->object, "o");
  // A text without the scheme is an error here, while StorageURLFromString takes the same data/x
  // as a file path.
  EXPECT_EQ(CloudURLFromString("data/x", "").error().message(),
            "invalid cloud url: \"data/x\", please make sure the url starts with: \"zib://\"");
  EXPECT_EQ(CloudURLFromString("zib://b//o", "")->checkObjectPrefix().error().message(),
            "invalid cloud url: zib://b//o, object name should not begin with \"/\"");
  EXPECT_EQ(CloudURLFromString("zib://b/\\o", "")->checkObjectPrefix().error().message(),
            "invalid cloud url: zib://b/\\o, object name should not begin with \"\\\"");
  EXPECT_TRUE(CloudURLFromString("zib://b/o/", "")->checkObjectPrefix());
  EXPECT_EQ(CloudURLToString("b", ""), "zib://b");
  EXPECT_EQ(CloudURLToString("b", "o"), "zib://b/o");
}

TEST(FileURLTest, PathsDecodedAndHomeExpanded) {
  // Makes ~ expand to a known path. It comes before the table because the rows read its path.
  ScratchHome home;
  struct Case {
    std::string text, encoding, want, error;
  };
  const Case cases[] = {
      {"D:\\data", "", "D:\\data", ""},
      {"data/x", "", "data/x", ""},
      {"/zib://x", "", "/zib://x", ""},
      {"a%2Fb", "url", "a/b", ""},
      {"a%2Fb", "", "a%2Fb", ""},
      {"~/models", "", home.path() + "/models", ""},
      {"~\\models", "", home.path() + "\\models", ""},
      {"~", "", "~", ""},
      {"%7E/m", "url", home.path() + "/m", ""},
      {"a%zz", "url", "",
       "invalid cloud url: a%zz, file name is not url encoded, invalid URL escape \"%zz\""},
  };
  for (const Case& c : cases) {
    auto url = StorageURLFromString(c.text, c.encoding);
    if (!c.error.empty()) {
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(url) << c.text;
    EXPECT_TRUE((*url)->IsFileURL()) << c.text;
    EXPECT_EQ((*url)->ToString(), c.want);
  }
}

TEST(ACLTest, ListsAndChecks) {
  EXPECT_EQ(formatACLString(bucketACL, ", "), "public-read-write, public-read, private");
  EXPECT_EQ(formatACLString(objectACL, "|"), "public-read-write|public-read|private|default");
  // A kind that is neither of the two known ones gets the object list.
  EXPECT_EQ(formatACLString(7, "|"), formatACLString(objectACL, "|"));
  struct Case {
    std::string acl;
    int kind;
    bool accepted;
  };
  // Kind 0 checks against the bucket list and kind 1 against the object list, so default passes
  // only for 1. Letter case counts, and an empty name is refused.
  const Case cases[] = {
      {"private", 0, true}, {"Private", 0, false},    {"default", 0, false},
      {"default", 1, true}, {"public-read", 1, true}, {"", 1, false},
  };
  Command command;
  for (const Case& c : cases) {
    auto acl = command.checkACL(c.acl, c.kind);
    if (c.accepted) {
      EXPECT_EQ(acl.value_or("refused"), c.acl);
    } else {
      EXPECT_EQ(acl.error().message(), "invalid acl: " + c.acl + ", please check");
    }
  }
}

TEST(HeaderTest, TableAndList) {
  const std::string list = formatHeaderString(headerOptionMap(), ", ");
  // Expires is looked for with its bracket because the list prints a hint right after that name.
  for (const char* name :
       {"Content-Type", "Cache-Control", "Content-Disposition", "Content-Encoding", "Expires(",
        "Accept-Encoding", "X-Zib-Server-Side-Encryption", "X-Zib-Object-Acl", "Origin",
        "X-Zib-Storage-Class"}) {
    EXPECT_THAT(list, testing::HasSubstr(name));
  }
  EXPECT_THAT(list, testing::HasSubstr("Expires(RFC 3339"));
  EXPECT_EQ(headerOptionMap().size(), 10u);
  EXPECT_FALSE(list.ends_with(", "));
  // An empty map has no last separator to cut off, and must give an empty text.
  EXPECT_EQ(formatHeaderString({}, ", "), "");
  // Header names are looked up without regard to letter case.
  EXPECT_TRUE(fetchHeaderOptionMap(headerOptionMap(), "content-TYPE"));
  EXPECT_EQ(fetchHeaderOptionMap(headerOptionMap(), "X-Other").error().message(),
            "unsupported header: X-Other, please check");
}

TEST(HeaderTest, ParseHeaders) {
  // The command's name is needed because the error for an unsupported header quotes it in its help
  // hint.
  Command command{.name = "set-meta"};
  using Headers = std::map<std::string, std::string>;
  struct Case {
    std::string text;
    bool isDelete;
    Headers want;
    std::string error;
  };
  // A # parts the headers and the first colon parts name from value, so Content-Type:a:b has the
  // value a:b. Names are kept as typed, and a later value replaces an earlier one only under the
  // same spelling: Origin:a#Origin:b#origin:c leaves Origin with b and origin with c. Spaces are
  // not trimmed, so "Content-Type " is unsupported, and a # at the end adds an empty name, which
  // is refused.
  const Case cases[] = {
      {"content-type:text/plain#X-Zib-Meta-Owner:me",
       false,
       {{"content-type", "text/plain"}, {"X-Zib-Meta-Owner", "me"}},
       ""},
      {"Content-Type:a:b", false, {{"Content-Type", "a:b"}}, ""},
      {"Origin:a#Origin:b#origin:c", false, {{"Origin", "b"}, {"origin", "c"}}, ""},
      {"x-zib-meta-a", false, {{"x-zib-meta-a", ""}}, ""},
      {"X-Zib-Meta-A#Cache-Control", true, {{"X-Zib-Meta-A", ""}, {"Cache-Control", ""}}, ""},
      {"Content-Type :a",
       false,
       {},
       "unsupported header:Content-Type , please try \"help set-meta\" to see supported headers"},
      {"Cache-Control:x",
       true,
       {},
       "delete meta for object do no support value for header:Cache-Control, please set "
       "value:x to empty"},
      {"Bogus:x",
       true,
       {},
       "delete meta for object do no support value for header:Bogus, please set value:x to "
       "empty"},
      {"Origin:a#",
       false,
       {},
       "unsupported header:, please try \"help set-meta\" to see supported headers"},
  };
  for (const Case& c : cases) {
    // When deleting, a value is refused before the name is looked up: Bogus:x fails for its value
    // x and not as an unsupported header.
    auto headers = command.parseHeaders(c.text, c.isDelete);
    if (!c.error.empty()) {
      ASSERT_FALSE(headers) << c.text;
      EXPECT_EQ(headers.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(headers) << c.text << ": " << headers.error().message();
    EXPECT_EQ(headers->value(), c.want) << c.text;
  }
  // An empty text succeeds with no map at all, which is not the same as a map without entries, so
  // a caller has to test for it before using value().
  EXPECT_EQ(*command.parseHeaders("", false), std::nullopt);
}

// The headers an option list sets, as the client's header handling applies them.
std::map<std::string, std::string> Applied(const std::vector<zib::Option>& options) {
  std::map<std::string, std::string> headers;
  EXPECT_TRUE(zib::handleOptions(headers, options));
  return headers;
}

TEST(HeaderTest, RequestOptions) {
  auto options = getZIBOptions(headerOptionMap(),
                               {{"x-zib-meta-Color", "red"}, {"Content-Type", "text/plain"}});
  ASSERT_TRUE(options);
  auto headers = Applied(*options);
  // The prefix of a meta header is rewritten to its standard spelling, while the part after it,
  // Color, keeps the case it was given.
  EXPECT_EQ(headers.at("X-Zib-Meta-Color"), "red");
  EXPECT_EQ(headers.at("Content-Type"), "text/plain");
  EXPECT_EQ(getZIBOptions(headerOptionMap(), {{"X-Other-Header", "v"}}).error().message(),
            "unsupported header: X-Other-Header, please check");

  struct Case {
    std::string value;
    std::string want;  // the header, or the error when refused
    bool refused = false;
  };
  // The middle of the parse error, from the quote that closes the value to the one that opens the
  // unread rest. Each row adds its own ends: for 2006-01-02 15:04:05 the rest begins at the space,
  // where "T" was wanted.
  const std::string layout = R"(" as "2006-01-02T15:04:05Z07:00": cannot parse ")";
  // A date in the HTTP form goes through as it is. An RFC 3339 time is turned into GMT, so
  // 15:04:05+08:00 becomes 07:04:05, and a fraction of a second is dropped. The reading is strict:
  // a lower-case t, a sign in front of a month or hour, and an offset of 24 hours are all refused.
  const Case expires[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", "Mon, 02 Jan 2006 15:04:05 GMT"},
      {"2006-01-02T15:04:05+08:00", "Mon, 02 Jan 2006 07:04:05 GMT"},
      {"2006-01-02T15:04:05.5Z", "Mon, 02 Jan 2006 15:04:05 GMT"},
      // A text of neither form fails with the RFC 3339 reading's error.
      {"tomorrow", "parsing time \"tomorrow" + layout + R"(tomorrow" as "2006")", true},
      {"2006-01-02 15:04:05",
       "parsing time \"2006-01-02 15:04:05" + layout + R"( 15:04:05" as "T")", true},
      {"2006-01-02t15:04:05z",
       "parsing time \"2006-01-02t15:04:05z" + layout + R"(t15:04:05z" as "T")", true},
      {"2024-13-01T00:00:00Z", R"(parsing time "2024-13-01T00:00:00Z": month out of range)", true},
      {"2006-02-30T15:04:05Z", R"(parsing time "2006-02-30T15:04:05Z": day out of range)", true},
      {"Tue, 30 Feb 2024 07:08:09 GMT",
       "parsing time \"Tue, 30 Feb 2024 07:08:09 GMT" + layout +
           R"(Tue, 30 Feb 2024 07:08:09 GMT" as "2006")",
       true},
      {"2006-+1-02T15:04:05Z",
       "parsing time \"2006-+1-02T15:04:05Z" + layout + R"(+1-02T15:04:05Z" as "01")", true},
      {"2006-01-02T+5:04:05Z",
       "parsing time \"2006-01-02T+5:04:05Z" + layout + R"(+5:04:05Z" as "15")", true},
      {"2006-01-02T15:04:05+24:00",
       "parsing time \"2006-01-02T15:04:05+24:00" + layout + R"(+24:00" as "Z07:00")", true},
      // A time the clock cannot hold is refused, not wrapped round into another one.
      {"8263-03-05T10:00:00Z", R"(parsing time "8263-03-05T10:00:00Z": out of range)", true},
      {"1601-01-01T00:00:00+08:00", R"(parsing time "1601-01-01T00:00:00+08:00": out of range)",
       true},
      {"Fri, 31 Dec 9999 23:59:59 GMT",
       "parsing time \"Fri, 31 Dec 9999 23:59:59 GMT" + layout +
           R"(Fri, 31 Dec 9999 23:59:59 GMT" as "2006")",
       true},
  };
  for (const Case& c : expires) {
    // The name is given in lower case on purpose: the option must still set the header as Expires.
    auto option = getZIBOption(headerOptionMap(), "expires", c.value);
    if (c.refused) {
      ASSERT_FALSE(option) << c.value;
      EXPECT_EQ(option.error().message(), c.want);
      continue;
    }
    ASSERT_TRUE(option) << c.value;
    EXPECT_EQ(Applied({*option}).at("Expires"), c.want);
  }
  // The option builder does not check the value of an access list header; refusing unknown names
  // is what checkACL does.
  auto acl = getZIBOption(headerOptionMap(), "X-Zib-Object-Acl", "not-an-acl");
  ASSERT_TRUE(acl);
  EXPECT_EQ(Applied({*acl}).at("X-Zib-Object-Acl"), "not-an-acl");
}

TEST(SizeStringTest, ThousandsSeparators) {
  struct Case {
    std::int64_t size;
    std::string want;
  };
  // The sign takes no part in the grouping: -999 gets no comma and -1234567 gets two. The smallest
  // int64_t is there because its positive counterpart does not fit the type, so code that simply
  // negates the number would overflow.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-999, "-999"},
      {-1234567, "-1,234,567"},
      {104857600, "104,857,600"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_EQ(getSizeString(c.size), c.want);
  // With a value listed twice the first position counts, 1 and not 2, and -1 means not found.
  EXPECT_EQ(FindPos("b", {"a", "b", "b"}), 1);
  EXPECT_EQ(FindPos("B", {"a", "b"}), -1);
  EXPECT_EQ(FindPosCaseInsen("B", {"a", "b"}), 1);
}

}  // namespace
}  // namespace zibutil
