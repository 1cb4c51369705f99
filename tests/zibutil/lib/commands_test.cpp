// The commands run in-process through the command manager, against the local
// object storage, with scripted standard input and a pinned clock where a
// case needs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/clock.h"
#include "base/console.h"
#include "base/http_stream.h"
#include "fakes/zib/server.h"
#include "test_support.h"
#include "zibutil/lib/command_manager.h"
#include "zibutil/lib/local_time.h"

namespace zibutil {
namespace {

using testing::HasSubstr;

// Returns an empty string for a missing file as well as for an empty one, so a case that cares
// about the difference checks for existence itself.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Ran {
  base::Result<bool> result;
  std::string out;
  // Gives "" on success, so comparing with "" checks for success and prints the message when the
  // run failed.
  std::string error() const { return result ? "" : result.error().message(); }
};

// A console whose standard input counts as a terminal: echo switches are logged.
class TerminalConsole : public base::MemoryConsole {
 public:
  using MemoryConsole::MemoryConsole;
  // Reports success so that the command goes on as if the terminal had really switched, and keeps
  // the calls in order for the case to compare.
  bool set_in_echo(bool on) override {
    echo.push_back(on);
    return true;
  }
  std::vector<bool> echo;
};

// Gives each case a scratch home and its own running server, and runs commands the way the program
// does, through a newly set up manager. The command objects behind the manager are shared between
// runs, so a run leaves its options behind in them.
class CommandsTest : public testing::Test {
 protected:
  // Uses EXPECT_TRUE because the ASSERT macros return from the function, which a constructor does
  // not allow.
  CommandsTest() : server_(ServerOptions()) { EXPECT_TRUE(server_.Start()); }

  static fakes::zib::Options ServerOptions() {
    fakes::zib::Options options;
    options.access_id = "AK";
    options.access_key = "secret";
    // Two entries per page make a listing of three items need a second request, which brings the
    // continuation markers into play.
    options.page_size = 2;
    return options;
  }

  // Every option key as the program passes it, the given ones set.
  static OptionMapType Options(const std::map<std::string, OptionValue>& given) {
    OptionMapType options;
    for (const std::string& key : OptionKeys()) {
      // Flags start as false and the other options, numeric ones included, as empty text. Both
      // count as unset, yet the keys are present, so Init can fill in defaults and file values.
      if (OptionOf(key).optionType == OptionTypeFlagTrue) {
        options[key] = false;
      } else {
        options[key] = std::string();
      }
    }
    // Comes last so that the given values replace the blanks.
    for (const auto& [key, value] : given) options[key] = value;
    return options;
  }

  // Runs one command with the console swapped for its duration. With no console passed, input is
  // empty and the output lands in the result; with one passed, out stays empty and the caller
  // reads the console itself.
  Ran Run(const std::string& name, const std::vector<std::string>& args,
          std::map<std::string, OptionValue> given = {}, base::ConsoleStreams* console = nullptr) {
    base::MemoryConsole memory;
    base::ConsoleStreams& streams = console != nullptr ? *console : memory;
    // Declared after both consoles, so the swap is undone before the local one is destroyed.
    base::ScopedConsole scoped(streams);
    CommandManager manager;
    manager.Init();
    OptionMapType options = Options(given);
    Ran ran{manager.RunCommand(name, args, options), ""};
    if (console == nullptr) ran.out = memory.out_text();
    return ran;
  }

  // With the server's endpoint and credentials.
  Ran Cloud(const std::string& name, const std::vector<std::string>& args,
            std::map<std::string, OptionValue> given = {},
            base::ConsoleStreams* console = nullptr) {
    // try_emplace keeps a value the case has already given, so a case can override the endpoint or
    // a key, even with empty text.
    given.try_emplace("endpoint", server_.endpoint());
    given.try_emplace("accessKeyID", std::string("AK"));
    given.try_emplace("accessKeySecret", std::string("secret"));
    return Run(name, args, std::move(given), console);
  }

