/*
 * Drives the fake storage server over real HTTP with the `::zib` client and checks both what the
 * client gets back and what the server recorded. In the fixture tests a request goes from `Put` or
 * `Send` through a bucket handle to `server_`, and comes back as a `Sent` holding the result and
 * the body already read. Tests then look behind the wire through the server's own calls, which
 * seed objects, inject faults and expose the request log. The page-size test starts its own server
 * because it needs other options, and the last test runs the standalone binary as a child process.
 */
#include "fakes/zib/server.h"

#include <gtest/gtest.h>
#include <isa-l/crc64.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/http_stream.h"
#include "fakes/loopback/spawn.h"
#include "wait_until.h"
#include "zib/bucket.h"
#include "zib/crc.h"
#include "zib/error.h"
#include "zib/option.h"

namespace fakes::zib {
namespace {

using ::zib::DoResult;
using ::zib::Option;
using ::zib::ParamMap;

// Reference checksum taken straight from ISA-L with a seed of 0. Tests compare it with the CRC
// header, which carries the value as decimal text, hence the `std::to_string` around the calls.
std::uint64_t Crc(std::string_view data) {
  return crc64_ecma_refl(0, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own server and
// no objects, buckets or log entries from another test.
class FakeZibTest : public ::testing::Test {
 protected:
  // The default argument lets GoogleTest construct the fixture without parameters, while a derived
  // fixture can pass a token. A fatal assertion returns from its function and can't be used in a
  // constructor, so a failed start is recorded and the test body still runs.
  explicit FakeZibTest(std::string token = "") : server_(MakeOptions(token)) {
    EXPECT_TRUE(server_.Start());
  }

 public:
  // Static because it runs while `server_` is being initialised, before the fixture is fully
  // built.
  static Options MakeOptions(const std::string& token) {
    Options options;
    options.access_id = "AKID";
    options.access_key = "s3cr3t";
    options.security_token = token;
    // Small enough for the multipart test to use parts of a few bytes instead of real part sizes.
    // With 4, an 8-byte and a 6-byte part pass, and the closing 3-byte part is accepted because it
    // is the last.
    options.min_part_size = 4;
    return options;
  }

  ::zib::Bucket MakeBucket(const std::string& key = "s3cr3t",
                           std::vector<::zib::ClientOption> options = {}) {
    // The access id is fixed and only the key varies, so a wrong `key` gets past the id check and
    // fails on the signature.
    base::Result<::zib::Client> client = ::zib::New(server_.endpoint(), "AKID", key, options);
    EXPECT_TRUE(client) << client.error().message();
    return *client->Bucket("bkt");
  }

  // Sends one request and reads its reply body.
  struct Sent {
    DoResult result;
    std::string body;
    std::string Header(const std::string& name) const {
      // Gives "" when no response arrived, so a check on a header fails as a comparison instead of
      // dereferencing null.
      return result.response ? ::zib::HeaderGet(result.response->Headers, name) : "";
    }
    std::string Error() const { return result.error ? result.error->message() : ""; }
    // The service's error code, "" without a service error.
    std::string Code() const {
      // The detail lookup is typed: an error of another kind, such as a network failure, yields
      // null here and so an empty code.
      const ::zib::ServiceError* detail =
          result.error ? result.error->detail<::zib::ServiceError>() : nullptr;
      return detail != nullptr ? detail->Code : "";
    }
    // 0 stands for "no response at all", which no HTTP status can be confused with.
    int Status() const { return result.response ? result.response->StatusCode : 0; }
  };
  // `with_body` is separate from `body` because an empty body and no body are different requests:
  // the first passes a source of zero bytes, the second a null pointer.
  Sent Send(const ::zib::Bucket& bucket, const std::string& method, const std::string& key,
            const ParamMap& params = {}, const std::vector<Option>& options = {},
            std::string body = "", bool with_body = false) {
    // Lives on this frame because `Do` receives only a pointer to it; it has to outlast the call.
    base::StringSource source(std::move(body));
    Sent sent{bucket.Do(method, key, params, options, with_body ? &source : nullptr, nullptr), ""};
    if (sent.result.response) {
      // A failed read just leaves `body` empty. A test that cares about the read error has to call
      // `Do` itself, as the dropped download in `InjectedFaults` does.
      base::Result<std::string> read = base::ReadAll(*sent.result.response);
      if (read) sent.body = *read;
    }
    return sent;
  }
  Sent Put(const ::zib::Bucket& bucket, const std::string& key, std::string data,
           const std::vector<Option>& options = {}, const ParamMap& params = {}) {
    // Passes a body source even when `data` is empty, which is how the copy, ACL and symlink
    // requests are sent.
    return Send(bucket, "PUT", key, params, options, std::move(data), true);
  }

  Server server_;
};

TEST_F(FakeZibTest, AcceptsTheClientsSignaturesAndRefusesAWrongKey) {
  ::zib::Bucket bucket = MakeBucket();
  // The key mixes a slash, spaces and a plus, the characters that path encoding is most likely to
  // mangle. The signature must match and the stored key must come out exactly as given.
  Sent put = Put(bucket, "my dir/a b+c.txt", "content");
  EXPECT_TRUE(put.result.ok()) << put.Error();
  EXPECT_EQ(server_.Object("bkt", "my dir/a b+c.txt"), "content");

  Sent refused = Put(MakeBucket("wrong"), "k", "x");
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.Status(), 403);
  // The request id differs from request to request, so the expected text takes it from the reply's
  // own header.
  EXPECT_EQ(refused.Error(),
            "zib: service returned error: StatusCode=403, ErrorCode=SignatureDoesNotMatch, "
            "ErrorMessage=\"The request signature we calculated does not match the signature you "
            "provided. Check your key and signing method.\", RequestId=" +
                refused.Header("X-Zib-Request-Id"));
  // A refused request is still logged, with the code of its refusal, but must leave nothing in the
  // store.
  EXPECT_EQ(server_.requests().back().rejected, "SignatureDoesNotMatch");
  EXPECT_FALSE(server_.Object("bkt", "k"));
}

TEST_F(FakeZibTest, RefusesStaleDatesUnknownIdsAndExpiredUrls) {
  ::zib::Bucket bucket = MakeBucket();
  // `CheckRequest` tests the clock skew before the id and the signature, so the old date alone
  // decides the outcome.
  Sent stale =
      Send(bucket, "GET", "k", {}, {::zib::setHeader("Date", "Tue, 14 Nov 2000 22:13:20 GMT")});
  EXPECT_EQ(server_.requests().back().rejected, "RequestTimeTooSkewed") << stale.Error();

  // Same key but an id the server doesn't know; the id is compared before any signature is
  // computed.
  base::Result<::zib::Client> stranger = ::zib::New(server_.endpoint(), "OTHER", "s3cr3t");
  Send(*stranger->Bucket("bkt"), "GET", "k");
  EXPECT_EQ(server_.requests().back().rejected, "InvalidAccessKeyId");

  server_.PutObject("bkt", "a b.txt", "signed content");
  std::unique_ptr<base::StreamTransport> transport = base::NewStreamTransport({});
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         base::CurrentClock().Now().time_since_epoch())
                         .count();
  // One expiry lies an hour ahead and one a minute back. The second must fail although it is so
  // recent, because `CheckRequest` gives signed URLs no skew allowance.
  for (std::int64_t expires : {now + 3600, now - 60}) {
    ParamMap params;
    std::string url = *bucket.Client.Conn->signURL("GET", "bkt", "a b.txt", expires, params, {});
    base::StreamRequest request;
    // Keeps everything after the scheme and puts plain `http` in front, the protocol the test
    // server is reached by here.
    request.url = "http://" + url.substr(url.find("://") + 3);
    // Opened with a bare transport, not the client, so no Authorization header is added and the
    // server has to rely on the query parameters.
    std::unique_ptr<base::HttpStream> stream = *transport->Open(request);
    std::string body = *base::ReadAll(*stream);
    if (expires > now) {
      EXPECT_EQ(stream->head().status, 200);
      EXPECT_EQ(body, "signed content");
    } else {
      EXPECT_EQ(stream->head().status, 403);
      EXPECT_NE(body.find("<Message>Request has expired.</Message>"), std::string::npos) << body;
    }
  }
}

// Same fixture with a security token set on the server, which switches on the token check that the
// other tests leave off.
class TokenTest : public FakeZibTest {
 protected:
  TokenTest() : FakeZibTest("TOKEN") {}
};

TEST_F(TokenTest, EveryRequestMustCarryTheToken) {
  EXPECT_TRUE(Put(MakeBucket("s3cr3t", {::zib::SecurityToken("TOKEN")}), "k", "x").result.ok());
  // Id and key are right and only the token is missing. The token is compared before the
  // signature, so the refusal names the token.
  Sent without = Put(MakeBucket(), "k", "x");
  EXPECT_EQ(without.Status(), 403);
  EXPECT_EQ(server_.requests().back().rejected, "InvalidSecurityToken");

  ::zib::Bucket bucket = MakeBucket("s3cr3t", {::zib::SecurityToken("TOKEN")});
  ParamMap params;
  // The expiry is a fixed time far in the future, so the URL can't run out during the test.
  std::string url = *bucket.Client.Conn->signURL("GET", "bkt", "k", 4102444800, params, {});
  // A signed URL has to carry the token in its query, since whoever opens it adds no headers. The
  // name is also among the signed sub-resources, so the token is covered by the signature.
  EXPECT_NE(url.find("security-token=TOKEN"), std::string::npos);
  base::StreamRequest request;
  request.url = url;
  std::unique_ptr<base::HttpStream> stream = *base::NewStreamTransport({})->Open(request);
  EXPECT_EQ(*base::ReadAll(*stream), "x");
}

TEST_F(FakeZibTest, ObjectsWithRangesCrcAndMetadata) {
  ::zib::Bucket bucket = MakeBucket();
  const std::string data = "0123456789abcdef";
  Sent put = Put(bucket, "obj", data, {::zib::ContentType("text/x"), ::zib::Meta("Color", "red")});
  ASSERT_TRUE(put.result.ok()) << put.Error();
  EXPECT_EQ(put.Header("X-Zib-Hash-Crc64ecma"), std::to_string(Crc(data)));
  // The response holds both checksums, the one the server reported and the one the client worked
  // out, and an intact upload makes them equal.
  EXPECT_EQ(put.result.response->ServerCRC, put.result.response->ClientCRC);

  // An empty `range` sends no Range header, and an empty `content_range` means the reply must not
  // have that header.
  struct Case {
    std::string range;
    int status;
    std::string body, content_range;
  };
  // Both ends of a range are inclusive, so `2-5` is four bytes, and `-3` asks for the last three,
  // 13 to 15 of 16. A reversed range such as `5-2` is ignored and the whole object comes back with
  // 200. A range starting at 16, one past the last byte, can't be satisfied and gives 416.
  const Case cases[] = {
      {"", 200, data, ""},
      {"bytes=2-5", 206, "2345", "bytes 2-5/16"},
      {"bytes=10-", 206, "abcdef", "bytes 10-15/16"},
      {"bytes=-3", 206, "def", "bytes 13-15/16"},
      {"bytes=5-2", 200, data, ""},
      {"bytes=16-20", 416, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    std::vector<Option> options;
    if (!c.range.empty()) options.push_back(::zib::setHeader("Range", c.range));
    Sent got = Send(bucket, "GET", "obj", {}, options);
    EXPECT_EQ(got.Status(), c.status);
    // A 416 reply carries an error instead of the object, so the content checks don't apply.
    if (c.status == 416) continue;
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.Header("Content-Range"), c.content_range);
    EXPECT_EQ(got.Header("Content-Type"), "text/x");
    EXPECT_EQ(got.Header("X-Zib-Meta-Color"), "red");
    // The checksum covers the whole object even when only a range is returned, so it can't be
    // compared with a partial body.
    EXPECT_EQ(got.Header("X-Zib-Hash-Crc64ecma"), std::to_string(Crc(data)));
  }

  Sent head = Send(bucket, "HEAD", "obj");
  EXPECT_EQ(head.Header("Content-Length"), "16");
  EXPECT_EQ(head.Header("ETag"), put.Header("ETag"));
  EXPECT_EQ(Send(bucket, "HEAD", "obj", {{"objectMeta", std::nullopt}}).Header("Content-Length"),
            "16");
  // A HEAD reply has no body, so a missing object shows only through its status and there is no
  // error document to read.
  Sent missing = Send(bucket, "HEAD", "none");
  EXPECT_EQ(missing.Status(), 404);
  EXPECT_EQ(missing.body, "");

  EXPECT_EQ(Send(bucket, "DELETE", "obj").Status(), 204);
  // Deleting a key that is already gone succeeds just like the first time; only a read reports the
  // absence.
  EXPECT_EQ(Send(bucket, "DELETE", "obj").Status(), 204);
  EXPECT_EQ(Send(bucket, "GET", "obj").Code(), "NoSuchKey");
}

TEST_F(FakeZibTest, CopyAclSymlinkAndRestore) {
  // One instant for every request: the link and its target then carry the same
  // time whatever second boundary the run crosses.
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  ::zib::Bucket bucket = MakeBucket();
  Put(bucket, "src key", "payload", {::zib::Meta("A", "1")});
  // The copy source is URL-encoded: `src+key` has to be decoded to reach the object stored as `src
  // key`.
  Sent copy = Put(bucket, "dst", "", {::zib::CopySource("bkt", "src+key")});
  EXPECT_NE(copy.body.find("<CopyObjectResult>"), std::string::npos) << copy.body;
  EXPECT_EQ(server_.Object("bkt", "dst"), "payload");
  EXPECT_EQ(Send(bucket, "GET", "dst").Header("X-Zib-Meta-A"), "1");
  // A plain copy takes the source's metadata along, as `dst` has just shown. With `REPLACE` the
  // source's `A` must be gone.
  Put(bucket, "dst2", "",
      {::zib::CopySource("bkt", "src+key"), ::zib::MetadataDirective("REPLACE"),
       ::zib::Meta("B", "2")});
  EXPECT_EQ(Send(bucket, "GET", "dst2").Header("X-Zib-Meta-A"), "");

  // A parameter without a value is sent as the bare name, `?acl` and not `?acl=`. The two forms
  // also give different strings to sign.
  ParamMap acl = {{"acl", std::nullopt}};
  EXPECT_NE(Send(bucket, "GET", "dst", acl).body.find("<Grant>default</Grant>"), std::string::npos);
  EXPECT_EQ(Put(bucket, "dst", "", {::zib::ObjectACL("private")}, acl).Status(), 200);
  EXPECT_NE(Send(bucket, "GET", "dst", acl).body.find("<Grant>private</Grant>"), std::string::npos);
  // An ACL outside the known values is refused, not stored.
  EXPECT_EQ(Put(bucket, "dst", "", {::zib::ObjectACL("bogus")}, acl).Status(), 400);

  ParamMap symlink = {{"symlink", std::nullopt}};
  Put(bucket, "link", "", {::zib::setHeader("X-Zib-Symlink-Target", "src+key")}, symlink);
  // With the `symlink` parameter the request reads the link itself and returns its target still
  // encoded; without it, GET and HEAD follow the link to the target.
  Sent link = Send(bucket, "GET", "link", symlink);
  EXPECT_EQ(link.Header("X-Zib-Symlink-Target"), "src+key");
  EXPECT_EQ(link.Header("Last-Modified"), Send(bucket, "HEAD", "link").Header("Last-Modified"));
  EXPECT_FALSE(link.Header("Last-Modified").empty());
  EXPECT_EQ(Send(bucket, "GET", "link").body, "payload");
  // Asking for the link data of an ordinary object is an error.
  EXPECT_EQ(Send(bucket, "GET", "dst", symlink).Status(), 400);

  // An archived object goes through fixed steps: reads are refused, the first restore is accepted
  // with 202, and a repeat while it runs gives 409. `FinishRestores` ends the wait without any
  // real time passing, after which a restore returns 200 and the object can be read.
  server_.PutObject("bkt", "cold", "ice", "Archive");
  ParamMap restore = {{"restore", std::nullopt}};
  EXPECT_EQ(Send(bucket, "GET", "cold").Status(), 403);
  EXPECT_EQ(Send(bucket, "POST", "cold", restore).Status(), 202);
  Sent again = Send(bucket, "POST", "cold", restore);
  EXPECT_EQ(again.Status(), 409);
  EXPECT_EQ(again.Code(), "RestoreAlreadyInProgress");
  server_.FinishRestores();
  EXPECT_EQ(Send(bucket, "POST", "cold", restore).Status(), 200);
  EXPECT_EQ(Send(bucket, "GET", "cold").body, "ice");
  // `dst` isn't archived, so there is nothing to restore.
  EXPECT_EQ(Send(bucket, "POST", "dst", restore).Status(), 400);
}

TEST_F(FakeZibTest, ListingsWithPrefixMarkerDelimiterMaxKeysAndEncoding) {
  // Listed here in byte order, the order in which listings return them: `b c` comes before `b/4`
  // because a space sorts below a slash.
  for (const char* key : {"a/1", "a/2", "a/b/3", "b c", "b/4", "c"})
    server_.PutObject("bkt", key, "x");
  ::zib::Bucket bucket = MakeBucket();
  struct Case {
    ParamMap params;
    std::vector<std::string> want;  // fragments in order
    std::vector<std::string> absent;
  };
  // With the delimiter `/`, keys sharing a first segment collapse into one prefix, leaving only `b
  // c` and `c` as keys. The marker is exclusive: after `a/b/3` a page of two holds `b c` and
  // `b/4`, and the next marker is the last key returned. URL encoding turns the space into a plus
  // and the slash into `%2F`.
  const Case cases[] = {
      {{{"prefix", "a/"}},
       {"<Key>a/1</Key>", "<Key>a/2</Key>", "<Key>a/b/3</Key>"},
       {"<Key>c</Key>"}},
      {{{"delimiter", "/"}},
       {"<Key>b c</Key>", "<Key>c</Key>", "<Prefix>a/</Prefix>", "<Prefix>b/</Prefix>"},
       {"<Key>a/1</Key>"}},
      {{{"marker", "a/b/3"}, {"max-keys", "2"}},
       {"<IsTruncated>true</IsTruncated>", "<NextMarker>b/4</NextMarker>", "<Key>b c</Key>",
        "<Key>b/4</Key>"},
       {"<Key>c</Key>"}},
      {{{"encoding-type", "url"}, {"prefix", "b"}}, {"<Key>b+c</Key>", "<Key>b%2F4</Key>"}, {}},
  };
  for (const Case& c : cases) {
    Sent list = Send(bucket, "GET", "", c.params);
    size_t at = 0;
    for (const std::string& fragment : c.want) {
      // Each search for a key starts where the previous match was found, which is what enforces
      // the order. Prefixes are searched from the beginning and don't move the position, so their
      // place relative to the keys is left open.
      size_t found = list.body.find(fragment, fragment.starts_with("<Prefix>") ? 0 : at);
      EXPECT_NE(found, std::string::npos) << fragment << " in " << list.body;
      if (found != std::string::npos && !fragment.starts_with("<Prefix>")) at = found;
    }
    for (const std::string& fragment : c.absent) {
      EXPECT_EQ(list.body.find(fragment), std::string::npos) << fragment << " in " << list.body;
    }
  }
  // 1001 is refused outright, not cut down to a permitted size.
  EXPECT_EQ(Send(bucket, "GET", "", {{"max-keys", "1001"}}).Status(), 400);
}

// A page size of the server's own applies where a listing names no maximum.
TEST(FakeZibPageSize, ListingsPageAtTheSetSize) {
  Options options;
  options.access_id = "AKID";
  options.access_key = "s3cr3t";
  options.page_size = 2;
  Server server(options);
  ASSERT_TRUE(server.Start());
  // Storing an object creates its bucket, so this makes three buckets, one more than a page holds.
  // Together with the next line `bk1` gets four keys: `a`, `b`, `c` and `k`.
  for (const char* name : {"bk1", "bk2", "bk3"}) server.PutObject(name, "k", "x");
  for (const char* key : {"a", "b", "c"}) server.PutObject("bk1", key, "x");
  base::Result<::zib::Client> client = ::zib::New(server.endpoint(), "AKID", "s3cr3t");
  ASSERT_TRUE(client);
  base::Result<::zib::ListBucketsResult> buckets = client->ListBuckets();
  ASSERT_TRUE(buckets);
  EXPECT_EQ(buckets->Buckets.size(), 2u);
  EXPECT_TRUE(buckets->IsTruncated);
  // The marker is the last name on the page, and the following page starts after it.
  EXPECT_EQ(buckets->NextMarker, "bk2");
  ::zib::Bucket bucket = *client->Bucket("bk1");
  base::Result<::zib::ListObjectsResult> objects = bucket.ListObjects();
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->Objects.size(), 2u);
  // A maximum named by the request overrides the server's page size, upwards as well.
  EXPECT_EQ(bucket.ListObjects({::zib::addParam("max-keys", "3")})->Objects.size(), 3u);
  for (const char* key : {"u1", "u2", "u3"}) ASSERT_TRUE(bucket.InitiateMultipartUpload(key));
  base::Result<::zib::ListMultipartUploadResult> uploads = bucket.ListMultipartUploads();
  ASSERT_TRUE(uploads);
  EXPECT_EQ(uploads->Uploads.size(), 2u);
  EXPECT_EQ(uploads->NextKeyMarker, "u2");
  // Uploads are resumed with a pair of markers, key and upload id, since one key can have several
  // open uploads. Two of the three were on the first page, so only `u3` remains.
  base::Result<::zib::ListMultipartUploadResult> rest =
      bucket.ListMultipartUploads({::zib::KeyMarker(uploads->NextKeyMarker),
                                   ::zib::UploadIDMarker(uploads->NextUploadIDMarker)});
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->Uploads.size(), 1u);
  EXPECT_EQ(rest->Uploads[0].Key, "u3");
  EXPECT_FALSE(rest->IsTruncated);
}

