#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/http_stream.h"
#include "fakes/zib/server.h"
#include "zib/bucket.h"
#include "zib/crc.h"
#include "zib/error.h"
#include "zib/progress_events.h"
#include "zib/scratch_dir.h"

namespace zib {
namespace {

using fakes::zib::Fault;
using fakes::zib::MethodIs;
using fakes::zib::RecordedRequest;

// The local object storage, a client of it and a scratch directory.
class OperationsTest : public ::testing::Test {
 protected:
  OperationsTest() : server_(MakeOptions()) {
    EXPECT_TRUE(server_.Start());
    base::Result<Client> client = New(server_.endpoint(), "AKID", "s3cr3t");
    EXPECT_TRUE(client) << client.error().message();
    client_ = *client;
    bucket_ = *client_.Bucket("bkt");
  }

  static fakes::zib::Options MakeOptions() {
    fakes::zib::Options options;
    options.access_id = "AKID";
    options.access_key = "s3cr3t";
    options.min_part_size = 4;
    return options;
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  RecordedRequest Last() { return server_.requests().back(); }
  // The requests that reached the service since the last call.
  std::vector<RecordedRequest> Sent() {
    std::vector<RecordedRequest> sent = server_.requests();
    server_.ClearRequests();
    return sent;
  }
  static std::string Message(const base::Error& error) { return error.message(); }
  // The service's error code; "" for any other error.
  static std::string Code(const base::Error& error) {
    const ServiceError* detail = error.detail<ServiceError>();
    return detail != nullptr ? detail->Code : "";
  }

  fakes::zib::Server server_;
  Client client_;
  Bucket bucket_;
  ScratchDir scratch_;
  std::string dir_ = scratch_.path();
};

TEST_F(OperationsTest, PutGuessesTheContentTypeUnlessAnOptionSetsIt) {
  std::string photo = WriteFile("photo.jpg", "jpeg bytes");
  struct Case {
    std::string name;
    std::function<base::Result<void>()> put;
    std::string key, type;
  };
  const Case cases[] = {
      {"from memory, by the key's extension",
       [&] {
         base::StringSource body("<p>hi</p>");
         return bucket_.PutObject("page.html", body);
       },
       "page.html", "text/html"},
      {"from memory without an extension",
       [&] {
         base::StringSource body("x");
         return bucket_.PutObject("noext", body);
       },
       "noext", "application/octet-stream"},
      {"the caller's type wins",
       [&] {
         base::StringSource body("x");
         return bucket_.PutObject("page.html", body, {ContentType("text/x-mine")});
       },
       "page.html", "text/x-mine"},
      {"from a file, by the file's extension",
       [&] { return bucket_.PutObjectFromFile("k", photo); }, "k", "image/jpeg"},
  };
  for (const Case& c : cases) {
    base::Result<void> put = c.put();
    ASSERT_TRUE(put) << c.name << ": " << put.error().message();
    EXPECT_EQ(Last().HeaderValue("Content-Type"), c.type) << c.name;
    EXPECT_EQ(Last().path, "/bkt/" + c.key) << c.name;
  }
  EXPECT_EQ(server_.Object("bkt", "k"), "jpeg bytes");

  // Query options are not sent with an upload.
  base::StringSource body("v");
  ASSERT_TRUE(bucket_.PutObject("v", body, {VersionId("v1")}));
  EXPECT_EQ(Last().query, "");

  base::Result<void> missing = bucket_.PutObjectFromFile("k", dir_ + "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(Message(missing.error()), "open " + dir_ + "/missing: no such file or directory");
}

TEST_F(OperationsTest, DoPutObjectChecksTheCrcAndTheStatus) {
  Fault wrong_crc;
  wrong_crc.kind = Fault::Kind::kWrongCrc;
  server_.Inject(wrong_crc);
  base::StringSource body("data");
  DoResult put = bucket_.DoPutObject({"k", &body});
  ASSERT_FALSE(put.ok());
  ASSERT_TRUE(put.response);
  const CRCCheckError* mismatch = put.error->detail<CRCCheckError>();
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->operation, "DoPutObject");

  Fault accepted;
  accepted.kind = Fault::Kind::kReply;
  accepted.status = 201;
  server_.Inject(accepted);
  base::StringSource again("data");
  put = bucket_.DoPutObject({"k", &again});
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error->message(),
            "zib: status code from service response is 201 Created; was expecting 200 OK");
}

TEST_F(OperationsTest, GetWholeAndRanged) {
  server_.PutObject("bkt", "k", "0123456789");
  auto events = std::make_shared<Events>();
  base::Result<GetObjectResult> whole = bucket_.DoGetObject({"k"}, {Progress(events)});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*base::ReadAll(whole->Response), "0123456789");
  ASSERT_TRUE(whole->ClientCRC);
  EXPECT_EQ(whole->ClientCRC->Sum64(), whole->ServerCRC);
  EXPECT_EQ(whole->ServerCRC, *CRC64Update(0, "0123456789"));
  // A download reports only data events, against the length of the reply.
  std::vector<std::string> trace = events->Trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), "2:10/10");

  struct Case {
    Option range;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {Range(2, 4), 206, "234"},
      {NormalizedRange("7-"), 206, "789"},
      {NormalizedRange("-2"), 206, "89"},
  };
  for (const Case& c : cases) {
    base::Result<GetObjectResult> part = bucket_.DoGetObject({"k"}, {c.range});
    ASSERT_TRUE(part) << part.error().message();
    EXPECT_EQ(part->Response.StatusCode, c.status);
    EXPECT_EQ(*base::ReadAll(part->Response), c.body);
    EXPECT_FALSE(part->ClientCRC) << "a ranged read has no CRC check";
  }

  base::Result<Response> plain = bucket_.GetObject("k", {Range(0, 0)});
  ASSERT_TRUE(plain);
  EXPECT_EQ(*base::ReadAll(*plain), "0");

  base::Result<Response> missing = bucket_.GetObject("nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(Code(missing.error()), "NoSuchKey");
}