  ScratchHome home_;
  fakes::zib::Server server_;
};

// The language is matched without regard to case in a full run too, and a default such as -1 shows
// up in the option's entry.
TEST_F(CommandsTest, HelpLanguageAndAnEntryWithoutHelpText) {
  EXPECT_THAT(Run("help", {}, {{"language", std::string("En")}}).out,
              testing::StartsWith("Usage: zibutil"));
  EXPECT_THAT(Run("help", {}, {{"language", std::string("zh")}}).out,
              testing::StartsWith("用法: zibutil"));
  EXPECT_THAT(Run("help", {"ls"}, {{"language", std::string("en")}}).out,
              HasSubstr("\n    --limited-num=-1\n        The most results"));
  // Neither entry has a help text, so neither ends its line and the two run together. An entry
  // without a short name starts directly with the long one.
  const Command& help = Commands().helpCommand.command;
  EXPECT_EQ(help.formatOption(Option{.nameAlias = "--bare"}) +
                help.formatOption(Option{.name = "-x", .nameAlias = "--next"}),
            "    --bare    -x, --next");
}

// The first row answers five questions: language, endpoint, key ID, key secret and token. The
// second stops at a bad language and writes nothing. The third has a file already, so it is asked
// four questions; its blank answers drop the old endpoint instead of keeping it, and only the
// language survives.
TEST_F(CommandsTest, ConfigDialogue) {
  const std::string path = home_.path() + "/cfg";
  struct Case {
    std::string input;
    bool existing;
    std::string file;  // "" when nothing is written
    std::string error;
  };
  const Case cases[] = {
      {"en\ne1\nid\nkey\ntok\n", false,
       "[Credentials]\nlanguage=en\nendpoint=e1\naccessKeyID=id\naccessKeySecret=key\n"
       "stsToken=tok\n",
       ""},
      {"fr\n", false, "", "invalid option value of language, the value: fr is not anyone of CH/EN"},
      {"\n\n\n\n", true, "[Credentials]\nlanguage=EN\n", ""},
  };
  for (const Case& c : cases) {
    // Clears what the previous row left, so that the file and the backup checked below come from
    // this run. Removing a path that does not exist is no error.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    if (c.existing) home_.Write("cfg", "[Credentials]\nlanguage=EN\nendpoint=old\n");
    TerminalConsole console(c.input);
    std::map<std::string, OptionValue> given = {{"configFile", path}};
    // Without a file to take the language from, the option supplies it. The answer typed in the
    // dialogue still wins in the saved file: "en" is stored as typed.
    if (!c.existing) given["language"] = std::string("EN");
    Ran ran = Run("config", {}, given, &console);
    EXPECT_EQ(ran.error(), c.error) << c.input;
    if (c.file.empty()) {
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    EXPECT_EQ(ReadText(path), c.file);
    // Echo goes off and on again around two of the answers, and must end switched on.
    EXPECT_EQ(console.echo, (std::vector<bool>{false, true, false, true}));
    // An existing file: no language question, English texts from its language.
    EXPECT_EQ(console.out_text().find("language(") == std::string::npos, c.existing);
    if (c.existing) {
      EXPECT_THAT(console.out_text(), HasSubstr("Please enter endpoint:"));
      // The old content is kept whole in the .bak file, including the endpoint that the new file
      // no longer has.
      EXPECT_EQ(ReadText(path + ".bak"), "[Credentials]\nlanguage=EN\nendpoint=old\n");
    }
  }
}

// Six blank lines answer the path question and the five settings. The blank path selects the
// default one under the home directory, the blank language keeps EN, and the other blank answers
// leave no line in the file.
TEST_F(CommandsTest, ConfigWithoutPathAsksForOne) {
  base::MemoryConsole console("\n\n\n\n\n\n");
  Ran ran = Run("config", {}, {{"language", std::string("EN")}}, &console);
  ASSERT_EQ(ran.error(), "");
  EXPECT_THAT(console.out_text(), HasSubstr("No config file path entered, the default path is "
                                            "used: " +
                                            home_.path() + "/.zibutilconfig\n\n"));
  EXPECT_EQ(ReadText(home_.path() + "/.zibutilconfig"), "[Credentials]\nlanguage=EN\n");
}

// The acl is matched with regard to case, so "Private" triggers the question. A blank answer keeps
// the value already given, which is then refused, and a wrong answer is refused without a second
// question.
TEST_F(CommandsTest, MakeBucketAsksOnceForAnInvalidACL) {
  struct Case {
    std::string input;
    std::string error;
    std::string acl;
  };
  const Case cases[] = {
      {"private\n", "", "private"},
      {"Public-read\n", "invalid acl: Public-read, please check", ""},
      {"\n", "invalid acl: Private, please check", ""},
  };
  const std::string acls = "\tpublic-read-write\n\tpublic-read\n\tprivate\n";
  const std::pair<std::string, std::string> questions[] = {
      {"EN", "acl: Private is invalid\nzibutil supports the following acls:\n" + acls +
                 "Please enter the acl you want to set on the bucket:"},
      {"CH", "acl: Private非法\nzibutil支持的acl如下：\n" + acls + "请输入你想设置的bucket的acl："},
  };
  for (const auto& [language, question] : questions) {
    // The blank answer makes the run end in an error, which is left unchecked here because only
    // the wording of the question matters in this loop.
    base::MemoryConsole console("\n");
    Ran ran = Cloud("mb", {"zib://made"}, {{"acl", std::string("Private")}, {"language", language}},
                    &console);
    EXPECT_EQ(console.out_text(), question) << language;
  }
  for (const Case& c : cases) {
    // The server's log goes on across runs, so it is emptied to let the request count below stand
    // for this run alone.
    server_.ClearRequests();
    base::MemoryConsole console(c.input);
    Ran ran = Cloud("mb", {"zib://made"},
                    {{"acl", std::string("Private")}, {"language", std::string("EN")}}, &console);
    EXPECT_EQ(ran.error(), c.error);
    // Comparing the whole output shows that the question appeared exactly once.
    EXPECT_EQ(console.out_text(), questions[0].second);
    if (!c.acl.empty()) {
      ASSERT_EQ(server_.requests().size(), 1u);
      // The header must carry the answer typed at the prompt, not the refused option value.
      EXPECT_EQ(server_.requests()[0].HeaderValue("X-Zib-Acl"), c.acl);
    } else {
      // A refused acl must stop the command before anything reaches the server.
      EXPECT_TRUE(server_.requests().empty());
    }
  }
}

// Two uploads share the key u1 and fill the first page of two. The key alone could not tell the
// next request where to go on, so it must send the upload ID marker along with the key marker.
TEST_F(CommandsTest, UploadsOverPagesContinueFromBothMarkers) {
  base::Result<zib::Client> client = zib::New(server_.endpoint(), "AK", "secret");
  zib::Bucket bucket = *client->Bucket("bkt");
  for (const char* key : {"u1", "u1", "u2"}) ASSERT_TRUE(bucket.InitiateMultipartUpload(key));
  // Drops the three requests that started the uploads, leaving only the two listing requests to
  // count.
  server_.ClearRequests();
  Ran ran = Cloud("ls", {"zib://bkt"}, {{"multipart", true}, {"shortFormat", true}});
  ASSERT_EQ(ran.error(), "");
  // The heading pads "UploadID" with 24 spaces to 32 columns, the width of an ID, so that the
  // names line up below it.
  EXPECT_THAT(ran.out, testing::MatchesRegex("UploadID {24}    ObjectName\n"
                                             "[0-9A-F]{32}    zib://bkt/u1\n"
                                             "[0-9A-F]{32}    zib://bkt/u1\n"
                                             "[0-9A-F]{32}    zib://bkt/u2\n"
                                             "UploadID Number is: 3\n"));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Param("key-marker"), "u1");
  // The upload ID is not known in advance, so the check is only that one was sent.
  EXPECT_NE(requests[1].Param("upload-id-marker"), "");
}

// Objects and uploads draw on one limit, objects first: of 3, the two objects use 2, which leaves
// room for u1 and cuts off u2.
TEST_F(CommandsTest, AllTypesShareTheLimit) {
  server_.PutObject("bkt", "o1", "x");
  server_.PutObject("bkt", "o2", "x");
  base::Result<zib::Client> client = zib::New(server_.endpoint(), "AK", "secret");
  for (const char* key : {"u1", "u2"})
    ASSERT_TRUE(client->Bucket("bkt")->InitiateMultipartUpload(key));
  Ran ran = Cloud("ls", {"zib://bkt"},
                  {{"allType", true}, {"shortFormat", true}, {"limitedNum", std::string("3")}});
  ASSERT_EQ(ran.error(), "");
  EXPECT_THAT(ran.out, testing::MatchesRegex("zib://bkt/o1\nzib://bkt/o2\nObject Number is: 2\n"
                                             "UploadID {24}    ObjectName\n"
                                             "[0-9A-F]{32}    zib://bkt/u1\n"
                                             "UploadID Number is: 1\n"));
}

TEST_F(CommandsTest, SignWithAPinnedClock) {
  // The pinned time makes the expiry, and with it the signature, predictable. The empty timeout
  // takes its default of 60 seconds: 1735689540 + 60 = 1735689600.
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1735689540)));
  base::ScopedClock pinned(clock);
  server_.PutObject("bkt", "k", "signed");
  const std::string base = "http://" + server_.endpoint() + "/bkt/k?Expires=";
  Ran ran = Cloud("sign", {"zib://bkt/k"}, {{"timeout", std::string("")}});
  ASSERT_EQ(ran.error(), "");
  EXPECT_EQ(ran.out,
            base + "1735689600&Signature=vwF6%2ByTLmkbzJ4XHTPv7qC7ESNI%3D&ZIBAccessKeyId=AK\n");
  std::unique_ptr<base::StreamTransport> transport = base::NewStreamTransport({});
  base::StreamRequest request;
  // Cuts the line break that ends the output, which is not part of the URL.
  request.url = ran.out.substr(0, ran.out.size() - 1);
  auto stream = transport->Open(request);
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_EQ((*stream)->head().status, 200);
  // Fetching the object through the printed URL shows that the server accepts the signature,
  // beyond its matching the expected text.
  EXPECT_EQ(*base::ReadAll(**stream), "signed");

  EXPECT_THAT(Cloud("sign", {"zib://bkt/k"}, {{"stsToken", std::string("TOK")}}).out,
              HasSubstr("security-token=TOK"));
  // An absent validity expires at once; one past the 64-bit range is refused.
  Command& sign = Commands().signURLCommand.command;
  // Fills the command's state by hand and skips Init, so that timeout can be truly absent instead
  // of empty, which would take the default. The options and args must both be set, as RunCommand
  // works from them.
  sign.options = Options({{"endpoint", server_.endpoint()},
                          {"accessKeyID", std::string("AK")},
                          {"accessKeySecret", std::string("secret")}});
  sign.options.erase("timeout");
  sign.args = {"zib://bkt/k"};
  {
    // This run bypasses the Run helper, so it needs its own console to catch the output.
    base::MemoryConsole console;
    base::ScopedConsole scoped(console);
    ASSERT_TRUE(Commands().signURLCommand.RunCommand());
    EXPECT_THAT(console.out_text(), HasSubstr("Expires=1735689540&"));
  }
  // The largest accepted validity is the 64-bit maximum less the current time: 9223372036854775807
  // - 1735689540 = 9223372035119086267. Anything above it would overflow when added to the clock.
  EXPECT_EQ(
      Cloud("sign", {"zib://bkt/k"}, {{"timeout", std::string("9223372036854775807")}}).error(),
      "invalid expires: 9223372036854775807, expires must not pass 9223372035119086267, "
      "Bucket=bkt, Object=k");
}

