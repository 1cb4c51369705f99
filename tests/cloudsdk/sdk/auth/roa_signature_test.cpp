/*
 * Signs path-style requests with real and hand-made signers under a fake clock, then compares the
 * signed text and headers with literals or independently computed values. Signing writes its
 * results into the request itself, so the tests pass a request to Sign and then read back its
 * headers, query, body and string to sign. The pinned clock makes the Date header a constant,
 * which lets the worked example compare whole texts. ReferenceHmacSha1 recomputes the
 * Authorization value from the text, so an error in the text and an error in the MAC show up
 * separately.
 */
#include "cloudsdk/sdk/auth/roa_signature.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "base/clock.h"
#include "cloudsdk/sdk/auth/auth.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/requests/common_request.h"
#include "cloudsdk/sdk/requests/roa_request.h"
#include "cloudsdk/sdk/utils/digest.h"

namespace cloudsdk::auth {
namespace {

// The fixture's start instant in HTTP date form. It has to change together with the epoch seconds
// given to clock_.
constexpr char kDate[] = "Tue, 05 Mar 2024 07:08:09 GMT";
// Base64 of the MD5 of zero bytes. A request without a body still sends and signs a Content-MD5,
// and this is its value.
constexpr char kEmptyMd5[] = "1B2M2Y8AsgTpgAmY7PhCfg==";

// HMAC-SHA1 in base64 through OpenSSL's MAC interface, apart from the client's code.
std::string ReferenceHmacSha1(const std::string& key, const std::string& text) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest_name[] = "SHA1";
  // The parameter keeps a pointer to digest_name, not a copy, so the array must stay alive until
  // EVP_MAC_init has read it. A length of 0 makes OpenSSL measure the string itself.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                         OSSL_PARAM_construct_end()};
  EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t length = 0;
  EVP_MAC_final(ctx, out, &length, sizeof(out));
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  // A SHA-1 MAC has 20 bytes, which encode to 28 characters plus a terminating NUL, so 64 bytes
  // leave room to spare.
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, out, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

class RoaSignatureTest : public ::testing::Test {
 protected:
  // 2024-03-05 07:08:09 UTC.
  base::FakeClock clock_{base::SystemTime(std::chrono::seconds(1709622489))};
  // Declared after clock_ because it is built from it. Members are constructed in declaration
  // order and destroyed in reverse, so the clock outlives its use here.
  base::ScopedClock use_clock_{clock_};

