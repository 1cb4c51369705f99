// The commands run by the zibutil program against the local object storage,
// in the zone ABC eight hours east of UTC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cmd/zibutil/commands_fixture.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  // A final line end adds no empty element: "a\nb\n" gives two lines and an empty text gives none.
  // The size checks in the tests below count on this.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The listing is cut at the heading of the additional commands, and each half has its command
// names compared in order, so a command moved to the other group fails as well as a missing one.
TEST_F(ZibutilCommandsTest, HelpListingAndPages) {
  Process whole = Run({"help", "-L", "EN"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string usage =
      "Usage: zibutil [command] [args...] [options...]\n"
      "Please use 'zibutil help command' to show help of command\n";
  ASSERT_THAT(whole.out, testing::StartsWith(usage + "\nCommands:\n"));
  const size_t additional = whole.out.find("\nAdditional Commands:\n");
  // This has to stop the test: with npos, the substr(additional) below would throw.
  ASSERT_NE(additional, std::string::npos);
  EXPECT_EQ(whole.out.find("Deprecated"), std::string::npos);
  auto names = [](const std::string& text) {
    std::vector<std::string> found;
    // An entry is a line indented by two blanks, with the name and its syntax, then a description
    // indented by eight. The third character must not be blank, so a description is not taken for
    // a name. The match stops before the line end of the description, because the next entry needs
    // that line end for its own leading "\n".
    static const std::regex summary("\n  (\\S+) *\\S.*\n        \\S[^\n]*");
    for (std::sregex_iterator it(text.begin(), text.end(), summary), end; it != end; ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  };
  EXPECT_THAT(names(whole.out.substr(0, additional)),
              testing::ElementsAre("mb", "ls", "rm", "stat", "set-acl", "set-meta", "cp", "restore",
                                   "create-symlink", "read-symlink", "sign"));
  EXPECT_THAT(names(whole.out.substr(additional)),
              testing::ElementsAre("help", "config", "hash", "update"));
  EXPECT_THAT(whole.out,
              HasSubstr("\n  mb              cloud_url [options]\n        Make a bucket\n"));

  Process page = Run({"help", "set-acl", "-L", "EN"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_THAT(page.out, testing::StartsWith("SYNOPSIS\n\n    Set the ACL of a bucket or objects\n"
                                            "\nSYNTAX\n\n    zibutil set-acl"));
  EXPECT_THAT(page.out, HasSubstr("\n    -j 3, --jobs=3\n        Concurrent tasks across files, "
                                  "default: 3, range: 1-10000\n\n"));
  EXPECT_THAT(page.out, HasSubstr("\n    -c, --config-file\n        Path of the configuration"));

  Process copy = Run({"help", "copy"});
  EXPECT_EQ(copy.status, 1);
  EXPECT_EQ(copy.out, "");
  EXPECT_EQ(copy.err,
            "Error: no such command: \"copy\", please try \"help\" for more information\n");
}

TEST_F(ZibutilCommandsTest, ConfigFromOptionsAndFromTheDialogue) {
  const std::string path = home_ + "/cfg";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // program runs. The old key and the second section are there to show that config replaces the
  // file instead of merging into it.
  std::ofstream(path) << "[Credentials]\naccessKeyID=old\n[Bucket-Endpoint]\nb=e\n";
  Process written = Run({"config", "-e", "e1", "-c", path});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(ReadFile(path), "[Credentials]\nlanguage=EN\nendpoint=e1\n");
  EXPECT_EQ(ReadFile(path + ".bak"), "[Credentials]\naccessKeyID=old\n[Bucket-Endpoint]\nb=e\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The log level is not stored, and the endpoint of the run before is not carried over. The
  // backup goes back one run only: it now holds the file with e1, and the first file is gone.
  ASSERT_EQ(Run({"config", "--loglevel", "info", "-c", path}).status, 0);
  EXPECT_EQ(ReadFile(path), "[Credentials]\nlanguage=EN\n");
  EXPECT_EQ(ReadFile(path + ".bak"), "[Credentials]\nlanguage=EN\nendpoint=e1\n");

  // The four input lines answer the questions in turn: endpoint, key ID, key secret, and a blank
  // line that adds nothing to the file. The language is not asked for here, or "e2" would have
  // been taken as its value.
  Process dialogue = Run({"config", "-i", "", "-c", path}, "e2\nid\nkey\n\n");
  ASSERT_EQ(dialogue.status, 0) << dialogue.err;
  EXPECT_THAT(dialogue.out, HasSubstr("Please enter endpoint:"));
  EXPECT_EQ(ReadFile(path),
            "[Credentials]\nlanguage=EN\nendpoint=e2\naccessKeyID=id\n"
            "accessKeySecret=key\n");

  // With both files removed and a marker put in the backup, the checks below can tell that a
  // refused answer neither writes a configuration nor touches the backup that was there.
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".bak");
  std::ofstream(path + ".bak") << "kept";
  Process french = Run({"config", "-c", path}, "fr\n");
  EXPECT_EQ(french.status, 1);
  EXPECT_EQ(french.err,
            "Error: invalid option value of language, the value: fr is not anyone of CH/EN\n");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(ReadFile(path + ".bak"), "kept");
}

// The backup keeps the old file's secrets: it is as private as the new file,
// whatever mode the old one had.
TEST_F(ZibutilCommandsTest, TheBackupOfTheConfigurationIsPrivateToo) {
  // The config run below gets no -c, so this is the file it uses by default under the home folder.
  const std::string path = home_ + "/.zibutilconfig";
  for (mode_t old : {0644, 0604, 0600}) {
    // The trace prints the mode in decimal: 0644 appears as 420, 0604 as 388 and 0600 as 384.
    SCOPED_TRACE(old);
    std::ofstream(path) << "[Credentials]\naccessKeySecret=old-secret\n";
    // Opening a file that exists keeps its mode, and the pass before left this one at 0600. The
    // mode under test therefore has to be set explicitly, after the write.
    ASSERT_EQ(chmod(path.c_str(), old), 0);
    Process written = Run({"config", "-e", "e1"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ReadFile(path + ".bak"), "[Credentials]\naccessKeySecret=old-secret\n");
    for (const std::string& file : {path, path + ".bak"}) {
      struct stat info {};
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
  }
}

TEST_F(ZibutilCommandsTest, ListObjectsInTheLongFormat) {
  PutAtNewYear("bkt", "o", "abc");
  Process p = Cloud({"ls", "zib://bkt"});
  ASSERT_EQ(p.status, 0) << p.err;
  // The object's time is midnight UTC, shown as 08:00 in the test's zone. The ETag is the MD5 of
  // "abc" in upper-case hex. The whole text is compared, so column widths count too.
  EXPECT_EQ(p.out,
            "LastModifiedTime                   Size(B)  StorageClass   ETAG                     "
            "             ObjectName\n"
            "2025-01-01 08:00:00 +0800 ABC            3      Standard   "
            "900150983CD24FB0D6963F7D28E17F72      zib://bkt/o\n"
            "Object Number is: 1\n");
}

TEST_F(ZibutilCommandsTest, ListBucketsWithALimit) {
  // No bucket is made beforehand: putting an object is enough for its bucket to appear in the
  // listing.
  for (const char* name : {"bk1", "bk2", "bk3", "bk4", "bk5"}) server_.PutObject(name, "k", "x");
  Process two = Cloud({"ls", "--limited-num", "2"});
  ASSERT_EQ(two.status, 0) << two.err;
  std::vector<std::string> lines = Lines(two.out);
  // Four lines are the header, two buckets and the count. The count tells the buckets listed, 2,
  // and not the five that exist.
  ASSERT_EQ(lines.size(), 4u) << two.out;
  EXPECT_EQ(lines[0],
            "CreationTime                                 Region    StorageClass    BucketName");
  // The creation time is not fixed in this test, so its shape alone is checked. MatchesRegex must
  // match the whole line, not a part of it.
  EXPECT_THAT(lines[1], MatchesRegex("[-0-9]{10} [:0-9]{8} \\+0800 ABC  +zib-local    "
                                     "    Standard    zib://bk1"));
  EXPECT_THAT(lines[2], testing::EndsWith("zib://bk2"));
  EXPECT_EQ(lines[3], "Bucket Number is: 2");

  // Forgetting the earlier requests lets the check below prove that a limit of 0 is answered
  // without asking the server. The header line is left out as well.
  server_.ClearRequests();
  Process none = Cloud({"ls", "zib://", "--limited-num", "0"});
  EXPECT_EQ(none.out, "Bucket Number is: 0\n");
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(Cloud({"ls", "-d"}).err, "Error: ListBucket does not support option: \"directory\"\n");
  EXPECT_EQ(Cloud({"ls", "-s"}).out,
            "zib://bk1\nzib://bk2\nzib://bk3\nzib://bk4\nzib://bk5\nBucket Number is: 5\n");
}

TEST_F(ZibutilCommandsTest, ListDirectoriesMarkersAndPayer) {
  for (const char* key : {"a/1", "a/2", "b"}) server_.PutObject("bkt", key, "x");
  // With -d the keys a/1 and a/2 fold into the one directory a/. Objects are printed before
  // directories, and the count covers both: b and a/ make 2.
  EXPECT_EQ(Cloud({"ls", "zib://bkt", "-d"}).out,
            "zib://bkt/b\nzib://bkt/a/\nObject and Directory Number is: 2\n");
  // The marker is decoded to a/1 first, and the listing begins after it, so a/1 itself is not
  // shown.
  EXPECT_EQ(Cloud({"ls", "zib://bkt", "-s", "--marker", "a%2F1", "--encoding-type", "url"}).out,
            "zib://bkt/a/2\nzib://bkt/b\nObject Number is: 2\n");
  Process bad = Cloud({"ls", "zib://bkt", "--marker", "%zz", "--encoding-type", "url"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "Error: invalid marker: %zz, marker is not url encoded, invalid URL escape \"%zz\"\n");
  // The option's value is case-sensitive: "requester" is refused and "Requester" accepted,
  // although the header sent for it is in lower case.
  Process lower = Cloud({"ls", "zib://bkt", "--payer", "requester"});
  EXPECT_EQ(lower.err, "Error: invalid request payer: requester, please check\n");
  server_.ClearRequests();
  ASSERT_EQ(Cloud({"ls", "zib://bkt", "--payer", "Requester"}).status, 0);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].HeaderValue("X-Zib-Request-Payer"), "requester");
  EXPECT_EQ(Cloud({"ls", "zib://bkt", "-d"}).out.find("LastModifiedTime"), std::string::npos);
}

TEST_F(ZibutilCommandsTest, StatOfABucketAndOfAnObject) {
  PutAtNewYear("bkt", "o", "abc");
  Process bucket = Cloud({"stat", "zib://bkt"});
  ASSERT_EQ(bucket.status, 0) << bucket.err;
  // Names are padded to 18 columns for a bucket and to 28 for an object, so a new field must keep
  // to the width of its own table.
  EXPECT_EQ(bucket.out,
            "Name              : bkt\n"
            "Location          : zib-local\n"
            "CreationDate      : 2025-01-01 08:00:00 +0800 ABC\n"
            "ExtranetEndpoint  : 127.0.0.1\n"
            "IntranetEndpoint  : 127.0.0.1\n"
            "ACL               : private\n"
            "Owner             : 1234567890\n"
            "StorageClass      : Standard\n");
  Process object = Cloud({"stat", "zib://bkt/o"});
  ASSERT_EQ(object.status, 0) << object.err;
  // The object's ACL reads "default" where the bucket's reads "private". The CRC-64 is printed in
  // decimal, unlike the ETag, which is in hex.
  EXPECT_EQ(object.out,
            "ACL                         : default\n"
            "Accept-Ranges               : bytes\n"
            "Content-Length              : 3\n"
            "Content-Type                : application/octet-stream\n"
            "Etag                        : 900150983CD24FB0D6963F7D28E17F72\n"
            "Last-Modified               : 2025-01-01 08:00:00 +0800 ABC\n"
            "Owner                       : 1234567890\n"
            "X-Zib-Hash-Crc64ecma        : 3231342946509354535\n"
            "X-Zib-Object-Type           : Normal\n"
            "X-Zib-Storage-Class         : Standard\n");
}

TEST_F(ZibutilCommandsTest, MakeBucket) {
  struct Case {
    std::vector<std::string> options;
    std::string storageClass;
  };
  // Storage classes are accepted in lower case and sent in the service's spelling, as "ia" becomes
  // "IA". An unknown one such as "cold" is no error: the bucket is made as Standard.
  const Case cases[] = {
      {{}, "Standard"},
      {{"--storage-class", "archive"}, "Archive"},
      {{"--storage-class", "cold"}, "Standard"},
      {{"--storage-class", "ia", "--acl", "public-read"}, "IA"},
  };
  int made = 0;
  for (const Case& c : cases) {
    server_.ClearRequests();
    std::vector<std::string> args = {"mb", "zib://made" + std::to_string(++made)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Process p = Cloud(args);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "");
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_THAT(Requests()[0].body,
                HasSubstr("<StorageClass>" + c.storageClass + "</StorageClass>"));
    // The last case alone has more than two option words, four with its --acl pair, so it is the
    // one where the header must carry an ACL.
    EXPECT_EQ(Requests()[0].HeaderValue("X-Zib-Acl"), c.options.size() > 2 ? "public-read" : "");
  }
  server_.ClearRequests();
  fakes::zib::Fault busy =
      fakes::zib::Fault::ErrorDocument(nullptr, 503, "ServiceUnavailable", "busy");
  // The fault has to outlast one request, since every attempt must fail here. It stays in force
  // until ClearFaults below.
  busy.times = -1;
  server_.Inject(busy);
  Process refused = Cloud({"mb", "zib://made9", "--retry-times", "3"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("ErrorCode=ServiceUnavailable"));
  EXPECT_THAT(refused.err, testing::EndsWith(", Bucket=made9\n"));
  // --retry-times is the number of attempts in all, not of repeats after the first: 3 gives three
  // requests, not four.
  EXPECT_EQ(Requests().size(), 3u);
  server_.ClearFaults();
  EXPECT_EQ(Cloud({"mb", "zib://b/o"}).err,
            "Error: invalid cloud url: zib://b/o, object not empty, upload object please use "
            "\"cp\" command\n");
}

TEST_F(ZibutilCommandsTest, Symlinks) {
  // A target may be a bare key or a URL in the link's own bucket. Both give the same header: the
  // bucket is dropped, "/" becomes %2F and the blank becomes "+".
  for (const char* target : {"dir/t a.txt", "zib://bkt/dir/t a.txt"}) {
    server_.ClearRequests();
    Process p = Cloud({"create-symlink", "zib://bkt/link", target});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "");
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].HeaderValue("X-Zib-Symlink-Target"), "dir%2Ft+a.txt");
  }
  server_.ClearRequests();
  EXPECT_EQ(Cloud({"create-symlink", "zib://b1/l", "zib://b2/t"}).err,
            "Error: the bucket of target object: b2 must be the same with the bucket of symlink "
            "object: b1\n");
  EXPECT_EQ(Cloud({"create-symlink", "zib://b1/l", "zib://b1"}).err,
            "Error: invalid cloud url: zib://b1, miss object, target object can't be empty\n");
  // Both refusals come from checking the arguments, before anything is sent.
  EXPECT_TRUE(Requests().empty());

  Process read = Cloud({"read-symlink", "zib://bkt/link"});
  ASSERT_EQ(read.status, 0) << read.err;
  std::vector<std::string> lines = Lines(read.out);
  ASSERT_EQ(lines.size(), 3u) << read.out;
  EXPECT_THAT(lines[0], MatchesRegex("Etag                    : [0-9A-F]{32}"));
  EXPECT_THAT(lines[1], MatchesRegex("Last-Modified           : [-0-9]{10} [:0-9]{8} \\+0800 ABC"));
  // The escaped target is decoded again for display, so the user sees the name as it was given.
  EXPECT_EQ(lines[2], "X-Zib-Symlink-Target    : dir/t a.txt");
  EXPECT_EQ(Cloud({"read-symlink", "zib://bkt"}).err,
            "Error: invalid cloud url: zib://bkt, miss object\n");
}

TEST_F(ZibutilCommandsTest, SignRefusesANegativeValidity) {
  // The "-1" after --timeout is read as its value and not as another option, so the refusal comes
  // from the range check on the validity.
  Process p = Cloud({"sign", "zib://bkt/k", "--timeout", "-1"});
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err,
            "Error: invalid expires: -1, expires must bigger than 0, Bucket=bkt, Object=k\n");
}

TEST_F(ZibutilCommandsTest, Hash) {
  const std::string digits = home_ + "/digits", empty = home_ + "/empty";
  std::ofstream(digits) << "123456789";
  // The braces matter: with parentheses this statement would declare a variable named empty
  // instead of creating the file.
  std::ofstream{empty};
  const std::string crc = "CRC64-ECMA                  : 11051210869376104954\n";
  // Both lines show the same 16-byte digest, first in hex and then in base64.
  const std::string md5 =
      "MD5                         : 25F9E794323B453885F5181F1B624D0B\n"
      "Content-MD5                 : JfnnlDI7RTiF9RgfG2JNCw==\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // An unknown type such as "sha1" falls back to the CRC without an error, and an empty file has
  // the CRC 0.
  const Case cases[] = {
      {{"hash", digits}, crc},
      {{"hash", digits, "--type", "MD5"}, md5},
      {{"hash", digits, "--type", "sha1"}, crc},
      {{"hash", empty}, "CRC64-ECMA                  : 0\n"},
  };
  for (const Case& c : cases) {
    Process p = Run(c.args);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, c.out);
  }
  Process missing = Run({"hash", home_ + "/missing"});
  EXPECT_EQ(missing.status, 1);
  // The file is opened before any result is printed, so a failure leaves standard output empty.
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: open " + home_ + "/missing: no such file or directory\n");
}

}  // namespace
