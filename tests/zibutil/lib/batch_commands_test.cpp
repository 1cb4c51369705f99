// rm, set-acl, set-meta and restore through the zibutil driver against the
// local object storage, with scripted answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "cmd/zibutil/app/command_line.h"
#include "fakes/zib/documents.h"
#include "fakes/zib/server.h"
#include "read_file.h"
#include "zib/bucket.h"
#include "zibutil/lib/command_manager.h"
#include "zibutil/lib/test_support.h"

namespace zibutil {
namespace {

using fakes::zib::Fault;
using fakes::zib::MethodIs;
using fakes::zib::RecordedRequest;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// What one run of the driver leaves behind, copied out of its console, so it stays valid after the
// run.
struct Ran {
  int status = 0;
  std::string out;
  std::string err;
};

// Gives a test its own running store and scratch home, and runs the real driver in this process
// against them. Tests put objects into the store, run a command, then look at three things: the
// console text, the report files and the requests the store recorded. The requests pile up over a
// test, so a test that counts them after some setup clears them first.
class BatchCommandsTest : public testing::Test {
 protected:
  // The page size decides how many entries a listing page holds, and so how many requests a
  // command needs to read a prefix. The start is checked with EXPECT because ASSERT cannot be used
  // in a constructor.
  explicit BatchCommandsTest(int pageSize = 100) : server_(MakeOptions(pageSize)) {
    EXPECT_TRUE(server_.Start());
  }
  // Static because the constructor calls it to initialize server_, before that member exists. The
  // credentials must match those that Run and Bucket pass.
  static fakes::zib::Options MakeOptions(int pageSize) {
    fakes::zib::Options options;
    options.access_id = "id";
    options.access_key = "secret";
    options.page_size = pageSize;
    return options;
  }

  // The input is all that standard input holds: a command that asks more questions than it has
  // lines meets the end of input. The output counts as a file or pipe unless terminal is set.
  Ran Run(std::vector<std::string> args, const std::string& input = "", bool terminal = false) {
    base::MemoryConsole console(input, terminal);
    // Declared after the console it installs, so it is undone before that console is destroyed.
    base::ScopedConsole scoped(console);
    args.insert(args.end(), {"-e", server_.endpoint(), "-i", "id", "-k", "secret"});
    const int status = app::RunZibutil(args);
    return {status, console.out_text(), console.err_text()};
  }
  // The batch commands' options: the report directory, and English questions for set-meta.
  std::vector<std::string> Batch(std::vector<std::string> args) {
    // The command's name must come first in args, as the choice of the question language reads it.
    // rm and ls are run without this helper, since they take no report directory.
    args.insert(args.end(), {"--output-dir", outputDir()});
    if (args[0] == "set-meta") args.insert(args.end(), {"-L", "EN"});
    return args;
  }
  // No test creates this directory, so whether it exists after a run tells if the command left a
  // report.
  std::string outputDir() const { return home_.path() + "/out"; }

  // An empty param matches all requests of the method, with or without parameters. The result
  // holds copies, which stay usable after the store's requests are cleared.
  std::vector<RecordedRequest> Requests(const std::string& method, const std::string& param) {
    std::vector<RecordedRequest> matched;
    for (const RecordedRequest& r : server_.requests()) {
      if (r.method == method && (param.empty() || r.Param(param))) matched.push_back(r);
    }
    return matched;
  }
  // Dereferences both results unchecked, so it needs the store to be up. What a test does through
  // this client is recorded among the store's requests like a command's own.
  zib::Bucket Bucket() { return *zib::New(server_.endpoint(), "id", "secret")->Bucket("bkt"); }
  void Put(const std::vector<std::string>& keys, const std::string& storageClass = "Standard") {
    // Goes into the fake directly and not through the client. The content is one byte, as these
    // tests look at keys and headers; putting a key again restores what an earlier run removed.
    for (const std::string& key : keys) server_.PutObject("bkt", key, "x", storageClass);
  }
  // The one report file of the runs so far.
  std::string ReportPath() {
    // Call it only after a run that reported something: the directory iterator throws when the
    // directory is missing. A second reporting run in the same test needs the directory removed
    // first, or the count check fails.
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(outputDir())) {
      paths.push_back(entry.path().string());
    }
    EXPECT_EQ(paths.size(), 1u);
    return paths.empty() ? "" : paths[0];
  }
  std::vector<std::string> ReportLines() {
    std::vector<std::string> lines;
    // A missing directory counts as no lines, so a test can ask this after a run that had nothing
    // to report.
    if (!std::filesystem::exists(outputDir())) return lines;
    for (const auto& entry : std::filesystem::directory_iterator(outputDir())) {
      std::ifstream file(entry.path());
      for (std::string line; std::getline(file, line);) lines.push_back(line);
    }
    return lines;
  }

