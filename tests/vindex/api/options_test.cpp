/*
 * Checks how an option struct gets its values. AddFlags binds the struct's fields to a flag set
 * and gives them their defaults, Parse stores the command line in them, and MergeDescriptionFile
 * then writes the keys of a JSON file over the result. The order matters, because the last writer
 * wins. The DescriptionFile tests go through a temporary file, while the last test looks at the
 * flags alone.
 */
#include "vindex/api/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cmd/vemocmd/app/options/vindex_flags.h"

namespace vindex {
namespace {

// Owns one temporary file per test process. Each Write replaces the text of the one before, so a
// test can loop over many cases with the same path.
class DescriptionFile : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path_); }

  std::string Write(const std::string& text) {
    std::ofstream(path_) << text;
    return path_.string();
  }

  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("vindex_options_" + std::to_string(getpid()) + ".json");
};

TEST_F(DescriptionFile, FileKeysOverrideFlags) {
  // With partition 2 from the flag and 4 from the file, 4 wins. A null document acts like an empty
  // object, and a null value leaves the flag's "g" in place. The unknown key foo is ignored.
  // Fractions are cut towards zero, so 2.7 gives 2 and -2.7 gives -2.
  struct Case {
    std::string file;
    std::vector<std::string> flags;
    std::int64_t partition, cpu, aggregator_mem;
    std::string generate_token, gateway;
  } cases[] = {
      {"{}", {"--partition", "2"}, 2, 1, 1000, "true", "default"},
      {"null", {}, 1, 1, 1000, "true", "default"},
      {R"({"partition": 4})", {"--partition", "2"}, 4, 1, 1000, "true", "default"},
      {R"({"generate_token": "false", "aggregator_mem": 2048})",
       {},
       1,
       1,
       2048,
       "false",
       "default"},
      {R"({"cpu": 2.7})", {}, 1, 2, 1000, "true", "default"},
      {R"({"cpu": -2.7, "gpu": 1e2})", {}, 1, -2, 1000, "true", "default"},
      {R"({"foo": 1, "gateway": null})", {"--gateway", "g"}, 1, 1, 1000, "true", "g"},
  };
  for (const Case& c : cases) {
    // Option and flag set are new for each case, otherwise values merged by an earlier file would
    // pass for defaults.
    createOption option;
    cli::FlagSet flags;
    app::AddFlags(flags, option);
    ASSERT_TRUE(flags.Parse(c.flags));
    auto merged = MergeDescriptionFile(option, Write(c.file));
    ASSERT_TRUE(merged) << c.file << ": " << merged.error().message();
    EXPECT_EQ(option.Partition, c.partition) << c.file;
    EXPECT_EQ(option.Cpu, c.cpu) << c.file;
    EXPECT_EQ(option.AggregatorMemory, c.aggregator_mem) << c.file;
    EXPECT_EQ(option.GenerateToken, c.generate_token) << c.file;
    EXPECT_EQ(option.Gateway, c.gateway) << c.file;
  }
}

TEST_F(DescriptionFile, VersionKeysReachFieldsWithoutFlags) {
  // No AddFlags here: the merge works on a bare struct and finds its fields by JSON key.
  versionsBuildOption build;
  ASSERT_TRUE(MergeDescriptionFile(
      build, Write(R"({"version": "v2", "detail": "d", "overall": false, "categorized": true})")));
  EXPECT_EQ(build.Version, "v2");
  EXPECT_EQ(build.Detail, "d");
  EXPECT_FALSE(build.Overall);
  EXPECT_TRUE(build.Categorized);

  versionsImportOption import;
  // Source has no flag of its own, so the file is how it gets its value here.
  ASSERT_TRUE(MergeDescriptionFile(import, Write(R"({"source": "s", "cpu": 9})")));
  EXPECT_EQ(import.Source, "s");
}

