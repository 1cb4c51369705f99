/*
 * Checks version ordering, version-list parsing, digest parsing and object addresses directly,
 * then drives the update command through CommandManager against a local server. The fixture swaps
 * the process-wide update source for one naming that server and its CA file, and puts the old one
 * back afterwards. Each command run gets a fresh in-memory console, so tests judge the returned
 * result, the console text and the requests the server recorded.
 */
#include "zibutil/lib/update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/console.h"
#include "fakes/loopback/certs.h"
#include "fakes/zib/update_server.h"
#include "zibutil/lib/command_manager.h"
#include "zibutil/lib/test_support.h"

namespace zibutil {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not its
// magnitude.
int Sign(int c) { return (c > 0) - (c < 0); }

TEST(UpdateVersionTest, CompareByDottedParts) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Numeric parts compare as numbers: 3 is below 10, though as text "3" sorts after "10", and "04"
  // equals "4". A missing part sorts lowest, even against the empty one in "1.4.". Text parts
  // compare by character code, so "rc" is above "Rc". The 20-digit part exceeds 64 bits and must
  // still rank above 9.
  const Case cases[] = {
      {"1.4.3", "1.4.3", 0},     {"1.4.3", "1.4.10", -1},       {"1.4.10", "1.4.9", 1},
      {"1.4.3", "1.4.3.1", -1},  {"2", "1.99.99", 1},           {"1.04", "1.4", 0},
      {"1.4.3", "1.4.beta", -1}, {"1.4.alpha", "1.4.beta", -1}, {"1.4.rc", "1.4.Rc", 1},
      {"1.4", "1.4.", -1},       {"1.10.0", "1.9.100", 1},      {"99999999999999999999", "9", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareVersions(c.a, c.b)), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so each row covers both directions.
    EXPECT_EQ(Sign(CompareVersions(c.b, c.a)), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(UpdateVersionTest, NewestOfTheList) {
  struct Case {
    const char* list;
    const char* want;  // "" when the list is empty
  };
  // Order in the list does not matter, and spaces, tabs, carriage returns and blank lines around
  // entries are ignored. A list of nothing but whitespace counts as empty.
  const Case cases[] = {
      {"1.4.3", "1.4.3"},
      {"1.4.3\n1.4.10", "1.4.10"},
      {"\r\n  1.4.10 \r\n\n1.4.9\n\t1.4.3\t\n", "1.4.10"},
      {"1.2.0\n1.3.9", "1.3.9"},
      {"1.4.3\n1.4.3.1\n", "1.4.3.1"},
      {"", ""},
      {" \n\r\n\t\n", ""},
  };
  for (const Case& c : cases) {
    auto newest = NewestVersion(c.list);
    if (*c.want == '\0') {
      ASSERT_FALSE(newest) << c.list;
      EXPECT_EQ(newest.error().message(), "the version list is empty");
    } else {
      ASSERT_TRUE(newest) << c.list;
      EXPECT_EQ(*newest, c.want);
    }
  }
}

// A digest is exactly 64 lowercase hex digits, optionally followed by one LF or CRLF. A second
// newline, a leading space, or 63 or 65 digits makes it invalid.
TEST(UpdateVersionTest, PublishedDigestForm) {
  const std::string hex(64, 'a');
  for (const std::string& ok : {hex, hex + "\n", hex + "\r\n"}) {
    EXPECT_EQ(ParseDigest(ok).value_or(""), hex);
  }
  for (const std::string& bad : {std::string(64, 'A'), hex.substr(1), hex + "0", hex + "\n\n",
                                 " " + hex, std::string(63, 'a') + "g", std::string()}) {
    EXPECT_FALSE(ParseDigest(bad)) << bad;
  }
}

TEST(UpdateSourceTest, ObjectAddress) {
  EXPECT_EQ(UpdateObjectURL(UpdateSource{}, "zibutilversion"),
            std::string("https://") + vUpdateBucket + "." + vUpdateEndpoint + "/zibutilversion");
  // The bucket becomes the leftmost host label, and a port in the endpoint is kept.
  EXPECT_EQ(UpdateObjectURL({"b", "zib.localhost:8443", ""}, "1.4.10/zibutil64.exe"),
            "https://b.zib.localhost:8443/1.4.10/zibutil64.exe");
}

// The command in this process, pointed at a local server of builds.
class UpdateInProcessTest : public testing::Test {
 protected:
  // The CA file has to exist and the old source has to be saved before the new source is
  // installed.
  UpdateInProcessTest() {
    caFile_ = home_.Write("ca.pem", server_.ca_pem());
    previous_ = GetUpdateSource();
    SetUpdateSource({server_.bucket(), server_.endpoint(), caFile_});
    manager_.Init();
  }
  ~UpdateInProcessTest() override { SetUpdateSource(previous_); }

  // Runs update with the options given as text or flags; stdin holds input.
  base::Result<bool> Run(OptionMapType options, const std::string& input = "") {
    // Replacing the console drops the previous run's text, so out() covers the latest run alone.
    console_ = std::make_unique<base::MemoryConsole>(input);
    base::ScopedConsole scoped(*console_);
    return manager_.RunCommand("update", {}, options);
  }
  // Needs an earlier Run, since console_ is null until then.
  std::string out() const { return console_->out_text(); }

  // Declared first, so the scratch home is set up before the other members and removed after them.
  ScratchHome home_;
  fakes::zib::UpdateServer server_;
  std::string caFile_;
  UpdateSource previous_;
  CommandManager manager_;
  std::unique_ptr<base::MemoryConsole> console_;
};

TEST_F(UpdateInProcessTest, ListFailures) {
  server_.Fail("zibutilversion", 404, "no such key");
  auto ran = Run({{"language", std::string("EN")}, {"retryTimes", std::string("2")}});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message(), "get lastest vsersion error, no such key, Bucket=" +
                                       server_.bucket() + ", Object=zibutilversion");
  // retryTimes counts total attempts: a value of 2 gives two requests, not one plus two retries.
  EXPECT_THAT(server_.requests(), ElementsAre("GET /zibutilversion", "GET /zibutilversion"));
  EXPECT_EQ(out(), "");

  // The download succeeds here and parsing fails, so the message carries no Bucket or Object
  // suffix.
  server_.Fail("zibutilversion", 200, "\n \n", 1);
  ran = Run({{"language", std::string("EN")}, {"retryTimes", std::string("1")}});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message(), "get lastest vsersion error, the version list is empty");
}

TEST_F(UpdateInProcessTest, UntrustedCertificateRequestsNothing) {
  // This CA did not sign the server's certificate, so the handshake fails before any HTTP request
  // is sent, although a version is available.
  SetUpdateSource({server_.bucket(), server_.endpoint(),
                   home_.Write("other.pem", fakes::loopback::MakeTestPki().ca_cert)});
  server_.Put("zibutilversion", "1.4.10");
  auto ran = Run({{"language", std::string("EN")}, {"retryTimes", std::string("1")}});
  ASSERT_FALSE(ran);
  EXPECT_THAT(ran.error().message(), StartsWith("get lastest vsersion error, "));
  EXPECT_THAT(ran.error().message(), EndsWith("Object=zibutilversion"));
  EXPECT_EQ(ran.error().kind(), base::ErrorKind::kTls);
  EXPECT_THAT(server_.requests(), ElementsAre());
}

TEST_F(UpdateInProcessTest, NoUpdateAndCancelInBothLanguages) {
  server_.Put("zibutilversion", "1.4.3\n");
  ASSERT_TRUE(Run({{"language", std::string("en")}}));
  EXPECT_EQ(out(),
            "current version is: 1.4.3, the lastest version is: 1.4.3, current version is the "
            "lastest version, no need to update.\n");
  ASSERT_TRUE(Run({{"language", std::string("CH")}}));
  EXPECT_EQ(out(), "当前版本为：1.4.3，最新版本为：1.4.3，当前版本即为最新版本，无需更新。\n");

  server_.Put("zibutilversion", "1.4.3\n1.4.10\n");
  ASSERT_TRUE(Run({{"language", std::string("CH")}}, "no\n"));
  EXPECT_EQ(out(),
            "当前版本为：1.4.3，最新版本为：1.4.10\n确定更新zibutil(y or N)? 操作已取消。\n");
  // End of input at the prompt cancels just as "no" does. The English cancel message ends without
  // a newline, unlike the Chinese one.
  ASSERT_TRUE(Run({{"language", std::string("EN")}}, ""));
  EXPECT_EQ(out(),
            "current version is: 1.4.3, the lastest version is: 1.4.10\n"
            "sure to update zibutil(y or N)? operation is canceled.");
  // Neither an up-to-date version nor a cancelled prompt may lead to fetching a build.
  EXPECT_THAT(server_.requests(), testing::Each("GET /zibutilversion"));
}

// Inside another program getBinaryPath finds that program: it must stay as it is.
TEST_F(UpdateInProcessTest, RefusesOutsideTheStandaloneProgram) {
  // Precondition: the test binary must not count as the standalone program, or the update would go
  // on to replace it.
  ASSERT_FALSE(IsStandalone());
  server_.Put("zibutilversion", "1.4.10");
  server_.Put("1.4.10/zibutil64.exe", "#!/bin/sh\n");
  const BinaryPath host = getBinaryPath();
  struct stat before {};
  ASSERT_EQ(::stat("/proc/self/exe", &before), 0);
  // Covers both ways past the confirmation: force with empty input, and a typed "YES".
  for (const char* answer : {"", "YES\n"}) {
    OptionMapType options = {{"language", std::string("EN")}};
    if (*answer == '\0') options["force"] = true;
    auto ran = Run(options, answer);
    ASSERT_FALSE(ran);
    EXPECT_THAT(ran.error().message(), StartsWith("update binary error, "));
  }
  // The refusal comes before the download, even though the server offers a build.
  EXPECT_THAT(server_.requests(), testing::Each("GET /zibutilversion"));
  struct stat after {};
  ASSERT_EQ(::stat("/proc/self/exe", &after), 0);
  // A new inode would reveal a file swapped in by rename; the modification time and size would
  // reveal a rewrite in place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(host.path).parent_path() / host.renameName));
}

}  // namespace
}  // namespace zibutil
