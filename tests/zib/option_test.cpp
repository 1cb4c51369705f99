/*
 * Checks the request options, the tee reader, the extension lookup, the error texts and the bucket
 * name rules of the library, mostly through tables of inputs and exact expected strings. Options
 * are run either into a header map by handleOptions or into a parameter map by getRawParams, and
 * the lookup helpers are given the same kind of option list. The tee reader is driven by a
 * scripted source and watched by a recording listener, so the order and sizes of its events can be
 * compared as text. Exact wording, spacing and table counts are part of what is pinned here.
 */
#include "zib/option.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <string>
#include <vector>

#include "zib/bucket.h"
#include "zib/crc.h"
#include "zib/error.h"
#include "zib/progress.h"
#include "zib/type.h"

namespace zib {
namespace {

// Uses EXPECT rather than ASSERT because a gtest ASSERT can't return from a non-void function; a
// failed call is recorded and whatever was filled in is still returned.
std::map<std::string, std::string> Headers(const std::vector<Option>& options) {
  std::map<std::string, std::string> headers;
  EXPECT_TRUE(handleOptions(headers, options));
  return headers;
}

TEST(OptionTest, HeaderValues) {
  base::SystemTime instant{std::chrono::seconds(1700000000)};
  struct Case {
    Option option;
    std::string header, value;
  };
  // CopySourceRange takes a start and a length, so (100, 50) ends at 100 + 50 - 1 = 149, while
  // Range takes both ends inclusive. The copy source key must pass through untouched: its %2F is
  // not escaped a second time.
  const Case cases[] = {
      {Expires(instant), "Expires", "Tue, 14 Nov 2023 22:13:20 GMT"},
      {CopySourceRange(100, 50), "X-Zib-Copy-Source-Range", "bytes=100-149"},
      {RequestPayer("Requester"), "X-Zib-Request-Payer", "requester"},
      {Range(0, 99), "Range", "bytes=0-99"},
      {NormalizedRange("  -500 "), "Range", "bytes=-500"},
      {CopySourceVersion("src", "a+b%2Fc", "v1"), "X-Zib-Copy-Source", "/src/a+b%2Fc?versionId=v1"},
      {Meta("Color", "red"), "X-Zib-Meta-Color", "red"},
      {ForbidOverWrite(true), "X-Zib-Forbid-Overwrite", "true"},
      {ContentLength(42), "Content-Length", "42"},
  };
  for (const Case& c : cases) EXPECT_EQ(Headers({c.option})[c.header], c.value) << c.header;
}

TEST(OptionTest, TheLastOptionOfAKeyWins) {
  EXPECT_EQ(Headers({ContentType("a/b"), ContentType("c/d")})["Content-Type"], "c/d");

  // Headers and parameters share one key space, so a later option replaces an earlier one of the
  // same name even when it is of the other kind.
  std::vector<Option> header_then_param = {setHeader("Content-Type", "h"),
                                           addParam("Content-Type", "p")};
  EXPECT_TRUE(Headers(header_then_param).empty());
  EXPECT_EQ(*(*getRawParams(header_then_param))["Content-Type"], "p");
  std::vector<Option> param_then_header = {addParam("Content-Type", "p"),
                                           setHeader("Content-Type", "h")};
  EXPECT_EQ(Headers(param_then_header)["Content-Type"], "h");
  EXPECT_TRUE(getRawParams(param_then_header)->empty());
}

TEST(OptionTest, FindIsSetAndDelete) {
  // The default is an int because any_cast needs the exact stored type and throws on a mismatch.
  EXPECT_EQ(std::any_cast<int>(*findOption({}, "x-routine-num", 1)), 1);
  EXPECT_EQ(std::any_cast<int>(*findOption({Routines(5)}, "x-routine-num", 1)), 5);
  // A null listener counts as not set, although its option is in the list.
  EXPECT_FALSE(isOptionSet({Progress(nullptr)}, "x-progress-listener")->isSet);
  base::Result<OptionLookup> quiet =
      isOptionSet({DeleteObjectsQuiet(true)}, "delete-objects-quiet");
  ASSERT_TRUE(quiet->isSet);
  EXPECT_TRUE(std::any_cast<bool>(quiet->value));

  // Both range options write the same key and are removed, and the null option is dropped too,
  // which leaves two of the five.
  std::vector<Option> kept = deleteOption(
      {Prefix("p"), Range(1, 2), nullptr, NormalizedRange("3-4"), Marker("m")}, "Range");
  ASSERT_EQ(kept.size(), 2u);
  ParamMap params = *getRawParams(kept);
  EXPECT_EQ(params, (ParamMap{{"marker", "m"}, {"prefix", "p"}}));

  Option failing = [](OptionMap&) -> base::Result<void> {
    return base::Fail(base::ErrorKind::kInvalidArgument, "bad option");
  };
  // The error wins even though the prefix was set before the failing option ran.
  base::Result<OptionLookup> failed = isOptionSet({Prefix("p"), failing}, "prefix");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "bad option");
}

class Events : public ProgressListener {
 public:
  void ProgressChanged(const ProgressEvent& event) override { events.push_back(event); }
  std::vector<ProgressEvent> events;
};

// Hands out its chunks, then fails or ends.
class Script : public base::ByteSource {
 public:
  Script(std::vector<std::string> chunks, bool fail) : chunks_(std::move(chunks)), fail_(fail) {}
  // Copies a whole chunk without looking at the buffer size, so chunks must be shorter than the
  // reader's buffer. They must not be empty either, since a count of 0 means the end.
  base::Result<std::size_t> Read(std::span<char> buffer) override {
    if (next_ == chunks_.size()) {
      if (fail_) return base::Fail(base::ErrorKind::kIo, "source failed");
      return 0;
    }
    const std::string& chunk = chunks_[next_++];
    std::copy(chunk.begin(), chunk.end(), buffer.begin());
    return chunk.size();
  }

