// The temporary file of the three ways a download reaches a local file: one
// request, ranged parts, and ranged parts resumed from a checkpoint.
#include "zib/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/strconv.h"
#include "fakes/zib/server.h"
#include "wait_until.h"
#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/download_checkpoint.h"
#include "zib/scratch_dir.h"

namespace zib {
namespace {

namespace fs = std::filesystem;
using fakes::zib::Fault;
using fakes::zib::RecordedRequest;

enum class Way { kOneRequest, kParts, kResumedParts };

std::string WayName(Way way) {
  switch (way) {
    case Way::kOneRequest:
      return "one request";
    case Way::kParts:
      return "parts";
    case Way::kResumedParts:
      return "resumed parts";
  }
  return "";
}

// The longest name an entry of folder may have.
std::size_t NameMax(const std::string& folder) {
  return static_cast<std::size_t>(::pathconf(folder.c_str(), _PC_NAME_MAX));
}

// The longest run of piece behind prefix within size bytes.
std::string Repeated(std::string prefix, const std::string& piece, std::size_t size) {
  while (prefix.size() + piece.size() <= size) prefix += piece;
  return prefix;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    base::Rune r = base::DecodeRune(text, at);
    if (r.value == base::kRuneError) return false;
    at += r.size;
  }
  return true;
}

class TempFileTest : public ::testing::Test {
 protected:
  TempFileTest() : server_(MakeOptions()) {
    EXPECT_TRUE(server_.Start());
    bucket_ = *(*New(server_.endpoint(), "AKID", "s3cr3t")).Bucket("bkt");
    for (int i = 0; i < 1000; ++i) object_ += static_cast<char>('a' + i * 7 % 26);
    server_.PutObject("bkt", "k", object_);
    fs::create_directory(out_);
    fs::create_directory(elsewhere_);
    fs::create_directory(cpDir_);
  }

  static fakes::zib::Options MakeOptions() {
    fakes::zib::Options options;
    options.access_id = "AKID";
    options.access_key = "s3cr3t";
    return options;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
  }
  std::vector<Option> PartOptions() const { return {Routines(1), CheckpointDir(true, cpDir_)}; }
  // A multipart download with a checkpoint that stops at its third part,
  // leaving the first two in the temporary file.
  void Interrupt() {
    server_.Inject(Fault::ErrorDocument(
        [](const RecordedRequest& r) { return r.HeaderValue("Range") == "bytes=600-899"; }, 500,
        "InternalError", "lost"));
    ASSERT_FALSE(bucket_.DownloadFile("k", dest_, 300, PartOptions()));
    ASSERT_EQ(Read(temp_), object_.substr(0, 600));
  }
  base::Result<void> Download(Way way) {
    switch (way) {
      case Way::kOneRequest:
        return bucket_.GetObjectToFile("k", dest_);
      case Way::kParts:
        return bucket_.DownloadFile("k", dest_, 300, {Routines(2)});
      case Way::kResumedParts:
        return bucket_.DownloadFile("k", dest_, 300, PartOptions());
    }
    return {};
  }
  // Each way of downloading onto a destination that make puts in place is
  // refused, naming its kind, with nothing sent and every file as it was.
  void ExpectRefused(const std::string& kind, const std::function<void(const std::string&)>& make) {
    for (Way way : {Way::kOneRequest, Way::kParts, Way::kResumedParts}) {
      std::string name = WayName(way) + ", a " + kind;
      Clean();
      if (way == Way::kResumedParts) Interrupt();
      std::string leftover = Read(temp_);
      make(dest_);
      fs::file_type type = fs::symlink_status(dest_).type();
      server_.ClearRequests();
      base::Result<void> got = Download(way);
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(got.error().message(),
                "zib: the destination " + dest_ + " is a " + kind + ", not a regular file")
          << name;
      EXPECT_EQ(fs::symlink_status(dest_).type(), type) << name << ": left as it was";
      EXPECT_TRUE(server_.requests().empty()) << name;
      if (way == Way::kResumedParts) {
        EXPECT_EQ(Read(temp_), leftover) << name << ": the earlier run's parts stay";
        EXPECT_FALSE(fs::is_empty(cpDir_)) << name;
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp_))) << name;
      }
    }
  }
  // Downloads go to name in out_ from here on.
  void NameDestination(const std::string& name) {
    dest_ = out_ + "/" + name;
    temp_ = tempFilePath(dest_).value();
  }
  // The ranges of the GET requests the service answered, in order.
  std::vector<std::string> RangesRead() const {
    std::vector<std::string> ranges;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.method == "GET" && !r.HeaderValue("Range").empty()) {
        ranges.push_back(r.HeaderValue("Range"));
      }
    }
    return ranges;
  }
  void Clean() {
    for (const std::string& dir : {out_, elsewhere_, cpDir_}) {
      fs::remove_all(dir);
      fs::create_directory(dir);
    }
    server_.ClearFaults();
  }

  fakes::zib::Server server_;
  Bucket bucket_;
  ScratchDir scratch_;
  std::string object_;
  std::string out_ = scratch_.path() + "/out", elsewhere_ = scratch_.path() + "/elsewhere",
              cpDir_ = scratch_.path() + "/cp", dest_ = out_ + "/k.bin", temp_ = dest_ + ".temp",
              victim_ = elsewhere_ + "/victim";
};

