/*
 * Checks the helpers beneath the client's transfers: byte ranges, cutting a file into parts,
 * choosing options for the requests of a multipart upload or download, XML escaping and RFC 3339
 * times. The range tests follow the data: what parseRange makes of a header text is what
 * adjustRange resolves against an object's size. The split tests write real files, since the part
 * layout comes from the length on disk. The option tests turn a chosen list into the headers it
 * sets, and so compare what a request would carry.
 */
#include "zib/utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zib/option.h"
#include "zib/scratch_dir.h"
#include "zib/xml.h"

namespace zib {
namespace {

// An absent bound is reported as 0, so hasStart and hasEnd are what tell "bytes=-20", the last 20
// bytes, from a range that starts at 0.
TEST(RangeTest, ParseRange) {
  struct Case {
    std::string text;
    bool ok, hasStart, hasEnd;
    std::int64_t start, end;
  };
  // Of several ranges the first one counts: "bytes=0-9,20-29" gives 0 to 9. A plus sign before a
  // number passes but a space does not, the unit is matched with its case, and a suffix of zero
  // bytes is refused.
  const Case cases[] = {
      {"bytes=0-99", true, true, true, 0, 99},   {"bytes=100-", true, true, false, 100, 0},
      {"bytes=-20", true, false, true, 0, 20},   {"bytes=0-9,20-29", true, true, true, 0, 9},
      {"bytes=+5-7", true, true, true, 5, 7},    {"bytes=-0", false, false, false, 0, 0},
      {"bytes=5", false, false, false, 0, 0},    {"bytes=1-2-3", false, false, false, 0, 0},
      {"Bytes=0-1", false, false, false, 0, 0},  {"bytes=a-b", false, false, false, 0, 0},
      {"range=0-1", false, false, false, 0, 0},  {"bytes=0-1=2", false, false, false, 0, 0},
      {"bytes= 0-1", false, false, false, 0, 0}, {"bytes=-", false, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    base::Result<unpackedRange> ur = parseRange(c.text);
    ASSERT_EQ(ur.has_value(), c.ok) << c.text;
    if (!ur) {
      EXPECT_EQ(ur.error().message(), "InvalidRange " + c.text);
      continue;
    }
    EXPECT_EQ(ur->hasStart, c.hasStart) << c.text;
    EXPECT_EQ(ur->hasEnd, c.hasEnd) << c.text;
    EXPECT_EQ(ur->start, c.start) << c.text;
    EXPECT_EQ(ur->end, c.end) << c.text;
  }
}

// The result is half open, so "bytes=0-99" becomes 0 to 100. A range that does not fit the size
// falls back to the whole object, 0 to 1000, instead of failing.
TEST(RangeTest, AdjustRangeOnAThousandBytes) {
  struct Case {
    std::string range;
    std::int64_t start, end;
  };
  // An end equal to the size is accepted as given, so "bytes=0-1000" yields 1001, while 1001 falls
  // back to the whole. The texts here must all parse, as the loop dereferences the result
  // unchecked.
  const Case cases[] = {
      {"bytes=0-99", 0, 100},    {"bytes=900-", 900, 1000}, {"bytes=-100", 900, 1000},
      {"bytes=0-1000", 0, 1001}, {"bytes=0-1001", 0, 1000}, {"bytes=1000-", 0, 1000},
      {"bytes=-2000", 0, 1000},  {"bytes=50-10", 0, 1000},  {"bytes=-5-10", 0, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adjustRange(*parseRange(c.range), 1000), std::pair(c.start, c.end)) << c.range;
  }
  // No range at all selects the whole object, but a range with neither bound set selects nothing.
  EXPECT_EQ(adjustRange(std::nullopt, 1000), (std::pair<std::int64_t, std::int64_t>{0, 1000}));
  EXPECT_EQ(adjustRange(unpackedRange{}, 1000), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

class SplitTest : public ::testing::Test {
 protected:
  SplitTest() {}

  // The name comes from the size, so asking for the same size twice rewrites one file. The
  // temporary stream closes at the end of its statement, which puts the bytes on disk before the
  // path is returned.
  std::string File(std::int64_t size) {
    std::string path = dir_ + "/f" + std::to_string(size);
    std::ofstream(path) << std::string(static_cast<std::size_t>(size), 'x');
    return path;
  }

  // Declared before dir_, whose initializer reads its path.
  ScratchDir scratch_;
  std::string dir_ = scratch_.path();
};

TEST_F(SplitTest, ByPartSize) {
  using Chunks = std::vector<FileChunk>;
  // A chunk is its number from 1, its offset and its size. 250 bytes leave a short third part of
  // 50; 200 divide evenly and get no empty tail; an empty file has no parts.
  EXPECT_EQ(*SplitFileByPartSize(File(250), 100),
            (Chunks{{1, 0, 100}, {2, 100, 100}, {3, 200, 50}}));
  EXPECT_EQ(*SplitFileByPartSize(File(200), 100), (Chunks{{1, 0, 100}, {2, 100, 100}}));
  EXPECT_EQ(*SplitFileByPartSize(File(0), 100), Chunks{});

  struct Failure {
    std::string file;
    std::int64_t chunkSize;
    std::string error;
  };
  // The part size is checked before the file is opened, so a missing file with size 0 reports the
  // size. 20000 bytes in parts of 2 make 10000 full parts, which is already too many.
  const Failure failures[] = {
      {File(10), 0, "chunkSize invalid"},
      {dir_ + "/missing", 0, "chunkSize invalid"},
      {File(20000), 2, "Too many parts, please increase part size"},
      {dir_ + "/missing", 2, "open " + dir_ + "/missing: no such file or directory"},
  };
  for (const Failure& f : failures) {
    base::Result<Chunks> split = SplitFileByPartSize(f.file, f.chunkSize);
    ASSERT_FALSE(split) << f.file;
    EXPECT_EQ(split.error().message(), f.error);
  }
  // Only full parts count against the limit.
  base::Result<Chunks> most = SplitFileByPartSize(File(19999), 2);
  ASSERT_TRUE(most) << most.error().message();
  // 19999 / 2 is 9999 full parts, and the odd byte left over becomes part 10000 at offset 19998.
  EXPECT_EQ(most->size(), 10000u);
  EXPECT_EQ(most->back(), (FileChunk{10000, 19998, 1}));
}

TEST_F(SplitTest, ByPartNum) {
  using Chunks = std::vector<FileChunk>;
  // 250 / 3 is 83, and the last part takes the remainder as well: 250 - 166 = 84.
  EXPECT_EQ(*SplitFileByPartNum(File(250), 3), (Chunks{{1, 0, 83}, {2, 83, 83}, {3, 166, 84}}));
  EXPECT_EQ(*SplitFileByPartNum(File(3), 3), (Chunks{{1, 0, 1}, {2, 1, 1}, {3, 2, 1}}));
  EXPECT_EQ(*SplitFileByPartNum(File(0), 3), Chunks{});
  for (int chunkNum : {0, 10001}) {
    EXPECT_EQ(SplitFileByPartNum(File(250), chunkNum).error().message(), "chunkNum invalid");
  }
  // A part needs at least one byte, so 2 bytes cannot make 3 parts. The empty file above is the
  // exception and gives an empty list.
  EXPECT_EQ(SplitFileByPartNum(File(2), 3).error().message(), "chunkNum invalid");
}

// The headers a list of options sets.
std::map<std::string, std::string> Headers(const std::vector<Option>& options) {
  std::map<std::string, std::string> headers;
  // A non-fatal check, since googletest's ASSERT macros need a function that returns void. Options
  // that are not headers leave no trace in the map.
  EXPECT_TRUE(handleOptions(headers, options));
  return headers;
}

// One list holding options of many kinds goes through each choice, and the maps are compared
// whole, so an option that slips through fails the test as surely as one that is lost.
TEST(ChoiceTest, EachChoiceKeepsItsOwnOptionsOnly) {
  Header target;
  const std::vector<Option> all = {
      ContentType("text/plain"), Meta("color", "red"),
      RequestPayer("Requester"), VersionId("v1"),
      TrafficLimitHeader(800),   GetResponseHeader(&target),
      ObjectACL("private"),      Callback("cb"),
      CallbackVar("cv"),         setHeader("X-Zib-Forbid-Overwrite", "True"),
      ObjectStorageClass("IA"),
  };
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(Headers(ChoiceTransferPartOption(all)),
            (Map{{"X-Zib-Request-Payer", "requester"}, {"X-Zib-Traffic-Limit", "800"}}));
  // The completion writes the overwrite header anew: the text "True" comes out as "false", whereas
  // ForbidOverWrite(true) further down gives "true".
  EXPECT_EQ(Headers(ChoiceCompletePartOption(all)), (Map{{"X-Zib-Request-Payer", "requester"},
                                                         {"X-Zib-Object-Acl", "private"},
                                                         {"X-Zib-Callback", "cb"},
                                                         {"X-Zib-Callback-Var", "cv"},
                                                         {"X-Zib-Forbid-Overwrite", "false"}}));
  EXPECT_EQ(Headers(ChoiceAbortPartOption(all)), (Map{{"X-Zib-Request-Payer", "requester"}}));
  EXPECT_EQ(Headers(ChoiceHeadObjectOption(all)), (Map{{"X-Zib-Request-Payer", "requester"}}));

  // The version is a query parameter, so the header maps above cannot show it.
  EXPECT_EQ(getRawParams(ChoiceTransferPartOption(all))->at("versionId"), "v1");
  EXPECT_EQ(getRawParams(ChoiceHeadObjectOption(all))->at("versionId"), "v1");
  EXPECT_TRUE(getRawParams(ChoiceCompletePartOption(all))->empty());
  for (const auto& chosen : {ChoiceTransferPartOption(all), ChoiceCompletePartOption(all),
                             ChoiceAbortPartOption(all), ChoiceHeadObjectOption(all)}) {
    EXPECT_EQ(std::any_cast<Header*>(isOptionSet(chosen, "x-response-header")->value), &target);
  }

  // A limit that is not a number is sent as 0, not dropped.
  EXPECT_EQ(Headers(ChoiceTransferPartOption({setHeader("X-Zib-Traffic-Limit", "abc")})),
            (Map{{"X-Zib-Traffic-Limit", "0"}}));
  EXPECT_EQ(Headers(ChoiceCompletePartOption({ForbidOverWrite(true)})),
            (Map{{"X-Zib-Forbid-Overwrite", "true"}}));
  EXPECT_TRUE(ChoiceTransferPartOption({}).empty());
}

TEST(ChoiceTest, TheListenerTravelsWithPartsAndTheCompletion) {
  struct Silent : ProgressListener {
    void ProgressChanged(const ProgressEvent&) override {}
  };
  auto listener = std::make_shared<Silent>();
  std::vector<Option> options = {Progress(listener)};
  for (const auto& chosen :
       {ChoiceTransferPartOption(options), ChoiceCompletePartOption(options)}) {
    // any_cast matches the stored type exactly, so the option must hold a pointer to the base
    // class although the listener was made as a Silent.
    EXPECT_EQ(std::any_cast<std::shared_ptr<ProgressListener>>(
                  isOptionSet(chosen, "x-progress-listener")->value),
              listener);
  }
  EXPECT_TRUE(ChoiceAbortPartOption(options).empty());
}

TEST(XmlTest, TextsAreEscapedAsAnXmlWriterDoes) {
  struct Case {
    std::string text, want;
  };
  // Quotes and white space controls become numeric references. A control character that XML
  // forbids, or a byte that is not valid UTF-8, becomes U+FFFD, one for each bad byte: the three
  // bytes of an encoded surrogate give three.
  const Case cases[] = {
      {"a/b c", "a/b c"},
      {"<&>\"'", "&lt;&amp;&gt;&#34;&#39;"},
      {"\t\n\r", "&#x9;&#xA;&#xD;"},
      {std::string("a\x01z", 3), "a\xEF\xBF\xBDz"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlEscape(c.text), c.want) << c.text;
}

TEST(XmlTest, Rfc3339Times) {
  using std::chrono::seconds;
  const base::SystemTime epoch2024{seconds(1714552200)};  // 2024-05-01T08:30:00Z
  EXPECT_EQ(parseRFC3339("2024-05-01T08:30:00Z"), epoch2024);
  EXPECT_EQ(parseRFC3339("2024-05-01T08:30:00.500Z"), epoch2024 + std::chrono::milliseconds(500));
  EXPECT_EQ(parseRFC3339("2024-05-01T10:30:00+02:00"), epoch2024);
  EXPECT_TRUE(parseRFC3339("2261-12-31T23:59:59Z"));
  // Beyond the years the clock holds (a listing's dates come from the server).
  for (const char* bad :
       {"", "2024-05-01", "2024-05-01T08:30:00", "2024-13-01T08:30:00Z", "2024-05-01T08:30:00.Z",
        "2024-05-01T08:30:00+0200", "9999-12-31T23:59:59Z", "1600-01-01T00:00:00.5-23:59"}) {
    // A zone is required and its offset needs a colon, a dot must be followed by digits, and month
    // 13 is refused.
    EXPECT_FALSE(parseRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace zib