 private:
  std::vector<std::string> chunks_;
  bool fail_;
  std::size_t next_ = 0;
};

TEST(TeeReaderTest, FeedsTheDigestTheListenerAndTheTracker) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    Script source({"abc", "defg"}, fail);
    digest crc = NewCRC(0);
    Events events;
    readerTracker tracker;
    // The tee is declared after the objects it is given, so it is destroyed before them.
    std::unique_ptr<teeReader> tee = TeeReader(source, &crc, 7, &events, &tracker);
    base::Result<std::string> all = base::ReadAll(*tee);
    EXPECT_EQ(!all, fail);
    // Both chunks are counted even when the source fails afterwards, so digest and tracker hold
    // the same values in both runs.
    EXPECT_EQ(crc.Sum64(), *CRC64Update(0, "abcdefg"));
    EXPECT_EQ(tracker.completedBytes, 7);
    std::vector<std::string> trace;
    for (const ProgressEvent& e : events.events) {
      trace.push_back(std::to_string(e.EventType) + ":" + std::to_string(e.ConsumedBytes) + "+" +
                      std::to_string(e.RwBytes));
    }
    // Each entry is type:total+step. "abc" gives 3+3, then "defg" gives 7+4; a failure adds an
    // event with the total kept at 7 and a step of 0, while a normal end adds none.
    std::vector<std::string> want = {"2:3+3", "2:7+4"};
    if (fail) want.push_back("4:7+0");
    EXPECT_EQ(trace, want);
  }
}

TEST(TypeByExtensionTest, TheBuiltInTable) {
  struct Case {
    std::string path, want;
  };
  // Case is ignored and only the last extension counts, so x.tar.gz is looked up by gz.
  // Punctuation belongs to the key: "pot," is found but "pot" is not. An unknown or absent
  // extension gives an empty string.
  const Case cases[] = {
      {"a/report.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"app.js", "application/x-javascript"},
      {"data.json", "application/json"},
      {"PHOTO.JPG", "image/jpeg"},
      {"x.tar.gz", "application/x-gzip"},
      {"x.tgz", "application/x-compressed"},
      {"slides.pot,", "application/vnd.ms-powerpoint"},
      {"slides.pot", ""},
      {"weird.bin ", "application/octet-stream"},
      {"logo.nokia-op-logo", "image/vnd.nok-oplogo-color"},
      {"dir.d/file", ""},
      {"noextension", ""},
      {"unknown.qqq", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeByExtension(c.path), c.want) << c.path;

  std::map<std::string, int> counts;
  for (const auto& [ext, type] : extToMimeType()) ++counts[std::string(type)];
  // These totals pin the whole table, so adding or removing an entry means updating them.
  EXPECT_EQ(extToMimeType().size(), 552u);
  EXPECT_EQ(counts["application/octet-stream"], 17);
  EXPECT_EQ(counts["text/plain"], 11);
}

TEST(ErrorTextTest, StatusAndCrcErrors) {
  EXPECT_EQ(checkRespCode(404, {200}).error().message(),
            "zib: status code from service response is 404 Not Found; was expecting 200 OK");
  // A code with no known reason phrase leaves its separating space before the semicolon.
  EXPECT_EQ(checkRespCode(299, {200, 202}).error().message(),
            "zib: status code from service response is 299 ; was expecting 200 OK or 202 Accepted");
  EXPECT_EQ(checkRespCode(299, {200}).error().detail<UnexpectedStatusCodeError>()->Got(), 299);
  EXPECT_TRUE(checkRespCode(204, {204}));
  // The server value is the largest 64-bit unsigned number, which would print as -1 if it were
  // formatted as signed.
  EXPECT_EQ(MakeCRCCheckError(1, 18446744073709551615ULL, "DoPutObject", "rid").message(),
            "zib: the crc of DoPutObject is inconsistent, client 1 but server "
            "18446744073709551615; request id is rid");

  Response without_header;
  without_header.ClientCRC = 5;
  // With no server checksum to compare against, the check passes whatever the client value is.
  EXPECT_TRUE(checkCRC(without_header, "DoPutObject"));
}

TEST(CheckBucketNameTest, TheThreeRulesInOrder) {
  struct Case {
    std::string name, want;
  };
  // Lengths 3 and 63 are the accepted edges. "-bucket" passes the character rule, since a hyphen
  // is allowed, and fails only on its first character.
  const Case cases[] = {
      {"my-bucket-01", ""},
      {"a-1", ""},
      {std::string(63, 'a'), ""},
      {"ab", "bucket name ab len is between [3-63],now is 2"},
      {std::string(64, 'a'),
       "bucket name " + std::string(64, 'a') + " len is between [3-63],now is 64"},
      {"My-Bucket", "bucket name My-Bucket can only include lowercase letters, numbers, and -"},
      {"b_ucket", "bucket name b_ucket can only include lowercase letters, numbers, and -"},
      {"caf\xC3\xA9", "bucket name caf\xC3\xA9 can only include lowercase letters, numbers, and -"},
      {"-bucket", "bucket name -bucket must start and end with a lowercase letter or number"},
      {"bucket-", "bucket name bucket- must start and end with a lowercase letter or number"},
  };
  for (const Case& c : cases) {
    base::Result<void> checked = CheckBucketName(c.name);
    // Success is mapped to an empty string so that valid and invalid names share one table.
    EXPECT_EQ(checked ? "" : checked.error().message(), c.want);
  }
}

}  // namespace
}  // namespace zib
