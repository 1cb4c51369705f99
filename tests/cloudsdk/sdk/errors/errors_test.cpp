/*
 * Builds client and server errors and checks that the printed message and the typed detail,
 * fetched with `DetailOf`, tell the same story. `NewServerError` reads what it can from a reply
 * body and accepts bodies of any shape, keeping the raw text when there is no usable message.
 * `WrapServerError` takes such an error together with the client's own string to sign and may fill
 * in a recommendation, so it has to run on an error that has already been read.
 */
#include "cloudsdk/sdk/errors/errors.h"

#include <gtest/gtest.h>

#include "base/console.h"
#include "cloudsdk/sdk/detail.h"

namespace cloudsdk::errors {
namespace {

using testing::DetailOf;

// An empty code falls back to SDK.ClientError, and the status is 400 with or without a cause.
TEST(ClientErrorTest, TextsWithAndWithoutCause) {
  const base::Error plain = NewClientError("", "boom");
  EXPECT_EQ(plain.kind(), base::ErrorKind::kClient);
  EXPECT_EQ(plain.message(), "[SDK.ClientError] boom");
  const auto& detail = DetailOf<ClientError>(plain);
  EXPECT_EQ(detail.ErrorCode(), "SDK.ClientError");
  EXPECT_EQ(detail.HttpStatus(), 400);
  EXPECT_EQ(detail.Message(), "boom");
  EXPECT_EQ(detail.OriginError(), nullptr);
  EXPECT_EQ(detail.String(), plain.message());

  const base::Error caused = NewClientError(TimeoutErrorCode, "timed out",
                                            base::Error(base::ErrorKind::kTimeout, "read: late"));
  EXPECT_EQ(caused.message(), "[SDK.TimeoutError] timed out\ncaused by:\nread: late");
  const auto& caused_detail = DetailOf<ClientError>(caused);
  ASSERT_NE(caused_detail.OriginError(), nullptr);
  // The cause keeps its own kind, so a caller can still recognise a timeout beneath a client
  // error.
  EXPECT_EQ(caused_detail.OriginError()->kind(), base::ErrorKind::kTimeout);
  EXPECT_EQ(caused_detail.HttpStatus(), 400);
}

struct ServerCase {
  const char* name;
  const char* body;
  const char* code;
  const char* request_id;
  const char* message;  // nullptr: the whole body
  // Text the call writes to the console, empty when the code can be read without complaint.
  const char* printed;
};

// A code that is not text is turned into text. Numbers are cut toward zero, so -3.7 gives "-3" and
// not "-4". A boolean or a list gives "-1" and a line on the console, while null counts as no code
// at all.
TEST(NewServerErrorTest, MembersOfTheBody) {
  const ServerCase cases[] = {
      {"text members", R"({"Code":"NotFound","Message":"no such","RequestId":"r-1","HostId":"h"})",
       "NotFound", "r-1", "no such", ""},
      {"numeric code cut toward zero", R"({"Code":404.9})", "404", "", nullptr, ""},
      {"negative code", R"({"Code":-3.7})", "-3", "", nullptr, ""},
      {"integer code", R"({"Code":500})", "500", "", nullptr, ""},
      {"true code", R"({"Code":true})", "-1", "", nullptr, "bad error code format: true\n"},
      {"list code", R"({"Code":[1,"a"]})", "-1", "", nullptr, "bad error code format: [1,\"a\"]\n"},
      {"null code", R"({"Code":null})", "", "", nullptr, ""},
      {"non-text message kept as body", R"({"Message":5,"RequestId":"r-2"})", "", "r-2", nullptr,
       ""},
      {"array body", R"([{"Code":"X"}])", "", "", nullptr, ""},
      {"not json", "<html>oops</html>", "", "", nullptr, ""},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh console for each row keeps one row's output from being counted in the next.
    base::MemoryConsole console;
    base::ScopedConsole use(console);
    const base::Error error = NewServerError(503, c.body, "");
    EXPECT_EQ(error.kind(), base::ErrorKind::kServer);
    const auto& server = DetailOf<ServerError>(error);
    EXPECT_EQ(server.HttpStatus(), 503);
    EXPECT_EQ(server.ErrorCode(), c.code);
    EXPECT_EQ(server.RequestId(), c.request_id);
    // Without a text Message the whole body stands in for it, so even an HTML page reaches the
    // reader.
    EXPECT_EQ(server.Message(), c.message ? c.message : c.body);
    EXPECT_EQ(server.OriginError(), nullptr);
    EXPECT_EQ(console.out_text(), c.printed);
  }
}

// The comment is printed directly before the server's recommendation with no separator, hence
// "failedtry again". The detail still holds the comment by itself.
TEST(NewServerErrorTest, TextRunsCommentAndRecommendTogether) {
  const base::Error error = NewServerError(
      400, R"({"Code":"Bad","Recommend":"try again","RequestId":"id","Message":"m"})",
      "refresh session token failed");
  EXPECT_EQ(error.message(),
            "SDK.ServerError\nErrorCode: Bad\nRecommend: refresh session token failedtry "
            "again\nRequestId: id\nMessage: m");
  EXPECT_EQ(DetailOf<ServerError>(error).Comment(), "refresh session token failed");
}

// The advice depends on comparing two texts: what the server says it signed, taken from after the
// marker in its message, and what the client signed.
TEST(WrapServerErrorTest, SignatureMismatchAdvice) {
  // Inside the raw string, \n is a JSON escape. It becomes a real newline when the body is read,
  // and so equals the newline in the client's text below.
  const std::string server_says =
      R"({"Code":"SignatureDoesNotMatch","Message":"server string to sign is:GET\n/x"})";
  const utils::StringMap same = {{"StringToSign", "GET\n/x"}};
  // Both sides signed "GET\n/x" and still got different signatures, which leaves the secret as the
  // suspect.
  const base::Error wrapped = WrapServerError(NewServerError(400, server_says, ""), same);
  EXPECT_EQ(DetailOf<ServerError>(wrapped).Recommend(),
            "InvalidAccessKeySecret: Please check you AccessKeySecret");
  // The printed message is rebuilt along with the detail, so the advice shows in logs too.
  EXPECT_NE(wrapped.message().find("Recommend: InvalidAccessKeySecret"), std::string::npos);

  // With POST on one side and GET on the other, the texts themselves disagree. The secret is not
  // blamed, and the advice gives the issue tracker instead.
  const base::Error differs =
      WrapServerError(NewServerError(400, server_says, ""), {{"StringToSign", "POST\n/x"}});
  EXPECT_NE(DetailOf<ServerError>(differs).Recommend().find(issueTrackerAddress),
            std::string::npos);

  // Declined: no string to sign; other codes.
  const base::Error unsigned_request = WrapServerError(NewServerError(400, server_says, ""), {});
  EXPECT_EQ(DetailOf<ServerError>(unsigned_request).Recommend(), "");
  const base::Error other_code = WrapServerError(
      NewServerError(400, R"({"Code":"Other","Message":"server string to sign is:GET\n/x"})", ""),
      same);
  EXPECT_EQ(DetailOf<ServerError>(other_code).Recommend(), "");

  // Accepted without the marker: nothing changes.
  const base::Error incomplete = WrapServerError(
      NewServerError(400, R"({"Code":"IncompleteSignature","Recommend":"r"})", ""), same);
  EXPECT_EQ(DetailOf<ServerError>(incomplete).Recommend(), "r");

  // The server's text runs up to the next marker.
  const base::Error twice = WrapServerError(
      NewServerError(400,
                     R"({"Code":"SignatureDoesNotMatch","Message":"server string to sign is:)"
                     R"(GET\n/xserver string to sign is:tail"})",
                     ""),
      same);
  EXPECT_EQ(DetailOf<ServerError>(twice).Recommend(),
            "InvalidAccessKeySecret: Please check you AccessKeySecret");

  // An error that did not come from a server passes through with its message unchanged.
  const base::Error other(base::ErrorKind::kIo, "disk");
  EXPECT_EQ(WrapServerError(other, same).message(), "disk");
}

}  // namespace
}  // namespace cloudsdk::errors