  ScratchHome home_;
  fakes::zib::Server server_;
};

std::string Key(int i) {
  char key[32];
  // The four padded digits make the names sort by number, and one key in five ends in .bin: Key(7)
  // is "p/k0007.txt" and Key(10) is "p/k0010.bin".
  std::snprintf(key, sizeof key, "p/k%04d.%s", i, i % 5 == 0 ? "bin" : "txt");
  return key;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The request's path with its slashes decoded.
std::string PathOf(const RecordedRequest& r) {
  std::string path = r.path;
  for (size_t at = path.find("%2F"); at != std::string::npos; at = path.find("%2F", at)) {
    // The search goes on from the same place, where the slash just written cannot match again.
    // Other escapes stay encoded, so a key compared with this path should need none.
    path.replace(at, 3, "/");
  }
  return path;
}

std::function<bool(const RecordedRequest&)> AclOn(const std::string& key) {
  // Captures the key by value, because the store keeps the predicate after this call has returned.
  return [key](const RecordedRequest& r) {
    return r.method == "PUT" && r.Param("acl") && PathOf(r) == "/bkt/" + key;
  };
}

// rm's output without the take-back that an empty bucket part ends it with.
std::string Final(std::string out) {
  // The suffix is four characters: a carriage return, an escape, a bracket and a J. Output without
  // it passes unchanged.
  if (out.ends_with("\r\x1b[J")) out.resize(out.size() - 4);
  return out;
}

// 2500 keys with one in five ending in .bin leave 2000 for the *.txt filter, and q/k.txt matches
// the filter but not the prefix. Eight routines set the ACLs at once, so the test compares sets
// and not an order of requests.
TEST_F(BatchCommandsTest, SetAclOnManyObjectsTouchesExactlyTheFilteredOnes) {
  std::set<std::string> wanted;
  for (int i = 0; i < 2500; ++i) {
    Put({Key(i)});
    if (i % 5 != 0) wanted.insert("/bkt/" + Key(i));
  }
  Put({"q/k.txt"});
  Ran ran = Run(
      Batch({"set-acl", "zib://bkt/p", "private", "-r", "-f", "-j", "8", "--include", "*.txt"}));
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::set<std::string> touched;
  for (const RecordedRequest& r : Requests("PUT", "acl")) {
    EXPECT_EQ(r.HeaderValue("X-Zib-Object-Acl"), "private");
    // The insert reports a key that is already there, which catches an object that two routines
    // both worked on; the set comparison below could not see that.
    EXPECT_TRUE(touched.insert(PathOf(r)).second) << PathOf(r) << " twice";
  }
  EXPECT_EQ(touched, wanted);
  // 2500 objects at 100 to a page are 25 pages, read once to count the objects and once to act on
  // them.
  EXPECT_GE(Requests("GET", "").size(), 2 * 25u) << "both tasks read every page";
  EXPECT_THAT(ran.out, EndsWith("Succeed: Total 2000 objects. Setted acl on 2000 objects.\n"));
  EXPECT_FALSE(std::filesystem::exists(outputDir())) << "an empty report is removed";
}

TEST_F(BatchCommandsTest, AFailedObjectIsReportedAndTheRunGoesOn) {
  for (int i = 0; i < 30; ++i) Put({Key(i)});
  Fault fault = Fault::ErrorDocument(AclOn(Key(7)), 500, "InternalError", "try later");
  // With -1 the fault answers each matching request, retries included. A fault that ran out could
  // let the second attempt succeed, and no object would fail.
  fault.times = -1;
  server_.Inject(fault);
  Ran ran = Run(Batch({"set-acl", "zib://bkt/p", "public-read", "-r", "-f", "--retry-times", "2"}));
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "Error: failed entries: 1, see more information in file: " + ReportPath() + "\n");
  // 29 objects take one request each and the failing one takes two: 31.
  EXPECT_EQ(Requests("PUT", "acl").size(), 31u) << "two attempts on the failing key";
  std::vector<std::string> report = ReportLines();
  // The report is a heading line followed by one line for each failed object.
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0], "# ");
  EXPECT_THAT(report[1], testing::MatchesRegex(
                             "\\[Error\\] [0-9/]{10} [0-9:]{8} set acl on zib://bkt/p/k0007.txt "
                             "error, info: .*InternalError.*, Bucket=bkt, Object=p/k0007.txt"));
  // The notice on standard output comes with the first error. Later errors go to the report alone,
  // which the next test shows with five failures.
  const size_t notice = ran.out.find("Error occurs, message: ");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_EQ(ran.out.find("Error occurs", notice + 1), std::string::npos) << "one notice";
  // Scanned when the counting had not ended by the final line.
  EXPECT_THAT(ran.out, testing::ContainsRegex("\nFinishWithError: (Total|Scanned) 30 objects. "
                                              "Setted acl on 29 objects, Error 1 objects.\n$"));
}

// Objects that fail while the run goes on leave it failed: every line and the
// report as they are, then status 1 and the error that names how many failed
// and where the report is, as cp ends.
TEST_F(BatchCommandsTest, ARunWithFailedObjectsEndsFailedAfterItsLines) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const RecordedRequest&)> fails;
    int failed;
    std::string last;  // a pattern
  };
  // set-meta changes an object by a PUT on it, so one key can be made to fail and the other four
  // succeed. restore sends a POST for each object, and here all five fail.
  const Case cases[] = {
      {{"set-meta", "zib://bkt/p", "Cache-Control:no-cache", "-r", "-f"},
       [](const RecordedRequest& r) { return r.method == "PUT" && PathOf(r) == "/bkt/" + Key(2); },
       1,
       "FinishWithError: (Total|Scanned) 5 objects. Setted meta on 4 objects, Error 1 objects.\n"},
      {{"restore", "zib://bkt/p", "-r", "-f"},
       [](const RecordedRequest& r) { return r.method == "POST" && r.Param("restore"); },
       5,
       "FinishWithError: (Total|Scanned) 5 objects. Restored 0 objects, Error 5 objects.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // ReportPath accepts one file, so the report of the case before has to go.
    std::filesystem::remove_all(outputDir());
    for (int i = 0; i < 5; ++i) Put({Key(i)}, "Archive");
    Fault fault = Fault::ErrorDocument(c.fails, 500, "InternalError", "try later");
    fault.times = -1;
    server_.Inject(fault);
    Ran ran = Run(Batch(c.args));
    server_.ClearFaults();
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "Error: failed entries: " + std::to_string(c.failed) +
                           ", see more information in file: " + ReportPath() + "\n");
    // The extra line is the report's heading.
    EXPECT_EQ(ReportLines().size(), static_cast<size_t>(c.failed) + 1);
    EXPECT_EQ(Occurrences(ran.out, "Error occurs, message: "), 1u) << ran.out;
    // The pattern must begin a line and end the output, so nothing may follow the final count.
    EXPECT_THAT(ran.out, testing::ContainsRegex("(^|\n)" + c.last + "$")) << ran.out;
  }
}

// AccessDenied is handled unlike the InternalError of the tests above: it ends the run at the
// first object it meets, and that object's error becomes the command's own. There is then no
// notice and no report line, and the last progress line tells how far the run came. One routine
// keeps the objects in sequence.
TEST_F(BatchCommandsTest, AStopCodeEndsTheRunWithTheObjectsError) {
  for (int i = 0; i < 50; ++i) Put({Key(i)});
  Fault fault = Fault::ErrorDocument(AclOn(Key(3)), 403, "AccessDenied", "no");
  fault.times = -1;
  server_.Inject(fault);
  Ran ran = Run(Batch({"set-acl", "zib://bkt/p", "private", "-r", "-f", "-j", "1"}));
  EXPECT_EQ(ran.status, 1);
  EXPECT_THAT(ran.err, HasSubstr("AccessDenied"));
  EXPECT_THAT(ran.err, EndsWith(", Bucket=bkt, Object=p/k0003.txt\n"));
  EXPECT_THAT(ran.out, EndsWith(" when error happens.\n"));
  EXPECT_THAT(ran.out, Not(HasSubstr("Error occurs")));
  EXPECT_TRUE(ReportLines().empty());
  const size_t sent = server_.requests().size();
  // A request that should not come can only be ruled out by waiting. A counting or setting task
  // left running would add to the number taken just before.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server_.requests().size(), sent) << "no task outlives the command";
}