TEST_F(DescriptionFile, Failures) {
  // Field errors are gathered, not cut off at the first: the message opens with their number and
  // gives one starred line to each. JSON numbers count as float64, so the 5 given for gateway is
  // reported as such. 1e30 is beyond the 64-bit range of about 9.2e18. A document that is no
  // object, or ends early, fails with a single json message.
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {R"({"cpu": "2"})",
       "1 error(s) decoding:\n\n* 'cpu' expected type 'int', got unconvertible "
       "type 'string', value: '2'"},
      {R"({"gateway": 5, "generate_token": true})",
       "2 error(s) decoding:\n\n"
       "* 'gateway' expected type 'string', got unconvertible type 'float64', value: '5'\n"
       "* 'generate_token' expected type 'string', got unconvertible type 'bool', value: 'true'"},
      {R"({"mem": 1e30})", "1 error(s) decoding:\n\n* 'mem' value 1e+30 overflows int"},
      {"[1]", "json: cannot unmarshal array into Go value of type map[string]interface {}"},
      {"\"x\"", "json: cannot unmarshal string into Go value of type map[string]interface {}"},
      {"{", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    createOption option;
    auto merged = MergeDescriptionFile(option, Write(c.file));
    ASSERT_FALSE(merged) << c.file;
    EXPECT_EQ(merged.error().message(), c.message) << c.file;
  }
  versionsBuildOption build;
  // The text "true" is not converted to a boolean.
  auto merged = MergeDescriptionFile(build, Write(R"({"categorized": "true"})"));
  ASSERT_FALSE(merged);
  EXPECT_NE(merged.error().message().find("'categorized' expected type 'bool'"), std::string::npos);

  // A file that can't be opened is an error that names the path, not an empty description.
  createOption option;
  auto missing = MergeDescriptionFile(option, "/nonexistent/index.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "open /nonexistent/index.json: no such file or directory");
}

// Every flag by its short or long name, as the commands' help names them.
TEST(OptionFlags, NamesAndDefaults) {
  createOption create;
  cli::FlagSet create_flags;
  app::AddFlags(create_flags, create);
  // Each number differs from the others, so a flag bound to the wrong field would show.
  ASSERT_TRUE(create_flags.Parse({"-P", "3", "-R", "2", "--cpu", "4", "--mem", "5", "--gpu", "6",
                                  "--resource", "rg", "--token", "t", "--aggregator_cpu", "7",
                                  "--aggregator_replication", "8"}));
  EXPECT_EQ(create.Partition, 3);
  EXPECT_EQ(create.Replication, 2);
  EXPECT_EQ(create.Cpu, 4);
  EXPECT_EQ(create.Mem, 5);
  EXPECT_EQ(create.Gpu, 6);
  EXPECT_EQ(create.Resource, "rg");
  EXPECT_EQ(create.Token, "t");
  EXPECT_EQ(create.AggregatorCpu, 7);
  EXPECT_EQ(create.AggregatorReplication, 8);

  statusOption status;
  cli::FlagSet status_flags;
  app::AddFlags(status_flags, status);
  // Read before Parse, because AddFlags itself puts the defaults into the struct.
  EXPECT_EQ(status.Key, ".");
  EXPECT_EQ(status.MaxInterval, 10000);
  ASSERT_TRUE(
      status_flags.Parse({"-K", "k", "-W", "w", "-I", "1", "-M", "2", "-L", "l", "-t", "3"}));
  EXPECT_EQ(status.Key + status.WaitFor + status.Log, "kwl");
  // Interval 1, MaxInterval 2 and TailLines 3 add up to 6.
  EXPECT_EQ(status.Interval + status.MaxInterval + status.TailLines, 6);

  versionsImportOption import;
  cli::FlagSet import_flags;
  app::AddFlags(import_flags, import);
  EXPECT_EQ(import_flags.Lookup("source"), nullptr);
  EXPECT_TRUE(import.Overall);
  // Short names belong to one command: -t is a switch here but takes a number for status, and -M
  // sets Parameters instead of MaxInterval. A switch alone means true, so turning Overall off
  // needs the form with the equals sign.
  ASSERT_TRUE(import_flags.Parse({"-V", "v", "-r", "r", "-M", "m", "-t", "-o=false"}));
  EXPECT_EQ(import.Version + import.Result + import.Parameters, "vrm");
  EXPECT_TRUE(import.Categorized);
  EXPECT_FALSE(import.Overall);
}

}  // namespace
}  // namespace vindex