// Whatever holds the temporary name is left as it is, and what it leads
// to: the download writes a file of its own beside it and leaves nothing
// else behind.
TEST_F(TempFileTest, APlantedNameIsNeverFollowedNorTaken) {
  enum class Plant { kFile, kLink, kDanglingLink, kHardLink, kFifo };
  struct Case {
    std::string name;
    Plant plant;
  };
  const Case cases[] = {
      {"a file of the user's", Plant::kFile},
      {"a link to a file elsewhere", Plant::kLink},
      {"a link to a missing file elsewhere", Plant::kDanglingLink},
      {"a second name of a file elsewhere", Plant::kHardLink},
      {"a FIFO", Plant::kFifo},
  };
  // The second leaves no room for ".temp": the temporary file has a shorter name.
  const std::string destNames[] = {"k.bin", std::string(NameMax(out_) - 2, 'n')};
  for (const std::string& destName : destNames) {
    for (Way way : {Way::kOneRequest, Way::kParts, Way::kResumedParts}) {
      for (const Case& c : cases) {
        std::string name = WayName(way) + ", " + c.name + ", a name of " +
                           std::to_string(destName.size()) + " bytes";
        Clean();
        NameDestination(destName);
        // What lies elsewhere is what a resumed download would find in its file.
        std::string precious = "precious";
        if (way == Way::kResumedParts) {
          Interrupt();
          precious = Read(temp_);
          fs::remove(temp_);
        }
        std::ofstream(victim_, std::ios::binary) << precious;
        switch (c.plant) {
          case Plant::kFile:
            std::ofstream(temp_, std::ios::binary) << "mine";
            break;
          case Plant::kLink:
            fs::create_symlink(victim_, temp_);
            break;
          case Plant::kDanglingLink:
            fs::remove(victim_);
            fs::create_symlink(victim_, temp_);
            break;
          case Plant::kHardLink:
            fs::create_hard_link(victim_, temp_);
            break;
          case Plant::kFifo:
            ASSERT_EQ(::mkfifo(temp_.c_str(), 0600), 0);
            break;
        }
        fs::file_status planted = fs::symlink_status(temp_);

        base::Result<void> got = Download(way);
        ASSERT_TRUE(got) << name << ": " << got.error().message();
        EXPECT_EQ(Read(dest_), object_) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_))) << name;
        EXPECT_EQ(fs::hard_link_count(dest_), 1u) << name;
        EXPECT_EQ(fs::symlink_status(temp_).type(), planted.type()) << name << ": left as it was";
        if (c.plant == Plant::kFile) {
          EXPECT_EQ(Read(temp_), "mine") << name;
        }
        if (c.plant == Plant::kDanglingLink) {
          EXPECT_FALSE(fs::exists(fs::symlink_status(victim_))) << name;
        } else {
          EXPECT_EQ(Read(victim_), precious) << name;
        }
        std::set<fs::path> left{fs::directory_iterator(out_), fs::directory_iterator()};
        EXPECT_EQ(left, (std::set<fs::path>{dest_, temp_})) << name;
        EXPECT_TRUE(fs::is_empty(cpDir_)) << name;
      }
    }
  }
}

