/*
 * Follows ServerConfig from the file on disk to the record that readers get. Init parses the file,
 * asks the cloud for cluster facts if the file names a cluster, and starts a watcher whose write
 * events lead to a new read and a new record behind Get. Tests use either a scripted watcher, fed
 * by hand, or the default one on real files. After a change they wait for the count of watched
 * syncs to rise before they look at the record, since the read happens on the watcher's side.
 */
#include "pkg/config/server_config.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/clock.h"
#include "fakes/cloud/redirect.h"
#include "fakes/cloud/server.h"
#include "log_capture.h"
#include "wait_until.h"

namespace config {
namespace {

using namespace std::chrono_literals;
using fakes::cloud::Received;
using fakes::cloud::Reply;

using testlog::CapturingSink;
using testlog::ScopedSink;

// A watcher whose events the test delivers.
class ScriptedWatcher : public FileWatcher {
 public:
  // The state shared between a test and the watcher it cannot reach, because ServerConfig owns the
  // watcher. The fixture and the watcher both hold it by shared pointer, so neither has to outlive
  // the other. mu guards the fields below it.
  struct Script {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<WatchNotice> notices;
    std::vector<std::string> added;
    bool closed = false;
    void Push(WatchNotice notice) {
      std::lock_guard lock(mu);
      notices.push_back(std::move(notice));
      cv.notify_all();
    }
  };
  explicit ScriptedWatcher(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  base::Result<void> Add(const std::string& path) override {
    std::lock_guard lock(script_->mu);
    script_->added.push_back(path);
    return {};
  }
  WatchNotice Next() override {
    std::unique_lock lock(script_->mu);
    // Blocks until there is a notice or the watcher is closed; the condition is tested again after
    // each wakeup.
    script_->cv.wait(lock, [&] { return script_->closed || !script_->notices.empty(); });
    // Close wins over notices still queued, and an empty notice is returned.
    if (script_->closed) return {};
    WatchNotice notice = std::move(script_->notices.front());
    script_->notices.pop_front();
    return notice;
  }
  void Close() override {
    std::lock_guard lock(script_->mu);
    script_->closed = true;
    // Wakes a Next that is waiting, which would otherwise block for ever.
    script_->cv.notify_all();
  }

 private:
  std::shared_ptr<Script> script_;
};

// The i-th of a run of files of one length, whose bucket names its region.
std::string NumberedFile(int i) {
  char text[96];
  // Four digits keep the length the same for numbers from 0 to 9999, so one file can be written
  // over another without leaving a tail. Number 7 gives bucket m0007 and region r0007, 51
  // characters in all, which fits the buffer.
  std::snprintf(text, sizeof text, "[model]\nbucket = \"m%04d\"\n[common]\nregion = \"r%04d\"\n", i,
                i);
  return std::string(text);
}

class ServerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep directories apart when several tests run at once. The
    // file itself is not made here, so a test can start without one.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("server_config_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "server.conf").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& text) {
    // Opening truncates the file and the stream closes at the end of the method, so a real watcher
    // may see several changes from one call.
    std::ofstream out(path_, std::ios::trunc);
    out << text;
  }

