// The temporary file of the three ways a download reaches a local file: one
// request, ranged parts, and ranged parts resumed from a checkpoint.
#include "zib/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/zib/server.h"
#include "zib/bucket.h"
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

TEST_F(TempFileTest, APlantedNameIsNeverFollowed) {
  enum class Plant { kLink, kDanglingLink, kHardLink, kFifo };
  struct Case {
    std::string name;
    Plant plant;
    std::string error;  // "" when the download goes ahead with a file of its own
  };
  const Case cases[] = {
      {"a link to a file elsewhere", Plant::kLink, "too many levels of symbolic links"},
      {"a link to a missing file elsewhere", Plant::kDanglingLink,
       "too many levels of symbolic links"},
      {"a second name of a file elsewhere", Plant::kHardLink, ""},
      {"a FIFO", Plant::kFifo, "not a regular file"},
  };
  for (Way way : {Way::kOneRequest, Way::kParts, Way::kResumedParts}) {
    for (const Case& c : cases) {
      std::string name = WayName(way) + ", " + c.name;
      Clean();
      // What lies elsewhere is what a resumed download would find in its file.
      std::string precious = "precious";
      if (way == Way::kResumedParts) {
        Interrupt();
        precious = Read(temp_);
        fs::remove(temp_);
      }
      std::ofstream(victim_, std::ios::binary) << precious;
      switch (c.plant) {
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
      if (c.plant == Plant::kDanglingLink) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim_))) << name;
      } else {
        EXPECT_EQ(Read(victim_), precious) << name;
      }
      if (c.error.empty()) {
        EXPECT_TRUE(got) << name << ": " << got.error().message();
        EXPECT_EQ(Read(dest_), object_) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest_))) << name;
        EXPECT_EQ(fs::hard_link_count(dest_), 1u) << name;
        continue;
      }
      EXPECT_FALSE(got) << name;
      if (got) continue;
      EXPECT_NE(got.error().message().find(temp_ + ": " + c.error), std::string::npos)
          << name << ": " << got.error().message();
      EXPECT_FALSE(fs::exists(fs::symlink_status(dest_))) << name;
      EXPECT_EQ(fs::symlink_status(temp_).type(), planted.type()) << name << ": left as it was";
    }
  }
}

// A link put in place of the temporary name while the bytes arrive.
TEST_F(TempFileTest, ANameReplacedMeanwhileIsNotRenamed) {
  std::ofstream(dest_) << "old";
  std::ofstream(victim_) << "precious";
  base::Result<tempFile> temp = tempFile::create(temp_);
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

}  // namespace
}  // namespace zib