// A destination that is no file of data (a device node, a FIFO, a socket)
// is that download's error: nothing is sent, and nothing beside it is made,
// renamed over it or removed.
TEST_F(TempFileTest, ADestinationThatIsNoFileIsLeftAlone) {
  struct Case {
    std::string kind;
    std::function<void(const std::string& path)> make;
  };
  int socketFd = -1;
  const Case cases[] = {
      {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"socket",
       [&](const std::string& path) {
         socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       }},
  };
  for (const Case& c : cases) {
    ExpectRefused(c.kind, c.make);
    ::close(std::exchange(socketFd, -1));
  }
}

// The numbers of the null device; only a privileged user may make such a node.
TEST_F(TempFileTest, ADeviceNodeAsDestinationIsLeftAlone) {
  auto make = [](const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  };
  std::string probe = scratch_.path() + "/probe";
  if (!make(probe)) GTEST_SKIP() << "no device node may be made here";
  fs::remove(probe);
  ExpectRefused("character device", [&](const std::string& path) { ASSERT_TRUE(make(path)); });
}

// A link is replaced itself, as a file is, and whatever it leads to stays as
// it was, a device node included.
TEST_F(TempFileTest, ALinkAsDestinationIsReplacedItself) {
  for (Way way : {Way::kOneRequest, Way::kParts, Way::kResumedParts}) {
    Clean();
    if (way == Way::kResumedParts) Interrupt();
    fs::create_symlink("/dev/null", dest_);
    base::Result<void> got = Download(way);
    ASSERT_TRUE(got) << WayName(way) << ": " << got.error().message();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_))) << WayName(way);
    EXPECT_EQ(Read(dest_), object_) << WayName(way);
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null"))) << WayName(way);
  }
}