  // Builds a common request that is signed in the path style. It sets no method, body, accept
  // format or content type, so the tests that use it see the defaults for whatever they don't set
  // themselves.
  static std::shared_ptr<requests::CommonRequest> PlatformCall() {
    auto request = requests::NewCommonRequest();
    request->SetDomain("platform.example.com");
    request->Version = "2017-10-23";
    request->PathPattern = "/api/services";
    request->TransToZotRequest();
    return request;
  }
};

// The signed text is the method, Accept, Content-MD5, Content-Type and Date, one per line, then
// the x-zot- headers as sorted name:value lines, and last the path. Accept-Encoding and the x-sdk-
// headers are sent but don't enter the text.
TEST_F(RoaSignatureTest, WorkedExampleByteForByte) {
  auto request = PlatformCall();
  signers::AccessKeySigner signer(credentials::NewAccessKeyCredential("ak-id", "ak-secret"));
  // The region passed here leaves no trace in the text or the headers, which the exact comparisons
  // below confirm.
  ASSERT_TRUE(Sign(*request, signer, "cn-x"));

  const std::string want_string_to_sign = std::string("GET\n") + "application/json\n" + kEmptyMd5 +
                                          "\n" + "application/octet-stream\n" + kDate + "\n" +
                                          "x-zot-signature-method:HMAC-SHA1\n"
                                          "x-zot-signature-version:1.0\n"
                                          "x-zot-version:2017-10-23\n"
                                          "/api/services";
  EXPECT_EQ(request->GetStringToSign(), want_string_to_sign);
  // Comparing the whole map also catches a header that is added by mistake, which lookups of
  // single names would miss.
  EXPECT_EQ(
      request->GetHeaders(),
      (requests::StringMap{
          {"Accept", "application/json"},
          {"Accept-Encoding", "identity"},
          {"Authorization", "zot ak-id:" + ReferenceHmacSha1("ak-secret", want_string_to_sign)},
          {"Content-MD5", kEmptyMd5},
          {"Content-Type", "application/octet-stream"},
          {"Date", kDate},
          {"x-sdk-client", "cpp/1.0.0"},
          {"x-sdk-invoke-type", "common"},
          {"x-zot-signature-method", "HMAC-SHA1"},
          {"x-zot-signature-version", "1.0"},
          {"x-zot-version", "2017-10-23"},
      }));

  // Signing again (a retry) replaces every signed value.
  clock_.Advance(std::chrono::seconds(61));
  // The 61 seconds carry 07:08:09 to 07:09:10, so minute and second both change. The Authorization
  // check below uses the text read back from the request, so it proves that the header belongs to
  // the new text.
  ASSERT_TRUE(Sign(*request, signer, ""));
  EXPECT_EQ(request->GetHeaders().at("Date"), "Tue, 05 Mar 2024 07:09:10 GMT");
  EXPECT_EQ(request->GetHeaders().at("Authorization"),
            "zot ak-id:" + ReferenceHmacSha1("ak-secret", request->GetStringToSign()));
}

// An empty content type loses its whole line in the signed text, newline included, so the date
// follows the MD5 directly. The header itself stays in the request with an empty value.
TEST_F(RoaSignatureTest, EmptyContentTypeDropsItsLine) {
  auto request = PlatformCall();
  request->SetContentType("");
  request->SetContent("{\"a\":1}");
  signers::AccessKeySigner signer(credentials::NewAccessKeyCredential("id", "s"));
  ASSERT_TRUE(Sign(*request, signer, ""));
  EXPECT_EQ(request->GetHeaders().at("Content-Type"), "");
  const std::string md5 = utils::GetMD5Base64("{\"a\":1}").value();
  EXPECT_TRUE(request->GetStringToSign().starts_with("GET\napplication/json\n" + md5 + "\n" +
                                                     kDate + "\nx-zot-signature-method:"))
      << request->GetStringToSign();
}

// A bearer signer has neither a key id nor a signature, so Authorization shrinks to "zot :". The
// token travels as a header of its own and is part of the signed text. The empty signature method
// keeps its line, unlike an empty content type.
TEST_F(RoaSignatureTest, BearerToken) {
  auto request = PlatformCall();
  auto credential = std::make_shared<credentials::BearerTokenCredential>();
  credential->BearerToken = "bt";
  signers::BearerTokenSigner signer(credential);
  ASSERT_TRUE(Sign(*request, signer, ""));
  EXPECT_EQ(request->GetHeaders().at("x-zot-bearer-token"), "bt");
  EXPECT_EQ(request->GetHeaders().at("Authorization"), "zot :");
  EXPECT_NE(request->GetStringToSign().find("\nx-zot-bearer-token:bt\n"
                                            "x-zot-signature-method:\n"
                                            "x-zot-signature-version:1.0\n"),
            std::string::npos)
      << request->GetStringToSign();
}

// The empty token checks that presence counts, not content: the header is sent and its line signed
// in both rounds. The line comes first because "security" sorts before "signature".
TEST_F(RoaSignatureTest, SecurityTokenComesFirstInTheBlock) {
  for (const char* token : {"tok", ""}) {
    SCOPED_TRACE(token);
    auto request = PlatformCall();
    signers::StsTokenSigner signer(credentials::NewStsTokenCredential("id", "s", token));
    ASSERT_TRUE(Sign(*request, signer, ""));
    EXPECT_EQ(request->GetHeaders().at("x-zot-security-token"), token);
    // Starting the match at the date proves that no other header line stands between the date and
    // the token.
    EXPECT_NE(request->GetStringToSign().find(std::string(kDate) + "\nx-zot-security-token:" +
                                              token + "\nx-zot-signature-method:HMAC-SHA1\n"),
              std::string::npos)
        << request->GetStringToSign();
  }
}

// A signer with an extra parameter of its own and a failing key id.
class OddSigner : public signers::Signer {
 public:
  explicit OddSigner(bool fail) : fail_(fail) {}
  base::Result<std::string> GetAccessKeyId() override {
    if (fail_) return base::Fail(base::ErrorKind::kNetwork, "no session");
    return std::string("odd");
  }
  // A name other than the two token parameters, with a space in its value, so the test can see
  // where it goes and whether it is escaped in the signed text.
  std::optional<utils::StringMap> GetExtraParam() override {
    return utils::StringMap{{"Extra", "x y"}};
  }
  std::string GetName() override { return "N"; }
  std::string GetType() override { return ""; }
  std::string GetVersion() override { return "2.0"; }
  // Returns the suffix as part of the signature, so a test can tell from Authorization which
  // suffix the caller passed. Path-style signing yields a plain "sig", hence an empty suffix.
  base::Result<std::string> Sign(std::string_view, std::string_view suffix) override {
    return "sig" + std::string(suffix);
  }