TEST_F(BatchCommandsTest, RestoreBatchesAndSingles) {
  // A prefix with no objects is a success with a total of 0, and the report it opened is gone
  // again.
  Ran empty = Run(Batch({"restore", "zib://bkt/none", "-r", "-f"}));
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "Succeed: Total 0 objects. Restored 0 objects.\n");
  EXPECT_FALSE(std::filesystem::exists(outputDir()));

  Put({"a/1", "a/2"}, "Archive");
  Ran asked = Run(Batch({"restore", "zib://bkt/a", "-r"}), "yes\n");
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_THAT(asked.out, testing::StartsWith("Do you really mean to recursivlly restore objects of "
                                             "zib://bkt/a(y or N)? "));
  EXPECT_THAT(asked.out, EndsWith("Succeed: Total 2 objects. Restored 2 objects.\n"));
  // A refusal ends right after the question, with no final count.
  EXPECT_EQ(Run(Batch({"restore", "zib://bkt/a", "-r"}), "no\n").out,
            "Do you really mean to recursivlly restore objects of zib://bkt/a(y or N)? "
            "operation is canceled.\n");

  server_.ClearRequests();
  // The batch run above already started restoring a/1, so the store answers this one with a
  // conflict. That counts as done at once, without a retry, and a single restore prints nothing.
  Ran again = Run({"restore", "zib://bkt/a/1"});
  EXPECT_EQ(again.status, 0) << "409 RestoreAlreadyInProgress is success: " << again.err;
  EXPECT_EQ(Requests("POST", "restore").size(), 1u);
  EXPECT_EQ(again.out, "");

  server_.ClearRequests();
  // The code alone does not make it a success: with status 400 in place of 409 the same code is an
  // error, and all three attempts are used up.
  Fault other = Fault::ErrorDocument(MethodIs("POST"), 400, "RestoreAlreadyInProgress", "odd");
  other.times = -1;
  server_.Inject(other);
  Ran retried = Run({"restore", "zib://bkt/a/1", "--retry-times", "3"});
  EXPECT_EQ(retried.status, 1);
  EXPECT_EQ(Requests("POST", "restore").size(), 3u) << "the same code with 400 is retried";
  server_.ClearFaults();

  Ran bare = Run({"restore", "zib://bkt"});
  EXPECT_EQ(bare.err,
            "Error: restore object invalid cloud url: zib://bkt, object empty. Restore bucket is "
            "not supported, if you mean batch restore objects, please use --recursive\n");
}

// Calls the manager directly with a map built by hand, which has no entry for the number of
// routines. The command must then manage with a number of its own.
TEST_F(BatchCommandsTest, WithoutARoutinesKeyInProcess) {
  Put({"a/1", "a/2", "a/3"}, "Archive");
  // The literals are wrapped so that the map holds strings and not character pointers.
  OptionMapType options = {{"recursive", true},
                           {"force", true},
                           {"endpoint", server_.endpoint()},
                           {"accessKeyID", std::string("id")},
                           {"accessKeySecret", std::string("secret")},
                           {"outputDir", outputDir()}};
  base::MemoryConsole console;
  base::ScopedConsole scoped(console);
  CommandManager manager;
  manager.Init();
  auto ran = manager.RunCommand("restore", {"zib://bkt/a"}, options);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_THAT(console.out_text(), EndsWith("Succeed: Total 3 objects. Restored 3 objects.\n"));
}

TEST_F(BatchCommandsTest, SetAclForms) {
  Put({"k"});
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  };
  // An ACL missing from the arguments is asked for on standard input, even with -f, which skips
  // the confirmation but not this question. "default" is an ACL for objects and is refused for a
  // bucket. An empty answer is an invalid ACL, not a cancellation.
  const Case cases[] = {
      {{"set-acl", "zib://bkt", "private", "-b", "-r"},
       "",
       "",
       "Error: set bucket acl do not support --recursive option, if you mean set object acl "
       "recursivlly, you should not use --bucket option\n"},
      {{"set-acl", "zib://bkt", "default", "-b"},
       "",
       "",
       "Error: invalid acl: default, please check\n"},
      {{"set-acl", "zib://bkt", "-b"},
       "public-read\n",
       "Please enter the acl you want to set on the bucket(public-read-write, public-read, "
       "private):",
       ""},
      {{"set-acl", "zib://bkt/k"},
       "\n",
       "Please enter the acl you want to set on the object(public-read-write, public-read, "
       "private, default):",
       "Error: invalid acl: , please check\n"},
      {{"set-acl", "zib://bkt/p", "-r", "-f"},
       "private\n",
       "Please enter the acl you want to set on the objects(public-read-write, public-read, "
       "private, default):Succeed: Total 0 objects. Setted acl on 0 objects.\n",
       ""},
      {{"set-acl", "zib://bkt/k", "private", "--include", "*.txt"},
       "",
       "",
       "Error: --include or --exclude only work with --recursive\n"},
      {{"set-acl", "zib://bkt", "private"},
       "",
       "",
       "Error: set object acl invalid url: zib://bkt, object empty, if you mean set bucket acl, "
       "you should use --bucket option\n"},
      {{"set-acl", "zib://bkt/k", "private"}, "", "", ""},
  };
  for (const Case& c : cases) {
    server_.ClearRequests();
    Ran ran = Run(Batch(c.args), c.input);
    EXPECT_EQ(ran.out, c.out) << c.args[1];
    EXPECT_EQ(ran.err, c.err) << c.args[1];
    // Wrong usage must be found before anything is sent, so a case that expects an error expects
    // an untouched store as well.
    if (!c.err.empty()) {
      EXPECT_TRUE(server_.requests().empty()) << c.args[1];
    }
  }
  // The last case prints nothing, so its effect is read back from the object.
  EXPECT_EQ(Bucket().GetObjectACL("k")->ACL, "private");
}