TEST_F(OperationsTest, GetToFileReplacesTheDestinationOnlyWhole) {
  server_.PutObject("bkt", "k", "new content");
  std::string dest = dir_ + "/dest";
  std::string temp = dest + ".temp";

  ASSERT_TRUE(bucket_.GetObjectToFile("k", dest));
  EXPECT_EQ(ReadFile(dest), "new content");
  EXPECT_FALSE(std::filesystem::exists(temp));

  ASSERT_TRUE(bucket_.GetObjectToFile("k", dest, {Range(0, 2)}));
  EXPECT_EQ(ReadFile(dest), "new");

  struct Case {
    std::string name;
    Fault fault;
    std::string error;
  };
  Fault wrong_crc;
  wrong_crc.kind = Fault::Kind::kWrongCrc;
  Fault redirect;
  redirect.status = 302;
  Fault drop;
  drop.kind = Fault::Kind::kDrop;
  drop.after_bytes = 3;
  const Case cases[] = {
      {"a CRC mismatch", wrong_crc, "zib: the crc of GetObjectToFile is inconsistent"},
      {"an error reply", Fault::ErrorDocument(nullptr, 503, "ServiceUnavailable", "busy"),
       "zib: service returned error: StatusCode=503, ErrorCode=ServiceUnavailable"},
      {"a redirect", redirect, "zib: service returned 302,302 Found"},
      {"a body cut short", drop, ""},
  };
  for (const Case& c : cases) {
    std::ofstream(dest) << "old content";
    server_.Inject(c.fault);
    base::Result<void> got = bucket_.GetObjectToFile("k", dest);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(Message(got.error()).substr(0, c.error.size()), c.error) << c.name;
    EXPECT_EQ(ReadFile(dest), "old content") << c.name;
    EXPECT_FALSE(std::filesystem::exists(temp)) << c.name;
  }

  base::Result<void> missing = bucket_.GetObjectToFile("nothing", dir_ + "/never");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/never"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/never.temp"));

  // A gzip transfer is not checked: the stored CRC is of the plain bytes.
  server_.Inject(wrong_crc);
  EXPECT_TRUE(bucket_.GetObjectToFile("k", dest, {AcceptEncoding("gzip")}));
}

