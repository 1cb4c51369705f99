/*
 * Feeds hand-built HTTP replies to Unmarshal and checks that the status decides between success
 * and a server error, that the format name decides how the body is decoded, and that the reply
 * stays readable when JSON decoding fails. Record plays a typed response whose fields go through
 * DecodeMember, while CommonResponse keeps its body as it came. The remaining tests cover header
 * names and the printed form of a reply.
 */
#include "cloudsdk/sdk/responses/responses.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/responses/fuzzy.h"

namespace cloudsdk::responses {
namespace {

base::HttpResponse Reply(int status, std::string body) {
  base::HttpResponse reply;
  reply.status = status;
  reply.reason = "Reason";
  // One header appears twice with another between, so tests can check that repeated values are
  // gathered under one name in arrival order.
  reply.headers = {{"content-type", "application/json"},
                   {"X-Acs-Request-Id", "r1"},
                   {"content-type", "text/plain"}};
  reply.body = std::move(body);
  return reply;
}

struct Record : BaseResponse {
  std::string RequestId;
  // Starts at -1 so that a body that was not decoded can be told from a decoded 0.
  std::int64_t Total = -1;
  std::string Code;
  base::Result<void> DecodeJson(const nlohmann::json& body) override {
    // Decoding stops at the first member that fails, and fields filled before it keep their new
    // values.
    if (auto r = DecodeMember(body, "RequestId", RequestId); !r) return r;
    if (auto r = DecodeMember(body, "Code", Code); !r) return r;
    return DecodeMember(body, "Total", Total);
  }
  base::Result<void> DecodeXml(const pugi::xml_node& root) override {
    // pugixml gives empty text for a missing child, so a document without this element decodes to
    // an empty id and no error.
    RequestId = root.child("RequestId").text().get();
    return {};
  }
};

TEST(UnmarshalTest, StatusRule) {
  const struct {
    int status;
    bool ok;
  } cases[] = {{199, false}, {200, true}, {299, true}, {300, false}, {404, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Record record;
    auto result = Unmarshal(record, Reply(c.status, R"({"Code":"X","RequestId":"id"})"), "JSON");
    EXPECT_EQ(result.has_value(), c.ok);
    EXPECT_EQ(record.GetHttpStatus(), c.status);
    if (c.ok) {
      EXPECT_EQ(record.RequestId, "id");
    } else {
      const auto* server = result.error().detail<errors::ServerError>();
      ASSERT_NE(server, nullptr);
      EXPECT_EQ(server->HttpStatus(), c.status);
      EXPECT_EQ(server->ErrorCode(), "X");
      EXPECT_EQ(server->Comment(), "");
      // The body holds an id, but with a status outside 200 to 299 it feeds the error and leaves
      // the record's own fields alone.
      EXPECT_EQ(record.RequestId, "");
    }
  }
}

TEST(UnmarshalTest, WhatIsDecoded) {
  Record empty;
  ASSERT_TRUE(Unmarshal(empty, Reply(204, ""), "JSON"));
  // An empty body is not parsed at all, even though the format is JSON, so it does not count as
  // broken JSON.
  EXPECT_EQ(empty.Total, -1);

  Record lower;
  ASSERT_TRUE(Unmarshal(lower, Reply(200, R"({"Total":"12","Code":12})"), "json"));
  EXPECT_EQ(lower.Total, 12);
  EXPECT_EQ(lower.Code, "12");

  Record big;
  // The total is 2^53 + 1, which a double cannot hold. It would come back as 9007199254740992 if
  // the number were read as floating point.
  ASSERT_TRUE(Unmarshal(big, Reply(200, R"({"Total":9007199254740993,"Code":2.50})"), "JSON"));
  EXPECT_EQ(big.Total, 9007199254740993);
  EXPECT_EQ(big.Code, "2.5");

  Record other;
  // A format other than JSON or XML skips decoding and still succeeds, with the text kept.
  ASSERT_TRUE(Unmarshal(other, Reply(200, "not json"), "RAW"));
  EXPECT_EQ(other.GetHttpContentString(), "not json");

  CommonResponse common;
  ASSERT_TRUE(Unmarshal(common, Reply(200, "[not a record"), "JSON"));
  EXPECT_EQ(common.GetHttpContentBytes(), "[not a record");

  Record xml;
  ASSERT_TRUE(Unmarshal(xml, Reply(200, "<R><RequestId>x1</RequestId></R>"), "XML"));
  EXPECT_EQ(xml.RequestId, "x1");
  Record bad_xml;
  auto xml_error = Unmarshal(bad_xml, Reply(200, "<R><unclosed></R>"), "XML");
  ASSERT_FALSE(xml_error);
  EXPECT_EQ(xml_error.error().kind(), base::ErrorKind::kParse);
}

TEST(UnmarshalTest, UndecodableJsonKeepsTheReply) {
  // Three ways to fail: broken syntax, a member of the wrong type, and a root that is not an
  // object.
  const char* bodies[] = {"{broken", R"({"Total":[1]})", "[1,2]"};
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Record record;
    auto result = Unmarshal(record, Reply(200, body), "JSON");
    ASSERT_FALSE(result);
    const auto* client = result.error().detail<errors::ClientError>();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->ErrorCode(), "SDK.JsonUnmarshalError");
    EXPECT_EQ(client->Message(),
              "Failed to unmarshal response, but you can get the data via "
              "response.GetHttpStatusCode() and response.GetHttpContentString()");
    EXPECT_NE(client->OriginError(), nullptr);
    EXPECT_EQ(record.GetHttpStatus(), 200);
    // The reply is stored before decoding starts, so the caller can still read status and body
    // after the error.
    EXPECT_EQ(record.GetHttpContentString(), body);
  }
}

TEST(BaseResponseTest, HeadersAndString) {
  BaseResponse response;
  ASSERT_TRUE(response.parseFromHttpResponse(Reply(200, "{}")));
  EXPECT_EQ(response.GetHttpHeaders().at("Content-Type"),
            (std::vector<std::string>{"application/json", "text/plain"}));
  EXPECT_EQ(response.String(),
            "HTTP/1.1 200 Reason\n"
            "Content-Type: application/json;text/plain\n"
            "X-Acs-Request-Id: r1\n"
            "\n"
            "{}\n");
  ASSERT_NE(response.GetOriginHttpResponse(), nullptr);
  EXPECT_EQ(response.GetOriginHttpResponse()->status, 200);
}

TEST(BaseResponseTest, CanonicalHeaderKey) {
  EXPECT_EQ(CanonicalHeaderKey("x-acs-request-id"), "X-Acs-Request-Id");
  EXPECT_EQ(CanonicalHeaderKey("CONTENT-TYPE"), "Content-Type");
  // A blank is not allowed in a header name, so such a key is returned unchanged.
  EXPECT_EQ(CanonicalHeaderKey("bad key"), "bad key");
}

}  // namespace
}  // namespace cloudsdk::responses