TEST_F(BatchCommandsTest, SetMetaModes) {
  server_.PutObject("bkt", "k", "x");
  // Copies the object onto itself with replaced metadata, which is how it gets an old header for
  // the next run to drop. The copy is a PUT too, so the requests are cleared before counting.
  ASSERT_TRUE(Bucket().CopyObject(
      "k", "k",
      {zib::Meta("old", "1"), zib::ContentType("text/plain"), zib::MetadataDirective("REPLACE")}));
  server_.ClearRequests();
  // With neither -u nor --delete the object's whole metadata is replaced, and the command asks
  // first. A # separates the headers and a colon a name from its value.
  Ran whole =
      Run(Batch({"set-meta", "zib://bkt/k", "Cache-Control:no-cache#X-Zib-Meta-a:b"}), "y\n");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_THAT(whole.out, testing::StartsWith("Warning: --update option means update"));
  std::vector<RecordedRequest> copies = Requests("PUT", "");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].HeaderValue("Cache-Control"), "no-cache");
  EXPECT_EQ(copies[0].HeaderValue("X-Zib-Meta-a"), "b");
  EXPECT_EQ(copies[0].HeaderValue("X-Zib-Metadata-Directive"), "REPLACE");
  // An empty value stands for a header that was not sent. Under the REPLACE directive that is what
  // removes it from the object.
  EXPECT_EQ(copies[0].HeaderValue("X-Zib-Meta-old"), "");
  auto stat = Bucket().GetObjectDetailedMeta("k");
  ASSERT_TRUE(stat);
  // Sent as X-Zib-Meta-a and looked up as X-Zib-Meta-A.
  EXPECT_EQ(zib::HeaderGet(*stat, "X-Zib-Meta-A"), "b");
  EXPECT_EQ(zib::HeaderGet(*stat, "X-Zib-Meta-Old"), "");

  server_.ClearRequests();
  // An update first reads the current metadata with a HEAD and sends it back with the new header
  // merged in. No question is asked: the input is empty and the run still succeeds.
  EXPECT_EQ(Run(Batch({"set-meta", "zib://bkt/k", "X-Zib-Meta-C:d", "-u"})).status, 0);
  EXPECT_EQ(Requests("HEAD", "").size(), 1u);
  stat = Bucket().GetObjectDetailedMeta("k");
  EXPECT_EQ(zib::HeaderGet(*stat, "X-Zib-Meta-A"), "b") << "update keeps the others";
  EXPECT_EQ(zib::HeaderGet(*stat, "X-Zib-Meta-C"), "d");
  // Deletion takes bare names, and the headers it does not name stay.
  EXPECT_EQ(Run(Batch({"set-meta", "zib://bkt/k", "X-Zib-Meta-a", "--delete"})).status, 0);
  stat = Bucket().GetObjectDetailedMeta("k");
  EXPECT_EQ(zib::HeaderGet(*stat, "X-Zib-Meta-A"), "");
  EXPECT_EQ(zib::HeaderGet(*stat, "X-Zib-Meta-C"), "d");

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  // Each input line answers one question. The first y accepts the warning, and the next word
  // answers the question about empty metadata: n leads to a prompt for the headers, where an empty
  // line cancels, and a word that is neither yes nor no cancels at once.
  const Case cases[] = {
      {{"set-meta", "zib://bkt/k", "X-Zib-Meta-a:b", "-u", "--delete"},
       "",
       "Error: --update option and --delete option are not supported for zib://bkt/k at the same "
       "time, please check\n"},
      {{"set-meta", "zib://bkt/k", "X-Zib-Meta-a:b"}, "no\n", "Error: operation is canceled\n"},
      {{"set-meta", "zib://bkt/k"}, "y\nmaybe\n", "Error: unknown input, operation is canceled\n"},
      {{"set-meta", "zib://bkt/k"}, "y\n\n", "Error: unknown input, operation is canceled\n"},
      {{"set-meta", "zib://bkt/k"},
       "y\nn\n\n",
       "Error: meta empty, please check, operation is canceled\n"},
      {{"set-meta", "zib://bkt/k", "X-Zib-Meta-a:b", "--delete"},
       "",
       "Error: delete meta for object do no support value for header:X-Zib-Meta-a, please set "
       "value:b to empty\n"},
  };
  for (const Case& c : cases) {
    server_.ClearRequests();
    Ran ran = Run(Batch(c.args), c.input);
    EXPECT_EQ(ran.err, c.err) << c.input;
    EXPECT_TRUE(server_.requests().empty());
  }
  // Several words answering the empty-meta question: the first counts.
  server_.ClearRequests();
  Ran words = Run(Batch({"set-meta", "zib://bkt/k"}), "y\nyes please\n");
  EXPECT_EQ(words.status, 0) << words.err;
  // Once confirmed, empty metadata is still sent, as a copy that carries no headers of the user's.
  EXPECT_EQ(Requests("PUT", "").size(), 1u);
}

TEST_F(BatchCommandsTest, RemoveUsageAndSingleForms) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // These options contradict each other or the URL. The commands share one check after the loop
  // that none of them reached the store.
  const Case cases[] = {
      {{"rm", "zib://bkt/k", "-b", "-m"},
       "Error: remove object redundant option: --bucket, remove bucket after remove single object "
       "is not supported\n"},
      {{"rm", "zib://bkt", "-b", "-a"},
       "Error: remove bucket redundant option: --multipart or --all-type, if you mean remove all "
       "objects and the bucket meanwhile, you should add --recursive option\n"},
      {{"rm", "zib://bkt/k", "-b"},
       "Error: remove bucket invalid url: zib://bkt/k, object not empty, if you mean remove "
       "object, you should not use --bucket option\n"},
      {{"rm", "zib://bkt"},
       "Error: remove bucket, miss --bucket option, if you mean remove object, invalid url: "
       "zib://bkt, miss object\n"},
  };
  for (const Case& c : cases) {
    Ran ran = Run(c.args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.err);
  }
  EXPECT_TRUE(server_.requests().empty());

  // Removing an object that is not there succeeds with a total of 0, and no DELETE is sent for it.
  Ran missing = Run({"rm", "zib://bkt/none"});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.out, "Succeed: Total 0 objects. Removed 0 objects.\n");
  EXPECT_TRUE(Requests("DELETE", "").empty());
  // k2 begins with k but is another object, and removing the single key must leave it alone.
  Put({"k", "k2"});
  EXPECT_THAT(Run({"rm", "zib://bkt/k"}).out,
              EndsWith("Succeed: Total 1 objects. Removed 1 objects.\n"));
  EXPECT_EQ(server_.Keys("bkt"), std::vector<std::string>{"k2"});
}

