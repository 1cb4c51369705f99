/*
 * Turns the declared fields of a request into its query, form, header and path parameters through
 * `InitParams`. Each record lists its fields in `ParamFields`, and the walk uses the position
 * given there to pick the target map, descending into nested records and lists with dotted names.
 * List elements are numbered from 1 and empty values are left out. A position that the request
 * cannot serve ends the walk with an error.
 */
#include "cloudsdk/sdk/requests/params.h"

#include <gtest/gtest.h>

#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/requests/roa_request.h"
#include "cloudsdk/sdk/requests/rpc_request.h"

namespace cloudsdk::requests {
namespace {

// A nested record gives no positions, since its values go wherever the outer field goes.
struct Tag {
  std::string Key;
  std::string Value;
  std::vector<FieldView> ParamFields() const {
    return {Field("Key", Key, {.name = "Key"}), Field("Value", Value, {.name = "Value"})};
  }
};

// No names are given here, and inside a nested record the field's own name is then used, as in
// F.Name. A field of the request itself gets no such fallback and is not sent.
struct Filter {
  std::vector<std::string> L;
  std::string Name;
  Tag Inner;
  std::shared_ptr<std::vector<Tag>> Tags;
  std::vector<FieldView> ParamFields() const {
    return {Field("L", L, {}), Field("Name", Name, {}), Field("Inner", Inner, {}),
            Field("Tags", Tags, {})};
  }
};

// `ParamRecord` is what lets the walk find fields. A request without it goes through `InitParams`
// unchanged.
struct DescribeThings : RpcRequest, ParamRecord {
  std::string VpcId;
  Integer PageSize;
  Boolean Dry;
  std::string Unnamed;
  std::vector<Tag> TagList;
  // Stays null in the test, so a missing list must add no parameter.
  std::shared_ptr<std::vector<Tag>> NullTags;
  std::vector<std::string> Ids;
  Filter F;
  std::optional<StringMap> Labels;
  std::optional<StringMap> NoLabels;
  std::string Token;
  std::string Form;

