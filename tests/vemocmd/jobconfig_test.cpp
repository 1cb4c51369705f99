/*
 * Exercises LoadJobConfig, which turns a source, a list of key=value defines and a release flag
 * into one line of compact JSON with sorted keys. The source may be JSON text or a file name, and
 * a credentials file is read just for a job that itself came from a file. The release flag is
 * applied before the defines, and the defines in list order, so a later one can overwrite what an
 * earlier step wrote. The fixture moves the process into a scratch directory for each test, which
 * lets sources and credentials be bare names.
 */
#include "vemocmd/jobconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/console.h"
#include "util/jq.h"

namespace vemocmd {
namespace {

// Runs each test inside a fresh directory, so that bare file names resolve there.
class JobConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the move below, since TearDown has to leave the scratch directory before
    // deleting it.
    previous_ = std::filesystem::current_path();
    // Process id plus test name keeps test processes that run at the same time apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("vemocmd_jobconfig_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died early may have left a directory under a reused process id.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Leaving comes first: with the working directory deleted, the next SetUp could not read
    // current_path().
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  static void Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the loader opens it.
    std::ofstream(name, std::ios::binary) << text;
  }

  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

TEST_F(JobConfigTest, JsonTextIsNeverTakenAsAFileName) {
  // These files are bait: if the source 123 or true were tried as a file name, the result would be
  // {"from":"file"}.
  Write("123", "{\"from\":\"file\"}");
  Write("true", "{\"from\":\"file\"}");
  struct Case {
    const char* source;
    const char* config;
  };
  for (const Case& c : std::vector<Case>{
           {"", "{}\n"},
           {"123", "123\n"},
           {"true", "true\n"},
           {" {\"b\":1,\"a\":\"<x>\"} ", "{\"a\":\"<x>\",\"b\":1}\n"},
           // Given as text, the credentials member stays as it is.
           {"{\"zibcredentials\":\"missing.cred\"}", "{\"zibcredentials\":\"missing.cred\"}\n"},
       }) {
    base::Result<std::string> config = LoadJobConfig(c.source, {}, false);
    ASSERT_TRUE(config) << c.source << ": " << config.error().message();
    EXPECT_EQ(*config, c.config) << c.source;
  }
}

TEST_F(JobConfigTest, FileWithCredentials) {
  // The newline belongs to the encoded content: 12 bytes give 16 base64 characters without
  // padding, the last of them K.
  Write("zib.cred", "user:secret\n");
  Write("job.json", "{\"name\":\"svc\",\"zibcredentials\":\"zib.cred\"}");
  base::Result<std::string> config = LoadJobConfig("job.json", {}, false);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, "{\"name\":\"svc\",\"zibcredentials\":\"dXNlcjpzZWNyZXQK\"}\n");

  Write("plain.json", "{\"name\":\"svc\"}");
  EXPECT_EQ(LoadJobConfig("plain.json", {}, false), "{\"name\":\"svc\"}\n");
}

TEST_F(JobConfigTest, UnreadableCredentialsFileFailsTheLoad) {
  Write("job.json", "{\"zibcredentials\":\"gone.cred\"}");
  // Captures the console to prove that the failure is returned and nothing is printed.
  base::MemoryConsole console;
  base::ScopedConsole use(console);
  base::Result<std::string> config = LoadJobConfig("job.json", {}, false);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(),
            "zibcredentials file [gone.cred] open error: open gone.cred: no such file or "
            "directory");
  EXPECT_EQ(console.out_text(), "");
}

TEST_F(JobConfigTest, FileErrorsComeBackUnchanged) {
  base::Result<std::string> missing = LoadJobConfig("nofile.json", {}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open nofile.json: no such file or directory");

  // A directory can be opened but not read, so the message starts with read where the missing file
  // has open.
  std::filesystem::create_directory("dir.json");
  base::Result<std::string> directory = LoadJobConfig("dir.json", {}, false);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "read dir.json: is a directory");

  Write("bad.json", "{\"name\":");
  base::Result<std::string> bad = LoadJobConfig("bad.json", {}, false);
  ASSERT_FALSE(bad);
  // The expected text is taken from the parser itself, so the test follows its wording.
  EXPECT_EQ(bad.error().message(), util::NewStringQuery("{\"name\":").error().message());
}

TEST_F(JobConfigTest, ReleaseFlag) {
  // A missing metadata object is created; an existing one keeps its other members.
  EXPECT_EQ(LoadJobConfig("{}", {}, true), "{\"metadata\":{\"release\":true}}\n");
  EXPECT_EQ(LoadJobConfig("", {}, true), "{\"metadata\":{\"release\":true}}\n");
  EXPECT_EQ(LoadJobConfig("{\"metadata\":{\"a\":1}}", {}, true),
            "{\"metadata\":{\"a\":1,\"release\":true}}\n");
  // Not an object: returned without the flag and without an error.
  EXPECT_EQ(LoadJobConfig("[1,2]", {}, true), "[1,2]\n");
}

TEST_F(JobConfigTest, Defines) {
  struct Case {
    std::string define;
    std::string config;  // the configuration after it, from {}
  };
  // A value that parses as a finite number is stored as a number, otherwise as text, so true stays
  // a string. Twenty nines exceed a double's precision and round to 1e20, while 1e400 overflows
  // and stays text. A define without exactly one equals sign changes nothing and gives no error.
  for (const Case& c : std::vector<Case>{
           {"a.b=1", "{\"a\":{\"b\":1}}\n"},
           {"x=2.50", "{\"x\":2.5}\n"},
           {"x=abc", "{\"x\":\"abc\"}\n"},
           {"x=true", "{\"x\":\"true\"}\n"},
           {"x=007", "{\"x\":7}\n"},
           {"x=-5", "{\"x\":-5}\n"},
           {"x=+5", "{\"x\":5}\n"},
           {"x=1e3", "{\"x\":1000}\n"},
           {"x=.5", "{\"x\":0.5}\n"},
           {"x=99999999999999999999", "{\"x\":100000000000000000000}\n"},
           {"x=", "{\"x\":\"\"}\n"},
           {"x=1.5.2", "{\"x\":\"1.5.2\"}\n"},
           // Non-finite numbers have no JSON form: they stay text.
           {"x=nan", "{\"x\":\"nan\"}\n"},
           {"x=Inf", "{\"x\":\"Inf\"}\n"},
           {"x=1e400", "{\"x\":\"1e400\"}\n"},
           {"noequals", "{}\n"},
           {"x=a=b", "{}\n"},
       }) {
    EXPECT_EQ(LoadJobConfig("{}", {c.define}, false), c.config) << c.define;
  }
}

TEST_F(JobConfigTest, DefinesApplyInOrderAfterTheReleaseFlag) {
  // The second x wins, and the define replaces the true that the flag had set. n.[0] addresses an
  // array element; name.bad cannot go into the string s and is skipped without an error.
  EXPECT_EQ(LoadJobConfig("{\"name\":\"s\",\"n\":[1]}",
                          {"x=1", "x=2", "metadata.release=no", "n.[0]=2.5", "name.bad=1"}, true),
            "{\"metadata\":{\"release\":\"no\"},\"n\":[2.5],\"name\":\"s\",\"x\":2}\n");
}

}  // namespace
}  // namespace vemocmd