TEST_F(BatchCommandsTest, RemovePrefixAndBucket) {
  Put({"p/1", "p/2", "p/3"});
  // Two questions, two answers: the first lets the objects go and the second keeps the bucket.
  // Declining the bucket does not make the run fail.
  Ran kept = Run({"rm", "zib://bkt/p", "-r", "-b"}, "y\nno\n");
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_THAT(kept.out, testing::StartsWith("Do you really mean to remove recursively objects of "
                                            "zib://bkt/p(y or N)? "));
  EXPECT_THAT(kept.out, HasSubstr("Do you really mean to remove the Bucket: bkt(y or N)? "
                                  "operation is canceled.\n"));
  EXPECT_THAT(kept.out, HasSubstr("Succeed: Total 3 objects. Removed 3 objects.\n"));
  EXPECT_THAT(kept.out, Not(HasSubstr("Removed Bucket")));
  EXPECT_TRUE(server_.Keys("bkt").empty());

  Put({"p/1", "p/2", "p/3"});
  // -f answers both questions, and the line about the bucket comes after the final count of the
  // objects.
  Ran removed = Run({"rm", "zib://bkt/p", "-r", "-b", "-f"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_THAT(removed.out, HasSubstr("Succeed: Total 3 objects. Removed 3 objects.\n"));
  EXPECT_THAT(removed.out, EndsWith(" objects.\nRemoved Bucket: bkt\n"));
  // A beginning of yes is not a yes. The bucket was removed just above, so all that is compared is
  // the question and the cancellation.
  EXPECT_EQ(Run({"rm", "zib://bkt/p", "-r"}, "ye\n").out,
            "Do you really mean to remove recursively objects of zib://bkt/p(y or N)? operation is "
            "canceled.\n");
}

// Without -r the objects are not removed first, so the store refuses to delete the bucket. The
// error names the bucket alone, as no object is involved.
TEST_F(BatchCommandsTest, ABucketThatIsNotEmptyStays) {
  Put({"other"});
  Ran ran = Run({"rm", "zib://bkt", "-b", "-f"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_THAT(ran.err, HasSubstr("BucketNotEmpty"));
  EXPECT_THAT(ran.err, EndsWith(", Bucket=bkt\n"));
  EXPECT_THAT(ran.out, Not(HasSubstr("Removed Bucket")));
}

class RemovePagesTest : public BatchCommandsTest {
 protected:
  // With two keys to a page, five keys take three pages: 1 and 2, 3 and 4, then 5.
  RemovePagesTest() : BatchCommandsTest(2) {}
};

TEST_F(RemovePagesTest, OneQuietDeletePerPageAndRefusedKeysRetriedAlone) {
  Put({"p/1", "p/2", "p/3", "p/4", "p/5"});
  // The last argument refuses the key once, so its retry succeeds. Without it, further down, the
  // refusal lasts through the retries.
  server_.RefuseDelete("bkt", "p/3", 1);
  Ran ran = Run({"rm", "zib://bkt/p/", "-r", "-f"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::vector<std::string> bodies;
  for (const RecordedRequest& r : Requests("POST", "delete")) bodies.push_back(r.body);
  // The retry names p/3 alone, since p/4 went with its page, and it is sent before the next page's
  // deletion.
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "<Delete><Object><Key>p/1</Key></Object><Object><Key>p/2</Key></Object>"
                        "<Quiet>true</Quiet></Delete>",
                        "<Delete><Object><Key>p/3</Key></Object><Object><Key>p/4</Key></Object>"
                        "<Quiet>true</Quiet></Delete>",
                        "<Delete><Object><Key>p/3</Key></Object><Quiet>true</Quiet></Delete>",
                        "<Delete><Object><Key>p/5</Key></Object><Quiet>true</Quiet></Delete>"}));
  EXPECT_THAT(ran.out, EndsWith("Succeed: Total 5 objects. Removed 5 objects.\n"));

  Put({"p/1", "p/2", "p/3"});
  server_.RefuseDelete("bkt", "p/2");
  // p/1 and p/2 share the first page. p/1 is deleted, p/2 is refused on both attempts, and the run
  // stops before the page that holds p/3.
  Ran failed = Run({"rm", "zib://bkt/p/", "-r", "-f", "--retry-times", "2"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Error: delete objects: [p/2] failed\n");
  EXPECT_THAT(failed.out, EndsWith(" when error happens.\n"));
  EXPECT_EQ(server_.Keys("bkt"), (std::vector<std::string>{"p/2", "p/3"}))
      << "the pages after a failed one are not touched";
}

TEST_F(BatchCommandsTest, RemoveUploads) {
  zib::Bucket bucket = Bucket();
  // One key can have several uploads open, so u appears twice. u2 shares its beginning and must
  // survive the removal for the exact key u.
  for (const char* key : {"u", "u", "u2", "v"}) ASSERT_TRUE(bucket.InitiateMultipartUpload(key));
  Ran exact = Run({"rm", "zib://bkt/u", "-m"});
  EXPECT_EQ(exact.status, 0) << exact.err;
  EXPECT_EQ(Requests("DELETE", "uploadId").size(), 2u);
  EXPECT_EQ(server_.OpenUploads("bkt"), 2) << "only the uploads of the exact key";
  EXPECT_THAT(exact.out, EndsWith("Succeed: Total 2 uploadIds. Removed 2 uploadIds.\n"));

  // No count is set, and the fault answers one DELETE of the two. The fake keeps that upload open,
  // so two are counted as removed while one remains.
  Fault gone = Fault::ErrorDocument(MethodIs("DELETE"), 404, "NoSuchUpload", "gone");
  server_.Inject(gone);
  Ran all = Run({"rm", "zib://bkt/", "-a", "-r"}, "Y\n");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.out, testing::StartsWith("Do you really mean to remove recursively objects and "
                                           "multipart uploadIds of zib://bkt/(y or N)? "));
  EXPECT_THAT(all.out, EndsWith("Removed 0 objects, 2 uploadIds.\n"));
  EXPECT_EQ(server_.OpenUploads("bkt"), 1) << "the vanished upload counted as aborted";
}

// A truncated page that names, for the next page, the marker it was asked
// with would be asked for again and again: every paged listing ends with an
// error instead. The stuck pages come 20 times, then the store answers again.
TEST_F(BatchCommandsTest, AListingThatNeverAdvancesEndsWithAnError) {
  const auto now = std::chrono::system_clock::now();
  // A listing is a GET on the bucket itself, with or without the final slash. Object requests and
  // the bucket's ACL must reach the fake as usual.
  auto listing = [](const RecordedRequest& r) {
    return r.method == "GET" && (PathOf(r) == "/bkt/" || PathOf(r) == "/bkt") && !r.Param("acl");
  };
  // Makes a fault that gives the same page whatever marker it is asked with.
  auto stuck = [](std::function<bool(const RecordedRequest&)> when, std::string body) {
    Fault fault;
    fault.when = std::move(when);
    fault.status = 200;
    fault.body = std::move(body);
    fault.headers = {{"Content-Type", "application/xml"}};
    fault.times = 20;
    return fault;
  };
  fakes::zib::ObjectList objectPage;
  objectPage.bucket = "bkt";
  objectPage.prefix = "p";
  objectPage.truncated = true;
  // The first request has no marker, so naming p/a is an advance. The second asks with p/a and is
  // given p/a again, which is where the listing must stop: two pages for one reader.
  objectPage.next_marker = "p/a";
  objectPage.objects.push_back(
      fakes::zib::ObjectEntry{"p/a", now, "\"e\"", "Normal", 1, "Standard"});
  fakes::zib::UploadList uploadPage;
  uploadPage.bucket = "bkt";
  uploadPage.prefix = "p";
  uploadPage.next_key_marker = "p/a";
  uploadPage.next_upload_id_marker = "u1";
  uploadPage.truncated = true;
  uploadPage.uploads.push_back(fakes::zib::UploadEntry{"p/a", "u1", now});
  fakes::zib::BucketList bucketPage;
  bucketPage.truncated = true;
  bucketPage.next_marker = "bkt";
  bucketPage.buckets.push_back(fakes::zib::BucketEntry{"bkt", now, "Standard"});
  // Both kinds of listing ask the same path, and the uploads parameter tells them apart, so each
  // fault must check for it.
  const Fault objects =
      stuck([listing](const RecordedRequest& r) { return listing(r) && !r.Param("uploads"); },
            fakes::zib::ListBucketResult(objectPage));
  const Fault uploads =
      stuck([listing](const RecordedRequest& r) { return listing(r) && r.Param("uploads"); },
            fakes::zib::ListMultipartUploadsResult(uploadPage));
  const Fault buckets =
      stuck([](const RecordedRequest& r) { return r.method == "GET" && r.path == "/"; },
            fakes::zib::ListAllMyBucketsResult(bucketPage));
  const std::string dest = home_.path() + "/dest/";
  struct Case {
    std::vector<std::string> args;
    // A reference, so the three faults have to be named objects that outlive the table.
    const Fault& fault;
  } cases[] = {
      {{"ls", "zib://bkt/p"}, objects},
      {{"ls", "zib://bkt/p", "-m"}, uploads},
      {{"ls"}, buckets},
      {{"cp", "zib://bkt/p", dest, "-r", "-f"}, objects},
      {{"rm", "zib://bkt/p", "-r", "-f"}, objects},
      {{"rm", "zib://bkt/p", "-r", "-m", "-f"}, uploads},
      {{"set-acl", "zib://bkt/p", "private", "-r", "-f"}, objects},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    // Some of these commands remove what the first page names, so the objects are put back for
    // each case.
    Put({"p/a", "p/b"});
    server_.ClearRequests();
    server_.Inject(c.fault);
    // Only the commands that write a report take its directory.
    Ran ran = Run(c.args[0] == "cp" || c.args[0] == "set-acl" ? Batch(c.args) : c.args);
    server_.ClearFaults();
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_THAT(ran.err, HasSubstr("the listing does not advance: the page after marker "));
    int pages = 0;
    // A recorded request names the fault that answered it, which picks out the scripted pages.
    for (const RecordedRequest& r : server_.requests()) pages += r.fault.empty() ? 0 : 1;
    // A counting task and the listing itself each read the page that advances and the stuck one.
    EXPECT_LE(pages, 4);
  }
}

// Scripted listing documents of the bucket bkt: truncated when they name a next marker.
std::string ObjectPage(const std::vector<std::string>& keys, const std::string& next = "") {
  fakes::zib::ObjectList list;
  list.bucket = "bkt";
  // The last page is the one without a next marker.
  list.truncated = !next.empty();
  list.next_marker = next;
  for (const std::string& key : keys) {
    list.objects.push_back(
        {key, std::chrono::system_clock::now(), "\"e\"", "Normal", 1, "Standard"});
  }
  return fakes::zib::ListBucketResult(list);
}
// Each upload and the next markers as a key and an upload id.
using KeyAndID = std::pair<std::string, std::string>;
std::string UploadPage(const std::string& bucket, const std::vector<KeyAndID>& uploads,
                       const KeyAndID& next = {}) {
  fakes::zib::UploadList list;
  list.bucket = bucket;
  // Whether a next page exists depends on the key marker; an upload id marker alone does not make
  // the page truncated.
  list.truncated = !next.first.empty();
  list.next_key_marker = next.first;
  list.next_upload_id_marker = next.second;
  for (const auto& [key, id] : uploads) {
    list.uploads.push_back({key, id, std::chrono::system_clock::now()});
  }
  return fakes::zib::ListMultipartUploadsResult(list);
}
std::string BucketPage(const std::vector<std::string>& names, const std::string& next) {
  fakes::zib::BucketList list;
  // Truncated whatever the marker is, so this makes pages that claim a successor and cannot make a
  // last one.
  list.truncated = true;
  list.next_marker = next;
  for (const std::string& name : names) {
    list.buckets.push_back({name, std::chrono::system_clock::now(), "Standard"});
  }
  return fakes::zib::ListAllMyBucketsResult(list);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// A command run against a scripted listing, and the error it must end with.
struct ListingCase {
  std::vector<std::string> args;
  // References, so a test must keep its pages and messages in named variables for as long as its
  // table lives.
  const std::vector<Fault>& listing;
  const std::string& error;
  // What no request may name.
  std::string untouched = {};
};

// Whether the request reads or changes the object or upload of key: by its
// path, as a key of its body, or as the source of a copy.
bool Touches(const RecordedRequest& r, const std::string& key) {
  // The query is not searched: a listing whose marker or prefix holds the key does not count as
  // touching it.
  return PathOf(r).find(key) != std::string::npos || r.body.find(key) != std::string::npos ||
         r.HeaderValue("X-Zib-Copy-Source").find(key) != std::string::npos;
}

// A server or gateway that ignores the prefix lists keys from elsewhere in
// the bucket, or uploads of another bucket: no recursive command acts on
// them. The listing ends with an error naming the key, written once, and the
// run ends with status 1; the keys under the prefix on earlier pages are done.
TEST_F(BatchCommandsTest, AListedKeyOutsideThePrefixIsNeverActedOn) {
  // A page with no parameters given matches any listing of the bucket. The wanted key and the
  // foreign one are on the same page here.
  const std::vector<Fault> everyKey = {
      Fault::ListingPage("bkt", false, {}, ObjectPage({"dir/a", "keep/important"}))};
  // The page for marker dir/a comes first, since the one without conditions would match that
  // request too and name the same marker again, ending the listing with a different error.
  const std::vector<Fault> onALaterPage = {
      Fault::ListingPage("bkt", false, {{"marker", "dir/a"}}, ObjectPage({"keep/important"})),
      Fault::ListingPage("bkt", false, {}, ObjectPage({"dir/a"}, "dir/a"))};
  const std::vector<Fault> everyUpload = {
      Fault::ListingPage("bkt", true, {}, UploadPage("bkt", {{"dir/x", "u1"}, {"keep/y", "u2"}}))};
  // The upload's key is under the prefix, but the page speaks for another bucket, so even that key
  // must be left alone.
  const std::vector<Fault> anotherBucket = {
      Fault::ListingPage("bkt", true, {}, UploadPage("other", {{"dir/x", "u1"}}))};
  const std::string key =
      "the listing names the key \"keep/important\", which is not under the prefix \"dir/\" it "
      "was asked for";
  const std::string upload =
      "the listing names the key \"keep/y\", which is not under the prefix \"dir/\" it was asked "
      "for";
  // For a single key the key itself is the prefix asked for.
  const std::string exactUpload =
      "the listing names the key \"keep/y\", which is not under the prefix \"dir/x\" it was asked "
      "for";
  const std::string bucket =
      "the listing names the bucket \"other\", not the bucket \"bkt\" it was asked for";
  const std::string dest = home_.path() + "/dest";
  const ListingCase cases[] = {
      {{"rm", "zib://bkt/dir/", "-r", "-f"}, everyKey, key, "important"},
      {{"rm", "zib://bkt/dir/", "-r", "-f"}, onALaterPage, key, "important"},
      {{"set-acl", "zib://bkt/dir/", "public-read", "-r", "-f"}, everyKey, key, "important"},
      {{"set-acl", "zib://bkt/dir/", "public-read", "-r", "-f"}, onALaterPage, key, "important"},
      {{"set-meta", "zib://bkt/dir/", "Cache-Control:no-cache", "-r", "-f"},
       everyKey,
       key,
       "important"},
      {{"restore", "zib://bkt/dir/", "-r", "-f"}, everyKey, key, "important"},
      {{"cp", "zib://bkt/dir/", dest, "-r", "-f"}, everyKey, key, "important"},
      {{"cp", "zib://bkt/dir/", dest, "-r", "-f"}, onALaterPage, key, "important"},
      {{"cp", "zib://bkt/dir/", "zib://bkt/copy/", "-r", "-f"}, everyKey, key, "important"},
      {{"cp", "zib://bkt/dir/", "zib://bkt/copy/", "-r", "-f"}, onALaterPage, key, "important"},
      {{"rm", "zib://bkt/dir/", "-r", "-m", "-f"}, everyUpload, upload, "keep/y"},
      {{"rm", "zib://bkt/dir/x", "-m"}, everyUpload, exactUpload, "keep/y"},
      {{"rm", "zib://bkt/dir/", "-r", "-m", "-f"}, anotherBucket, bucket, "dir/x"},
  };
  zib::Bucket client = Bucket();
  // Opens these uploads for real in the fake, so an abort sent for one of them would have
  // something to hit. The loop clears these requests before it runs a command.
  for (const char* name : {"dir/x", "keep/y"}) ASSERT_TRUE(client.InitiateMultipartUpload(name));
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(Joined(c.args) + " / " + c.error);
    Put({"dir/a", "keep/important"});
    server_.ClearRequests();
    // Takes a copy, because the count is changed and the case's pages are const.
    for (Fault page : c.listing) {
      page.times = -1;
      server_.Inject(page);
    }
    Ran ran = Run(c.args[0] == "rm" ? c.args : Batch(c.args));
    server_.ClearFaults();
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    // Both streams and the report lines are searched together, so an error printed at the end and
    // also written to a report counts twice and fails.
    std::string written = ran.out + ran.err;
    for (const std::string& line : ReportLines()) written += line;
    EXPECT_EQ(Occurrences(written, c.error), 1u) << ran.out << ran.err;
    for (const RecordedRequest& r : server_.requests()) {
      EXPECT_FALSE(Touches(r, c.untouched)) << r.method << " " << r.path << "?" << r.query;
    }
    EXPECT_THAT(server_.Keys("bkt"), testing::Contains("keep/important"));
    // The store would not show a download of the foreign key to disk, so the destination is
    // checked as well.
    EXPECT_FALSE(std::filesystem::exists(dest + "/important"));
  }
}

// Truncated pages whose next markers cycle (a, b, a) or go back would be
// read for ever: every self-paging listing ends with the error of a listing
// that does not advance, after at most the scripted pages. Each scripted
// page answers kCap times at most, so that a listing that does not stop
// still ends (the fake then answers from its own objects).
TEST_F(BatchCommandsTest, MarkersThatCycleOrGoBackEndTheListing) {
  constexpr int kCap = 25;
  // The markers go from none to p/a to p/b and back to p/a. Keys are listed in order, so the third
  // page is caught by comparing its marker with the one it was asked with, p/b.
  const std::vector<Fault> keysCycle = {
      Fault::ListingPage("bkt", false, {{"marker", ""}}, ObjectPage({"p/a"}, "p/a")),
      Fault::ListingPage("bkt", false, {{"marker", "p/a"}}, ObjectPage({"p/b"}, "p/b")),
      Fault::ListingPage("bkt", false, {{"marker", "p/b"}}, ObjectPage({"p/c"}, "p/a"))};
  // The key marker stays at p/a while the ids go u1, u2, u1. Ids under one key are not judged by
  // their order but by whether an earlier page named them, hence the different message.
  const std::vector<Fault> uploadIdsCycle = {
      Fault::ListingPage("bkt", true, {{"key-marker", ""}, {"upload-id-marker", ""}},
                         UploadPage("bkt", {{"p/a", "u1"}}, {"p/a", "u1"})),
      Fault::ListingPage("bkt", true, {{"key-marker", "p/a"}, {"upload-id-marker", "u1"}},
                         UploadPage("bkt", {{"p/a", "u2"}}, {"p/a", "u2"})),
      Fault::ListingPage("bkt", true, {{"key-marker", "p/a"}, {"upload-id-marker", "u2"}},
                         UploadPage("bkt", {{"p/a", "u3"}}, {"p/a", "u1"}))};
  // Here the key itself goes back from p/b to p/a, which fails by order just as an object marker
  // does, although the id u2 is new.
  const std::vector<Fault> uploadKeysBack = {
      Fault::ListingPage("bkt", true, {{"key-marker", ""}, {"upload-id-marker", ""}},
                         UploadPage("bkt", {{"p/b", "u1"}}, {"p/b", "u1"})),
      Fault::ListingPage("bkt", true, {{"key-marker", "p/b"}, {"upload-id-marker", "u1"}},
                         UploadPage("bkt", {{"p/c", "u2"}}, {"p/a", "u2"}))};
  const std::vector<Fault> bucketsCycle = {
      Fault::ListingPage("", false, {{"marker", ""}}, BucketPage({"b1"}, "b1")),
      Fault::ListingPage("", false, {{"marker", "b1"}}, BucketPage({"b2"}, "b2")),
      Fault::ListingPage("", false, {{"marker", "b2"}}, BucketPage({"b3"}, "b1"))};
  const std::string keyBack =
      "the listing does not advance: the page after marker \"p/b\" names the marker \"p/a\", "
      "which comes before it, for the next page";
  const std::string idSeen =
      "the listing does not advance: the page after marker \"p/a\" names the upload id marker "
      "\"u1\", which an earlier page named, for the next page";
  const std::string bucketBack =
      "the listing does not advance: the page after marker \"b2\" names the marker \"b1\", "
      "which comes before it, for the next page";
  const std::string dest = home_.path() + "/dest/";
  // The three kinds of listing each run through the commands that page them, with the same message
  // whichever command reads the pages.
  const ListingCase cases[] = {
      {{"ls", "zib://bkt/p"}, keysCycle, keyBack},
      {{"cp", "zib://bkt/p", dest, "-r", "-f"}, keysCycle, keyBack},
      {{"cp", "zib://bkt/p", "zib://bkt/q/", "-r", "-f"}, keysCycle, keyBack},
      {{"rm", "zib://bkt/p", "-r", "-f"}, keysCycle, keyBack},
      {{"set-acl", "zib://bkt/p", "private", "-r", "-f"}, keysCycle, keyBack},
      {{"set-meta", "zib://bkt/p", "Cache-Control:no-cache", "-r", "-f"}, keysCycle, keyBack},
      {{"restore", "zib://bkt/p", "-r", "-f"}, keysCycle, keyBack},
      {{"ls", "zib://bkt/p", "-m"}, uploadIdsCycle, idSeen},
      {{"rm", "zib://bkt/p", "-r", "-m", "-f"}, uploadIdsCycle, idSeen},
      {{"rm", "zib://bkt/p/a", "-m"}, uploadIdsCycle, idSeen},
      {{"ls", "zib://bkt/p", "-m"}, uploadKeysBack, keyBack},
      {{"rm", "zib://bkt/p", "-r", "-m", "-f"}, uploadKeysBack, keyBack},
      {{"ls"}, bucketsCycle, bucketBack},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(Joined(c.args) + " / " + c.error);
    Put({"p/a", "p/b", "p/c"});
    server_.ClearRequests();
    for (Fault page : c.listing) {
      // Changes the copy. The cap bounds a listing that fails to stop, while the page check below
      // demands far fewer requests.
      page.times = kCap;
      server_.Inject(page);
    }
    Ran ran = Run(c.args[0] == "ls" || c.args[0] == "rm" ? c.args : Batch(c.args));
    server_.ClearFaults();
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_EQ(Occurrences(ran.err, c.error), 1u) << ran.err;
    std::size_t pages = 0;
    for (const RecordedRequest& r : server_.requests()) pages += r.fault.empty() ? 0 : 1;
    // A counting task and the listing itself each read every scripted page once at most.
    EXPECT_LE(pages, 2 * c.listing.size());
  }
}

// A fault that moves the clock by step at each request that when names.
Fault Stepping(base::FakeClock& clock, std::function<bool(const RecordedRequest&)> when,
               base::Duration step) {
  Fault fault;
  fault.when = std::move(when);
  // This kind runs the function and lets the request be served as usual, so the commands under
  // test still succeed.
  fault.kind = Fault::Kind::kCall;
  fault.times = -1;
  // Holds the clock by reference, so no matching request may arrive after the test's clock is
  // gone.
  fault.call = [&clock, step](const RecordedRequest&) { clock.Advance(step); };
  return fault;
}

bool IsAclPut(const RecordedRequest& r) { return r.method == "PUT" && r.Param("acl").has_value(); }
// rm deletes objects in batches with a POST and aborts uploads with a DELETE.
bool IsDeletion(const RecordedRequest& r) { return r.method == "POST" || r.method == "DELETE"; }

// In a file or a pipe each progress line of a batch command is a plain line
// of its own, as cp's are; on a terminal the line is rewritten in place. A
// second passes at each object, so that every progress line is due.
TEST_F(BatchCommandsTest, ProgressLinesOutsideATerminalEndWithALineEnd) {
  base::FakeClock clock(std::chrono::system_clock::now());
  base::ScopedClock scopedClock(clock);
  server_.Inject(Stepping(clock, IsAclPut, std::chrono::seconds(1)));
  server_.Inject(Stepping(clock, IsDeletion, std::chrono::seconds(1)));
  const std::vector<std::string> commands[] = {
      {"rm", "zib://bkt/p", "-r", "-f"},
      {"set-acl", "zib://bkt/p", "private", "-r", "-f", "-j", "1"},
  };
  for (const auto& args : commands) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(args[0] + (terminal ? " on a terminal" : " in a file"));
      // The rm runs empty the prefix, so it is filled again for each run.
      Put({"p/1", "p/2", "p/3"});
      Ran ran = Run(args[0] == "rm" ? args : Batch(args), "", terminal);
      ASSERT_EQ(ran.status, 0) << ran.err;
      std::vector<std::string> shown;
      // Without Final the take-back after rm's last line end would be read as one more line, and
      // the terminal case would not see a single one.
      std::istringstream lines(Final(ran.out));
      for (std::string line; std::getline(lines, line);) shown.push_back(line);
      if (terminal) {
        // On a terminal all the progress shares one row, which the final line ends with the
        // output's single line end.
        ASSERT_EQ(shown.size(), 1u) << ran.out;
        EXPECT_GE(std::ranges::count(shown[0], '\r'), 2)
            << "the final line rewrites a progress one";
        continue;
      }
      // At least one progress line and the final one, each a line of its own.
      ASSERT_GE(shown.size(), 2u) << ran.out;
      EXPECT_EQ(std::ranges::count(ran.out, '\r'), 0) << "no rewriting: " << ran.out;
      EXPECT_THAT(ran.out, EndsWith("\n"));
      EXPECT_THAT(shown.back(), testing::StartsWith("Succeed: Total 3 objects."));
    }
  }
}

// Outside a terminal a batch command writes a progress line a second at
// most, and always its last line; on a terminal one after every object (or
// upload). The clock moves a quarter of a second at each one's request.
TEST_F(BatchCommandsTest, OutsideATerminalAProgressLineComesASecondAtMost) {
  base::FakeClock clock(std::chrono::system_clock::now());
  base::ScopedClock scopedClock(clock);
  // Four requests make a second. The run uses one routine, so the clock and the count move
  // together.
  server_.Inject(Stepping(clock, IsAclPut, std::chrono::milliseconds(250)));
  server_.Inject(Stepping(clock, IsDeletion, std::chrono::milliseconds(250)));
  struct Case {
    std::vector<std::string> args;
    int entries;
    // What each line counts as done.
    std::string done;
    std::vector<int> inAFile;
  };
  // 20 objects give a line at each fourth one, and the final line repeats 20. 10 uploads give
  // lines at 4 and 8; the last two add half a second, too little for another progress line, so 10
  // comes from the final line.
  const Case cases[] = {
      {{"set-acl", "zib://bkt/p", "private", "-r", "-f", "-j", "1"},
       20,
       "Setted acl on ([0-9]+) objects",
       {4, 8, 12, 16, 20, 20}},
      {{"rm", "zib://bkt/p", "-r", "-m", "-f"}, 10, "Removed ([0-9]+) uploadIds", {4, 8, 10}},
  };
  zib::Bucket bucket = Bucket();
  for (const Case& c : cases) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(c.args[0] + (terminal ? " on a terminal" : " in a file"));
      for (int i = 0; i < c.entries; ++i) {
        // With -m rm works on open uploads, so those are what it needs; set-acl needs objects.
        if (c.args[0] == "rm") {
          ASSERT_TRUE(bucket.InitiateMultipartUpload(Key(i)));
        } else {
          Put({Key(i)});
        }
      }
      Ran ran = Run(c.args[0] == "rm" ? c.args : Batch(c.args), "", terminal);
      ASSERT_EQ(ran.status, 0) << ran.err;
      std::vector<int> done;
      const std::regex count(c.done);
      // Finds the count in each line shown, also in those that a carriage return overwrites on a
      // terminal, since the console keeps all that was written.
      for (auto m = std::sregex_iterator(ran.out.begin(), ran.out.end(), count);
           m != std::sregex_iterator(); ++m) {
        done.push_back(std::stoi((*m)[1].str()));
      }
      if (!terminal) {
        EXPECT_EQ(done, c.inAFile) << ran.out;
        // As many line ends as counts, so no other line is mixed in.
        EXPECT_EQ(std::ranges::count(ran.out, '\n'), std::ssize(c.inAFile)) << ran.out;
        continue;
      }
      std::vector<int> every;
      for (int i = 1; i <= c.entries; ++i) every.push_back(i);
      // The final line repeats the last count, after one line for each entry.
      every.push_back(c.entries);
      EXPECT_EQ(done, every) << ran.out;
    }
  }
}

