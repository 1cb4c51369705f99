/*
 * Checks how configuration text becomes options, from raw INI sections up to the loaded map and
 * the choice of file. ParseIni is tested on text alone, while LoadConfig is run on files written
 * into a ScratchHome, so its reading, key naming and value checks are exercised together.
 * checkConfig, DecideConfigFile and getOptionNameByStr are also called directly, to pin rules that
 * a whole load would blur. Failures are compared by their full message, so any rewording must be
 * matched here.
 */
#include "zibutil/lib/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "zibutil/lib/test_support.h"

namespace zibutil {
namespace {

TEST(IniTest, SectionsSplitsAndWinners) {
  const auto sections = ParseIni(
      "before = global\n"
      "[ Credentials ]\n"
      "a = 1 \n"
      "b: 2\n"
      "c = x:y\n"
      "d : p=q\n"
      "bare key\n"
      "# comment = kept as an entry\n"
      "a = last\n"
      "[Bucket-Endpoint]\r\n"
      "b1 = e1\r\n"
      "[Credentials]\n"
      "a = second section\n"
      "[credentials]\n"
      "z = other case\n");
  // Entries ahead of the first header are filed under a section called "global".
  EXPECT_EQ(sections.at("global").at("before"), "global");
  const IniSection& cred = sections.at("Credentials");
  EXPECT_EQ(cred.at("a"), "last");  // the last key wins, the second section is ignored
  // With no "=" in the line, ":" separates key and value, and the blanks around both are dropped.
  EXPECT_EQ(cred.at("b"), "2");
  EXPECT_EQ(cred.at("c"), "x:y");    // "=" comes before ":"
  EXPECT_EQ(cred.at("d : p"), "q");  // a "=" anywhere wins over an earlier ":"
  EXPECT_EQ(cred.at("bare key"), "");
  EXPECT_EQ(cred.at("# comment"), "kept as an entry");
  // The CRLF endings leave no "\r" in the section name or the value.
  EXPECT_EQ(sections.at("Bucket-Endpoint").at("b1"), "e1");
  EXPECT_EQ(sections.at("credentials").at("z"), "other case");
}

TEST(ConfigFileTest, CanonicalKeysBucketMapsAndIgnoredEntries) {
  ScratchHome home;
  const std::string file =
      home.Write("conf",
                 "[Credentials]\nHost = e1\n  AccessKeyId  = id\naccess_key=secret\nregion = x\n"
                 "language = ch\n[Other]\nendpoint = nope\n[Bucket-Cname]\nb = c1\n"
                 "[Bucket-Endpoint]\n");
  auto config = LoadConfig(file);
  ASSERT_TRUE(config) << config.error().message();
  // The endpoint under [Other] neither replaces this value nor adds an entry.
  EXPECT_EQ(std::get<std::string>(config->at("endpoint")), "e1");
  EXPECT_EQ(std::get<std::string>(config->at("accessKeyID")), "id");
  EXPECT_EQ(std::get<std::string>(config->at("accessKeySecret")), "secret");
  EXPECT_EQ(std::get<std::string>(config->at("language")), "ch");  // kept as written
  EXPECT_FALSE(config->contains("region"));
  EXPECT_EQ(std::get<StringMap>(config->at("Bucket-Cname")), (StringMap{{"b", "c1"}}));
  // A section with a header and no entries still gives an entry, holding an empty map.
  EXPECT_EQ(std::get<StringMap>(config->at("Bucket-Endpoint")), StringMap{});
  // Four options from [Credentials] plus the two bucket maps; region and [Other] add nothing.
  EXPECT_EQ(config->size(), 6u);
}

TEST(ConfigFileTest, Failures) {
  ScratchHome home;
  // Ends the messages for a file that can't be read or lacks its section, but not the one for a
  // bad option value.
  const std::string tail =
      ", please try \"help config\" to set configuration or use \"--config-file\" option";
  struct Case {
    std::string text;  // "" for no file at all
    std::string error;
  };
  const std::string missing = home.path() + "/absent";
  // The third case shows that the section name is matched by case, unlike the key Host, which is
  // accepted as endpoint.
  const Case cases[] = {
      {"", "Read config file error: open " + missing + ": no such file or directory" + tail},
      {"[Bucket-Endpoint]\nb = e\n", "Read config file error: Unable to find Credentials" + tail},
      {"[credentials]\nhost = e\n", "Read config file error: Unable to find Credentials" + tail},
      {"[Credentials]\nlanguage: fr\n",
       "error value of option \"language\", the value is: fr in config file, which is not anyone "
       "of CH/EN"},
  };
  for (const Case& c : cases) {
    const std::string file = c.text.empty() ? missing : home.Write("conf", c.text);
    auto config = LoadConfig(file);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error().message(), c.error);
  }
}

// A FIFO or a device in the configuration file's place would hang every
// command or fill the memory: only a regular file of a few MiB is read, and
// anything else is an unreadable configuration file.
TEST(ConfigFileTest, OnlyARegularFileOfBoundedSizeIsRead) {
  ScratchHome home;
  const std::string tail =
      ", please try \"help config\" to set configuration or use \"--config-file\" option";
  const std::string fifo = home.path() + "/fifo", zero = home.path() + "/zero";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer that never writes: a reader waiting for the end would wait for ever.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  // On Linux, opening a FIFO with O_RDWR returns at once, whereas a write-only open would wait for
  // a reader.
  ASSERT_GE(writer, 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  // 5 << 20 is 5,242,880 bytes of filler. The section and endpoint are well formed, so size is
  // what gets this file refused.
  const std::string huge =
      home.Write("huge", "[Credentials]\nendpoint = e\n#" + std::string(5 << 20, 'x') + "\n");
  struct Case {
    // An oversized file is reported as a failed read, a wrong file type as a failed open.
    std::string path, reason;
  } cases[] = {
      {huge, "read " + huge + ": file too large"},
      {zero, "open " + zero + ": not a regular file"},
      {fifo, "open " + fifo + ": not a regular file"},
  };
  for (const Case& c : cases) {
    auto config = LoadConfig(c.path);
    ASSERT_FALSE(config) << c.path;
    EXPECT_EQ(config.error().message(), "Read config file error: " + c.reason + tail);
  }
  // Held open until the loop ends, so the FIFO still has a writer when it is loaded.
  close(writer);
}

TEST(ConfigFileTest, CheckConfigTestsKindsOfRecordedOptions) {
  struct Case {
    OptionMapType config;
    std::string error;
  };
  // Numbers arrive as strings, as a file gives them: "3" passes as int64 and "three" does not. An
  // empty error means the map is accepted.
  const Case cases[] = {
      {{{"language", std::string("EN")}, {"endpoint", std::string("anything")}}, ""},
      {{{"retryTimes", std::string("3")}, {"hashType", std::string("MD5")}}, ""},
      {{{"retryTimes", std::string("three")}},
       "error value of option \"retryTimes\", the value is: three in config file, which needs "
       "int64 type"},
      {{{"encodingType", std::string("base64")}},
       "error value of option \"encodingType\", the value is: base64 in config file, which is "
       "not anyone of url"},
  };
  for (const Case& c : cases) {
    auto checked = checkConfig(c.config);
    EXPECT_EQ(checked ? "" : checked.error().message(), c.error);
  }
}

TEST(ConfigFileTest, DecideConfigFile) {
  ScratchHome home;
  struct Case {
    std::string given, want;
  };
  // "~" is replaced only when a slash or backslash follows, and that separator is kept: "~\\conf"
  // becomes the home path plus "\\conf". An empty name selects the default file in the home
  // folder.
  const Case cases[] = {
      {"", home.path() + "/.zibutilconfig"},
      {"~/conf/z.ini", home.path() + "/conf/z.ini"},
      {"~\\conf\\z.ini", home.path() + "\\conf\\z.ini"},
      {"~", "~"},
      {"~x/y", "~x/y"},
      {"conf/z.ini", "conf/z.ini"},
      {"/etc/z.ini", "/etc/z.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecideConfigFile(c.given), c.want) << c.given;
}

TEST(ConfigFileTest, TwoSpellingsOfOneKeyLandOnIt) {
  ScratchHome home;
  const std::string file = home.Write("conf", "[Credentials]\naccess_id = a\n");
  EXPECT_EQ(std::get<std::string>(LoadConfig(file)->at("accessKeyID")), "a");
  // Case and the choice of "-" or "_" don't matter here: access_key reached the same option in the
  // load test above.
  EXPECT_EQ(getOptionNameByStr("ACCESS-KEY"), "accessKeySecret");
  EXPECT_EQ(getOptionNameByStr("host"), "endpoint");
  EXPECT_EQ(getOptionNameByStr("region"), std::nullopt);
}

}  // namespace
}  // namespace zibutil