TEST_F(OperationsTest, HeadAndExists) {
  server_.PutObject("bkt", "k", "12345");
  base::Result<Header> detailed = bucket_.GetObjectDetailedMeta("k");
  ASSERT_TRUE(detailed);
  EXPECT_EQ(HeaderGet(*detailed, "Content-Length"), "5");
  EXPECT_EQ(HeaderGet(*detailed, "X-Zib-Object-Type"), "Normal");
  base::Result<Header> meta = bucket_.GetObjectMeta("k");
  ASSERT_TRUE(meta);
  EXPECT_EQ(Last().query, "objectMeta");
  EXPECT_EQ(HeaderGet(*meta, "Content-Length"), "5");

  EXPECT_EQ(bucket_.IsObjectExist("k"), true);
  EXPECT_EQ(bucket_.IsObjectExist("nothing"), false);
  server_.Inject(Fault::ErrorDocument(MethodIs("HEAD"), 403, "AccessDenied", "no"));
  base::Result<bool> denied = bucket_.IsObjectExist("k");
  ASSERT_FALSE(denied);
  const ServiceError* detail = denied.error().detail<ServiceError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->StatusCode, 403);
}

TEST_F(OperationsTest, CopyEscapesTheSourceKey) {
  server_.PutObject("bkt", "dir/a b+c", "payload");
  base::Result<CopyObjectResult> copied = bucket_.CopyObject("dir/a b+c", "copy");
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(Last().HeaderValue("X-Zib-Copy-Source"), "/bkt/dir%2Fa+b%2Bc");
  EXPECT_EQ(Last().query, "");
  EXPECT_EQ(server_.Object("bkt", "copy"), "payload");
  EXPECT_FALSE(copied->ETag.empty());
  EXPECT_NE(copied->LastModified, base::SystemTime{});

  // The version goes into the header, and the operation's source wins.
  ASSERT_TRUE(
      bucket_.CopyObject("dir/a b+c", "copy2", {VersionId("abc"), CopySource("other", "x")}));
  EXPECT_EQ(Last().HeaderValue("X-Zib-Copy-Source"), "/bkt/dir%2Fa+b%2Bc?versionId=abc");
  EXPECT_EQ(Last().query, "");

  Header target;
  ASSERT_TRUE(bucket_.CopyObjectTo("dst", "there", "dir/a b+c", {GetResponseHeader(&target)}));
  EXPECT_EQ(Last().path, "/dst/there");
  EXPECT_EQ(server_.Object("dst", "there"), "payload");
  EXPECT_EQ(HeaderGet(target, "X-Zib-Request-Id"), Last().request_id);

  base::Result<CopyObjectResult> missing = bucket_.CopyObject("nothing", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(Code(missing.error()), "NoSuchKey");
}

TEST_F(OperationsTest, DeleteOneAndMany) {
  server_.PutObject("bkt", "k", "x");
  ASSERT_TRUE(bucket_.DeleteObject("k"));
  EXPECT_FALSE(server_.Object("bkt", "k"));
  Fault ok;
  ok.status = 200;
  server_.Inject(ok);
  EXPECT_EQ(Message(bucket_.DeleteObject("k").error()),
            "zib: status code from service response is 200 OK; was expecting 204 No Content");

  for (const char* key : {"a", "b", "a+b", "x&y"}) server_.PutObject("bkt", key, "x");
  base::Result<DeleteObjectsResult> deleted = bucket_.DeleteObjects({"a", "a+b", "x&y"});
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(deleted->XMLName, "DeleteResult");
  EXPECT_EQ(deleted->DeletedObjects, (std::vector<std::string>{"a", "a+b", "x&y"}));
  RecordedRequest sent = Last();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "delete&encoding-type=url");
  EXPECT_EQ(sent.body,
            "<Delete><Object><Key>a</Key></Object><Object><Key>a+b</Key></Object>"
            "<Object><Key>x&amp;y</Key></Object><Quiet>false</Quiet></Delete>");
  EXPECT_EQ(sent.HeaderValue("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(sent.HeaderValue("Content-MD5"), base::Base64Encode(*base::Md5(sent.body)));
  EXPECT_EQ(server_.Keys("bkt"), (std::vector<std::string>{"b"}));

  base::Result<DeleteObjectsResult> quiet =
      bucket_.DeleteObjects({"b"}, {DeleteObjectsQuiet(true)});
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->DeletedObjects.empty());
  EXPECT_EQ(Last().body, "<Delete><Object><Key>b</Key></Object><Quiet>true</Quiet></Delete>");
  EXPECT_TRUE(server_.Keys("bkt").empty());

  ASSERT_TRUE(bucket_.DeleteObjects({}));
  EXPECT_EQ(Last().body, "<Delete><Quiet>false</Quiet></Delete>");
}

TEST_F(OperationsTest, ListingsPageAndDecode) {
  for (const char* key : {"dir/a b", "dir/a+b", "dir/sub/x", "dir/sub/y", "other", "top%"}) {
    server_.PutObject("bkt", key, "x");
  }
  auto keys = [](const ListObjectsResult& list) {
    std::vector<std::string> out;
    for (const ObjectProperties& o : list.Objects) out.push_back(o.Key);
    return out;
  };
  base::Result<ListObjectsResult> all = bucket_.ListObjects();
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(Last().Param("encoding-type"), "url");
  EXPECT_EQ(keys(*all), (std::vector<std::string>{"dir/a b", "dir/a+b", "dir/sub/x", "dir/sub/y",
                                                  "other", "top%"}));
  EXPECT_EQ(all->Objects[0].Size, 1);
  EXPECT_EQ(all->Objects[0].Owner.DisplayName, "vemo");
  EXPECT_EQ(all->Objects[0].StorageClass, "Standard");
  EXPECT_NE(all->Objects[0].LastModified, base::SystemTime{});

  base::Result<ListObjectsResult> grouped = bucket_.ListObjects({Prefix("dir/"), Delimiter("/")});
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->Prefix, "dir/");
  EXPECT_EQ(grouped->Delimiter, "/");
  EXPECT_EQ(keys(*grouped), (std::vector<std::string>{"dir/a b", "dir/a+b"}));
  EXPECT_EQ(grouped->CommonPrefixes, (std::vector<std::string>{"dir/sub/"}));

  std::vector<std::string> paged;
  std::string marker;
  int pages = 0;
  while (true) {
    base::Result<ListObjectsResult> page =
        bucket_.ListObjects({Marker(marker), addParam("max-keys", "4")});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Marker, marker);
    ++pages;
    for (const std::string& key : keys(*page)) paged.push_back(key);
    if (!page->IsTruncated) break;
    marker = page->NextMarker;
    EXPECT_EQ(marker, "dir/sub/y");
  }
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(paged, keys(*all));
}