// Two downloads to one destination at once, the first held in the middle of
// its bytes while the second runs: each writes a file of its own, a failure
// of one takes back its own file only and never fails the other, and the
// last to finish replaces the destination whole.
TEST_F(TempFileTest, TwoDownloadsToOneNameEachWriteTheirOwn) {
  const std::string changed = std::string(object_.rbegin(), object_.rend());
  struct Case {
    std::string name;
    Way way;
    std::string fails;  // "first", "second" or ""
    std::string last;   // the object as the second download finds it
  };
  const Case cases[] = {
      {"one request, the first fails after the second is done", Way::kOneRequest, "first", object_},
      {"one request, the second fails, then the first is done", Way::kOneRequest, "second",
       object_},
      {"one request, both done, the first last", Way::kOneRequest, "", changed},
      {"parts, the first fails after the second is done", Way::kParts, "first", object_},
      {"parts, the second fails, then the first is done", Way::kParts, "second", object_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    server_.PutObject("bkt", "k", object_);
    const bool oneRequest = c.way == Way::kOneRequest;
    const auto ofRun = [oneRequest](const std::string& run, const std::string& range) {
      return [=](const RecordedRequest& r) {
        return r.method == "GET" && r.HeaderValue("X-Run") == run &&
               r.HeaderValue("Range") == (oneRequest ? "" : range);
      };
    };
    Fault held;
    held.when = ofRun("first", "bytes=300-599");
    held.kind = Fault::Kind::kStall;
    held.after_bytes = 100;
    server_.Inject(held);
    // A part after the held one fails; one request fails its length check.
    if (!c.fails.empty() && !oneRequest) {
      server_.Inject(
          Fault::ErrorDocument(ofRun(c.fails, "bytes=600-899"), 500, "InternalError", "lost"));
    }
    const auto download = [&](const std::string& run) {
      std::vector<Option> options = {setHeader("X-Run", run)};
      if (!oneRequest) return bucket_.DownloadFile("k", dest_, 300, options);
      if (c.fails == run) options.push_back(KnownObject(1001, ""));
      return bucket_.GetObjectToFile("k", dest_, options);
    };
    base::Result<void> first;
    std::thread running([&] { first = download("first"); });
    EXPECT_TRUE(WaitUntil([&] { return server_.Stalled() == 1 && !fs::is_empty(out_); }))
        << "the first holds its file";
    server_.PutObject("bkt", "k", c.last);
    base::Result<void> second = download("second");
    server_.Release();
    running.join();
    EXPECT_EQ(first.has_value(), c.fails != "first") << (first ? "" : first.error().message());
    EXPECT_EQ(second.has_value(), c.fails != "second") << (second ? "" : second.error().message());
    EXPECT_EQ(Read(dest_), c.fails == "first" ? c.last : object_);
    std::vector<fs::path> left{fs::directory_iterator(out_), fs::directory_iterator()};
    EXPECT_EQ(left, std::vector<fs::path>{dest_}) << "nothing but the file";
  }
}

// Two runs of one resumable download at once, the first failing: each writes
// a file of its own, the second's success replaces the destination, and no
// file is left that no checkpoint names. The first's stays with its record
// when it fails after the second is done, ready for a resume; when it fails
// while the second runs, the second's success takes it away.
TEST_F(TempFileTest, TwoRunsOfOneResumableDownloadLeaveNoFileUnnamed) {
  struct Case {
    std::string name;
    bool firstEndsMeanwhile;
  };
  const Case cases[] = {
      {"the first fails after the second is done", false},
      {"the first fails while the second runs", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    std::atomic<int> held{0};
    std::atomic<bool> open[2] = {false, false};
    const std::string runs[] = {"first", "second"};
    for (int run = 0; run < 2; ++run) {
      Fault gate;
      gate.kind = Fault::Kind::kCall;
      gate.when = [&, run](const RecordedRequest& r) {
        return r.HeaderValue("X-Run") == runs[run] && r.HeaderValue("Range") == "bytes=300-599";
      };
      gate.call = [&, run](const RecordedRequest&) {
        held.fetch_add(1);
        WaitUntil([&] { return open[run].load(); });
      };
      server_.Inject(gate);
    }
    server_.Inject(Fault::ErrorDocument(
        [](const RecordedRequest& r) {
          return r.HeaderValue("X-Run") == "first" && r.HeaderValue("Range") == "bytes=600-899";
        },
        500, "InternalError", "lost"));
    if (!c.firstEndsMeanwhile) open[1] = true;
    const auto download = [&](const std::string& run) {
      std::vector<Option> options = PartOptions();
      options.push_back(setHeader("X-Run", run));
      return bucket_.DownloadFile("k", dest_, 300, options);
    };
    base::Result<void> first, second;
    std::thread firstRuns([&] { first = download("first"); });
    ASSERT_TRUE(WaitUntil([&] { return held.load() == 1; })) << "the first holds its file";
    std::thread secondRuns([&] { second = download("second"); });
    if (c.firstEndsMeanwhile) {
      EXPECT_TRUE(WaitUntil([&] { return held.load() == 2; })) << "the second has begun";
      open[0] = true;
      firstRuns.join();
      open[1] = true;
      secondRuns.join();
    } else {
      secondRuns.join();
      open[0] = true;
      firstRuns.join();
    }
    EXPECT_FALSE(first);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(Read(dest_), object_);
    std::set<fs::path> left{fs::directory_iterator(out_), fs::directory_iterator()};
    const std::set<fs::path> expected =
        c.firstEndsMeanwhile ? std::set<fs::path>{dest_} : std::set<fs::path>{dest_, temp_};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(fs::is_empty(cpDir_), c.firstEndsMeanwhile);
    if (!c.firstEndsMeanwhile) {
      EXPECT_EQ(Read(temp_), object_.substr(0, 600));
      server_.ClearFaults();
      server_.ClearRequests();
      ASSERT_TRUE(bucket_.DownloadFile("k", dest_, 300, PartOptions()));
      EXPECT_EQ(RangesRead(), (std::vector<std::string>{"bytes=600-899", "bytes=900-999"}));
    }
  }
}

// A resumable download finds the name of its own that it took beside a
// file of another's, as its checkpoint records it; a checkpoint of the
// usual name records none, as the checkpoints before did.
TEST_F(TempFileTest, AResumeFindsTheNameItsCheckpointRecords) {
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "the usual name taken" : "the usual name");
    Clean();
    if (taken) std::ofstream(temp_) << "mine";
    server_.Inject(Fault::ErrorDocument(
        [](const RecordedRequest& r) { return r.HeaderValue("Range") == "bytes=600-899"; }, 500,
        "InternalError", "lost"));
    ASSERT_FALSE(bucket_.DownloadFile("k", dest_, 300, PartOptions()));
    std::vector<fs::path> checkpoints{fs::directory_iterator(cpDir_), fs::directory_iterator()};
    ASSERT_EQ(checkpoints.size(), 1u);
    std::set<fs::path> files{fs::directory_iterator(out_), fs::directory_iterator()};
    ASSERT_EQ(files.size(), taken ? 2u : 1u);
    files.erase(temp_);
    const fs::path own = taken ? *files.begin() : fs::path(temp_);
    EXPECT_EQ(Read(own), object_.substr(0, 600));
    const std::string text = Read(checkpoints[0]);
    EXPECT_EQ(
        text.find("\"TempFile\""),
        taken ? text.find("\"TempFile\":\"" + own.filename().string() + "\"") : std::string::npos)
        << text;
    server_.ClearRequests();
    ASSERT_TRUE(bucket_.DownloadFile("k", dest_, 300, PartOptions()));
    EXPECT_EQ(RangesRead(), (std::vector<std::string>{"bytes=600-899", "bytes=900-999"}));
    EXPECT_EQ(Read(dest_), object_);
    std::set<fs::path> left{fs::directory_iterator(out_), fs::directory_iterator()};
    const std::set<fs::path> expected =
        taken ? std::set<fs::path>{dest_, temp_} : std::set<fs::path>{dest_};
    EXPECT_EQ(left, expected);
    if (taken) {
      EXPECT_EQ(Read(temp_), "mine");
    }
    EXPECT_TRUE(fs::is_empty(cpDir_));
  }
}