// A key whose local name would hold a NUL names a file the system cannot
// make: the system would write the name up to the NUL instead. That entry
// fails as keys that leave the destination do, and the others are written.
TEST_F(BatchCommandsTest, AKeyWithANulIsThatEntrysError) {
  // The explicit length keeps all seven characters; a plain literal would end at the NUL and store
  // the key d/nul.
  server_.PutObject("bkt", std::string("d/nul\0x", 7), "evil");
  server_.PutObject("bkt", "d/fine", "ok");
  const std::string dest = home_.path() + "/dest";
  Ran ran = Run(Batch({"cp", "zib://bkt/d/", dest, "-r", "-f"}));
  EXPECT_EQ(ran.status, 1) << ran.out;
  // This is the name the system would have used, cutting the key off at the NUL.
  EXPECT_FALSE(std::filesystem::exists(dest + "/nul"));
  EXPECT_EQ(ReadFile(dest + "/fine"), "ok");
  std::vector<std::string> report = ReportLines();
  ASSERT_EQ(report.size(), 2u);
  // The report shows the key without the prefix that was copied, with the NUL spelled out as \x00
  // so that the line stays readable.
  EXPECT_THAT(report[1], HasSubstr("error, info: object key \"nul\\x00x\" holds a NUL character, "
                                   "which no local file name can"));
}

}  // namespace
}  // namespace zibutil