TEST_F(FakeZibTest, MultiDeleteRequiresItsDigestAndEncodesKeys) {
  for (const char* key : {"a", "b+c"}) server_.PutObject("bkt", key, "x");
  ::zib::Bucket bucket = MakeBucket();
  // Kept in one variable because the digest is taken over exactly these bytes; the text that is
  // hashed and the text that is sent must not differ.
  std::string document =
      "<Delete><Object><Key>a</Key></Object><Object><Key>b+c</Key></Object>"
      "<Quiet>false</Quiet></Delete>";
  ParamMap params = {{"delete", std::nullopt}, {"encoding-type", "url"}};
  // A digest that doesn't match and a digest that is absent are refused with different codes.
  Sent wrong = Send(bucket, "POST", "", params, {::zib::ContentMD5("AAAAAAAAAAAAAAAAAAAAAA==")},
                    document, true);
  EXPECT_EQ(wrong.Code(), "InvalidDigest");
  Sent without = Send(bucket, "POST", "", params, {}, document, true);
  EXPECT_EQ(without.Code(), "InvalidRequest");
  // Both refusals must come before any deletion, so the two objects are still there.
  EXPECT_EQ(server_.Keys("bkt").size(), 2u);
  Sent deleted =
      Send(bucket, "POST", "", params,
           {::zib::ContentMD5(base::Base64Encode(*base::Md5(document)))}, document, true);
  // With URL encoding the plus in `b+c` comes back as `%2B`; left bare, a decoder would turn it
  // into a space.
  EXPECT_NE(deleted.body.find("<Deleted><Key>a</Key></Deleted><Deleted><Key>b%2Bc</Key></Deleted>"),
            std::string::npos)
      << deleted.body;
  EXPECT_TRUE(server_.Keys("bkt").empty());
}

