// The vemocmd executable against a listening fake platform.
#include <gtest/gtest.h>

#include "cmd/vemocmd/run_vemocmd.h"
#include "fakes/platform/server.h"

namespace vindex {
namespace {

// Every test drives the real executable through Run, then judges it by exit status, captured
// output and the requests the fake server recorded.
class VIndexBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // Puts the root settings ahead of the test's own words. HOME points into the temporary
  // directory, so the test does not depend on the user's own home.
  Process Run(std::vector<std::string> args) {
    std::vector<std::string> line = {"-e", server_.endpoint(), "-a", "anonymous", "-i", "id"};
    line.insert(line.end(), args.begin(), args.end());
    return RunVemocmd(line, {{"HOME", home_.string()}});
  }

  // Filters the server's record by exact method and path. The query is kept in a field of its own,
  // so a path given here must not carry one.
  std::vector<fakes::platform::RecordedRequest> Sent(const std::string& method,
                                                     const std::string& path) {
    std::vector<fakes::platform::RecordedRequest> out;
    for (auto& r : server_.requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  // The process id keeps test processes running at once apart. Tests within one process share the
  // name, which is why TearDown removes the directory.
  std::filesystem::path home_ =
      std::filesystem::temp_directory_path() / ("vindex_binary_" + std::to_string(getpid()));
  fakes::platform::Server server_{{.access_id = "id", .access_key = "secret"}};
};

TEST_F(VIndexBinary, DeleteAnnouncesAndSendsForceZero) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  Process p = Run({"vindex", "delete", "r/n"});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  // Compares the first output line alone. Without a newline, find gives npos and substr yields the
  // whole text.
  EXPECT_EQ(p.out.substr(0, p.out.find('\n')), "[OK] delete vindex service r/n");
  auto sent = Sent("DELETE", "/api/vindex/r/n");
  ASSERT_EQ(sent.size(), 1u);
  // The flag travels as the string "0", not as a number or a boolean.
  EXPECT_EQ(sent[0].body, R"({"force":"0"})");
  EXPECT_EQ(sent[0].HeaderValue("Content-Type"), "application/json");
}

TEST_F(VIndexBinary, StatusLogAndWait) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  Process log = Run({"vindex", "status", "r/n", "--log", "x"});
  EXPECT_EQ(log.status, 0) << log.out << log.err;
  ASSERT_EQ(Sent("GET", "/api/vindex/r/n/status").size(), 1u);
  // The log name x becomes @x, and 1000 follows the colon although the command line gave no
  // number.
  EXPECT_EQ(Sent("GET", "/api/vindex/r/n/status")[0].query, "key=@x:1000");

  // Drops the create request and the log query, so the count below covers the wait alone.
  server_.ClearRequests();
  // One step answers each query: the third gives Running and ends the wait, the fourth answers the
  // final query with Failed, and the exit status is still 0.
  server_.SetVIndexSteps("r", "n", {"Creating", "Creating", "Running", "Failed"});
  Process wait = Run({"vindex", "status", "r/n", "-W", "Running", "-I", "0"});
  EXPECT_EQ(wait.status, 0) << wait.out << wait.err;
  // Three polls up to the first "\"Running\"", then the final query.
  auto sent = Sent("GET", "/api/vindex/r/n/status");
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& r : sent) EXPECT_EQ(r.query, "key=.");
}

// The [OK] line comes out before the name is checked, and its empty version leaves a space before
// the newline.
TEST_F(VIndexBinary, VersionsBuildWithoutVersionSendsNothing) {
  Process p = Run({"vindex", "versions", "build", "r/n"});
  EXPECT_EQ(p.status, 255);
  EXPECT_EQ(p.out,
            "[OK] build vindex version \n"
            "[FAILED] version name is required for building vector index\n");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(VIndexBinary, ModifyWritesItsLineOnStandardError) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  Process p = Run({"vindex", "modify", "r/n", "--cpu", "4"});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  // The third number is the 4 from --cpu. Numbers not given show as -1, and the string not given
  // shows as VEMO_EMPTY_PARAM.
  EXPECT_EQ(p.err, "args [r/n] cfgs &{-1 -1 4 -1 -1 VEMO_EMPTY_PARAM}\n");
}

TEST_F(VIndexBinary, ListSendsNoQuery) {
  ASSERT_EQ(Run({"vindex", "create", "r/n", "-P", "2"}).status, 0);
  Process p = Run({"vindex", "list"});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  auto sent = Sent("GET", "/api/vindex");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].has_query);
  EXPECT_NE(p.out.find("| NAME |     CREATETIME      | PARTITIONS | REPLICATIONS |"),
            std::string::npos)
      << p.out;
  // The name is padded to the width of its heading: n and three spaces match the four letters of
  // NAME.
  EXPECT_NE(p.out.find("| n    |"), std::string::npos) << p.out;
}

}  // namespace
}  // namespace vindex