// The second zone set is the one in force. At 90 minutes behind, midnight UTC on 1 January 2025
// becomes 22:30 on the day before, and the offset prints as -0130.
TEST(LocalTimeTextTest, FractionOnlyWhenNotZero) {
  base::FakeClock clock;
  clock.SetZone({"ABC", std::chrono::hours(8)});
  clock.SetZone({"XYZ", -std::chrono::minutes(90)});
  base::ScopedClock pinned(clock);
  const base::SystemTime t{std::chrono::seconds(1735689600)};
  EXPECT_EQ(base::LocalTimeText(t), "2024-12-31 22:30:00 -0130 XYZ");
  // Trailing zeros of the fraction are dropped, so 120 milliseconds print as .12.
  EXPECT_EQ(base::LocalTimeText(t + std::chrono::milliseconds(120)),
            "2024-12-31 22:30:00.12 -0130 XYZ");
  EXPECT_EQ(LocalHTTPDate("Wed, 01 Jan 2025 00:00:00 GMT"), "2024-12-31 22:30:00 -0130 XYZ");
  // Only a date ending in GMT is converted; other text comes back unchanged.
  EXPECT_EQ(LocalHTTPDate("Wed, 01 Jan 2025 00:00:00 UTC"), "Wed, 01 Jan 2025 00:00:00 UTC");
  // A server's date the clock cannot hold stands as sent.
  EXPECT_EQ(LocalHTTPDate("Fri, 31 Dec 9999 23:59:59 GMT"), "Fri, 31 Dec 9999 23:59:59 GMT");
}

}  // namespace
}  // namespace zibutil