 private:
  bool fail_;
};

TEST_F(RoaSignatureTest, ExtraParametersGoToTheQueryAndKeyIdErrorsStopSigning) {
  requests::RoaRequest request;
  request.pathPattern = "/clusters/[ClusterId]";
  request.addPathParam("ClusterId", "c1");
  request.GetQueryParams()["a"] = "";
  OddSigner signer(false);
  ASSERT_TRUE(Sign(request, signer, ""));
  EXPECT_EQ(request.GetQueryParams().at("Extra"), "x y");
  // Query names sort by byte value, so "Extra" comes before "a". The space stays unescaped in the
  // text, and the parameter with an empty value appears as a bare name without "=".
  EXPECT_TRUE(request.GetStringToSign().ends_with("\n/clusters/c1?Extra=x y&a"));
  EXPECT_EQ(request.GetHeaders().at("Authorization"), "zot odd:sig");

  requests::RoaRequest failing;
  OddSigner broken(true);
  auto result = Sign(failing, broken, "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "no session");
  // The key id is asked for after the headers and the text are in place. A failed Sign therefore
  // leaves a partly changed request: Date and the string to sign are set, and only Authorization
  // is missing.
  EXPECT_FALSE(failing.GetHeaders().contains("Authorization"));
  EXPECT_TRUE(failing.GetHeaders().contains("Date"));
  EXPECT_FALSE(failing.GetStringToSign().empty());
}

// The format name is matched with case, so "json" gets the same fallback as an empty format.
TEST_F(RoaSignatureTest, FormParametersAcceptFormatsAndHeaderOrder) {
  const struct {
    const char* accept_format;
    const char* accept;
  } formats[] = {{"JSON", "application/json"},
                 {"XML", "application/xml"},
                 {"json", "application/octet-stream"},
                 {"", "application/octet-stream"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.accept_format);
    requests::RoaRequest request;
    request.pathPattern = "/p";
    request.base().AcceptFormat = f.accept_format;
    request.base().Method = "POST";
    // This body has to disappear: form parameters replace the content with their encoded form,
    // sorted by name and with a space written as "+", which gives "a=1&b=x+y".
    request.SetContent("old");
    request.GetFormParams() = {{"b", "x y"}, {"a", "1"}};
    // Header lines sort by byte value, so "x-zot-B" precedes "x-zot-a". The prefix test minds case
    // too, which keeps "X-Zot-Unsigned" out of the text.
    request.GetHeaders()["x-zot-a"] = "1";
    request.GetHeaders()["x-zot-B"] = "2";
    request.GetHeaders()["X-Zot-Unsigned"] = "3";
    signers::AccessKeySigner signer(credentials::NewAccessKeyCredential("id", "s"));
    ASSERT_TRUE(Sign(request, signer, ""));
    EXPECT_EQ(request.GetContent(), "a=1&b=x+y");
    EXPECT_EQ(request.GetHeaders().at("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.GetHeaders().at("Accept"), f.accept);
    EXPECT_EQ(request.GetHeaders().at("Content-MD5"), utils::GetMD5Base64("a=1&b=x+y"));
    EXPECT_EQ(request.GetBodyReader(), std::optional<std::string>("a=1&b=x+y"));
    const std::string& text = request.GetStringToSign();
    EXPECT_NE(text.find("\nx-zot-B:2\nx-zot-a:1\nx-zot-signature-method:"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Unsigned"), std::string::npos);
  }

  // A content type set beforehand survives, and the form type is filled in only where none was
  // given.
  requests::RoaRequest typed;
  typed.SetContentType("application/json");
  typed.GetFormParams()["k"] = "v";
  signers::AccessKeySigner signer(credentials::NewAccessKeyCredential("id", "s"));
  ASSERT_TRUE(Sign(typed, signer, ""));
  EXPECT_EQ(typed.GetHeaders().at("Content-Type"), "application/json");
}

// Each "+" in the path or the query becomes "%20" in the signed text, while a literal space stays
// as it is: "c d+e" turns into "c d%20e".
TEST_F(RoaSignatureTest, PlusInPathOrQueryIsSignedAsPercent20) {
  requests::RoaRequest request;
  request.pathPattern = "/v/[id]";
  request.addPathParam("id", "a+b");
  request.GetQueryParams()["q"] = "c d+e";
  signers::AccessKeySigner signer(credentials::NewAccessKeyCredential("id", "s"));
  ASSERT_TRUE(Sign(request, signer, ""));
  EXPECT_TRUE(request.GetStringToSign().ends_with("\n/v/a%20b?q=c d%20e"));
}

// Inherits everything but the style string, so the refusal below comes from "roa" alone and shows
// that styles are matched with case.
class LowerCaseStyle : public requests::RoaRequest {
 public:
  std::string GetStyle() const override { return "roa"; }
};

TEST_F(RoaSignatureTest, UnknownStyle) {
  LowerCaseStyle request;
  signers::AccessKeySigner signer(credentials::NewAccessKeyCredential("id", "s"));
  auto result = Sign(request, signer, "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), base::ErrorKind::kClient);
  EXPECT_TRUE(
      result.error().message().starts_with("[SDK.UnknownRequestType] Unknown Request Type: "))
      << result.error().message();
  EXPECT_NE(result.error().message().find("LowerCaseStyle"), std::string::npos);
  // The style is checked before any header is written, so this failure leaves no Date behind,
  // unlike a failing key id.
  EXPECT_FALSE(request.GetHeaders().contains("Date"));
}

}  // namespace
}  // namespace cloudsdk::auth