TEST_F(OperationsTest, AListingReadsEntriesOfAnyLayout) {
  // Fields in another order, comments and blanks around them, a text in
  // CDATA, a repeated field (the first counts), an absent one; enough
  // entries for a body that arrives in many reads.
  std::string body = "<?xml version=\"1.0\"?>\n<ListBucketResult><IsTruncated>true</IsTruncated>";
  constexpr int kEntries = 400;
  for (int i = 0; i < kEntries; ++i) {
    body += fmt::format(
        "<Contents>\n  <!-- entry --><StorageClass><![CDATA[IA]]></StorageClass><Size><!-- n "
        "-->{0}</Size>"
        "<Owner><DisplayName>d{0}</DisplayName><ID>i{0}</ID></Owner>"
        "<ETag>&quot;e{0}&quot;</ETag><Key>k%20{0}</Key><Key>second</Key>"
        "<LastModified>2026-01-02T03:04:05.000Z</LastModified>\n</Contents>",
        i);
  }
  body += "<NextMarker>k%2B</NextMarker></ListBucketResult>";
  Fault reply;
  reply.status = 200;
  reply.body = body;
  server_.Inject(reply);
  base::Result<ListObjectsResult> list = bucket_.ListObjects();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_TRUE(list->IsTruncated);
  EXPECT_EQ(list->NextMarker, "k+");
  ASSERT_EQ(list->Objects.size(), std::size_t{kEntries});
  for (int i : {0, kEntries - 1}) {
    const ObjectProperties& o = list->Objects[i];
    EXPECT_EQ(o.Key, fmt::format("k {}", i));
    EXPECT_EQ(o.Size, i);
    EXPECT_EQ(o.ETag, fmt::format("\"e{}\"", i));
    EXPECT_EQ(o.StorageClass, "IA");
    EXPECT_EQ(o.Type, "");
    EXPECT_EQ(o.Owner.ID, fmt::format("i{}", i));
    EXPECT_EQ(o.Owner.DisplayName, fmt::format("d{}", i));
    EXPECT_EQ(base::FormatRfc3339Nano(o.LastModified, {}), "2026-01-02T03:04:05Z");
  }
}