TEST_F(FakeZibTest, QuietMultiDeleteListsTheKeysItKept) {
  for (const char* key : {"a", "b", "c"}) server_.PutObject("bkt", key, "x");
  // The server will keep `b` once, which makes a partly failed deletion that a normal request
  // wouldn't produce.
  server_.RefuseDelete("bkt", "b", 1);
  ::zib::Bucket bucket = MakeBucket();
  base::Result<::zib::DeleteObjectsResult> first =
      bucket.DeleteObjects({"a", "b"}, {::zib::DeleteObjectsQuiet(true)});
  ASSERT_TRUE(first) << first.error().message();
  // The quiet form reverses the meaning of the list: it names the keys that were not deleted, so
  // `a` is missing because its deletion worked.
  EXPECT_EQ(first->DeletedObjects, std::vector<std::string>{"b"});
  // The refusal was for one request; the loud form lists what it deleted.
  base::Result<::zib::DeleteObjectsResult> second = bucket.DeleteObjects({"b", "c"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->DeletedObjects, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(server_.Keys("bkt").empty());
}

TEST_F(FakeZibTest, MultipartUploadsFromInitiateToComplete) {
  ::zib::Bucket bucket = MakeBucket();
  server_.PutObject("bkt", "source", "COPIED-PART");
  Sent init = Send(bucket, "POST", "big.bin", {{"uploads", std::nullopt}});
  size_t open = init.body.find("<UploadId>");
  ASSERT_NE(open, std::string::npos) << init.body;
  // 10 is the length of `<UploadId>`, so the id runs from just after that tag up to the closing
  // one.
  std::string id = init.body.substr(open + 10, init.body.find("</UploadId>") - open - 10);

  auto part = [&](int n) { return ParamMap{{"partNumber", std::to_string(n)}, {"uploadId", id}}; };
  Sent one = Put(bucket, "big.bin", "part-one", {}, part(1));
  EXPECT_EQ(one.Header("X-Zib-Hash-Crc64ecma"), std::to_string(Crc("part-one")));
  // The range is an offset and a size, not two ends: 0 and 6 take `COPIED` out of `COPIED-PART`.
  Sent two = Put(bucket, "big.bin", "",
                 {::zib::CopySource("bkt", "source"), ::zib::CopySourceRange(0, 6)}, part(2));
  EXPECT_NE(two.body.find("<CopyPartResult>"), std::string::npos) << two.body;
  Sent three = Put(bucket, "big.bin", "end", {}, part(3));

  Sent parts = Send(bucket, "GET", "big.bin", {{"uploadId", id}});
  EXPECT_NE(parts.body.find("<PartNumber>3</PartNumber>"), std::string::npos) << parts.body;
  Sent uploads = Send(bucket, "GET", "", {{"uploads", std::nullopt}});
  EXPECT_NE(uploads.body.find("<UploadId>" + id + "</UploadId>"), std::string::npos);

  // Writes the parts in the order given, without sorting, so that a test can send a wrong order or
  // a wrong ETag on purpose.
  auto complete = [&](std::vector<std::pair<int, std::string>> list) {
    std::string document = "<CompleteMultipartUpload>";
    for (const auto& [n, etag] : list) {
      document += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>" + etag +
                  "</ETag></Part>";
    }
    return Send(bucket, "POST", "big.bin", {{"uploadId", id}}, {},
                document + "</CompleteMultipartUpload>", true);
  };
  std::string e1 = one.Header("ETag"), e2 = two.Header("ETag"), e3 = three.Header("ETag");
  // Part numbers must rise, and each ETag must belong to its own part. Neither refusal closes the
  // upload, which is why the correct list can still complete it afterwards.
  EXPECT_EQ(complete({{2, e2}, {1, e1}}).Code(), "InvalidPartOrder");
  EXPECT_EQ(complete({{1, e2}}).Code(), "InvalidPart");
  Sent done = complete({{1, e1}, {2, e2}, {3, e3}});
  ASSERT_TRUE(done.result.ok()) << done.Error();
  // The ETag of a multipart object ends in its number of parts, here 3. The quotation mark that
  // closes the ETag appears as an entity inside the XML.
  EXPECT_NE(done.body.find("-3&quot;</ETag>"), std::string::npos) << done.body;
  EXPECT_EQ(server_.Object("bkt", "big.bin"), "part-oneCOPIEDend");
  // The checksum must be that of the joined object, not of a single part.
  EXPECT_EQ(done.Header("X-Zib-Hash-Crc64ecma"), std::to_string(Crc("part-oneCOPIEDend")));
  EXPECT_EQ(server_.OpenUploads("bkt"), 0);

  Sent again = Send(bucket, "POST", "other", {{"uploads", std::nullopt}});
  std::string other = again.body.substr(again.body.find("<UploadId>") + 10, 32);
  EXPECT_EQ(Send(bucket, "DELETE", "other", {{"uploadId", other}}).Status(), 204);
  // Aborting twice is an error, unlike deleting an object twice: after the first abort the upload
  // id is unknown.
  EXPECT_EQ(Send(bucket, "DELETE", "other", {{"uploadId", other}}).Status(), 404);
}

TEST_F(FakeZibTest, Buckets) {
  base::Result<::zib::Client> client = ::zib::New(server_.endpoint(), "AKID", "s3cr3t");
  // Goes through the client instead of a bucket handle, because these requests act on buckets
  // themselves and one names no bucket at all. Returns the status, 0 without a response, together
  // with the body text.
  auto request = [&](const std::string& method, const std::string& bucket, const ParamMap& params,
                     std::map<std::string, std::string> headers = {}, std::string body = "") {
    base::StringSource source(std::move(body));
    DoResult result = client->Do(method, bucket, params, headers, &source, {});
    std::string text = result.response ? *base::ReadAll(*result.response) : "";
    return std::make_pair(result.response ? result.response->StatusCode : 0, text);
  };
  std::string config =
      "<CreateBucketConfiguration><StorageClass>IA</StorageClass></CreateBucketConfiguration>";
  EXPECT_EQ(request("PUT", "made", {}, {{"X-Zib-Acl", "public-read"}}, config).first, 200);
  // Creating a bucket that exists is a conflict, and the storage class and ACL from the first
  // request must still show afterwards.
  EXPECT_EQ(request("PUT", "made", {}, {}, config).first, 409);
  std::string info = request("GET", "made", {{"bucketInfo", std::nullopt}}).second;
  EXPECT_NE(info.find("<StorageClass>IA</StorageClass>"), std::string::npos) << info;
  EXPECT_NE(info.find("<Grant>public-read</Grant>"), std::string::npos) << info;
  EXPECT_EQ(request("PUT", "made", {{"acl", std::nullopt}}, {{"X-Zib-Acl", "private"}}).first, 200);
  EXPECT_NE(request("GET", "made", {{"acl", std::nullopt}}).second.find("<Grant>private</Grant>"),
            std::string::npos);
  // An empty bucket name addresses the service itself and lists the buckets.
  EXPECT_NE(request("GET", "", {}).second.find("<Name>made</Name>"), std::string::npos);

  server_.PutObject("made", "k", "v");
  // A bucket holding objects can't be deleted. Once its only key is gone the same request
  // succeeds, and a further one finds no bucket.
  EXPECT_EQ(request("DELETE", "made", {}).first, 409);
  server_.PutObject("made", "k", "v");
  ::zib::Bucket bucket = *client->Bucket("made");
  Send(bucket, "DELETE", "k");
  EXPECT_EQ(request("DELETE", "made", {}).first, 204);
  EXPECT_EQ(request("DELETE", "made", {}).first, 404);
}

TEST_F(FakeZibTest, InjectedFaults) {
  ::zib::Bucket bucket = MakeBucket();
  // 1 MiB, so that a drop after 1000 bytes falls well inside the body.
  server_.PutObject("bkt", "obj", std::string(1 << 20, 'd'));

  // The fault waits for the first request its matcher accepts and is then used up, so the second
  // GET succeeds.
  server_.Inject(Fault::ErrorDocument(MethodIs("GET"), 503, "ServiceUnavailable", "busy"));
  Sent busy = Send(bucket, "GET", "obj");
  EXPECT_EQ(busy.Code(), "ServiceUnavailable");
  EXPECT_TRUE(Send(bucket, "GET", "obj").result.ok());  // one time only

  // Imitates a gateway that answers with HTML. The client can't parse it as an error document and
  // must report the status and request id instead of a service code.
  Fault raw;
  raw.status = 502;
  raw.body = "<html>bad gateway</html>";
  server_.Inject(raw);
  std::string error = Send(bucket, "GET", "obj").Error();
  EXPECT_EQ(error,
            "zib: service returned invalid response body, status = 502 Bad Gateway, RequestId = " +
                server_.requests().back().request_id);

  // The upload itself goes through; only the reported checksum is false. The mismatch appears when
  // `checkCRC` compares the two values, and the error must name the operation passed in.
  Fault wrong_crc;
  wrong_crc.kind = Fault::Kind::kWrongCrc;
  server_.Inject(wrong_crc);
  Sent put = Put(bucket, "p", "data");
  EXPECT_EQ(::zib::checkCRC(*put.result.response, "DoPutObject")
                .error()
                .detail<::zib::CRCCheckError>()
                ->operation,
            "DoPutObject");

  Fault drop_download;
  drop_download.kind = Fault::Kind::kDrop;
  drop_download.after_bytes = 1000;
  server_.Inject(drop_download);
  // Calls `Do` directly because `Send` would hide the read error. The reply's head arrives before
  // the cut, so the request counts as successful and the failure shows only while the body is
  // read.
  DoResult dropped = bucket.Do("GET", "obj", {}, {}, nullptr, nullptr);
  ASSERT_TRUE(dropped.ok());
  base::Result<std::string> body = base::ReadAll(*dropped.response);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind(), base::ErrorKind::kNetwork);

  Fault drop_upload;
  drop_upload.kind = Fault::Kind::kDrop;
  drop_upload.after_bytes = 100000;
  server_.Inject(drop_upload);
  // The connection goes after 100000 bytes of 4 MiB, before any reply. The client gets an error
  // without a response, and the incomplete object must not be stored.
  Sent cut = Put(bucket, "cut", std::string(4 << 20, 'u'));
  ASSERT_TRUE(cut.result.error);
  EXPECT_FALSE(cut.result.response);
  EXPECT_FALSE(server_.Object("bkt", "cut"));
  // The log keeps the interrupted request and names the fault that hit it.
  EXPECT_EQ(server_.requests().back().fault, "drop");
}

TEST_F(FakeZibTest, TheNthPartFailsAndAStallEndsInATimeOut) {
  ::zib::Bucket bucket = MakeBucket();
  // Set before the upload is even opened: the initiating request and part 1 don't match, so the
  // fault stays in place until part 2 arrives.
  server_.Inject(Fault::ErrorDocument(PartNumberIs(2), 500, "InternalError", "part lost"));
  ParamMap base_params = {{"uploadId", "u"}};
  Sent init = Send(bucket, "POST", "f", {{"uploads", std::nullopt}});
  std::string id = init.body.substr(init.body.find("<UploadId>") + 10, 32);
  for (int n : {1, 2, 3}) {
    Sent part = Put(bucket, "f", "xxxx", {}, {{"partNumber", std::to_string(n)}, {"uploadId", id}});
    EXPECT_EQ(part.Status(), n == 2 ? 500 : 200) << n;
  }

  // The server accepts the request and then holds the reply back, so the client can end the wait
  // only through its own timeout.
  Fault stall;
  stall.kind = Fault::Kind::kStall;
  stall.after_bytes = -1;
  server_.Inject(stall);
  bucket.Client.Config->HTTPTimeout.HeaderTimeout = std::chrono::milliseconds(300);
  // The connection was set up with the earlier configuration, so it is initialised again with the
  // shorter timeout.
  ASSERT_TRUE(bucket.Client.Conn->init(bucket.Client.Config, bucket.Client.Conn->url, nullptr));
  Sent stalled = Send(bucket, "GET", "f");
  ASSERT_TRUE(stalled.result.error);
  EXPECT_EQ(stalled.result.error->kind(), base::ErrorKind::kTimeout);
  // The server handles the request on its own side of the connection, so the count is polled
  // instead of being read once. It stays at 1 although the client has given up, until `Release`
  // lets the held request go.
  EXPECT_TRUE(WaitUntil([&] { return server_.Stalled() == 1; }));
  server_.Release();
  EXPECT_TRUE(WaitUntil([&] { return server_.Stalled() == 0; }));
}

TEST_F(FakeZibTest, TheRequestLog) {
  ::zib::Bucket bucket = MakeBucket();
  // The object doesn't exist, so setting its ACL gives 404. This puts a failed request in the log
  // next to a successful one.
  Put(bucket, "a b", "body", {}, {{"acl", std::nullopt}});
  Put(bucket, "k", "body");
  std::vector<RecordedRequest> log = server_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "PUT");
  // The log keeps the path as it was sent, still encoded, and the query without its question mark.
  EXPECT_EQ(log[0].path, "/bkt/a%20b");
  EXPECT_EQ(log[0].query, "acl");
  EXPECT_EQ(log[0].status, 404);
  EXPECT_EQ(log[1].status, 200);
  EXPECT_EQ(log[1].body, "body");
  EXPECT_EQ(log[1].body_size, 4);
  // The lookup ignores case, as HTTP header names require.
  EXPECT_EQ(log[1].HeaderValue("content-length"), "4");
  EXPECT_NE(log[0].request_id, log[1].request_id);
  server_.ClearRequests();
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FakeZibTest, ManyThreadsShareOneClient) {
  ::zib::Bucket bucket = MakeBucket();
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it. The other captures are
    // references to locals, which stay valid because the threads are joined before the test ends.
    workers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string key = "w" + std::to_string(t) + "/" + std::to_string(i);
        // Length and letter depend on the thread and the round, so a body delivered to the wrong
        // request would be noticed. Thread 3 in round 7, for example, sends 1307 times `d`.
        std::string data(1000 + t * 100 + i, static_cast<char>('a' + t));
        Sent put = Put(bucket, key, data);
        Sent got = Send(bucket, "GET", key);
        // Successes are counted and checked once after the join: 8 threads with 10 rounds each
        // must give 80.
        if (put.result.ok() && put.result.response->ClientCRC == put.result.response->ServerCRC &&
            got.body == data) {
          ++good;
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(good.load(), 80);
  EXPECT_EQ(server_.Keys("bkt").size(), 80u);
}

TEST(FakeZibBinary, ServesOnThePortItPrints) {
  // The path of the built binary comes from the environment; without it the test is skipped, not
  // failed.
  const char* dir = std::getenv("VEMO_BINARY_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run through ctest";
  // Port 0 lets the system choose a free port, so parallel runs don't collide. The access key is
  // passed in the environment, not among the arguments.
  fakes::loopback::SpawnedServer child(
      {std::string(dir) + "/tests/fakes/zib/vemo-fake-zib", "--port", "0", "--access-id", "AKID"},
      {"VEMO_FAKE_ACCESS_KEY=s3cr3t"});
  // The chosen port is known only from the line the child prints, so it is read from there before
  // a client can be made.
  int port = child.Port("vemo-fake-zib listening on 127.0.0.1:");
  ASSERT_GT(port, 0) << child.first_line();
  base::Result<::zib::Client> client =
      ::zib::New("127.0.0.1:" + std::to_string(port), "AKID", "s3cr3t");
  base::StringSource body("over the wire");
  DoResult put = client->Conn->Do("PUT", "bkt", "k", {}, {}, &body, 0, nullptr);
  ASSERT_TRUE(put.ok()) << put.error->message();
  DoResult got = client->Conn->Do("GET", "bkt", "k", {}, {}, nullptr, 0, nullptr);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*base::ReadAll(*got.response), "over the wire");
}

}  // namespace
}  // namespace fakes::zib