// A checkpoint whose record of the temporary name leads anywhere but to a
// name of a download's own beside the destination is not followed, though
// the file there holds the very parts done: neither a resume nor a success
// in one request writes to it or takes it.
TEST_F(TempFileTest, ARecordedNameOfAnotherFormIsNotFollowed) {
  const std::string recorded[] = {"../elsewhere/victim", "victim.temp", "k.bin.ab12C.temp",
                                  "k.bin.ab-2Cd.temp", "k.bin.ab12Cd.temp/"};
  for (const std::string& name : recorded) {
    for (const Way way : {Way::kOneRequest, Way::kResumedParts}) {
      SCOPED_TRACE(name + ", " + WayName(way));
      Clean();
      Interrupt();
      const std::string cp = getDownloadCpFilePath({true, "", cpDir_}, "bkt", "k", "", dest_);
      downloadCheckpoint dcp;
      ASSERT_TRUE(dcp.load(cp));
      dcp.TempFile = name;
      ASSERT_TRUE(dcp.dump(cp));
      // The user's file where the record leads, holding what the download wrote.
      const fs::path at = (fs::path(out_) / name).lexically_normal();
      const std::string kept = at.has_filename() ? at.string() : at.parent_path().string();
      fs::rename(temp_, kept);
      ASSERT_EQ(Read(kept), object_.substr(0, 600));
      server_.ClearRequests();
      ASSERT_TRUE(Download(way));
      if (way == Way::kOneRequest) removeDownloadCheckpoint(cp, dest_);
      EXPECT_EQ(Read(dest_), object_);
      EXPECT_EQ(Read(kept), object_.substr(0, 600));
      if (way == Way::kResumedParts) {
        EXPECT_EQ(RangesRead().front(), "bytes=0-299") << "a download from the start";
      }
    }
  }
}