TEST_F(OperationsTest, AReplyOfTheWrongKindIsAnError) {
  struct Case {
    std::string body, error;
  };
  const Case cases[] = {
      {"<Other/>", "zib: ListObjects: expected element type <ListBucketResult> but have <Other>"},
      {"<html>", "zib: ListObjects: "},
      {"<ListBucketResult><MaxKeys>many</MaxKeys></ListBucketResult>",
       "zib: ListObjects: strconv.ParseInt: parsing \"many\": invalid syntax"},
      {"<ListBucketResult><Contents><Key>a%zz</Key></Contents></ListBucketResult>",
       "zib: ListObjects: invalid URL escape \"%zz\""},
      {"<ListBucketResult><Contents><LastModified>yesterday</LastModified></Contents>"
       "</ListBucketResult>",
       "zib: ListObjects: parsing time \"yesterday\""},
  };
  for (const Case& c : cases) {
    Fault reply;
    reply.status = 200;
    reply.body = c.body;
    server_.Inject(reply);
    base::Result<ListObjectsResult> list = bucket_.ListObjects();
    ASSERT_FALSE(list) << c.body;
    EXPECT_EQ(Message(list.error()).substr(0, c.error.size()), c.error);
  }
}

TEST_F(OperationsTest, AclSymlinkAndRestore) {
  server_.PutObject("bkt", "k", "x");
  ASSERT_TRUE(bucket_.SetObjectACL("k", "public-read"));
  EXPECT_EQ(Last().query, "acl");
  EXPECT_EQ(Last().HeaderValue("X-Zib-Object-Acl"), "public-read");
  base::Result<GetObjectACLResult> acl = bucket_.GetObjectACL("k");
  ASSERT_TRUE(acl);
  EXPECT_EQ(acl->ACL, "public-read");
  EXPECT_EQ(acl->Owner.ID, "1234567890");
  EXPECT_EQ(Code(bucket_.SetObjectACL("k", "bogus").error()), "InvalidArgument");

  ASSERT_TRUE(bucket_.PutSymlink("link", "dir/a b+c"));
  EXPECT_EQ(Last().query, "symlink");
  EXPECT_EQ(Last().HeaderValue("X-Zib-Symlink-Target"), "dir%2Fa+b%2Bc");
  base::Result<Header> link = bucket_.GetSymlink("link");
  ASSERT_TRUE(link);
  EXPECT_EQ(HeaderGet(*link, "X-Zib-Symlink-Target"), "dir/a b+c");
  EXPECT_EQ(Code(bucket_.GetSymlink("k").error()), "NotSymlink");

  Fault bad_target;
  bad_target.status = 200;
  bad_target.headers = {{"X-Zib-Symlink-Target", "a%zz"}};
  server_.Inject(bad_target);
  EXPECT_EQ(Message(bucket_.GetSymlink("link").error()), "zib: invalid URL escape \"%zz\"");

  server_.PutObject("bkt", "cold", "x", "Archive");
  ASSERT_TRUE(bucket_.RestoreObject("cold"));
  EXPECT_EQ(Last().status, 202);
  base::Result<void> again = bucket_.RestoreObject("cold");
  ASSERT_FALSE(again);
  EXPECT_EQ(Code(again.error()), "RestoreAlreadyInProgress");
  server_.FinishRestores();
  ASSERT_TRUE(bucket_.RestoreObject("cold"));
  EXPECT_EQ(Last().status, 200);
  Fault created;
  created.status = 201;
  server_.Inject(created);
  EXPECT_EQ(Message(bucket_.RestoreObject("cold").error()),
            "zib: status code from service response is 201 Created; was expecting 200 OK or 202 "
            "Accepted");
}