  // Writes the text over the file's start in one write, without truncating
  // it first, so that a watcher sees one change.
  void Rewrite(const std::string& text) {
    // The file must exist, and the text must be as long as what it holds: without truncation a
    // shorter one would leave the old end in place.
    int fd = open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  WatcherFactory Scripted() {
    // The pointer is copied into the factory, so each watcher it makes shares this one script.
    return [script = script_]() -> base::Result<std::unique_ptr<FileWatcher>> {
      return std::make_unique<ScriptedWatcher>(script);
    };
  }

  std::filesystem::path dir_;
  std::string path_;
  std::shared_ptr<ScriptedWatcher::Script> script_ = std::make_shared<ScriptedWatcher::Script>();
};

// Each case is a file and a check of the record made from it. The initial record is seeded with
// two values that no file sets, to show that they survive the read.
TEST_F(ServerConfigTest, FilesAndTheirFields) {
  struct Case {
    std::string file;
    std::function<void(const Record&)> check;
  };
  const Case cases[] = {
      {"[db]\nuser = \"u\"\npass = \"p\"\nhost = \"h\"\nport = 3306\nname = \"n\"\n"
       "driver = \"mysql\"\n[common]\nregion = \"r1\"\nmanager_namespace = \"mgr\"\n",
       [](const Record& r) {
         EXPECT_EQ(r.DBDriver, "mysql");
         // Built as user:pass@tcp(host:port)/name. Parts that are not set stay empty and the port
         // becomes 0, as the next case shows.
         EXPECT_EQ(r.DBAddress, "u:p@tcp(h:3306)/n?parseTime=true&loc=Local");
         EXPECT_EQ(r.DataPath, "/data");
         // Made from the data path, with the result normalised: /srv/ gives /srv/log and ./x/../y
         // gives y/log.
         EXPECT_EQ(r.LogPath, "/data/log");
         EXPECT_EQ(r.DockerRepository, "vemo");
         EXPECT_TRUE(r.EnableVK);
         EXPECT_FALSE(r.EnableEnterpriseSecurityGroup);
         EXPECT_FALSE(r.EnableHTTPS);
         EXPECT_FALSE(r.EnableSecurityIP);
         EXPECT_EQ(r.DefaultDataImage, "registry.vemo.example.com/vemo/busybox:latest");
         // Without a secret name the list holds one empty string; it is not an empty list.
         EXPECT_EQ(r.Secrets, std::vector<std::string>{""});
         // manager_namespace fills in when model_namespace is absent. A later case sets both, and
         // model_namespace wins.
         EXPECT_EQ(r.ModelNamepace, "mgr");
         // Bucket, a dash and the region, so an unset bucket still gives the dash: models with r1
         // becomes models-r1.
         EXPECT_EQ(r.ModelBucket, "-r1");
         // The two plugin entries are present even when the file names no image, and they join the
         // entry from the initial record instead of replacing the map.
         EXPECT_EQ(r.PluginImages,
                   (StringMap{{"extra", "x:1"}, {"initializer", ""}, {"vemo-verifier", ""}}));
         EXPECT_FALSE(r.CloudClient);
       }},
      {"[db]\nhost = \"h\"\n",
       [](const Record& r) { EXPECT_EQ(r.DBAddress, ":@tcp(h:0)/?parseTime=true&loc=Local"); }},
      {"[common]\ndata_path = \"/srv/\"\n",
       [](const Record& r) { EXPECT_EQ(r.LogPath, "/srv/log"); }},
      {"[common]\ndata_path = \"./x/../y\"\n",
       [](const Record& r) { EXPECT_EQ(r.LogPath, "y/log"); }},
      {"[common]\nregion = \"r1\"\nmodel_namespace = \"models-ns\"\nmanager_namespace = \"m\"\n"
       "[model]\nbucket = \"models\"\n",
       [](const Record& r) {
         EXPECT_EQ(r.ModelBucket, "models-r1");
         EXPECT_EQ(r.ModelNamepace, "models-ns");
       }},
      {"[images]\ndefault_data_image = \"\"\ninitializer_plugin_image = \"init:1\"\n"
       "model_verify_plugin_image = \"verify:1\"\n[talvex]\nenable_vk = false\n"
       "enable_security_ip = \"true\"\nresource_access_id = \"rid\"\nresource_access_key = \"rk\"\n"
       "zul_security_keys = { a = \"1\", b = 2 }\n[meridor]\nha_zones = [\"z1\", \"z2\"]\n"
       "[apiserver]\nlistening_port = \"8080\"\n[docker]\nsecret_name = \"pull\"\n",
       [](const Record& r) {
         // An image set to the empty string stays empty; the default seen in the first case is
         // only for a file without the key.
         EXPECT_EQ(r.DefaultDataImage, "");
         EXPECT_FALSE(r.EnableVK);
         // Values are converted to the type of the field: the string "true" becomes a bool, "8080"
         // becomes a number, and the number 2 among the security keys becomes the string "2".
         EXPECT_TRUE(r.EnableSecurityIP);
         EXPECT_EQ(r.AccessKeyId, "rid");
         EXPECT_EQ(r.AccessKeySecret, "rk");
         EXPECT_EQ(r.SecretKeys, (StringMap{{"a", "1"}, {"b", "2"}}));
         EXPECT_EQ(r.MeridorZones, (std::vector<std::string>{"z1", "z2"}));
         EXPECT_EQ(r.ListeningPort, 8080);
         EXPECT_EQ(r.Secrets, std::vector<std::string>{"pull"});
         EXPECT_EQ(r.PluginImages, (StringMap{{"extra", "x:1"},
                                              {"initializer", "init:1"},
                                              {"vemo-verifier", "verify:1"}}));
         EXPECT_EQ(r.CacheServer, "cache:6379");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write(c.file);
    Record initial;
    initial.CacheServer = "cache:6379";
    initial.PluginImages["extra"] = "x:1";
    // No notice is pushed to the script, so the record checked is the one that Init itself made.
    ServerConfig config(initial, {}, Scripted());
    ASSERT_TRUE(config.Init(path_));
    std::shared_ptr<const Record> record = config.Get();
    EXPECT_EQ(record->ConfigPath, path_);
    c.check(*record);
  }
}

TEST_F(ServerConfigTest, AFileThatCannotBeReadStartsNoWatcher) {
  bool made = false;
  ServerConfig config({}, {}, [&]() -> base::Result<std::unique_ptr<FileWatcher>> {
    made = true;
    // Fails on purpose: the last Init below reads a valid file, and getting this error back shows
    // that the factory is reached only then.
    return base::Fail(base::ErrorKind::kIo, "unused");
  });
  base::Result<void> init = config.Init(path_);
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().message(), "open " + path_ + ": no such file or directory");
  EXPECT_FALSE(made);

  Write("[common\n");
  // Init may be called again on the same object after it failed.
  init = config.Init(path_);
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().message().rfind("While parsing config: ", 0), 0u);
  EXPECT_FALSE(made);

  Write("[common]\n");
  init = config.Init(path_);
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().message(), "unused");
}

TEST_F(ServerConfigTest, TheDumpMasksEverySecret) {
  Write(
      "[db]\nuser = \"dbuser\"\npass = \"dbpass\"\n[docker]\npassword = \"dockerpass\"\n"
      "[talvex]\nresource_access_key = \"reskey\"\nservice_access_key = \"svckey\"\n"
      "wqo_access_key = \"wqokey\"\nryx_default_password = \"ryxpass\"\n"
      "zul_security_keys = { k = \"zulvalue\" }\n[minio]\naccess_key = \"miniokey\"\n"
      "[dashboard]\ngrafana_access_key = \"grafkey\"\ncookie_security_key = \"cookiekey\"\n"
      "[common]\nregion = \"r1\"\n[meridor]\nha_zones = [\"z1\", \"z2\"]\n");
  Record initial;
  // This secret comes from the initial record, not from the file, and has to be masked too.
  initial.ConfigSecretToken = "tokenvalue";
  CapturingSink sink;
  const int verbosity = FLAGS_v;
  {
    ScopedSink capture(sink);
    // The dump is verbose output. The level is global to the process, so the old value is put back
    // right after Init.
    FLAGS_v = 2;
    ServerConfig config(initial, {}, Scripted());
    ASSERT_TRUE(config.Init(path_));
    FLAGS_v = verbosity;
  }
  std::vector<std::string> dump;
  for (const std::string& line : sink.lines()) {
    // The arrow between brackets tells lines of the dump from other log lines.
    if (line.find("] --> [") != std::string::npos) dump.push_back(line);
  }
  // One line for each dumped field, in a fixed order that the checks by index rely on. Adding a
  // field to the dump changes this number.
  ASSERT_EQ(dump.size(), 95u);
  EXPECT_EQ(dump.front(), "[ConfigPath] --> [" + path_ + "]");
  EXPECT_EQ(dump[1], "[CloudClient] --> [<nil>]");
  // Masked as a whole, because the address contains the database user and password.
  EXPECT_EQ(dump[3], "[DBAddress] --> [***]");
  EXPECT_EQ(dump.back(), "[EnableSecurityIP] --> [false]");
  for (const char* line :
       {"[Secrets] --> [[]]", "[PluginImages] --> [map[initializer: vemo-verifier:]]",
        "[SecretKeys] --> [***]", "[ConfigSecretToken] --> [***]", "[AccessKeySecret] --> [***]",
        "[EnableVK] --> [true]", "[ListeningPort] --> [0]", "[MeridorZones] --> [[z1 z2]]",
        "[OccupiedCIDR] --> [[]]", "[Region] --> [r1]"}) {
    EXPECT_NE(std::find(dump.begin(), dump.end(), line), dump.end()) << line;
  }
  // Goes through every captured line, not just the dump, so a secret logged elsewhere during Init
  // fails the test as well.
  for (const std::string& line : sink.lines()) {
    for (const char* secret : {"dbpass", "dockerpass", "reskey", "svckey", "wqokey", "ryxpass",
                               "zulvalue", "miniokey", "grafkey", "cookiekey", "tokenvalue"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(ServerConfigTest, TheWatcherReadsWritesOnly) {
  Write("[common]\nregion = \"r1\"\n");
  ServerConfig config({}, {}, Scripted());
  ASSERT_TRUE(config.Init(path_));
  EXPECT_EQ(script_->added, std::vector<std::string>{path_});
  CapturingSink sink;
  ScopedSink capture(sink);

  Write("[common]\nregion = \"r2\"\n");
  // The flag marks an event as a write. This event is not one and must not cause a read, the error
  // after it is only logged, and the third notice causes the single read. The order matters: once
  // that read is counted, the two notices before it have been handled.
  script_->Push({WatchNotice::kEvent, false, ""});
  script_->Push({WatchNotice::kError, false, "queue or buffer overflow"});
  script_->Push({WatchNotice::kEvent, true, ""});
  ASSERT_TRUE(config.WaitForWatchedSyncs(1, kWaitBound));
  // The wait ends at one or more; this shows that it was exactly one.
  EXPECT_EQ(config.WatchedSyncs(), 1u);
  EXPECT_EQ(config.Get()->Region, "r2");
  EXPECT_TRUE(sink.Has("config file watcher error: queue or buffer overflow"));
}

TEST_F(ServerConfigTest, RewritesOfARealFile) {
  Write("[common]\nregion = \"r1\"\n");
  // Built without a factory, so the default watcher follows the real file.
  ServerConfig config;
  ASSERT_TRUE(config.Init(path_));
  CapturingSink sink;
  ScopedSink capture(sink);

  Rewrite("[common]\nregion = \"r2\"\n");
  ASSERT_TRUE(config.WaitForWatchedSyncs(1, kWaitBound));
  EXPECT_EQ(config.Get()->Region, "r2");

  // A write that cannot be parsed keeps the values.
  const std::uint64_t before = config.WatchedSyncs();
  {
    std::ofstream out(path_, std::ios::app);
    out << "[common\n";
  }
  // A read that fails to parse is counted too, otherwise this wait would run into its bound.
  ASSERT_TRUE(config.WaitForWatchedSyncs(before + 1, kWaitBound));
  EXPECT_EQ(config.Get()->Region, "r2");
  EXPECT_TRUE(sink.HasLineStartingWith("failed to sync config file: While parsing config: "));
}

// Each rewrite keeps the file's length and waits for its re-read, so no read
// sees a half-written file: a torn record could only come from the swap.
TEST_F(ServerConfigTest, ReadersSeeWholeRecordsThroughRewrites) {
  Write(NumberedFile(0));
  ServerConfig config;
  ASSERT_TRUE(config.Init(path_));
  std::atomic<int> torn{0};
  std::atomic<int> snapshots{0};
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::shared_ptr<const Record> r = config.Get();
      // The bucket is derived from the region's digits: r0007 must come with m0007-r0007. A record
      // mixed from two files would break the match.
      if (r->ModelBucket != "m" + r->Region.substr(1) + "-" + r->Region) ++torn;
      ++snapshots;
    }
  });
  for (int i = 1; i <= 1000; ++i) {
    // Taken before the write. Taken after it, the count could already include this read, and the
    // wait would be for one that does not come.
    const std::uint64_t before = config.WatchedSyncs();
    Rewrite(NumberedFile(i));
    ASSERT_TRUE(config.WaitForWatchedSyncs(before + 1, kWaitBound)) << i;
  }
  reader.request_stop();
  reader.join();
  EXPECT_EQ(torn, 0);
  // Without a single look by the reader, a count of zero torn records would prove nothing.
  EXPECT_GT(snapshots, 0);
  EXPECT_EQ(config.Get()->Region, "r1000");
}

// The way editors and `echo > file` write: truncate, then write, then close.
// The writer pauses in between until every reader has looked at the record
// again, so that a watcher woken by the truncation has time to publish it.
TEST_F(ServerConfigTest, TruncatedRewritesPublishOnlyWholeFiles) {
  Write(NumberedFile(0));
  ServerConfig config;
  ASSERT_TRUE(config.Init(path_));
  constexpr int kReaders = 2;
  std::atomic<int> bad{0};
  // How often each reader has looked at a record; the writer uses the counts to tell that the
  // readers have moved on.
  std::atomic<std::uint64_t> looks[kReaders] = {};
  std::mutex bad_mu;
  std::string first_bad;
  std::vector<std::jthread> readers;
  for (int n = 0; n < kReaders; ++n) {
    readers.emplace_back([&, n](std::stop_token stop) {
      while (!stop.stop_requested()) {
        std::shared_ptr<const Record> r = config.Get();
        const std::string& region = r->Region;
        // The size is tested first, because a record made from the truncated file has an empty
        // region, on which substr(1) would throw.
        bool whole = region.size() == 5 && region[0] == 'r' &&
                     r->ModelBucket == "m" + region.substr(1) + "-" + region;
        // Every bad look is counted, but only the first one stores its text.
        if (!whole && bad++ == 0) {
          std::lock_guard lock(bad_mu);
          first_bad = "ModelBucket [" + r->ModelBucket + "] Region [" + region + "]";
        }
        // Released after the look is done, and paired with the acquiring loads in the pause below.
        looks[n].fetch_add(1, std::memory_order_release);
      }
    });
  }
  auto pause = [&] {
    std::uint64_t seen[kReaders];
    // Both counts are noted before waiting on either. Each reader then has to complete 64 more
    // looks, so a reader at 100 must reach 164.
    for (int n = 0; n < kReaders; ++n) seen[n] = looks[n].load(std::memory_order_acquire);
    for (int n = 0; n < kReaders; ++n) {
      while (looks[n].load(std::memory_order_acquire) < seen[n] + 64) std::this_thread::yield();
    }
  };
  // Stops at the first bad record, so that the failure is reported without running through the
  // remaining rewrites.
  for (int i = 1; i <= 1000 && bad == 0; ++i) {
    const std::uint64_t before = config.WatchedSyncs();
    const std::string text = NumberedFile(i);
    // From here until the write the file is empty while its descriptor stays open, which is the
    // state that must not be published.
    int fd = open(path_.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    pause();
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(close(fd), 0);
    ASSERT_TRUE(config.WaitForWatchedSyncs(before + 1, kWaitBound)) << i;
  }
  // The readers are joined before first_bad is read without its lock.
  for (std::jthread& reader : readers) {
    reader.request_stop();
    reader.join();
  }
  EXPECT_EQ(bad, 0) << first_bad;
  EXPECT_EQ(config.Get()->Region, "r1000");
}

// Each way of putting a whole file that does not parse in place keeps the
// values in force.
TEST_F(ServerConfigTest, AnUnparsableWholeFileKeepsTheValues) {
  // The header lacks its closing bracket. A region of r9 in the record would mean that a file
  // which failed to parse had been used in part.
  const std::string unparsable = "[common\nregion = \"r9\"\n";
  const std::string tmp = (dir_ / "server.conf.tmp").string();
  struct Case {
    const char* how;
    std::function<void()> put;
  } cases[] = {
      {"truncated and written", [&] { Write(unparsable); }},
      {"appended",
       [&] {
         std::ofstream out(path_, std::ios::app);
         out << "[common\n";
       }},
      {"renamed into place",
       [&] {
         // The unnamed stream closes at the end of the statement, so the file is complete before
         // it is renamed.
         std::ofstream(tmp) << unparsable;
         ASSERT_EQ(rename(tmp.c_str(), path_.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Puts a valid file back, since the case before left one that does not parse and Init would
    // fail on it.
    Write("[common]\nregion = \"r1\"\n");
    ServerConfig config;
    ASSERT_TRUE(config.Init(path_));
    CapturingSink sink;
    ScopedSink capture(sink);
    c.put();
    ASSERT_TRUE(config.WaitForWatchedSyncs(1, kWaitBound));
    EXPECT_EQ(config.Get()->Region, "r1");
    EXPECT_TRUE(sink.HasLineStartingWith("failed to sync config file: While parsing config: "));
  }
}

// Tools that write atomically rename a whole file over the path; a mounted
// configuration map swaps a link on the way to it. Either way the watcher
// goes on following the path, also through writes in place afterwards.
TEST_F(ServerConfigTest, ReplacesOfTheFileArePickedUp) {
  auto region = [](const std::string& r) { return "[common]\nregion = \"" + r + "\"\n"; };
  auto put = [](const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::trunc) << text;
  };
  // Makes the new link under another name and renames it over the old one. create_symlink fails if
  // the name exists, and removing the link first would leave the path missing for a moment.
  auto swap_link = [](const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::path tmp = link.string() + ".tmp";
    std::filesystem::create_symlink(target, tmp);
    std::filesystem::rename(tmp, link);
  };
  const std::filesystem::path conf = path_;
  struct Case {
    const char* how;
    // setup leaves region r0 at the path before Init; replace is then called with r1 and r2 in
    // turn.
    std::function<void()> setup;
    std::function<void(const std::string&)> replace;
  } cases[] = {
      {"rename of a whole file", [&] { put(conf, region("r0")); },
       [&](const std::string& r) {
         put(dir_ / "server.conf.new", region(r));
         std::filesystem::rename(dir_ / "server.conf.new", conf);
       }},
      {"swap of the link at the path",
       [&] {
         put(dir_ / "r0.conf", region("r0"));
         std::filesystem::create_symlink("r0.conf", conf);
       },
       [&](const std::string& r) {
         std::filesystem::create_directories(dir_ / r);
         put(dir_ / r / "server.conf", region(r));
         // The new target lies in a directory of its own, so later writes in place happen outside
         // the one that holds the link.
         swap_link(conf, dir_ / r / "server.conf");
       }},
      {"swap of a link on the way, as a mounted map does",
       [&] {
         std::filesystem::create_directories(dir_ / "..r0");
         put(dir_ / "..r0" / "server.conf", region("r0"));
         std::filesystem::create_symlink("..r0", dir_ / "..data");
         std::filesystem::create_symlink("..data/server.conf", conf);
       },
       [&](const std::string& r) {
         // Read before the swap; afterwards the link would name the new directory, and that one
         // would be removed.
         std::filesystem::path old = std::filesystem::read_symlink(dir_ / "..data");
         std::filesystem::create_directories(dir_ / (".." + r));
         put(dir_ / (".." + r) / "server.conf", region(r));
         // Only the link in the middle changes. The link at the path keeps its text, so nothing
         // happens to that name itself.
         swap_link(dir_ / "..data", ".." + r);
         std::filesystem::remove_all(dir_ / old);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Clears the links and directories of the case before, whose names would get in the way of
    // this setup.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    c.setup();
    ServerConfig config;
    ASSERT_TRUE(config.Init(path_));
    ASSERT_EQ(config.Get()->Region, "r0");
    c.replace("r1");
    // The counts 1, 2 and 3 rest on one read for each replacement. An extra one would let the next
    // wait end before the new file is in force.
    ASSERT_TRUE(config.WaitForWatchedSyncs(1, kWaitBound));
    EXPECT_EQ(config.Get()->Region, "r1");
    c.replace("r2");
    ASSERT_TRUE(config.WaitForWatchedSyncs(2, kWaitBound));
    EXPECT_EQ(config.Get()->Region, "r2");
    // Through whatever the path now leads to.
    Rewrite(region("r3"));
    ASSERT_TRUE(config.WaitForWatchedSyncs(3, kWaitBound));
    EXPECT_EQ(config.Get()->Region, "r3");
  }
}

// A file removed and written anew is read once its writer closes it; the
// attribute changes and the removal before that are no writes.
TEST_F(ServerConfigTest, AFileWrittenAnewIsReadAfterAttributeChangesAndRemoval) {
  Write("[common]\nregion = \"r1\"\n");
  ServerConfig config;
  ASSERT_TRUE(config.Init(path_));
  CapturingSink sink;
  ScopedSink capture(sink);

  std::filesystem::permissions(
      path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Sets only the time stamp, so like the permissions above it changes attributes and leaves the
  // content alone.
  std::filesystem::last_write_time(path_, std::filesystem::file_time_type::clock::now());
  ASSERT_TRUE(std::filesystem::remove(path_));
  Write("[common]\nregion = \"r2\"\n");
  ASSERT_TRUE(config.WaitForWatchedSyncs(1, kWaitBound));
  EXPECT_EQ(config.Get()->Region, "r2");

  Rewrite("[common]\nregion = \"r3\"\n");
  ASSERT_TRUE(config.WaitForWatchedSyncs(2, kWaitBound));
  // Exactly two: the attribute changes and the removal were not counted as reads.
  EXPECT_EQ(config.WatchedSyncs(), 2u);
  EXPECT_EQ(config.Get()->Region, "r3");
  for (const std::string& line : sink.lines()) {
    // Also shows that nothing tried to read the path while the file was gone.
    EXPECT_EQ(line.find("failed to sync config file"), std::string::npos) << line;
  }
}

// Adds a fake cloud for files that name a cluster. Such an Init makes two requests, the cluster
// detail and then the VPC it names, and the answers of both end up in the record.
class CloudStepTest : public ServerConfigTest {
 protected:
  void SetUp() override {
    // The base makes the directory and the path that Write needs.
    ServerConfigTest::SetUp();
    cloud.AddAccessKey("rid", "rkey");
    cloud.OnRpc("DescribeVpcs", [](const Received& r) {
      EXPECT_EQ(r.params.at("VpcId"), "vpc-1");
      return Reply{200,
                   R"({"Vpcs":{"Vpc":[{"VpcId":"vpc-1","VSwitchIds":{"VSwitchId":["a","b"]}}]}})"};
    });
  }

  void OnDetail(std::string masterUrl) {
    // The URL is captured by value, as the handler runs after this method has returned. It is JSON
    // text itself, and dump escapes it into a string.
    cloud.OnRoa("GET", "/clusters/C1", [masterUrl](const Received& r) {
      EXPECT_EQ(r.headers.at("Content-Type"), "application/json");
      nlohmann::json body = {{"parameters",
                              {{"VpcId", "vpc-1"},
                               {"ContainerCIDR", "172.20.0.0/16"},
                               {"ServiceCIDR", "172.21.0.0/20"}}},
                             {"security_group_id", "sg-1"},
                             {"master_url", masterUrl}};
      return Reply{200, body.dump()};
    });
  }

  std::string File(const std::string& endpoints) {
    // The endpoints are put at the end, where the talvex table is still open, so they become keys
    // of that table.
    return "[common]\nregion = \"r1\"\n[talvex]\nvqk_cluster_id = \"C1\"\n"
           "resource_access_id = \"rid\"\nresource_access_key = \"rkey\"\n"
           "sts_endpoint = \"sts.test\"\n" +
           endpoints;
  }

  Record Initial() {
    Record r;
    // Comes out as the last entry of OccupiedCIDR, after the two ranges that the cluster reports.
    r.RYXClusterCIDR = "10.9.0.0/16";
    return r;
  }

  Defaults hosts{.VQKHost = "vqk.test", .RYXHost = "ryx.test", .VYLHost = "vyl.test"};
  base::FakeClock clock;
  base::ScopedClock use_clock{clock};
  fakes::cloud::FakeCloud cloud;
  fakes::cloud::RedirectTransport transport{cloud.base_url()};
  base::ScopedTransport use_transport{transport};
};

TEST_F(CloudStepTest, TheClusterIsAskedOnce) {
  OnDetail(R"({"intranet_api_server_endpoint":"https://192.168.0.1:6443"})");
  Write(File("vqk_endpoint = \"k8s.file\"\n"));
  ServerConfig config(Initial(), hosts, Scripted());
  CapturingSink sink;
  const int verbosity = FLAGS_v;
  {
    ScopedSink capture(sink);
    FLAGS_v = 2;
    ASSERT_TRUE(config.Init(path_));
    FLAGS_v = verbosity;
  }
  // The client is logged in its own text form, which shows the key id and masks the secret.
  EXPECT_TRUE(sink.Has("[CloudClient] --> [&{sts.test rid *** r1}]"));
  EXPECT_TRUE(sink.Has("[OccupiedCIDR] --> [[172.20.0.0/16 172.21.0.0/20 10.9.0.0/16]]"));
  for (const std::string& line : sink.lines()) EXPECT_EQ(line.find("rkey"), std::string::npos);
  std::shared_ptr<const Record> r = config.Get();
  EXPECT_TRUE(cloud.refusals().empty());
  EXPECT_EQ(transport.urls().front().rfind("https://vqk.test/clusters/C1", 0), 0u);
  ASSERT_TRUE(r->CloudClient);
  EXPECT_EQ(r->CloudClient->String(), "&{sts.test rid *** r1}");
  EXPECT_EQ(r->VpcId, "vpc-1");
  EXPECT_EQ(r->OccupiedCIDR,
            (std::vector<std::string>{"172.20.0.0/16", "172.21.0.0/20", "10.9.0.0/16"}));
  EXPECT_EQ(r->VSwitchIDSet, "a,b");
  EXPECT_EQ(r->ClusterSecurityGroupID, "sg-1");
  EXPECT_EQ(r->MasterLBIP, "192.168.0.1");
  // The default host has replaced the k8s.file given in the file. The log endpoint also gets the
  // region in front, so vyl.test becomes r1.vyl.test.
  EXPECT_EQ(r->K8sEndpoint, "vqk.test");
  EXPECT_EQ(r->RYXEndpoint, "ryx.test");
  EXPECT_EQ(r->VYLEndpoint, "r1.vyl.test");

  Write(File("ryx_endpoint = \"ryx.file\"\n"));
  ASSERT_TRUE(config.sync());
  r = config.Get();
  // Both requests were made by Init; the second read of the file sent none.
  EXPECT_EQ(cloud.received().size(), 2u);
  // On this read the default hosts are not applied, so an endpoint that the file leaves out is
  // empty. The facts learned from the cluster are carried over from the record before.
  EXPECT_EQ(r->K8sEndpoint, "");
  EXPECT_EQ(r->RYXEndpoint, "ryx.file");
  EXPECT_EQ(r->VYLEndpoint, "");
  EXPECT_EQ(r->VpcId, "vpc-1");
  EXPECT_EQ(r->OccupiedCIDR.size(), 3u);
  EXPECT_EQ(r->VSwitchIDSet, "a,b");
  EXPECT_EQ(r->ClusterSecurityGroupID, "sg-1");
  EXPECT_EQ(r->MasterLBIP, "192.168.0.1");
}

TEST_F(CloudStepTest, AMasterUrlWithoutAPortGivesNoAddress) {
  OnDetail(R"({"intranet_api_server_endpoint":"https://192.168.0.1"})");
  Write(File(""));
  ServerConfig config(Initial(), hosts, Scripted());
  CapturingSink sink;
  ScopedSink capture(sink);
  // A missing balancer address is logged but does not fail Init.
  ASSERT_TRUE(config.Init(path_));
  EXPECT_EQ(config.Get()->MasterLBIP, "");
  EXPECT_TRUE(sink.Has("failed to acquire master lb ip"));
}

TEST_F(CloudStepTest, AFailingDetailFailsInitOnce) {
  cloud.OnRoa("GET", "/clusters/C1", [](const Received&) {
    return Reply{404, R"({"code":"ErrorClusterNotFound","message":"gone","requestId":"q"})"};
  });
  Write(File("vqk_endpoint = \"k8s.file\"\n"));
  ServerConfig config(Initial(), hosts, Scripted());
  CapturingSink sink;
  ScopedSink capture(sink);
  base::Result<void> init = config.Init(path_);
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().kind(), base::ErrorKind::kServer);
  EXPECT_TRUE(sink.Has("failed to acquire cluster config, error: " + init.error().message()));
  // The record keeps the client although the query made with it failed.
  EXPECT_TRUE(config.Get()->CloudClient);
  // Init returned before the path was given to a watcher.
  EXPECT_TRUE(script_->added.empty());

  Write(File("vqk_endpoint = \"k8s.again\"\n"));
  ASSERT_TRUE(config.sync());
  // Still the one request from Init: a failed query is not repeated by a later read.
  EXPECT_EQ(cloud.received().size(), 1u);
  // With no cluster detail the default hosts stay out, and the value in the file stands.
  EXPECT_EQ(config.Get()->K8sEndpoint, "k8s.again");
  EXPECT_EQ(config.Get()->VpcId, "");
}

}  // namespace
}  // namespace config