// A temporary file that no checkpoint names goes with the failure: a
// resumable download's before its first part is done, and any of a
// download in parts without a checkpoint.
TEST_F(TempFileTest, ATemporaryFileNoCheckpointNamesGoesWithTheFailure) {
  struct Case {
    std::string name;
    std::vector<Option> options;
    std::string failing;
  };
  const Case cases[] = {
      {"a checkpoint, its first part", PartOptions(), "bytes=0-299"},
      {"no checkpoint, its third part", {Routines(1)}, "bytes=600-899"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clean();
    server_.Inject(Fault::ErrorDocument(
        [&](const RecordedRequest& r) { return r.HeaderValue("Range") == c.failing; }, 500,
        "InternalError", "lost"));
    ASSERT_FALSE(bucket_.DownloadFile("k", dest_, 300, c.options));
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_TRUE(fs::is_empty(cpDir_));
  }
}

// A download that succeeded in one request takes away the checkpoint that
// one in parts left for the same destination, its copies, and the
// temporary file it names while that still holds its parts; another
// transfer's checkpoint stays, and a file the user changed since.
TEST_F(TempFileTest, ASuccessInOneRequestTakesAwayTheCheckpointOfParts) {
  for (const bool changedSince : {false, true}) {
    SCOPED_TRACE(changedSince ? "the temporary file changed since" : "as it was left");
    Clean();
    Interrupt();
    if (changedSince) std::ofstream(temp_, std::ios::in | std::ios::out) << "!";
    const std::string cp = getDownloadCpFilePath({true, "", cpDir_}, "bkt", "k", "", dest_);
    ASSERT_TRUE(fs::exists(cp));
    std::ofstream(cp + ".Ab12Cd") << "a copy a kill left";
    std::ofstream(cpDir_ + "/another.cp") << "another transfer's";
    ASSERT_TRUE(bucket_.GetObjectToFile("k", dest_));
    removeDownloadCheckpoint(cp, dest_);
    std::vector<fs::path> checkpoints{fs::directory_iterator(cpDir_), fs::directory_iterator()};
    EXPECT_EQ(checkpoints, std::vector<fs::path>{cpDir_ + "/another.cp"});
    EXPECT_EQ(Read(dest_), object_);
    EXPECT_EQ(fs::exists(temp_), changedSince);
  }
}

// A link put in place of the temporary name while the bytes arrive.
TEST_F(TempFileTest, ANameReplacedMeanwhileIsNotRenamed) {
  std::ofstream(dest_) << "old";
  std::ofstream(victim_) << "precious";
  base::Result<tempFile> temp = tempFile::create(dest_);
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->writeAt("new", 0));
  fs::remove(temp_);
  fs::create_symlink(victim_, temp_);
  base::Result<void> committed = temp->commit(dest_);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().message(),
            "rename " + temp_ + " " + dest_ + ": the name no longer leads to the downloaded file");
  EXPECT_EQ(Read(dest_), "old");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_)));
  EXPECT_EQ(Read(victim_), "precious");
}

// A FIFO put in place of the destination while the bytes arrive.
TEST_F(TempFileTest, ADestinationThatBecameANodeMeanwhileIsNotReplaced) {
  base::Result<tempFile> temp = tempFile::create(dest_);
  ASSERT_TRUE(temp);
  ASSERT_TRUE(temp->writeAt("new", 0));
  ASSERT_EQ(::mkfifo(dest_.c_str(), 0600), 0);
  base::Result<void> committed = temp->commit(dest_);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().message(),
            "zib: the destination " + dest_ + " is a FIFO, not a regular file");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dest_)));
  EXPECT_EQ(Read(temp_), "new");
}

