/*
 * Checks how a Command turns its options into a storage client, and how often its wrappers repeat
 * a request that fails. The credential and settings tests send nothing: they compare refusal texts
 * and the finished configuration. The retry tests start a fake server, make it answer a set number
 * of requests with an error, and count the requests it received. That count is the proof of the
 * number of attempts, so the record and the remaining faults are cleared between cases.
 */
#include "zibutil/lib/storage_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fakes/zib/server.h"
#include "zib/error.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/errors.h"

namespace zibutil {
namespace {

using fakes::zib::Fault;

TEST(ZibClientTest, CredentialsAreCheckedInOrder) {
  struct Case {
    std::string endpoint, id, secret;
    std::string error;
  };
  // White space alone counts as empty, as the two spaces and the tab show. With all three values
  // empty the endpoint is the one named, since the first failed check ends the checking.
  const Case cases[] = {
      {"  ", "id", "secret", "invalid endpoint, endpoint is empty, please check your config"},
      {"", "", "", "invalid endpoint, endpoint is empty, please check your config"},
      {"e", "\t", "secret", "invalid accessKeyID, accessKeyID is empty, please check your config"},
      {"e", "id", "",
       "invalid accessKeySecret, accessKeySecret is empty, please check your config"},
  };
  for (const Case& c : cases) {
    Command command;
    command.options = {
        {"endpoint", c.endpoint}, {"accessKeyID", c.id}, {"accessKeySecret", c.secret}};
    auto client = command.zibClient("b");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message(), c.error);
  }
}

TEST(ZibClientTest, ClientSettings) {
  Command command;
  command.options = {{"endpoint", std::string("zib.example.test")},
                     {"accessKeyID", std::string("id")},
                     {"accessKeySecret", std::string("secret")},
                     {"stsToken", std::string("token")},
                     {"disableCRC64", true}};
  // Bucket b has an entry in both sections and c only in Bucket-Endpoint, so IsCname must come out
  // true for b and false for c.
  command.configOptions = {{"Bucket-Cname", StringMap{{"b", "files.example.test"}}},
                           {"Bucket-Endpoint", StringMap{{"b", "e1"}, {"c", "e2"}}}};
  auto client = command.zibClient("b");
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_TRUE(client->Config->IsCname);
  EXPECT_EQ(client->Config->SecurityToken, "token");
  EXPECT_FALSE(client->Config->IsEnableCRC);
  EXPECT_EQ(client->Config->UserAgent, getUserAgent());
  EXPECT_EQ(client->Config->HTTPTimeout.ConnectTimeout, std::chrono::seconds(120));
  EXPECT_EQ(client->Config->HTTPTimeout.ReadWriteTimeout, std::chrono::seconds(1200));
  EXPECT_FALSE(command.zibClient("c")->Config->IsCname);
  // The bucket name is refused for its capital letter, and zibBucket must pass on the same text as
  // the client's own Bucket call. Both calls have to fail, as error() is read from each.
  EXPECT_EQ(command.zibBucket("B").error().message(),
            command.zibClient("x")->Bucket("B").error().message());
  // MatchesRegex compares the whole string, so nothing may stand before or after the pattern. The
  // slash-parted fields and the text after gcc are left open because they differ between builds
  // and machines.
  EXPECT_THAT(getUserAgent(),
              testing::MatchesRegex("vemo-zib-client/v2\\.0\\.6 \\([^/]+/[^/]+/[^;]+;gcc[^)]+\\)"
                                    "/zibutil-1\\.4\\.3"));
}

// Gives each test a fake server of its own and a command with the same key pair, so that signing
// in is not what fails. A failed start ends SetUp, and gtest then skips the test body.
class RetryTest : public testing::Test {
 protected:
  void SetUp() override {
    fakes::zib::Options options;
    options.access_id = "id";
    options.access_key = "secret";
    server_ = std::make_unique<fakes::zib::Server>(options);
    ASSERT_TRUE(server_->Start());
    command_.options = {{"endpoint", server_->endpoint()},
                        {"accessKeyID", std::string("id")},
                        {"accessKeySecret", std::string("secret")}};
  }
  // The server answers the first `times` requests with an error document.
  void Fail(int times) {
    if (times == 0) return;
    Fault fault = Fault::ErrorDocument(nullptr, 503, "ServiceUnavailable", "busy");
    fault.times = times;
    server_->Inject(fault);
  }