TEST_F(OperationsTest, SignedUrls) {
  server_.PutObject("bkt", "a b", "signed");
  base::Result<std::string> url = bucket_.SignURL("a b", "GET", 3600);
  ASSERT_TRUE(url) << url.error().message();
  base::StreamRequest request;
  request.url = *url;
  std::unique_ptr<base::HttpStream> stream = *base::NewStreamTransport({})->Open(request);
  EXPECT_EQ(stream->head().status, 200);
  EXPECT_EQ(*base::ReadAll(*stream), "signed");
  EXPECT_TRUE(server_.requests().back().rejected.empty());

  EXPECT_EQ(Message(bucket_.SignURL("a b", "GET", -1).error()),
            "invalid expires: -1, expires must bigger than 0");
}

TEST_F(OperationsTest, Buckets) {
  ASSERT_TRUE(client_.CreateBucket("fresh"));
  RecordedRequest create = Last();
  EXPECT_EQ(create.method, "PUT");
  EXPECT_EQ(create.path, "/fresh/");
  EXPECT_EQ(create.body,
            "<CreateBucketConfiguration><StorageClass>Standard</StorageClass>"
            "</CreateBucketConfiguration>");
  EXPECT_EQ(create.HeaderValue("Content-Type"), "text/plain; charset=utf-8");

  ASSERT_TRUE(client_.CreateBucket(
      "cold", {StorageClass("IA"), ContentType("text/xml"), ACL("public-read")}));
  create = Last();
  EXPECT_EQ(create.body,
            "<CreateBucketConfiguration><StorageClass>IA</StorageClass>"
            "</CreateBucketConfiguration>");
  EXPECT_EQ(create.HeaderValue("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(create.HeaderValue("X-Zib-Acl"), "public-read");
  EXPECT_EQ(Code(client_.CreateBucket("cold").error()), "BucketAlreadyExists");

  base::Result<GetBucketInfoResult> info = client_.GetBucketInfo("cold");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(Last().query, "bucketInfo");
  EXPECT_EQ(info->BucketInfo.Name, "cold");
  EXPECT_EQ(info->BucketInfo.StorageClass, "IA");
  EXPECT_EQ(info->BucketInfo.ACL, "public-read");
  EXPECT_EQ(info->BucketInfo.RedundancyType, "LRS");
  EXPECT_EQ(info->BucketInfo.ExtranetEndpoint, "127.0.0.1");
  EXPECT_EQ(info->BucketInfo.SseRule.SSEAlgorithm, "") << "None reads as empty";

  ASSERT_TRUE(client_.SetBucketACL("cold", "private"));
  EXPECT_EQ(Last().query, "acl");
  EXPECT_EQ(client_.GetBucketInfo("cold")->BucketInfo.ACL, "private");

  base::Result<ListBucketsResult> buckets =
      client_.ListBuckets({Prefix("c"), RequestPayer("requester")});
  ASSERT_TRUE(buckets);
  EXPECT_EQ(Last().HeaderValue("X-Zib-Request-Payer"), "") << "only query options are sent";
  ASSERT_EQ(buckets->Buckets.size(), 1u);
  EXPECT_EQ(buckets->Buckets[0].Name, "cold");
  EXPECT_EQ(buckets->Buckets[0].StorageClass, "IA");
  EXPECT_EQ(buckets->Prefix, "c");

  ASSERT_TRUE(client_.DeleteBucket("fresh"));
  Fault ok;
  ok.status = 200;
  server_.Inject(ok);
  EXPECT_EQ(Message(client_.DeleteBucket("cold").error()),
            "zib: status code from service response is 200 OK; was expecting 204 No Content");

  server_.ClearRequests();
  EXPECT_EQ(Message(client_.CreateBucket("My-Bucket").error()),
            "bucket name My-Bucket can only include lowercase letters, numbers, and -");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(OperationsTest, AManualThreePartUploadCompletesInPartOrder) {
  const std::string content = "part one--part two--end";
  std::string file = WriteFile("big.bin", content);
  base::Result<InitiateMultipartUploadResult> imur =
      bucket_.InitiateMultipartUpload("big.html", {addParam("sequential", "yes")});
  ASSERT_TRUE(imur) << imur.error().message();
  EXPECT_EQ(Last().HeaderValue("Content-Type"), "text/html");
  EXPECT_EQ(Last().query, "sequential&uploads");
  EXPECT_EQ(imur->Bucket, "bkt");
  EXPECT_EQ(imur->Key, "big.html");

  // The parts finish in the order 3, 1, 2.
  std::vector<UploadPart> parts;
  base::Result<UploadPart> third = bucket_.UploadPartFromFile(*imur, file, 20, 3, 3);
  ASSERT_TRUE(third) << third.error().message();
  parts.push_back(*third);
  base::StringSource longer(content);
  auto events = std::make_shared<Events>();
  base::Result<UploadPartResult> first =
      bucket_.DoUploadPart({&*imur, &longer, 10, 1}, {Progress(events)});
  ASSERT_TRUE(first);
  EXPECT_EQ(Last().body_size, 10) << "a longer reader is cut at the part size";
  EXPECT_EQ(Last().HeaderValue("Content-Length"), "10");
  EXPECT_EQ(events->Trace(), (std::vector<std::string>{"1:0/10", "2:10/10", "3:10/10"}));
  parts.push_back(first->Part);
  base::Result<UploadPart> second = bucket_.UploadPartFromFile(*imur, file, 10, 10, 2);
  ASSERT_TRUE(second);
  EXPECT_EQ(Last().Param("partNumber"), "2");
  EXPECT_EQ(Last().Param("uploadId"), imur->UploadID);
  parts.push_back(*second);

  base::Result<ListUploadedPartsResult> listed =
      bucket_.ListUploadedParts(*imur, {addParam("max-parts", "2")});
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->UploadedParts.size(), 2u);
  EXPECT_TRUE(listed->IsTruncated);
  EXPECT_EQ(listed->NextPartNumberMarker, 2);
  EXPECT_EQ(listed->UploadedParts[1].Size, 10);
  EXPECT_EQ(listed->UploadedParts[1].ETag, second->ETag);
  listed = bucket_.ListUploadedParts(*imur, {addParam("part-number-marker", "2")});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->UploadedParts.size(), 1u);
  EXPECT_EQ(listed->UploadedParts[0].PartNumber, 3);
  EXPECT_FALSE(listed->IsTruncated);

  base::Result<CompleteMultipartUploadResult> done = bucket_.CompleteMultipartUpload(*imur, parts);
  ASSERT_TRUE(done) << done.error().message();
  std::vector<int> numbers;
  for (const UploadPart& part : parts) numbers.push_back(part.PartNumber);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Last().body, "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>&#34;" +
                             first->Part.ETag.substr(1, 32) +
                             "&#34;</ETag></Part><Part><PartNumber>2</PartNumber><ETag>&#34;" +
                             second->ETag.substr(1, 32) +
                             "&#34;</ETag></Part><Part><PartNumber>3</PartNumber><ETag>&#34;" +
                             third->ETag.substr(1, 32) +
                             "&#34;</ETag></Part>"
                             "</CompleteMultipartUpload>");
  EXPECT_EQ(done->Key, "big.html");
  EXPECT_FALSE(done->ETag.empty());
  EXPECT_EQ(server_.Object("bkt", "big.html"), content);
  EXPECT_EQ(server_.OpenUploads("bkt"), 0);
}