TEST_F(TempFileTest, AFinishedFileHasTheModeOfANewFile) {
  struct Case {
    Way way;
    mode_t umask, mode;
  };
  const Case cases[] = {
      {Way::kOneRequest, 022, 0644},   {Way::kOneRequest, 002, 0664},
      {Way::kParts, 022, 0644},        {Way::kParts, 002, 0664},
      {Way::kResumedParts, 022, 0644}, {Way::kResumedParts, 002, 0664},
  };
  for (const Case& c : cases) {
    std::string name = WayName(c.way) + ", umask 0" + std::to_string(c.umask);
    Clean();
    mode_t old = ::umask(c.umask);
    if (c.way == Way::kResumedParts) Interrupt();
    base::Result<void> got = Download(c.way);
    ::umask(old);
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    struct stat info {};
    ASSERT_EQ(::stat(dest_.c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, c.mode) << name;
    EXPECT_EQ(Read(dest_), object_) << name;
  }
}

// The temporary name is the destination followed by ".temp" wherever that
// fits the folder; otherwise a shorter name beside it, whole characters
// only, the same for the same destination and another for another.
TEST(TempFilePathTest, FitsTheFolder) {
  ScratchDir scratch;
  const std::string dir = scratch.path() + "/";
  const std::size_t limit = NameMax(scratch.path());
  enum class Form { kPlain, kShort, kTooLong };
  struct Case {
    std::string label, name;
    Form form;
  };
  std::vector<Case> cases = {
      {"a short name", "k.bin", Form::kPlain},
      {"the longest that still fits with .temp", std::string(limit - 5, 'n'), Form::kPlain},
      {"one byte more", std::string(limit - 4, 'n'), Form::kShort},
      {"the limit itself", std::string(limit, 'n'), Form::kShort},
      {"the limit, another last byte", std::string(limit - 1, 'n') + "m", Form::kShort},
      {"one byte over the limit", std::string(limit + 1, 'n'), Form::kTooLong},
  };
  // Shifted so that the cut falls on every byte of a character.
  for (const std::string character : {"é", "中", "😀"}) {
    for (std::size_t shift = 0; shift < character.size(); ++shift) {
      cases.push_back({character + " after " + std::to_string(shift) + " bytes",
                       Repeated(std::string(shift, 'a'), character, limit), Form::kShort});
    }
  }
  std::set<std::string> shortNames;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    base::Result<std::string> got = tempFilePath(dir + c.name);
    if (c.form == Form::kTooLong) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "open " + dir + c.name + ": file name too long");
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(tempFilePath(dir + c.name).value_or(""), *got) << "the same each time";
    if (c.form == Form::kPlain) {
      EXPECT_EQ(*got, dir + c.name + ".temp");
      continue;
    }
    fs::path temp(*got);
    EXPECT_EQ(temp.parent_path(), fs::path(scratch.path()));
    const std::string name = temp.filename().string();
    EXPECT_LE(name.size(), limit);
    EXPECT_TRUE(name.ends_with(".temp")) << name;
    EXPECT_TRUE(IsUtf8(name)) << name;
    EXPECT_TRUE(shortNames.insert(name).second) << name << " also stands for another name";
    const int fd = ::open(got->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << "the folder holds " << name;
    ::close(fd);
  }
}

// A name that its folder holds comes back in each way however little room it
// leaves for ".temp", a resumed download taking up the parts it left; a name
// one byte longer fails before anything is sent.
TEST_F(TempFileTest, ANameNearTheLimitComesBack) {
  const std::size_t limit = NameMax(out_);
  const std::string names[] = {std::string(limit - 2, 'n'), Repeated("", "é", limit - 1) + "x"};
  for (const std::string& destName : names) {
    for (Way way : {Way::kOneRequest, Way::kParts, Way::kResumedParts}) {
      std::string name = WayName(way) + ", a name of " + std::to_string(destName.size()) + " bytes";
      Clean();
      NameDestination(destName);
      if (way == Way::kResumedParts) Interrupt();
      server_.ClearRequests();
      base::Result<void> got = Download(way);
      ASSERT_TRUE(got) << name << ": " << got.error().message();
      EXPECT_EQ(Read(dest_), object_) << name;
      std::vector<fs::path> left{fs::directory_iterator(out_), fs::directory_iterator()};
      EXPECT_EQ(left, std::vector<fs::path>{dest_}) << name << ": nothing but the file";
      if (way == Way::kResumedParts) {
        EXPECT_EQ(RangesRead(), (std::vector<std::string>{"bytes=600-899", "bytes=900-999"}))
            << name;
        EXPECT_TRUE(fs::is_empty(cpDir_)) << name;
      }
    }
  }
  for (Way way : {Way::kOneRequest, Way::kParts, Way::kResumedParts}) {
    Clean();
    dest_ = out_ + "/" + std::string(limit + 1, 'n');
    server_.ClearRequests();
    base::Result<void> got = Download(way);
    ASSERT_FALSE(got) << WayName(way);
    EXPECT_EQ(got.error().message(), "open " + dest_ + ": file name too long") << WayName(way);
    EXPECT_TRUE(server_.requests().empty()) << WayName(way);
    EXPECT_TRUE(fs::is_empty(out_)) << WayName(way);
  }
}

}  // namespace
}  // namespace zib