  std::vector<FieldView> ParamFields() const override {
    return {
        Field("VpcId", VpcId, {.position = "Query", .name = "VpcId"}),
        Field("PageSize", PageSize, {.position = "Query", .name = "PageSize"}),
        Field("Dry", Dry, {.position = "Query", .name = "DryRun"}),
        Field("Unnamed", Unnamed, {.position = "Query"}),
        Field("TagList", TagList, {.position = "Query", .name = "Tag", .type = "Repeated"}),
        Field("NullTags", NullTags, {.position = "Query", .name = "Null", .type = "Repeated"}),
        Field("Ids", Ids, {.position = "Body", .name = "Id", .type = "Repeated"}),
        Field("F", F, {.position = "Query", .name = "F", .type = "Struct"}),
        Field("Labels", Labels, {.position = "Query", .name = "Labels"}),
        Field("NoLabels", NoLabels, {.position = "Query", .name = "NoLabels"}),
        Field("Token", Token, {.position = "Header", .name = "x-token"}),
        Field("Form", Form, {.position = "Body", .name = "Form"}),
    };
  }
};

// Covers what is sent and what is dropped. `VpcId`, the second tag's value, `NullTags` and
// `NoLabels` are empty or absent and leave no key, and `Unnamed` is dropped despite having a
// value.
TEST(ParamsTest, WalkFillsEveryMap) {
  DescribeThings r;
  r.PageSize = "10";
  r.Dry = "true";
  r.Unnamed = "never sent";
  r.TagList = {{"k1", "v1"}, {"k2", ""}};
  r.Ids = {"i1", "i2"};
  r.F.L = {"x", "y"};
  r.F.Name = "n";
  r.F.Inner = {"ik", "iv"};
  r.F.Tags = std::make_shared<std::vector<Tag>>(std::vector<Tag>{{"tk", "tv"}});
  // A map becomes one JSON value instead of numbered parameters, with sorted keys and with <, &
  // and > escaped.
  r.Labels = StringMap{{"b", "2"}, {"a", "<&>"}};
  r.Token = "t";
  r.Form = "f";
  ASSERT_TRUE(InitParams(r));
  EXPECT_EQ(r.GetQueryParams(), (StringMap{
                                    {"PageSize", "10"},
                                    {"DryRun", "true"},
                                    {"Tag.1.Key", "k1"},
                                    {"Tag.1.Value", "v1"},
                                    {"Tag.2.Key", "k2"},
                                    {"F.L.1", "x"},
                                    {"F.L.2", "y"},
                                    {"F.Name", "n"},
                                    {"F.Inner.Key", "ik"},
                                    {"F.Inner.Value", "iv"},
                                    {"F.Tags.1.Key", "tk"},
                                    {"F.Tags.1.Value", "tv"},
                                    {"Labels", R"({"a":"\u003c\u0026\u003e","b":"2"})"},
                                }));
  EXPECT_EQ(r.GetFormParams(), (StringMap{{"Id.1", "i1"}, {"Id.2", "i2"}, {"Form", "f"}}));
  EXPECT_EQ(r.GetHeaders().at("x-token"), "t");

  // Again, as a retry does: nothing changes.
  const StringMap before = r.GetQueryParams();
  // Parameters are set by key, so walking the same fields twice must not duplicate or renumber
  // them.
  ASSERT_TRUE(InitParams(r));
  EXPECT_EQ(r.GetQueryParams(), before);
}

// "Cookie" is a position the walk does not support, which makes `Odd` a trigger for the error once
// it holds a value.
struct PathRequest : RoaRequest, ParamRecord {
  std::string ClusterId;
  std::string Odd;
  std::vector<FieldView> ParamFields() const override {
    return {Field("ClusterId", ClusterId, {.position = "Path", .name = "ClusterId"}),
            Field("Odd", Odd, {.position = "Cookie", .name = "Odd"})};
  }
};

TEST(ParamsTest, PathFieldAndUnsupportedPosition) {
  PathRequest r;
  r.pathPattern = "/clusters/[ClusterId]";
  r.ClusterId = "c1";
  ASSERT_TRUE(InitParams(r));  // an empty value in an odd position is no error
  // The path value replaces the bracketed name in the pattern, so [ClusterId] becomes c1.
  EXPECT_EQ(r.BuildQueries(), "/clusters/c1");

  // Only now is there something to place, so the same request that passed above fails.
  r.Odd = "x";
  auto result = InitParams(r);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), base::ErrorKind::kClient);
  EXPECT_EQ(result.error().message(),
            "[SDK.UnsupportedParamPosition] Specified param position (Cookie) is not supported, "
            "please upgrade sdk and retry");
  const auto* client = result.error().detail<errors::ClientError>();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->ErrorCode(), "SDK.UnsupportedParamPosition");
  EXPECT_EQ(client->OriginError(), nullptr);
}

struct RpcPathRequest : RpcRequest, ParamRecord {
  std::string ClusterId = "c1";
  std::vector<FieldView> ParamFields() const override {
    return {Field("ClusterId", ClusterId, {.position = "Path", .name = "ClusterId"})};
  }
};

// The refusal comes from the request's own `addPathParam`, and `InitParams` hands it back as it
// is, without wrapping it in a client error.
TEST(ParamsTest, PathFieldOfAnRpcRequestIsRefused) {
  RpcPathRequest r;
  auto result = InitParams(r);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "not support");
}

TEST(ParamsTest, EncodeMapParam) {
  // An absent map and an empty one differ: the first encodes to empty text, which the walk leaves
  // out, and the second to "{}".
  EXPECT_EQ(EncodeMapParam(std::nullopt), "");
  EXPECT_EQ(EncodeMapParam(StringMap{}), "{}");
  EXPECT_EQ(EncodeMapParam(StringMap{{"b", "2"}, {"a", "1"}}), R"({"a":"1","b":"2"})");
}

// Success with nothing to do, so callers need not ask first whether a request declares fields.
TEST(ParamsTest, RequestWithoutFieldsAddsNothing) {
  RoaRequest plain;
  ASSERT_TRUE(InitParams(plain));
  EXPECT_TRUE(plain.GetQueryParams().empty());
}

}  // namespace
}  // namespace cloudsdk::requests