TEST_F(OperationsTest, PartCopyAbortAndTheListOfUploads) {
  server_.PutObject("src", "a b", "0123456789");
  base::Result<InitiateMultipartUploadResult> imur = bucket_.InitiateMultipartUpload("copied");
  ASSERT_TRUE(imur);
  EXPECT_EQ(Last().HeaderValue("Content-Type"), "application/octet-stream");
  std::vector<UploadPart> parts;
  for (auto [start, size, number] : {std::tuple{0, 6, 1}, {6, 4, 2}}) {
    base::Result<UploadPart> part =
        bucket_.UploadPartCopy(*imur, "src", "a b", start, size, number);
    ASSERT_TRUE(part) << part.error().message();
    parts.push_back(*part);
  }
  EXPECT_EQ(Last().HeaderValue("X-Zib-Copy-Source"), "/src/a+b");
  EXPECT_EQ(Last().HeaderValue("X-Zib-Copy-Source-Range"), "bytes=6-9");
  // The caller's range wins over the operation's.
  ASSERT_TRUE(bucket_.UploadPartCopy(*imur, "src", "a b", 100, 1, 3,
                                     {setHeader("X-Zib-Copy-Source-Range", "bytes=0-3")}));
  EXPECT_EQ(Last().HeaderValue("X-Zib-Copy-Source-Range"), "bytes=0-3");
  ASSERT_TRUE(bucket_.CompleteMultipartUpload(*imur, parts));
  EXPECT_EQ(server_.Object("bkt", "copied"), "0123456789");

  // Uploads listed by key and upload id, paged by both markers.
  std::vector<InitiateMultipartUploadResult> open;
  for (const char* key : {"x/a b", "x/a b", "x/c", "y"}) {
    open.push_back(*bucket_.InitiateMultipartUpload(key));
  }
  std::vector<std::string> seen;
  std::string keyMarker, idMarker;
  int pages = 0;
  while (true) {
    base::Result<ListMultipartUploadResult> page =
        bucket_.ListMultipartUploads({Prefix("x/"), KeyMarker(keyMarker), UploadIDMarker(idMarker),
                                      addParam("max-uploads", "2")});
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(Last().Param("encoding-type"), "url");
    EXPECT_TRUE(Last().Param("uploads"));
    EXPECT_EQ(page->Prefix, "x/");
    ++pages;
    for (const UncompletedUpload& upload : page->Uploads) {
      seen.push_back(upload.Key + " " + upload.UploadID);
      EXPECT_NE(upload.Initiated, base::SystemTime{});
    }
    if (!page->IsTruncated) break;
    keyMarker = page->NextKeyMarker;
    idMarker = page->NextUploadIDMarker;
    EXPECT_EQ(keyMarker, "x/a b");
    EXPECT_EQ(idMarker, open[1].UploadID);
  }
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"x/a b " + open[0].UploadID, "x/a b " + open[1].UploadID,
                                      "x/c " + open[2].UploadID}));
  base::Result<ListMultipartUploadResult> grouped = bucket_.ListMultipartUploads({Delimiter("/")});
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->CommonPrefixes, (std::vector<std::string>{"x/"}));
  ASSERT_EQ(grouped->Uploads.size(), 1u);
  EXPECT_EQ(grouped->Uploads[0].Key, "y");

  for (const InitiateMultipartUploadResult& upload : open) {
    ASSERT_TRUE(bucket_.AbortMultipartUpload(upload));
  }
  EXPECT_EQ(server_.OpenUploads("bkt"), 0);
  EXPECT_EQ(Code(bucket_.AbortMultipartUpload(open[0]).error()), "NoSuchUpload");
  Fault ok;
  ok.status = 200;
  server_.Inject(ok);
  EXPECT_EQ(Message(bucket_.AbortMultipartUpload(open[0]).error()),
            "zib: status code from service response is 200 OK; was expecting 204 No Content");
}

TEST_F(OperationsTest, APartUploadChecksItsCrc) {
  std::string file = WriteFile("f", "abcdefgh");
  base::Result<InitiateMultipartUploadResult> imur = bucket_.InitiateMultipartUpload("k");
  ASSERT_TRUE(imur);
  Fault wrong_crc;
  wrong_crc.kind = Fault::Kind::kWrongCrc;
  server_.Inject(wrong_crc);
  base::Result<UploadPart> part = bucket_.UploadPartFromFile(*imur, file, 0, 8, 1);
  ASSERT_FALSE(part);
  const CRCCheckError* mismatch = part.error().detail<CRCCheckError>();
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->operation, "DoUploadPart");

  base::Result<UploadPart> missing = bucket_.UploadPartFromFile(*imur, dir_ + "/none", 0, 8, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(Message(missing.error()), "open " + dir_ + "/none: no such file or directory");
}

}  // namespace
}  // namespace zib
