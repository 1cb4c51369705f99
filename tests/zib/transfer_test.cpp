/*
 * Runs the client's part-wise uploads, downloads and copies against a storage server inside the
 * test process and judges them by what that server logged and stored, the files left on disk and
 * the progress events. Most transfer tests follow one path: an injected fault stops a first run
 * and leaves a checkpoint, something is changed in between, and the part numbers or ranges of a
 * second run show whether it resumed or began again. The request log is shared by the runs of a
 * test, so it has to be cleared between them. The last tests work on checkpoint records and their
 * names without a server.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/json.h"
#include "fakes/zib/server.h"
#include "wait_until.h"
#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/copy_checkpoint.h"
#include "zib/download_checkpoint.h"
#include "zib/error.h"
#include "zib/progress_events.h"
#include "zib/scratch_dir.h"
#include "zib/upload_checkpoint.h"

namespace zib {
namespace {

using fakes::zib::Fault;
using fakes::zib::PartNumberIs;
using fakes::zib::RecordedRequest;

// With this size the fixture's 358400 bytes make parts of 102400, 102400, 102400 and 51200 bytes.
// Literal ranges further down, such as bytes=204800-307199 for the third part, and the offsets
// written into temporary files are worked out from it, so they have to change with it. It is also
// the smallest part size an upload or a copy accepts.
constexpr std::int64_t kPart = 100 * 1024;
// The largest part size an upload accepts, 5368709120 bytes. The 64-bit operand matters: the same
// shift on a plain int would overflow.
constexpr std::int64_t kMaxPart = std::int64_t{5} << 30;

// A change to a checkpoint record that its digest is then made to match.
template <class Record>
struct Forgery {
  std::string name;
  // Works on the record in memory, between the load and the dump in Forge. A change that drops a
  // part also has to drop its entry in the record's parallel lists, as the cases below do, or the
  // lists would differ in length besides the change under test.
  std::function<void(Record&)> forge;
};

// The local object storage, a client of it, a scratch directory and a file
// of three and a half parts.
class TransferTest : public ::testing::Test {
 protected:
  // The checks here are EXPECT because gtest's ASSERT macros return from the enclosing function,
  // which a constructor does not allow. The server is started before its endpoint is asked for.
  TransferTest() : server_(MakeOptions()) {
    EXPECT_TRUE(server_.Start());
    bucket_ = *(*New(server_.endpoint(), "AKID", "s3cr3t")).Bucket("bkt");
    content_.resize(3 * kPart + kPart / 2);
    // The byte at i is i * 7 + 3 modulo 256, so it runs 3, 10, 17 and so on, with no value twice
    // within 256 bytes, since 7 is odd. The tests that write a '!' (33) over a single byte rely on
    // it being another byte before: offset 0 holds 3 and offset 10 holds 73.
    for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>(i * 7 + 3);
    file_ = Write("model.bin", content_);
    // Checkpoints get a folder of their own so that CheckpointFiles lists nothing else, while a
    // download's temporary file lies beside its destination in dir_. Tests that list dir_
    // therefore have to reckon with the entry cp.
    cpDir_ = dir_ + "/cp";
    std::filesystem::create_directory(cpDir_);
  }

  static fakes::zib::Options MakeOptions() {
    fakes::zib::Options options;
    // The clients made in the fixture and in single tests carry the same pair, so both places
    // change together.
    options.access_id = "AKID";
    options.access_key = "s3cr3t";
    return options;
  }
  // Replaces a file that already has the name, which the tests use to put the source back between
  // cases. The stream is a temporary that is closed at the end of its statement, so the bytes are
  // in the file before the path is returned.
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // The part requests that reached the service, by number, and clears the log.
  std::vector<int> PartsSent() {
    std::vector<int> parts;
    for (const RecordedRequest& r : server_.requests()) {
      // A part that the service rejected or that an injected fault answered does not count as
      // sent: with a fault on part 3 and one worker the result is 1, 2. A part copy is a PUT with
      // a part number as well, so the copy tests use this too.
      if (r.method == "PUT" && r.Param("partNumber") && r.rejected.empty() && r.fault.empty()) {
        parts.push_back(std::stoi(*r.Param("partNumber")));
      }
    }
    // Parallel workers reach the service in any order, so the numbers are sorted before a test
    // compares them with a fixed list.
    std::sort(parts.begin(), parts.end());
    server_.ClearRequests();
    return parts;
  }
  // The ranges of the part reads that reached the service, and clears the log.
  std::vector<std::string> RangesRead() {
    std::vector<std::string> ranges;
    for (const RecordedRequest& r : server_.requests()) {
      // Requests without a Range header, such as a metadata query or a read of the whole object,
      // are left out, and so is a range that a fault answered. The count is thus that of the parts
      // really delivered.
      if (r.method == "GET" && !r.HeaderValue("Range").empty() && r.fault.empty()) {
        ranges.push_back(r.HeaderValue("Range"));
      }
    }
    // Sorted as text and not by number: bytes=100-129 would come before bytes=30-59. An expected
    // list has to be written in that order.
    std::sort(ranges.begin(), ranges.end());
    server_.ClearRequests();
    return ranges;
  }
  // A file that cannot be opened gives the same empty result as an empty one, so tests that care
  // about the difference ask std::filesystem::exists as well.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
  }
  // The order of a directory iterator is unspecified, so callers pick out an element only where
  // they expect a single checkpoint.
  std::vector<std::string> CheckpointFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(cpDir_)) {
      files.push_back(entry.path().string());
    }
    return files;
  }
  // Forges the one checkpoint file, its digest made anew as a transfer makes it.
  template <class Record>
  void Forge(const Forgery<Record>& forgery) {
    // A failed ASSERT returns from this helper alone and the calling test goes on, which is why
    // the name of the forgery is printed with each check.
    ASSERT_EQ(CheckpointFiles().size(), 1u) << forgery.name;
    std::string cp = CheckpointFiles()[0];
    Record record;
    ASSERT_TRUE(record.load(cp)) << forgery.name;
    forgery.forge(record);
    ASSERT_TRUE(record.dump(cp)) << forgery.name;
  }
  // The transfer's own events before it starts, of a total of content_'s
  // size: with `kept`, its read-back, each part counted as it is found as it
  // was, and at the end the bytes kept; without, none.
  void ExpectReadBack(Events& events, std::optional<std::int64_t> kept) {
    const std::string total = "/" + std::to_string(content_.size());
    std::vector<std::string> own;
    for (const std::string& e : events.Trace()) {
      // Events read as kind:done/total. The read-back comes before the transfer's start event, so
      // the scan stops at the first one of kind 1 with the whole size as its total. Events of
      // single requests have other totals and are passed over.
      if (e.starts_with("1:") && e.ends_with(total)) break;
      if (e.ends_with(total)) own.push_back(e);
    }
    if (!kept) {
      EXPECT_TRUE(own.empty()) << testing::PrintToString(own);
      return;
    }
    // Checked before front and back are used, and it makes them two different events. For a resume
    // that keeps three parts they are 5:0/358400 and 2:307200/358400; when nothing is kept the
    // last is 2:0/358400.
    ASSERT_GE(own.size(), 2u);
    EXPECT_EQ(own.front(), "5:0" + total);
    EXPECT_EQ(own.back(), "2:" + std::to_string(*kept) + total);
  }
  // Gives a directory and no file name, so the client derives the name itself and a second run
  // with the same source and destination comes upon the checkpoint of the first. The options are
  // taken by value, so the caller's own list stays as it was.
  std::vector<Option> WithCheckpoint(std::vector<Option> options = {}) {
    options.push_back(CheckpointDir(true, cpDir_));
    return options;
  }

  fakes::zib::Server server_;
  Bucket bucket_;
  ScratchDir scratch_;
  // Has to stay after scratch_, because members are initialised in the order of their declaration
  // and dir_ takes its value from scratch_. The other three are filled in the constructor's body.
  std::string dir_ = scratch_.path(), cpDir_, file_, content_;
};

TEST_F(TransferTest, PartSizesAndWorkerCounts) {
  const std::string error = "zib: part size invalid range (100KB, 5GB]";
  // One byte below the smallest size, one above the largest, and zero: 102399, 5368709121 and 0.
  // The sizes at the very ends, 102400 and 5368709120, are tried below and go through.
  for (std::int64_t size : {kPart - 1, kMaxPart + 1, std::int64_t{0}}) {
    base::Result<void> refused = bucket_.UploadFile("k", file_, size);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), error);
  }
  // The size is judged before anything is sent, so a refused call leaves no upload open at the
  // service.
  EXPECT_TRUE(server_.requests().empty());
  // Four bytes fit into one part at either size, so the largest part size can be tried without a
  // large file.
  std::string small = Write("small", "tiny");
  EXPECT_TRUE(bucket_.UploadFile("k", small, kPart));
  EXPECT_TRUE(bucket_.UploadFile("k", small, kMaxPart));

  struct Case {
    std::vector<Option> options;
    int routines;
  };
  // Fewer than one worker counts as one, no option also means one, and 250 is cut down to 100.
  // Many tests below lean on the default of one worker, which sends the parts in order.
  const Case cases[] = {
      {{}, 1}, {{Routines(0)}, 1}, {{Routines(-5)}, 1}, {{Routines(8)}, 8}, {{Routines(250)}, 100}};
  for (const Case& c : cases) EXPECT_EQ(getRoutines(c.options), c.routines);
}

TEST_F(TransferTest, PartsInParallelMakeTheFileWithEventsInOrder) {
  auto events = std::make_shared<Events>();
  ASSERT_TRUE(bucket_.UploadFile("model.bin", file_, kPart, {Routines(8), Progress(events)}));
  EXPECT_EQ(server_.Object("bkt", "model.bin"), content_);
  EXPECT_EQ(PartsSent(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(server_.OpenUploads("bkt"), 0);

  // The transfer's own events, apart from those of its requests (whose
  // totals are a part's or a document's length).
  std::string size = std::to_string(content_.size());
  std::vector<std::string> own;
  for (const std::string& e : events->Trace()) {
    if (e.ends_with("/" + size)) own.push_back(e);
  }
  // One start, four parts and one end. The ASSERT guards the fixed indices used after it.
  ASSERT_EQ(own.size(), 6u);
  EXPECT_EQ(own.front(), "1:0/" + size);
  // Only the kind of these events is fixed. With parallel workers the short fourth part may end
  // first, so the first count may be 51200 or 102400; the sum after the fourth must be the whole
  // size whatever the order.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(own[i].substr(0, 2), "2:");
  EXPECT_EQ(own[4], "2:" + size + "/" + size);
  EXPECT_EQ(own.back(), "3:" + size + "/" + size);
}

TEST_F(TransferTest, APartFailureWithoutCheckpointAbortsTheUpload) {
  // With no checkpoint a later run could not take up the parts already sent, so the failed call
  // has to abort its upload itself: no upload is open afterwards and no object exists.
  server_.Inject(Fault::ErrorDocument(PartNumberIs(2), 500, "InternalError", "part lost"));
  auto events = std::make_shared<Events>();
  base::Result<void> failed = bucket_.UploadFile("k", file_, kPart, {Progress(events)});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("ErrorCode=InternalError"), std::string::npos);
  EXPECT_EQ(server_.OpenUploads("bkt"), 0);
  EXPECT_FALSE(server_.Object("bkt", "k"));
  EXPECT_EQ(events->Trace().back().substr(0, 2), "4:");

  // Every worker has ended when the upload returns: nothing is sent after.
  server_.Inject(Fault::ErrorDocument(PartNumberIs(1), 500, "InternalError", "part lost"));
  ASSERT_FALSE(bucket_.UploadFile("k", file_, kPart, {Routines(8)}));
  // The faulty part is the first, while other workers may still be sending theirs. A worker that
  // outlived the call would show as a larger count after the pause.
  std::size_t sent = server_.requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server_.requests().size(), sent);

  // An empty file has no part; the service refuses an empty completion.
  std::string empty = Write("empty", "");
  base::Result<void> none = bucket_.UploadFile("e", empty, kPart);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message().find("MalformedXML"), std::string::npos);
  // The refusal comes only at completion, when an upload has already been opened, so this failure
  // has to abort it as well.
  EXPECT_EQ(server_.OpenUploads("bkt"), 0);
}

TEST_F(TransferTest, ACheckpointResumesUnderTheSameUploadId) {
  // One worker sends the parts in order and stops at the first failure, so parts 1 and 2 are
  // recorded as done and part 4 is not tried. The fault answers a single request, so the next run
  // gets part 3 through.
  server_.Inject(Fault::ErrorDocument(PartNumberIs(3), 500, "InternalError", "part lost"));
  ASSERT_FALSE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint()));
  std::vector<std::string> files = CheckpointFiles();
  ASSERT_EQ(files.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
  // The mask drops the file type bits of the mode; what remains must give access to the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  uploadCheckpoint ucp;
  ASSERT_TRUE(ucp.load(files[0]));
  EXPECT_EQ(ucp.Magic, uploadCpMagic);
  EXPECT_EQ(ucp.Parts.size(), 4u);
  EXPECT_FALSE(ucp.Parts[2].IsCompleted);
  EXPECT_EQ(server_.OpenUploads("bkt"), 1) << "nothing is aborted";
  EXPECT_EQ(PartsSent(), (std::vector<int>{1, 2}));

  ASSERT_TRUE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint({Routines(3)})));
  for (const RecordedRequest& r : server_.requests()) {
    // A request without an upload id passes by way of the default, and one with an id must carry
    // that of the checkpoint read above. The loop has to come before PartsSent, which empties the
    // log.
    EXPECT_EQ(r.Param("uploadId").value_or(ucp.UploadID), ucp.UploadID) << r.method;
    EXPECT_FALSE(r.Param("uploads")) << "no new upload is initiated";
  }
  EXPECT_EQ(PartsSent(), (std::vector<int>{3, 4}));
  EXPECT_EQ(server_.Object("bkt", "model.bin"), content_);
  EXPECT_EQ(server_.OpenUploads("bkt"), 0) << "the same upload was completed";
  EXPECT_TRUE(CheckpointFiles().empty());
}

TEST_F(TransferTest, ACheckpointThatDoesNotMatchStartsAfresh) {
  // Fails at part 4, so three parts are recorded as done. A resume then sends just part 4 and a
  // fresh start sends 1 to 4, which is how the cases are told apart.
  auto failOnce = [&] {
    server_.Inject(Fault::ErrorDocument(PartNumberIs(4), 500, "InternalError", "part lost"));
    EXPECT_FALSE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint()));
    server_.ClearRequests();
    return CheckpointFiles().at(0);
  };
  // Rewrites the checkpoint and leaves its recorded digest alone, so a changed value no longer
  // agrees with it. Forge, in contrast, makes a new digest for the changed record.
  auto edit = [](const std::string& path, const std::function<void(base::Json&)>& change) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    base::Json json = *base::ParseJson(text.str(), base::JsonNumbers::kAsWritten);
    change(json);
    std::ofstream(path, std::ios::trunc) << json.dump(2);
  };
  struct Case {
    std::string name;
    std::function<void(const std::string& cp)> spoil;
    std::int64_t partSize;
    bool resumes;
  };
  // Indenting the text or adding an unknown key does not stop a resume, so the digest must depend
  // on the members read and not on the bytes of the file. A known key added in another case names
  // the same member twice, which makes the checkpoint unusable.
  const Case cases[] = {
      {"the same values indented", [&](const std::string& cp) { edit(cp, [](base::Json&) {}); },
       kPart, true},
      {"a value changed",
       [&](const std::string& cp) {
         edit(cp, [](base::Json& j) { j["ObjectKey"] = "model.bin "; });
       },
       kPart, false},
      {"a key of its own added",
       [&](const std::string& cp) { edit(cp, [](base::Json& j) { j["Comment"] = "x"; }); }, kPart,
       true},
      {"a key added in another case",
       [&](const std::string& cp) { edit(cp, [](base::Json& j) { j["objectkey"] = "x"; }); }, kPart,
       false},
      {"not JSON", [&](const std::string& cp) { std::ofstream(cp) << "{\"Magic\":"; }, kPart,
       false},
      {"the file touched",
       [&](const std::string&) {
         // Only the time moves and the bytes stay the same, yet that is enough for a fresh start.
         // The new time remains for the next case, whose own failed run records it in a new
         // checkpoint.
         auto when = std::filesystem::last_write_time(file_);
         std::filesystem::last_write_time(file_, when + std::chrono::seconds(5));
       },
       kPart, false},
      {"another part size", [](const std::string&) {}, kPart + 1, false},
  };
  for (const Case& c : cases) {
    std::string cp = failOnce();
    c.spoil(cp);
    ASSERT_TRUE(bucket_.UploadFile("model.bin", file_, c.partSize, WithCheckpoint())) << c.name;
    std::vector<int> sent = PartsSent();
    // One list serves each fresh start, also the one with parts of 102401 bytes: three of them
    // make 307203, and the 51197 bytes left make a fourth.
    std::vector<int> want = c.resumes ? std::vector<int>{4} : std::vector<int>{1, 2, 3, 4};
    EXPECT_EQ(sent, want) << c.name;
    EXPECT_EQ(server_.Object("bkt", "model.bin"), content_) << c.name;
    EXPECT_TRUE(CheckpointFiles().empty()) << c.name;
  }
}

// A resume takes up the parts its checkpoint marks done only when the file
// still holds, in each of them, the bytes whose CRC-64 was recorded as they
// were sent: a size and a modification time kept as they were (by a copy
// that keeps times, an archive tool) are no proof. Other bytes there start
// the upload afresh, as a changed file does, and so does, once, a checkpoint
// of an older version, which recorded no CRC-64. The parts are read back
// before the transfer starts, and the listener hears of it.
TEST_F(TransferTest, AResumedUploadTakesUpOnlyThePartsTheFileStillHolds) {
  // Opening for both reading and writing keeps the rest of the file, where a plain output stream
  // would cut it to nothing. The inner block closes the stream before the time is put back; a
  // flush after that would move the time again.
  const auto rewriteKeepingTimes = [&](std::int64_t at, const std::string& bytes) {
    const auto when = std::filesystem::last_write_time(file_);
    {
      std::fstream file(file_, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(at);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::last_write_time(file_, when);
  };
  // A checkpoint's text with its digest made anew over the text with "MD5"
  // empty, as every version makes it.
  const auto redigested = [](std::string text) {
    const std::string empty = "\"MD5\":\"\"";
    text = std::regex_replace(text, std::regex("\"MD5\":\"[^\"]*\""), empty,
                              std::regex_constants::format_first_only);
    base::Result<std::string> md5 = base::Md5(text);
    text.insert(text.find(empty) + empty.size() - 1, base::Base64Encode(md5.value_or("")));
    return text;
  };
  struct Case {
    std::string name;
    std::function<void()> between;
    bool readBack;  // the checkpoint is intact and its parts are read back
    bool resumes;
  };
  const Case cases[] = {
      {"left as it was", [] {}, true, true},
      {"a part not yet done changed", [&] { rewriteKeepingTimes(3 * kPart + 10, "!"); }, true,
       true},
      {"the first byte changed, its time kept", [&] { rewriteKeepingTimes(0, "!"); }, true, false},
      {"the last byte of the parts done changed", [&] { rewriteKeepingTimes(3 * kPart - 1, "!"); },
       true, false},
      {"a checkpoint of an older version, which holds no CRC-64",
       [&] {
         const std::string cp = CheckpointFiles().at(0);
         const std::string text = Read(cp);
         // Shows that the helper makes the same digest as the client does. Otherwise the case
         // could begin afresh because of a wrong digest and say nothing about the CRC-64s taken
         // out.
         ASSERT_EQ(redigested(text), text);
         std::ofstream(cp, std::ios::trunc)
             << redigested(std::regex_replace(text, std::regex(",\"CRC64\":[0-9]+"), ""));
       },
       false, false},
      {"a checkpoint whose CRC-64s were all 0",
       [&] {
         // The digest is right here, so the checkpoint is accepted and its parts are read back.
         // The fresh start comes from comparing the bytes with the zeros, which is why this case
         // expects a read-back and the one before it does not.
         Forge(Forgery<uploadCheckpoint>{"zeros", [](uploadCheckpoint& u) {
                                           for (cpPart& part : u.Parts) part.CRC64 = 0;
                                         }});
       },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back the bytes that an earlier case may have changed, before the failed run records the
    // file in a new checkpoint.
    Write("model.bin", content_);
    server_.Inject(Fault::ErrorDocument(PartNumberIs(4), 500, "InternalError", "part lost"));
    ASSERT_FALSE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint()));
    // Called for its side effect: it empties the log, so that the check after the second run sees
    // that run alone.
    PartsSent();
    c.between();
    auto events = std::make_shared<Events>();
    base::Result<void> done = bucket_.UploadFile("model.bin", file_, kPart,
                                                 WithCheckpoint({Routines(2), Progress(events)}));
    ASSERT_TRUE(done) << done.error().message();
    const std::vector<int> sent = c.resumes ? std::vector<int>{4} : std::vector<int>{1, 2, 3, 4};
    EXPECT_EQ(PartsSent(), sent);
    EXPECT_TRUE(server_.Object("bkt", "model.bin") == Read(file_));
    EXPECT_TRUE(CheckpointFiles().empty());

    // A resume keeps 307200 bytes. One part that differs drops them all: with the last byte of
    // part 3 changed the count is 0, although parts 1 and 2 still match.
    ExpectReadBack(*events, c.readBack ? std::optional(c.resumes ? 3 * kPart : 0) : std::nullopt);
  }
}

// A checkpoint whose upload was aborted at the service can never be resumed:
// at the service's NoSuchUpload for its upload id the checkpoint goes and the
// file starts afresh, once. A fresh upload that meets NoSuchUpload fails.
TEST_F(TransferTest, AnUploadAbortedAtTheServiceStartsAfreshOnce) {
  auto initiations = [&] {
    int made = 0;
    for (const RecordedRequest& r : server_.requests()) {
      // An upload is opened by a POST with the parameter uploads. Only those answered with 200
      // count, so the result is the number of uploads that really came into being.
      made += r.method == "POST" && r.Param("uploads") && r.status == 200 ? 1 : 0;
    }
    return made;
  };
  // Insists on exactly one open upload, so it also shows that the failed run before it neither
  // aborted its upload nor opened a second one. Its own requests go into the log, which is why the
  // log is cleared after it.
  auto abortAll = [&] {
    auto open = bucket_.ListMultipartUploads();
    ASSERT_TRUE(open) << open.error().message();
    ASSERT_EQ(open->Uploads.size(), 1u);
    ASSERT_TRUE(bucket_.AbortMultipartUpload({"bkt", "model.bin", open->Uploads[0].UploadID}));
  };
  Fault partLost = Fault::ErrorDocument(PartNumberIs(3), 500, "InternalError", "part lost");
  Fault completionLost = Fault::ErrorDocument(nullptr, 500, "InternalError", "no");
  // The request that opens an upload is a POST too. The upload id singles out the completion, so
  // all parts arrive and only the last step fails.
  completionLost.when = [](const RecordedRequest& r) {
    return r.method == "POST" && r.Param("uploadId");
  };
  Fault everyPartGone = Fault::ErrorDocument(
      [](const RecordedRequest& r) { return r.method == "PUT" && r.Param("partNumber"); }, 404,
      "NoSuchUpload", "gone");
  // Here one answer would not do: the resume's part 3 and then the first part of the fresh upload
  // both have to meet NoSuchUpload. The fault is taken away by ClearFaults after the run.
  everyPartGone.times = -1;
  struct Case {
    std::string title;
    Fault first;
    std::optional<Fault> then;  // on the run after the abort
    bool done;
  } cases[] = {
      {"parts left to send", partLost, std::nullopt, true},
      {"only the completion left", completionLost, std::nullopt, true},
      {"the fresh upload is refused too", partLost, everyPartGone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    server_.Inject(c.first);
    ASSERT_FALSE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint()));
    ASSERT_EQ(CheckpointFiles().size(), 1u);
    abortAll();
    server_.ClearRequests();
    if (c.then) server_.Inject(*c.then);
    base::Result<void> again = bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint());
    server_.ClearFaults();
    // The log was cleared after the abort, so the first run's upload is not counted. Zero would
    // mean no fresh start, and two would mean that the client tries again more than once.
    EXPECT_EQ(initiations(), 1) << "one fresh upload";
    if (c.done) {
      EXPECT_TRUE(again) << again.error().message();
      EXPECT_EQ(server_.Object("bkt", "model.bin"), content_);
      EXPECT_TRUE(CheckpointFiles().empty());
      EXPECT_EQ(server_.OpenUploads("bkt"), 0);
    } else {
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().detail<ServiceError>()->Code, "NoSuchUpload");
      // The refused upload is still open at the service, and a checkpoint may be left too. Both
      // are removed so that a case added after this one starts from nothing.
      for (const std::string& file : CheckpointFiles()) std::filesystem::remove(file);
      abortAll();
    }
    server_.ClearRequests();
  }
}

// A file that changes while it goes up, in parts or in one request, is
// that upload's error: nothing is completed or stored, and no checkpoint is
// left that a later run would take up. That run sends the file as it is then.
TEST_F(TransferTest, AFileChangedWhileItGoesUpIsNoObject) {
  // Larger than what the client can have read ahead when the request arrives.
  const std::string single = Write("single.bin", std::string(8 << 20, 's'));
  enum class Route { kParts, kPartsWithCheckpoint, kOneRequest };
  enum class Change { kRewritten, kGrown, kShrunk };
  struct Case {
    std::string name;
    Route route;
    Change change;
  };
  const Case cases[] = {
      {"parts, rewritten in place", Route::kParts, Change::kRewritten},
      {"parts, grown", Route::kParts, Change::kGrown},
      {"parts, shrunk", Route::kParts, Change::kShrunk},
      {"parts with a checkpoint, rewritten in place", Route::kPartsWithCheckpoint,
       Change::kRewritten},
      {"parts with a checkpoint, grown", Route::kPartsWithCheckpoint, Change::kGrown},
      {"parts with a checkpoint, shrunk", Route::kPartsWithCheckpoint, Change::kShrunk},
      {"one request, rewritten in place", Route::kOneRequest, Change::kRewritten},
      {"one request, grown", Route::kOneRequest, Change::kGrown},
      {"one request, shrunk", Route::kOneRequest, Change::kShrunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.route == Route::kOneRequest ? single : file_;
    const std::string before = Read(path);
    // An earlier time, so that the change moves it whatever the clock's grain.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    // The client can meet the change before it is whole (a file cut short
    // shows its new size before its new time), so the test goes on only
    // once the change has been made.
    std::atomic<bool> changed = false;
    Fault change;
    change.kind = Fault::Kind::kCall;
    // With one worker part 1 has gone up from the old file by the time part 2 arrives, so
    // completing the upload would mix two states of the file. In the single request the change
    // falls while its body is on the way.
    change.when = c.route == Route::kOneRequest ? fakes::zib::MethodIs("PUT") : PartNumberIs(2);
    change.call = [&](const RecordedRequest&) {
      if (c.change == Change::kGrown) {
        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
      } else if (c.change == Change::kShrunk) {
        // Half of 358400 is 179200, which lies inside part 2 (102400 to 204799). A read of that
        // part can thus run out of bytes before the client compares the file's state.
        std::filesystem::resize_file(path, before.size() / 2);
      } else {
        std::fstream rewritten(path, std::ios::binary | std::ios::in | std::ios::out);
        // Writes as many bytes as were there, without cutting the file first, so the size stays
        // and only the contents and the time tell of the change.
        rewritten << std::string(before.size(), 'n');
      }
      // Set as the last step, so whoever sees it true sees the finished change. The callback holds
      // references to locals of this round of the loop, and the wait for this flag keeps them
      // alive until it has used them.
      changed = true;
    };
    server_.Inject(change);
    auto upload = [&] {
      switch (c.route) {
        case Route::kParts:
          return bucket_.UploadFile("k", path, kPart);
        case Route::kPartsWithCheckpoint:
          return bucket_.UploadFile("k", path, kPart, WithCheckpoint());
        case Route::kOneRequest:
          return bucket_.PutObjectFromFile("k", path);
      }
      return base::Result<void>();
    };
    base::Result<void> got = upload();
    ASSERT_TRUE(WaitUntil([&] { return changed.load(); }));
    ASSERT_FALSE(got);
    EXPECT_FALSE(server_.Object("bkt", "k"));
    // A file cut short may fail in the read of a part, before the comparison;
    // a part failure leaves a checkpoint that no longer matches the file. One
    // request names the change there too.
    if (c.change != Change::kShrunk || c.route == Route::kOneRequest) {
      EXPECT_EQ(got.error().message(),
                "zib: the file " + path + " changed while it was being uploaded");
      EXPECT_EQ(server_.OpenUploads("bkt"), 0);
      EXPECT_TRUE(CheckpointFiles().empty());
    }

    // The same call again, with the fault used up. It must send the file in its present state,
    // which shows that nothing of the failed run was taken over.
    base::Result<void> again = upload();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_TRUE(server_.Object("bkt", "k") == Read(path));
    EXPECT_TRUE(CheckpointFiles().empty());
    ASSERT_TRUE(bucket_.DeleteObject("k"));
    // A file cut short may leave its upload open together with a checkpoint. Such uploads are
    // aborted here, since the next case expects none after its own failure.
    base::Result<ListMultipartUploadResult> open = bucket_.ListMultipartUploads();
    ASSERT_TRUE(open);
    for (const UncompletedUpload& u : open->Uploads) {
      ASSERT_TRUE(bucket_.AbortMultipartUpload({"bkt", u.Key, u.UploadID}));
    }
    // Puts the old bytes back for the next case, because several cases change the same source.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
    server_.ClearRequests();
  }
}

// A caller may have found a regular file under the name, and the name may
// then have been swapped for a FIFO or a device. The client reads the kind
// from what it opened: it neither waits for a writer nor reads a stream, and
// sends nothing.
TEST_F(TransferTest, ANameThatIsNoRegularFileWhenOpenedIsRefusedWithoutWaiting) {
  const std::string lonely = dir_ + "/no-writer", waiting = dir_ + "/bytes-waiting";
  ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(waiting.c_str(), 0600), 0);
  // On Linux a FIFO opened for both reading and writing opens at once, without a partner. The
  // descriptor then counts as a writer, so the four bytes stay in the FIFO and an ordinary reader
  // would get them as if they were a file.
  const int writer = ::open(waiting.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "data", 4), 4);
  std::filesystem::create_symlink(lonely, dir_ + "/link");
  std::filesystem::create_symlink("/dev/zero", dir_ + "/zero");
  // One FIFO on which an open for reading would wait, one that has data, a link to the first, and
  // a link to a device that never ends. The links show that the kind is taken from what a name
  // leads to and not from the name itself.
  const std::string sources[] = {lonely, waiting, dir_ + "/link", dir_ + "/zero"};
  using Upload = std::function<base::Result<void>(const std::string&)>;
  const std::pair<std::string, Upload> routes[] = {
      {"one request", [&](const std::string& p) { return bucket_.PutObjectFromFile("k", p); }},
      {"parts", [&](const std::string& p) { return bucket_.UploadFile("k", p, kPart); }},
      {"parts with a checkpoint",
       [&](const std::string& p) { return bucket_.UploadFile("k", p, kPart, WithCheckpoint()); }},
  };
  for (const auto& [route, upload] : routes) {
    for (const std::string& source : sources) {
      SCOPED_TRACE(route + ", " + source);
      // The upload runs on a thread of its own so that a client stuck in an open fails the test
      // instead of hanging it. The result is a plain variable and is read only after the join.
      std::atomic<bool> done = false;
      base::Result<void> got;
      std::thread run([&] {
        got = upload(source);
        done = true;
      });
      if (!WaitUntil([&] { return done.load(); })) {
        // Releases an open that waits for a writer, so that the test ends.
        ::close(::open(lonely.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      }
      run.join();
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "open " + source + ": not a regular file");
      EXPECT_TRUE(server_.requests().empty());
      EXPECT_TRUE(CheckpointFiles().empty());
    }
  }
  char left[8] = {};
  // The four bytes must still be in the FIFO, which shows that the client took nothing from it.
  // The buffer is larger and zeroed, so the text ends after them.
  EXPECT_EQ(::read(writer, left, sizeof left), 4);
  EXPECT_EQ(std::string(left), "data");
  ::close(writer);
  ASSERT_TRUE(bucket_.PutObjectFromFile("k", file_));
  EXPECT_TRUE(server_.Object("bkt", "k") == content_);
}

TEST_F(TransferTest, AResumeWithEveryPartDoneOnlyCompletes) {
  Fault refused = Fault::ErrorDocument(fakes::zib::MethodIs("POST"), 500, "InternalError", "no");
  // Replaces the condition given above, which would also have hit the POST that opens the upload.
  // Now only the completion is refused, and the checkpoint is left with all four parts done.
  refused.when = [](const RecordedRequest& r) { return r.method == "POST" && r.Param("uploadId"); };
  server_.Inject(refused);
  ASSERT_FALSE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint()));
  ASSERT_EQ(CheckpointFiles().size(), 1u);
  server_.ClearRequests();

  auto events = std::make_shared<Events>();
  ASSERT_TRUE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint({Progress(events)})));
  EXPECT_TRUE(PartsSent().empty());
  // The parts read back, then the transfer with nothing left to send.
  std::string size = std::to_string(content_.size());
  std::vector<std::string> trace = events->Trace();
  ASSERT_GE(trace.size(), 7u);
  EXPECT_EQ(trace[0], "5:0/" + size);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(trace[i].substr(0, 2), "2:");
  EXPECT_EQ(trace[4], "2:" + size + "/" + size);
  // The transfer starts with its count already at the whole size, because the parts read back are
  // counted as done. The four events before it went 102400, 204800, 307200 and 358400.
  EXPECT_EQ(trace[5], "1:" + size + "/" + size);
  EXPECT_EQ(trace[6], "3:" + size + "/" + size);
  EXPECT_EQ(server_.Object("bkt", "model.bin"), content_);
}

// A process killed while its upload is under way leaves a checkpoint that a
// later run completes into the same object.
TEST_F(TransferTest, AnUploadKilledMidwayResumes) {
  const char* binaries = std::getenv("VEMO_BINARY_DIR");
  if (binaries == nullptr) GTEST_SKIP() << "run through ctest";
  std::string child = std::string(binaries) + "/tests/zib/zib_upload_child";
  // Derived from the same source, bucket and key that the child uploads, so the test can watch the
  // child's checkpoint while it is being written.
  const std::string cp = getUploadCpFilePath({true, "", cpDir_}, file_, "bkt", "model.bin");
  for (int killed_in : {1, 2, 4}) {
    server_.ClearRequests();
    // The part the child is killed in never ends on its own.
    Fault stall;
    stall.kind = Fault::Kind::kStall;
    stall.when = PartNumberIs(killed_in);
    stall.after_bytes = kPart / 2;
    server_.Inject(stall);
    std::vector<std::string> args = {child, server_.endpoint(), file_, "model.bin", cpDir_};
    // posix_spawn wants a list of writable pointers that ends in null. They point into the strings
    // of args, which must not be changed or destroyed before the call.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Killed in the middle of the part, once the checkpoint holds every part
    // before it: with one worker, nothing is written after that.
    bool midway = WaitUntil([&] {
      // A fresh record is loaded at each poll. As long as the file cannot be loaded the count
      // stays 0 and the wait goes on. For a kill in part 4 it ends once part 4 is stalled and
      // three parts are recorded.
      uploadCheckpoint ucp;
      int recorded = 0;
      if (ucp.load(cp)) {
        recorded = std::count_if(ucp.Parts.begin(), ucp.Parts.end(),
                                 [](const cpPart& p) { return p.IsCompleted; });
      }
      return server_.Stalled() == 1 && recorded == killed_in - 1;
    });
    // The child is killed and waited for before midway is checked, so that it is gone even when
    // the wait ran out and the test is about to fail.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(midway) << "killed in part " << killed_in << " before it was reached";
    EXPECT_TRUE(WIFSIGNALED(status)) << "killed in part " << killed_in;
    // The dead child's request still hangs in the server. It is let go and its end awaited before
    // faults and log are cleared, so that it neither holds up the resume nor shows up in its log.
    server_.Release();
    ASSERT_TRUE(WaitUntil([&] { return server_.Stalled() == 0; }));
    server_.ClearFaults();
    server_.ClearRequests();

    ASSERT_TRUE(bucket_.UploadFile("model.bin", file_, kPart, WithCheckpoint()))
        << "killed in part " << killed_in;
    std::vector<int> rest;
    for (int part = killed_in; part <= 4; ++part) rest.push_back(part);
    EXPECT_EQ(PartsSent(), rest) << "killed in part " << killed_in;
    EXPECT_EQ(server_.Object("bkt", "model.bin"), content_) << "killed in part " << killed_in;
    EXPECT_TRUE(CheckpointFiles().empty());
  }
}

TEST_F(TransferTest, DownloadsInRangedPartsWithTheCrcChecked) {
  server_.PutObject("bkt", "model.bin", content_);
  std::string dest = dir_ + "/out.bin";
  // A part size below 1 and a malformed range are both refused before a request is made, as the
  // empty log shows. Unlike an upload, a download has no lower limit of 100 KB: the cases below
  // use parts of 30 bytes.
  EXPECT_EQ(bucket_.DownloadFile("model.bin", dest, 0).error().message(),
            "zib: part size smaller than 1");
  EXPECT_EQ(
      bucket_.DownloadFile("model.bin", dest, 1, {setHeader("Range", "bytes=x")}).error().message(),
      "InvalidRange bytes=x");
  EXPECT_TRUE(server_.requests().empty());

  auto events = std::make_shared<Events>();
  base::Result<void> whole =
      bucket_.DownloadFile("model.bin", dest, kPart, {Routines(4), Progress(events)});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(Read(dest), content_);
  EXPECT_FALSE(std::filesystem::exists(dest + ".temp"));
  EXPECT_EQ(RangesRead().size(), 4u);
  std::string size = std::to_string(content_.size());
  std::vector<std::string> own;
  for (const std::string& e : events->Trace()) {
    if (e.ends_with("/" + size)) own.push_back(e);
  }
  ASSERT_EQ(own.size(), 6u) << "started, four parts, completed";
  EXPECT_EQ(own.front(), "1:0/" + size);
  EXPECT_EQ(own.back(), "3:" + size + "/" + size);

  // A window of the object, from the first byte of the file.
  server_.PutObject("bkt", "small", content_.substr(0, 1000));
  struct Case {
    std::string range;
    std::vector<std::string> parts;
    std::string content;
  };
  // Windows of an object of 1000 bytes in parts of 30. The window 0-99 leaves ten bytes for its
  // fourth part, an open end runs to byte 999, and 990-1000 is cut to the ten bytes that exist.
  const Case cases[] = {
      {"0-99",
       {"bytes=0-29", "bytes=30-59", "bytes=60-89", "bytes=90-99"},
       content_.substr(0, 100)},
      {"950-", {"bytes=950-979", "bytes=980-999"}, content_.substr(950, 50)},
      {"990-1000", {"bytes=990-999"}, content_.substr(990, 10)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(bucket_.DownloadFile("small", dest, 30, {NormalizedRange(c.range)})) << c.range;
    EXPECT_EQ(RangesRead(), c.parts) << c.range;
    EXPECT_EQ(Read(dest), c.content) << c.range;
  }

  // An object without bytes has no part to read, yet the call succeeds. The destination still held
  // the ten bytes of the last window, so the check also shows that the old contents went.
  server_.PutObject("bkt", "empty", "");
  ASSERT_TRUE(bucket_.DownloadFile("empty", dest, kPart));
  EXPECT_EQ(Read(dest), "");
}

TEST_F(TransferTest, ADownloadRefusesWrongRanges) {
  server_.PutObject("bkt", "model.bin", content_);
  std::string dest = dir_ + "/out.bin";
  std::ofstream(dest) << "old";
  // Picks out the second part by its exact range, so the rest of the download proceeds as usual
  // while this one reply is false.
  auto second = [](const RecordedRequest& r) {
    return r.method == "GET" && r.HeaderValue("Range") == "bytes=102400-204799";
  };
  struct Case {
    std::string name;
    int status;
    std::string body, error;
  };
  // No checkpoint names the temporary file: every failure takes it back.
  const Case cases[] = {
      {"other bytes of the right length", 206, std::string(kPart, 'x'),
       "zib: the crc of DownloadFile is inconsistent"},
      {"the whole object", 200, content_,
       "zib: DownloadFile: the range bytes=102400-204799 came back with status 200"},
      {"too few bytes", 206, "abc",
       "zib: DownloadFile: the range bytes=102400-204799 came back with other than 102400 bytes"},
  };
  for (const Case& c : cases) {
    Fault wrong;
    wrong.when = second;
    wrong.status = c.status;
    wrong.body = c.body;
    server_.Inject(wrong);
    base::Result<void> got = bucket_.DownloadFile("model.bin", dest, kPart, {Routines(2)});
    ASSERT_FALSE(got) << c.name;
    // Compared only as far as the expected text goes, so a message may carry further details after
    // it.
    EXPECT_EQ(got.error().message().substr(0, c.error.size()), c.error) << c.name;
    EXPECT_EQ(Read(dest), "old") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dest + ".temp")) << c.name;
  }
}

// A reply that brings other than the bytes the download asks for fails,
// with the destination as it was and no temporary file, also where no
// CRC-64 is checked: the object's size (known from its header or listing)
// for a whole download, the window's length for a range, the part's for a
// part. A reply of another object than the one the caller knows (another
// ETag: a symbolic link's target, an object replaced since) goes ahead.
TEST_F(TransferTest, AShortReplyIsNoDownload) {
  const std::string object = content_.substr(0, 5000);
  server_.PutObject("bkt", "o", object);
  base::Result<Header> meta = bucket_.GetObjectDetailedMeta("o");
  ASSERT_TRUE(meta);
  const std::string etag = HeaderGet(*meta, "ETag");
  std::string dest = dir_ + "/out.bin";
  // Makes a false reply to the GET with exactly this Range header. It carries the true object's
  // CRC-64 and a chosen ETag, so that the body is what is wrong. The range is captured by value
  // because the condition runs long after this call has returned.
  auto reply = [&](const std::string& range, int status, std::string body, const std::string& tag) {
    Fault fault;
    fault.when = [range](const RecordedRequest& r) {
      return r.method == "GET" && r.HeaderValue("Range") == range;
    };
    fault.status = status;
    fault.body = std::move(body);
    fault.headers = {{"ETag", tag},
                     {"X-Zib-Hash-Crc64ecma", HeaderGet(*meta, "X-Zib-Hash-Crc64ecma")}};
    return fault;
  };
  // The connection is dropped after 4990 bytes, so the body breaks off under way. The replies made
  // above are shorter but complete.
  Fault cut;
  cut.kind = Fault::Kind::kDrop;
  cut.when = fakes::zib::MethodIs("GET");
  cut.after_bytes = 4990;
  Fault none;
  none.when = [](const RecordedRequest&) { return false; };
  using Download = std::function<base::Result<void>(const Bucket&)>;
  const Download whole = [&](const Bucket& b) {
    return b.GetObjectToFile("o", dest, {KnownObject(5000, etag)});
  };
  auto ranged = [&](const std::string& range) -> Download {
    // The range is captured by copy, since the returned function outlives the parameter; the rest
    // are locals of the test and can be taken by reference.
    return [&, range](const Bucket& b) {
      return b.GetObjectToFile("o", dest, {NormalizedRange(range), KnownObject(5000, etag)});
    };
  };
  struct Case {
    std::string name;
    bool crc;
    Download download;
    Fault fault;
    std::optional<std::string> error;  // the message's start; nullopt when the download goes ahead
  };
  // The length wanted follows from the request and the known size of 5000: 100-1099 is 1000 bytes,
  // 4000-9999 ends at byte 4999 and so is 1000 too, and -1000 begins at byte 4000. Two ranges at
  // once give no single length to hold a reply to, so that download goes ahead.
  const Case cases[] = {
      {"one request, 10 bytes short", false, whole, reply("", 200, object.substr(0, 4990), etag),
       "zib: GetObjectToFile: the object came back with 4990 bytes instead of 5000"},
      {"one request, 10 bytes over", false, whole, reply("", 200, object + "0123456789", etag),
       "zib: GetObjectToFile: the object came back with 5010 bytes instead of 5000"},
      {"one request of a range, 10 bytes short", false, ranged("100-1099"),
       reply("bytes=100-1099", 206, object.substr(100, 990), etag),
       "zib: GetObjectToFile: the range bytes=100-1099 came back with 990 bytes instead of 1000"},
      {"one request of a range past the end, 10 bytes short", false, ranged("4000-9999"),
       reply("bytes=4000-9999", 206, object.substr(4000, 990), etag),
       "zib: GetObjectToFile: the range bytes=4000-9999 came back with 990 bytes instead of 1000"},
      {"one request of the last bytes, 10 bytes short", false, ranged("-1000"),
       reply("bytes=-1000", 206, object.substr(4000, 990), etag),
       "zib: GetObjectToFile: the range bytes=-1000 came back with 990 bytes instead of 1000"},
      {"one request of two ranges, which the service sends whole", false, ranged("0-9,20-29"), none,
       std::nullopt},
      {"a part, 10 bytes short", false,
       [&](const Bucket& b) { return b.DownloadFile("o", dest, 2000); },
       reply("bytes=2000-3999", 206, object.substr(2000, 1990), etag),
       "zib: DownloadFile: the range bytes=2000-3999 came back with other than 2000 bytes"},
      {"a part of a range, 10 bytes short", false,
       [&](const Bucket& b) {
         return b.DownloadFile("o", dest, 500, {NormalizedRange("100-1099")});
       },
       reply("bytes=600-1099", 206, object.substr(600, 490), etag),
       "zib: DownloadFile: the range bytes=600-1099 came back with other than 500 bytes"},
      {"one request with the CRC-64 checked", true,
       [&](const Bucket& b) { return b.GetObjectToFile("o", dest); },
       reply("", 200, object.substr(0, 4990), etag), "zib: the crc of GetObjectToFile"},
      {"one request whose body stops short of its length", false, whole, cut, ""},
      {"one request of another object", false, whole,
       reply("", 200, object.substr(0, 4990), "\"another\""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A client for each case, because the CRC-64 check is an option of the client. With it off,
    // only the length can show that bytes are missing.
    Bucket bucket = *(*New(server_.endpoint(), "AKID", "s3cr3t", {EnableCRC(c.crc)})).Bucket("bkt");
    std::ofstream(dest, std::ios::trunc) << "old";
    server_.Inject(c.fault);
    base::Result<void> got = c.download(bucket);
    // Needed between the cases because a fault whose condition was not met stays in place; the one
    // of the two-range case matches no request at all.
    server_.ClearFaults();
    if (!c.error) {
      EXPECT_TRUE(got) << got.error().message();
      EXPECT_NE(Read(dest), "old");
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message().substr(0, c.error->size()), *c.error) << got.error().message();
    EXPECT_EQ(Read(dest), "old");
    EXPECT_FALSE(std::filesystem::exists(dest + ".temp"));
  }
}

TEST_F(TransferTest, ADownloadResumesItsMissingParts) {
  server_.PutObject("bkt", "model.bin", content_);
  std::string dest = dir_ + "/out.bin";
  // The third part of four. With one worker the first two are written and recorded before it
  // fails, and the fourth is not asked for, so a resume has to read exactly the last two ranges.
  auto third = [](const RecordedRequest& r) {
    return r.method == "GET" && r.HeaderValue("Range") == "bytes=204800-307199";
  };
  server_.Inject(Fault::ErrorDocument(third, 500, "InternalError", "lost"));
  ASSERT_FALSE(bucket_.DownloadFile("model.bin", dest, kPart, WithCheckpoint()));
  EXPECT_FALSE(std::filesystem::exists(dest));
  struct stat temp {};
  ASSERT_EQ(::stat((dest + ".temp").c_str(), &temp), 0);
  EXPECT_EQ(temp.st_mode & 0777, 0600u);
  ASSERT_EQ(CheckpointFiles().size(), 1u);
  RangesRead();

  ASSERT_TRUE(bucket_.DownloadFile("model.bin", dest, kPart, WithCheckpoint({Routines(2)})));
  EXPECT_EQ(RangesRead(), (std::vector<std::string>{"bytes=204800-307199", "bytes=307200-358399"}));
  EXPECT_EQ(Read(dest), content_);
  EXPECT_TRUE(CheckpointFiles().empty());

  // A temporary file gone, or an object changed, starts afresh.
  server_.Inject(Fault::ErrorDocument(third, 500, "InternalError", "lost"));
  ASSERT_FALSE(bucket_.DownloadFile("model.bin", dest, kPart, WithCheckpoint()));
  // The checkpoint is intact but the file it speaks of is gone, so its done parts are worth
  // nothing and all four are read again.
  std::filesystem::remove(dest + ".temp");
  RangesRead();
  ASSERT_TRUE(bucket_.DownloadFile("model.bin", dest, kPart, WithCheckpoint()));
  EXPECT_EQ(RangesRead().size(), 4u);
  EXPECT_EQ(Read(dest), content_);

  server_.Inject(Fault::ErrorDocument(third, 500, "InternalError", "lost"));
  ASSERT_FALSE(bucket_.DownloadFile("model.bin", dest, kPart, WithCheckpoint()));
  std::string changed = content_;
  // The size stays the same and a single byte differs. Parts of the old object must not be joined
  // with parts of the new one, so the whole object is read again.
  changed[0] = '#';
  server_.PutObject("bkt", "model.bin", changed);
  RangesRead();
  ASSERT_TRUE(bucket_.DownloadFile("model.bin", dest, kPart, WithCheckpoint()));
  EXPECT_EQ(RangesRead().size(), 4u);
  EXPECT_EQ(Read(dest), changed);
  // The file of the object as it was went: it was the checkpoint's.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"cp", "model.bin", "out.bin"}));
}

// The temporary file is named for the destination alone, so the user may
// write it between two runs, and another object's download finds it there.
// A resume takes it up only when every part done still holds the CRC-64
// that the checkpoint recorded as it was written and nothing lies past the
// window; otherwise the same call starts afresh from the first byte in a
// file of its own, and leaves that one as it is: nothing shows it is the
// checkpoint's now. Another object's download writes a file of its own
// beside it, which stays with its checkpoint.
TEST_F(TransferTest, AResumeTakesUpOnlyTheTemporaryFileItsCheckpointWrote) {
  std::string other = content_;
  // Another object of the same size and the same part ranges, so its download meets the same fault
  // and the same name for its temporary file; only the bytes and the key differ.
  std::reverse(other.begin(), other.end());
  server_.PutObject("bkt", "model.bin", content_);
  server_.PutObject("bkt", "other.bin", other);
  const std::string dest = dir_ + "/out.bin", temp = dest + ".temp";
  auto third = [](const RecordedRequest& r) {
    return r.method == "GET" && r.HeaderValue("Range") == "bytes=204800-307199";
  };
  // Keeps what is in the file and changes only the bytes from the offset on. At 358400, one past
  // the last byte of the object, the write makes the file longer.
  const auto writeAt = [&](std::int64_t at, const std::string& bytes) {
    std::fstream file(temp, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // What the folder holds besides the source file.
  const auto besides = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "model.bin" && name != "cp") names.insert(name);
    }
    return names;
  };
  struct Case {
    std::string name;
    std::function<void(Bucket&)> between;
    std::size_t ranges;      // read by the resume
    std::size_t othersLeft;  // files beside the destination afterwards
    // False for the byte past the window: that case begins afresh without any read-back event,
    // whereas a changed or cut part is found by reading.
    bool readBack = true;
  };
  // Parts 1 and 2 are done, which covers offsets 0 to 204799. Offset 250000 lies in part 3 and
  // does no harm, since that part is read anyway; offset 10 lies in part 1, and a cut at 150000
  // ends inside part 2, so both make the resume read all four ranges.
  const Case cases[] = {
      {"left as it was", [](Bucket&) {}, 2, 0},
      {"a part not yet done changed", [&](Bucket&) { writeAt(250000, "!"); }, 2, 0},
      {"another object's download stopped beside it",
       [&](Bucket& bucket) {
         server_.Inject(Fault::ErrorDocument(third, 500, "InternalError", "lost"));
         ASSERT_FALSE(bucket.DownloadFile("other.bin", dest, kPart, WithCheckpoint()));
       },
       2, 1},
      {"one byte of a part done changed", [&](Bucket&) { writeAt(10, "!"); }, 4, 1},
      {"a byte past the window", [&](Bucket&) { writeAt(358400, "!"); }, 4, 1, false},
      {"cut inside the parts done", [&](Bucket&) { std::filesystem::resize_file(temp, 150000); }, 4,
       1},
      // As a checkpoint without the CRC-64 check was written before every
      // part's CRC-64 was kept.
      {"a checkpoint with no CRC-64 of its parts",
       [&](Bucket&) {
         Forge(Forgery<downloadCheckpoint>{"no CRC-64", [](downloadCheckpoint& d) {
                                             for (downloadPart& part : d.Parts) part.CRC64 = 0;
                                           }});
       },
       4, 1},
  };
  // Each case runs with the client's CRC-64 check on and off with the same outcome: the recorded
  // CRC-64s guard the temporary file either way.
  for (bool crc : {true, false}) {
    Bucket bucket = *(*New(server_.endpoint(), "AKID", "s3cr3t", {EnableCRC(crc)})).Bucket("bkt");
    for (const Case& c : cases) {
      const std::string name = c.name + (crc ? ", crc" : ", no crc");
      server_.Inject(Fault::ErrorDocument(third, 500, "InternalError", "lost"));
      ASSERT_FALSE(bucket.DownloadFile("model.bin", dest, kPart, WithCheckpoint())) << name;
      ASSERT_EQ(besides(), std::set<std::string>{"out.bin.temp"}) << name;
      c.between(bucket);
      // Taken after the case has made its change. A fresh start has to leave this file byte for
      // byte as it is here, and that is compared further down.
      const std::string leftover = Read(temp);
      RangesRead();
      auto events = std::make_shared<Events>();
      base::Result<void> got =
          bucket.DownloadFile("model.bin", dest, kPart, WithCheckpoint({Progress(events)}));
      ASSERT_TRUE(got) << name << ": " << got.error().message();
      ExpectReadBack(*events,
                     c.readBack ? std::optional(c.ranges == 2 ? 2 * kPart : 0) : std::nullopt);
      std::vector<std::string> read = RangesRead();
      EXPECT_EQ(read.size(), c.ranges) << name;
      EXPECT_EQ(read.front(), c.ranges == 4 ? "bytes=0-102399" : "bytes=204800-307199") << name;
      EXPECT_TRUE(Read(dest) == content_) << name;
      std::set<std::string> left = besides();
      EXPECT_EQ(left.size(), c.othersLeft + 1) << name;
      EXPECT_EQ(left.count("out.bin"), 1u) << name;
      if (c.ranges == 4) {
        EXPECT_TRUE(Read(temp) == leftover) << name << ": left as it was";
      }
      // Removes the download, any file left beside it and the checkpoint of the other object,
      // because the next round begins by asking for a folder with one temporary file in it.
      for (const std::string& file : left) std::filesystem::remove(dir_ + "/" + file);
      for (const std::string& cp : CheckpointFiles()) std::filesystem::remove(cp);
    }
  }
}

TEST_F(TransferTest, ARangedDownloadResumesOnlyForTheSameRange) {
  server_.PutObject("bkt", "model.bin", content_);
  std::string dest = dir_ + "/out.bin";
  auto second = [](const RecordedRequest& r) {
    return r.method == "GET" && r.HeaderValue("Range") == "bytes=1100-1199";
  };
  // The first round resumes the same window of three parts and reads the two that are left. The
  // second asks for 1000-1399, four parts of 100, and has to read them all, although the first
  // three have the same ranges as those in the checkpoint.
  for (const char* next : {"1000-1299", "1000-1399"}) {
    server_.Inject(Fault::ErrorDocument(second, 500, "InternalError", "lost"));
    ASSERT_FALSE(bucket_.DownloadFile("model.bin", dest, 100,
                                      WithCheckpoint({NormalizedRange("1000-1299")})));
    RangesRead();
    ASSERT_TRUE(
        bucket_.DownloadFile("model.bin", dest, 100, WithCheckpoint({NormalizedRange(next)})));
    std::vector<std::string> read = RangesRead();
    if (std::string(next) == "1000-1299") {
      EXPECT_EQ(read, (std::vector<std::string>{"bytes=1100-1199", "bytes=1200-1299"}));
      EXPECT_EQ(Read(dest), content_.substr(1000, 300));
    } else {
      EXPECT_EQ(read.size(), 4u) << "another range starts afresh";
      EXPECT_EQ(Read(dest), content_.substr(1000, 400));
    }
  }
}

// The range is not part of the checkpoint's name, so a checkpoint of the
// whole object and one of a window meet at the same file.
TEST_F(TransferTest, ACheckpointOfAnotherWindowStartsAfresh) {
  const std::string object = content_.substr(0, 1000);
  server_.PutObject("bkt", "r.bin", object);
  std::string dest = dir_ + "/out.bin";
  // The third part of 30 bytes has this range both in the window 0-99 and in the whole object, so
  // one fault stops the first run in either direction.
  auto third = [](const RecordedRequest& r) {
    return r.method == "GET" && r.HeaderValue("Range") == "bytes=60-89";
  };
  struct Case {
    std::string first, then;  // ranges, "" for the whole object
    bool crc;
  };
  const Case cases[] = {
      {"0-99", "", false},
      {"0-99", "", true},
      {"", "0-99", false},
      {"", "0-99", true},
  };
  for (const Case& c : cases) {
    std::string name = "'" + c.first + "' then '" + c.then + "', crc " + std::to_string(c.crc);
    Bucket bucket = *(*New(server_.endpoint(), "AKID", "s3cr3t", {EnableCRC(c.crc)})).Bucket("bkt");
    auto options = [&](const std::string& range) {
      std::vector<Option> withRange = WithCheckpoint();
      if (!range.empty()) withRange.push_back(NormalizedRange(range));
      return withRange;
    };
    server_.Inject(Fault::ErrorDocument(third, 500, "InternalError", "lost"));
    ASSERT_FALSE(bucket.DownloadFile("r.bin", dest, 30, options(c.first))) << name;
    ASSERT_EQ(CheckpointFiles().size(), 1u) << name;
    RangesRead();
    base::Result<void> got = bucket.DownloadFile("r.bin", dest, 30, options(c.then));
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    std::vector<std::string> read = RangesRead();
    // A fresh start on the whole object reads 34 parts, 33 of 30 bytes and one of 10; the window
    // 0-99 takes four. Fewer would mean that parts of the other window were taken over.
    EXPECT_EQ(read.size(), c.then.empty() ? 34u : 4u) << name << ": every part of a fresh start";
    EXPECT_EQ(Read(dest), c.then.empty() ? object : object.substr(0, 100)) << name;
    EXPECT_TRUE(CheckpointFiles().empty()) << name;
  }
}

// A checkpoint whose digest holds but whose parts do not tile the window
// of the call within the object (one written by hand, or by another
// program) starts afresh, as any other checkpoint that does not match.
TEST_F(TransferTest, AForgedDownloadCheckpointStartsAfresh) {
  server_.PutObject("bkt", "model.bin", content_);
  std::string dest = dir_ + "/out.bin";
  auto third = [](const RecordedRequest& r) {
    return r.method == "GET" && r.HeaderValue("Range") == "bytes=204800-307199";
  };
  // Start and End are both inclusive, so a part has to begin one past the End of the part before
  // it. Moving the second Start to 102401 leaves byte 102400 uncovered, and moving the third to
  // 204799 covers that byte twice. An End two below its Start gives a length of -1. Parts 3 and 4
  // were not done when the run stopped, so unfinished parts are checked as well.
  const Forgery<downloadCheckpoint> cases[] = {
      {"the last part ends far past the object",
       [](downloadCheckpoint& d) { d.Parts.back().End = 1099509313536; }},
      {"a part that is not done ends past the object",
       [](downloadCheckpoint& d) { d.Parts[2].End = 1099509313536; }},
      {"a gap between two parts", [](downloadCheckpoint& d) { d.Parts[1].Start += 1; }},
      {"two parts overlap", [](downloadCheckpoint& d) { d.Parts[2].Start -= 1; }},
      {"a part that ends before it starts",
       [](downloadCheckpoint& d) { d.Parts[3].End = d.Parts[3].Start - 2; }},
      {"the last part left out",
       [](downloadCheckpoint& d) {
         // The matching entry of PartStat goes too, so the lists still agree in length and the
         // uncovered end of the object is the only thing wrong.
         d.Parts.pop_back();
         d.PartStat.pop_back();
       }},
      {"a part placed elsewhere in the file", [](downloadCheckpoint& d) { d.Parts[3].Offset = 7; }},
  };
  for (bool crc : {true, false}) {
    Bucket bucket = *(*New(server_.endpoint(), "AKID", "s3cr3t", {EnableCRC(crc)})).Bucket("bkt");
    for (const Forgery<downloadCheckpoint>& c : cases) {
      std::string name = c.name + (crc ? ", crc" : ", no crc");
      server_.Inject(Fault::ErrorDocument(third, 500, "InternalError", "lost"));
      ASSERT_FALSE(bucket.DownloadFile("model.bin", dest, kPart, WithCheckpoint())) << name;
      Forge(c);
      RangesRead();

      base::Result<void> got = bucket.DownloadFile("model.bin", dest, kPart, WithCheckpoint());
      ASSERT_TRUE(got) << name << ": " << got.error().message();
      EXPECT_EQ(RangesRead().size(), 4u) << name << ": every part afresh";
      EXPECT_TRUE(Read(dest) == content_) << name;
      EXPECT_TRUE(CheckpointFiles().empty()) << name;
    }
  }
}

TEST_F(TransferTest, CopiesInPartsAndResumesUnderTheSameUploadId) {
  // 256000 bytes make three copy parts: two of 102400 and one of 51200.
  const std::string source = content_.substr(0, 256000);
  server_.PutObject("src", "a b+c", source);
  EXPECT_EQ(bucket_.CopyFile("src", "a b+c", "copy", kPart - 1).error().message(),
            "zib: part size invalid range (1024KB, 5GB]");
  EXPECT_EQ(bucket_.CopyFile("Src", "a b+c", "copy", kPart).error().message(),
            "bucket name Src can only include lowercase letters, numbers, and -");
  EXPECT_TRUE(server_.requests().empty());

  auto events = std::make_shared<Events>();
  ASSERT_TRUE(bucket_.CopyFile("src", "a b+c", "copy", kPart, {Routines(3), Progress(events)}));
  EXPECT_EQ(server_.Object("bkt", "copy"), source);
  std::vector<std::string> ranges;
  for (const RecordedRequest& r : server_.requests()) {
    if (r.method == "PUT" && r.Param("partNumber")) {
      // The source key travels in a header in escaped form: the space becomes a plus, and the plus
      // itself becomes %2B, so that the two stay apart.
      EXPECT_EQ(r.HeaderValue("X-Zib-Copy-Source"), "/src/a+b%2Bc");
      ranges.push_back(*r.Param("partNumber") + ":" + r.HeaderValue("X-Zib-Copy-Source-Range"));
    }
  }
  // Sorted as text, which agrees with the order of the parts as long as their numbers have one
  // digit.
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"1:bytes=0-102399", "2:bytes=102400-204799",
                                              "3:bytes=204800-255999"}));
  EXPECT_EQ(events->Trace().front(), "1:0/256000");

  server_.Inject(Fault::ErrorDocument(PartNumberIs(2), 500, "InternalError", "lost"));
  ASSERT_FALSE(bucket_.CopyFile("src", "a b+c", "plain", kPart));
  EXPECT_EQ(server_.OpenUploads("bkt"), 0) << "aborted without a checkpoint";

  server_.ClearRequests();
  server_.Inject(Fault::ErrorDocument(PartNumberIs(2), 500, "InternalError", "lost"));
  ASSERT_FALSE(bucket_.CopyFile("src", "a b+c", "resumed", kPart, WithCheckpoint()));
  EXPECT_EQ(PartsSent(), (std::vector<int>{1}));
  ASSERT_EQ(CheckpointFiles().size(), 1u);
  // Each scenario copies to a key of its own, so neither its uploads nor its checkpoint can be
  // mistaken for those of another.
  ASSERT_TRUE(bucket_.CopyFile("src", "a b+c", "resumed", kPart, WithCheckpoint({Routines(2)})));
  EXPECT_EQ(PartsSent(), (std::vector<int>{2, 3}));
  EXPECT_EQ(server_.Object("bkt", "resumed"), source);
  EXPECT_EQ(server_.OpenUploads("bkt"), 0);

  // A new ETag of the source invalidates the checkpoint.
  server_.Inject(Fault::ErrorDocument(PartNumberIs(2), 500, "InternalError", "lost"));
  ASSERT_FALSE(bucket_.CopyFile("src", "a b+c", "again", kPart, WithCheckpoint()));
  // The source grows by one byte, to 256001, and still makes three parts. Joining part 1 of the
  // old source to the rest of the new one would make an object that never existed.
  server_.PutObject("src", "a b+c", source + "!");
  server_.ClearRequests();
  ASSERT_TRUE(bucket_.CopyFile("src", "a b+c", "again", kPart, WithCheckpoint()));
  EXPECT_EQ(PartsSent(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(server_.Object("bkt", "again"), source + "!");
  EXPECT_EQ(server_.OpenUploads("bkt"), 1) << "the first upload is not aborted";
}

// The parts of a copy checkpoint tile the whole source, or the copy starts
// afresh: a forged range past the source's end would be refused by the
// service at every run.
TEST_F(TransferTest, AForgedCopyCheckpointStartsAfresh) {
  const std::string source = content_.substr(0, 256000);
  server_.PutObject("src", "s", source);
  const Forgery<copyCheckpoint> cases[] = {
      {"the last part ends far past the source",
       [](copyCheckpoint& c) { c.Parts.back().End = 1099509313536; }},
      {"a gap between two parts", [](copyCheckpoint& c) { c.Parts[2].Start += 1; }},
      {"the last part left out",
       [](copyCheckpoint& c) {
         // A copy record keeps three lists side by side. All of them lose their last entry, so
         // their lengths agree and only the end of the source is left uncovered.
         c.Parts.pop_back();
         c.CopyParts.pop_back();
         c.PartStat.pop_back();
       }},
  };
  for (const Forgery<copyCheckpoint>& c : cases) {
    server_.Inject(Fault::ErrorDocument(PartNumberIs(2), 500, "InternalError", "lost"));
    ASSERT_FALSE(bucket_.CopyFile("src", "s", "copy", kPart, WithCheckpoint())) << c.name;
    Forge(c);
    server_.ClearRequests();

    base::Result<void> got = bucket_.CopyFile("src", "s", "copy", kPart, WithCheckpoint());
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(PartsSent(), (std::vector<int>{1, 2, 3})) << c.name << ": every part afresh";
    EXPECT_TRUE(server_.Object("bkt", "copy") == source) << c.name;
    EXPECT_TRUE(CheckpointFiles().empty()) << c.name;
  }
}

TEST(CheckpointTest, PartLists) {
  std::vector<std::string> got;
  // The window 0-99 of an object of 1000 bytes in parts of 30, written as index:start-end@offset.
  // The parts stop at the window's end and not at the object's, so the fourth has ten bytes.
  for (const downloadPart& p : getDownloadParts(1000, 30, *parseRange("bytes=0-99"))) {
    got.push_back(std::to_string(p.Index) + ":" + std::to_string(p.Start) + "-" +
                  std::to_string(p.End) + "@" + std::to_string(p.Offset));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"0:0-29@0", "1:30-59@0", "2:60-89@0", "3:90-99@0"}));
  EXPECT_TRUE(getDownloadParts(0, 30, std::nullopt).empty());
  std::vector<copyPart> copy = getCopyParts(256000, 102400);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy[2].Start, 204800);
  // The end is inclusive, hence 255999 for a source of 256000 bytes; the third part is 51200 bytes
  // long.
  EXPECT_EQ(copy[2].End, 255999);
  EXPECT_TRUE(getCopyParts(0, 102400).empty());
  EXPECT_EQ(combineCRCInParts({}), 0u);
}

TEST(CheckpointTest, NamesAndPaths) {
  // The name joins one hash for the source with one for the destination, and a third is added when
  // a version is given. Transfers that differ in any of the three thus get checkpoints of their
  // own.
  EXPECT_EQ(getCpFileName("a", "b", ""),
            "0cc175b9c0f1b6a831c399e269772661-92eb5ffee6ae2fec3ad71c777531578f.cp");
  EXPECT_EQ(getCpFileName("a", "b", "v"),
            "0cc175b9c0f1b6a831c399e269772661-92eb5ffee6ae2fec3ad71c777531578f-"
            "9e3669d19b675bd57058fd4664205d2a.cp");
  // A file named by the caller wins over the directory.
  EXPECT_EQ(getUploadCpFilePath({true, "given.cp", "dir"}, "/f", "b", "k"), "given.cp");
  EXPECT_EQ(getUploadCpFilePath({true, "", ""}, "/f", "b", "k"), "");
  // The local path is brought into its plain form before it is hashed, so /x/../f and /f lead to
  // the same checkpoint.
  EXPECT_EQ(getUploadCpFilePath({true, "", "dir"}, "/x/../f", "b", "k"),
            "dir/" + getCpFileName("/f", "zib://b/k", ""));
  // The texts are hashed in the order of the transfer's direction.
  EXPECT_NE(getUploadCpFilePath({true, "", "dir"}, "/f", "b", "k"),
            getDownloadCpFilePath({true, "", "dir"}, "b", "k", "", "/f"));
  EXPECT_EQ(getCopyCpFilePath({true, "", "dir"}, "s", "k", "d", "k", ""),
            "dir/" + getCpFileName("zib://s/k", "zib://d/k", ""));
  EXPECT_EQ(getVersionId({VersionId("")}), "");
  EXPECT_EQ(getVersionId({VersionId("v1")}), "v1");
}

// Comparing keys as C strings would stop at the NUL and take the second key for Magic as well;
// load refuses a member that is named twice, so the checkpoint would be lost.
TEST(CheckpointTest, MembersMatchWithoutCaseButWhole) {
  const std::string path = ::testing::TempDir() + "zib_checkpoint_keys.cp";
  // A key with a NUL in it is no other key cut short: "magic" is the one Magic.
  std::ofstream(path) << R"({"magic":"M","Magic\u0000x":"N"})";
  downloadCheckpoint read;
  base::Result<void> loaded = read.load(path);
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message());
  EXPECT_EQ(read.Magic, "M");
  std::filesystem::remove(path);
}

TEST(CheckpointTest, TheTextFormAndItsDigest) {
  base::FakeClock fake;
  base::ScopedClock clock(fake);
  uploadCheckpoint ucp;
  ucp.Magic = uploadCpMagic;
  ucp.FilePath = "a<b>&.bin";
  // The size is that of the two parts below, 102400 and 1. The time has a fraction of 120000000
  // nanoseconds, which the text gives as .12 with its trailing zeros dropped.
  ucp.FileStat = {102401,
                  formatCpTime(base::SystemTime(
                      std::chrono::nanoseconds(1700000000LL * 1000000000 + 120000000))),
                  ""};
  ucp.ObjectKey = "k";
  ucp.UploadID = "U1";
  // The first part holds the largest unsigned 64-bit value as its CRC-64, which a signed integer
  // or a double could not carry unchanged into the text. The second is as it stands before it is
  // sent, with no ETag and a CRC-64 of 0.
  ucp.Parts = {{{1, 0, 102400}, {1, "\"E1\""}, true, 18446744073709551615u},
               {{2, 102400, 1}, {}, false}};
  // Comes after the other members are set, since the digest covers them; a change made later would
  // leave it out of date.
  ucp.MD5 = *ucp.digest();
  // The text is fixed to the byte: order of the members, no spaces, and <, > and & written as
  // escapes. Any change of form would change the digest and so turn away checkpoints already on
  // disk.
  EXPECT_EQ(*ucp.text(),
            "{\"Magic\":\"FE8BB4EA-B593-4FAC-AD7A-2459A36E2E62\",\"MD5\":\"" + ucp.MD5 +
                "\",\"FilePath\":\"a\\u003cb\\u003e\\u0026.bin\",\"FileStat\":{\"Size\":102401,"
                "\"LastModified\":\"2023-11-14T22:13:20.12Z\",\"MD5\":\"\"},\"ObjectKey\":\"k\","
                "\"UploadID\":\"U1\",\"Parts\":[{\"Chunk\":{\"Number\":1,\"Offset\":0,\"Size\":"
                "102400},\"Part\":{\"XMLName\":{\"Space\":\"\",\"Local\":\"\"},\"PartNumber\":1,"
                "\"ETag\":\"\\\"E1\\\"\"},\"IsCompleted\":true,\"CRC64\":18446744073709551615},"
                "{\"Chunk\":{\"Number\":2,\"Offset\":102400,\"Size\":1},\"Part\":{\"XMLName\":"
                "{\"Space\":\"\",\"Local\":\"\"},\"PartNumber\":0,\"ETag\":\"\"},\"IsCompleted\":"
                "false,\"CRC64\":0}]}");
  // An MD5 has 16 bytes, which Base64 writes as 24 characters.
  EXPECT_EQ(ucp.MD5.size(), 24u);
  EXPECT_EQ(ucp.todoParts(), (std::vector<FileChunk>{{2, 102400, 1}}));
  EXPECT_EQ(ucp.getCompletedBytes(), 102400);
}

TEST(CheckpointTest, LoadReadsKeysWithoutCaseAndRefusesTheFirstBadMember) {
  const std::string path = ::testing::TempDir() + "zib_checkpoint_load.cp";
  downloadCheckpoint read;
  {
    // One text for several kinds of leniency: keys in any case, a null that does not make the load
    // fail, a list shorter than a full record would have, and a key the record does not know.
    std::ofstream(path) << R"({"magic":"M","objstat":{"SIZE":7,"Etag":null},"PartStat":[true],)"
                           R"("Parts":[{"index":0,"crc64":18446744073709551615}],"Unknown":1})";
  }
  ASSERT_TRUE(read.load(path));
  EXPECT_EQ(read.Magic, "M");
  EXPECT_EQ(read.ObjStat.Size, 7);
  EXPECT_EQ(read.PartStat, std::vector<bool>{true});
  ASSERT_EQ(read.Parts.size(), 1u);
  EXPECT_EQ(read.Parts[0].CRC64, 18446744073709551615u);

  // Each text fails on one member and the message names it in the record's own spelling. Where two
  // are bad, as with Start and End, the first is the one reported.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"Magic":1})", "zib: checkpoint member Magic is not a string"},
      {R"({"Start":1.5,"End":"x"})", "zib: checkpoint member Start is not an integer"},
      {R"({"CRC":-1})", "zib: checkpoint member CRC is not an unsigned integer"},
      {R"({"PartStat":[true,1]})", "zib: checkpoint member PartStat is not a list of booleans"},
      {R"({"PartStat":{}})", "zib: checkpoint member PartStat is not an array"},
      {R"({"ObjStat":[]})", "zib: checkpoint member ObjStat is not an object"},
      {R"({"Object":"a","OBJECT":"b"})", "zib: checkpoint member Object is not named once"},
      {"[]", "zib: checkpoint PATH is not an object"},
  };
  for (const auto& c : cases) {
    std::ofstream(path) << c.text;
    downloadCheckpoint kept;
    // A failed load must leave the record as it was. This holds only if the whole text is read
    // before anything is stored, and a caller never sees a half-filled record.
    kept.Magic = "kept";
    base::Result<void> loaded = kept.load(path);
    std::string want = c.error;
    // PATH stands for the path of the test's file, which is known only when the test runs.
    if (auto at = want.find("PATH"); at != std::string::npos) want.replace(at, 4, path);
    EXPECT_EQ(loaded ? "" : loaded.error().message(), want) << c.text;
    EXPECT_EQ(kept.Magic, "kept") << c.text;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace zib