  std::unique_ptr<fakes::zib::Server> server_;
  Command command_;
};

TEST_F(RetryTest, AttemptsBackToBackUpToRetryTimes) {
  struct Case {
    std::optional<OptionValue> retryTimes;
    int failures;
    int requests;
    bool ok;
  };
  // retryTimes counts all attempts, the first included: with 3 and two failures the third request
  // succeeds, and with 3 and four failures the command gives up after three. Without the option,
  // with 0 or with a text that is no number, one attempt is made. The row with the text "3" meets
  // no failure, so it shows only that a text does not prevent the request.
  const Case cases[] = {
      {std::int64_t{3}, 2, 3, true},   {std::int64_t{3}, 4, 3, false},
      {std::string("3"), 0, 1, true},  {std::nullopt, 1, 1, false},
      {std::int64_t{0}, 1, 1, false},  {std::int64_t{10}, 9, 10, true},
      {std::string("x"), 1, 1, false},
  };
  for (const Case& c : cases) {
    server_->ClearRequests();
    if (c.retryTimes) {
      command_.options["retryTimes"] = *c.retryTimes;
    } else {
      // command_ is shared by all the cases, so the value set by the case before has to be taken
      // out.
      command_.options.erase("retryTimes");
    }
    Fail(c.failures);
    auto bucket = command_.zibBucket("bucket");
    ASSERT_TRUE(bucket);
    auto listed = command_.zibListObjectsRetry(*bucket, {});
    EXPECT_EQ(static_cast<bool>(listed), c.ok);
    EXPECT_EQ(static_cast<int>(server_->requests().size()), c.requests);
    if (!listed) {
      EXPECT_THAT(listed.error().message(), testing::EndsWith(", Bucket=bucket"));
      EXPECT_EQ(listed.error().kind(), base::ErrorKind::kService);
      // The service error sits one level down: BucketError adds the bucket to the message and
      // keeps the cause in err, while the outer error still has the kind kService.
      const auto* wrapped = listed.error().detail<BucketError>();
      const auto* cause = wrapped ? wrapped->err.detail<zib::ServiceError>() : nullptr;
      ASSERT_NE(cause, nullptr);
      EXPECT_EQ(cause->Code, "ServiceUnavailable");
    }
    // A case can leave faults over: three attempts against four failures leave one, which would
    // fail the single request of the next case.
    server_->ClearFaults();
  }
}

TEST_F(RetryTest, EachWrapperAndItsErrorKind) {
  command_.options["retryTimes"] = std::int64_t{2};
  auto bucket = command_.zibBucket("bucket");
  ASSERT_TRUE(bucket);
  // Four faults serve two calls of two attempts each: the listing uses up the first two and the
  // stat the others, which makes the four requests counted below. The calls after that meet a
  // server without faults.
  Fail(4);
  auto uploads = command_.zibListMultipartUploadsRetry(*bucket, {});
  ASSERT_FALSE(uploads);
  EXPECT_NE(uploads.error().detail<BucketError>(), nullptr);
  auto stat = command_.zibGetObjectStatRetry(*bucket, "dir/a.txt", {});
  ASSERT_FALSE(stat);
  EXPECT_THAT(stat.error().message(), testing::EndsWith(", Bucket=bucket, Object=dir/a.txt"));
  EXPECT_NE(stat.error().detail<ObjectError>(), nullptr);
  EXPECT_EQ(server_->requests().size(), 4u);

  auto missing = command_.zibGetObjectMetaRetry(*bucket, "absent", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(server_->requests().size(), 6u);  // a missing object is retried like any failure
  EXPECT_NE(missing.error().detail<ObjectError>(), nullptr);
  EXPECT_TRUE(command_.zibListMultipartUploadsRetry(*bucket, {}));
}

}  // namespace
}  // namespace zibutil
