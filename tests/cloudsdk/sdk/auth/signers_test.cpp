/*
 * Tests the signing algorithms, the signers built on them and the factory that picks a signer for
 * a credential. HMAC results are compared with fixed strings, while RSA signatures are verified
 * through OpenSSL with a key generated in the test and exported by Pkcs8Base64 in the form the
 * signer takes. The factory tests identify a signer by dynamic_cast and by what it signs or
 * stores, and check that refusals come back as errors with a code. The tests share helper
 * functions but no state.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "cloudsdk/sdk/auth/auth.h"
#include "cloudsdk/sdk/auth/signers/algorithms.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_key_pair.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_kud_role_arn.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_ryx_kud_role.h"
#include "cloudsdk/sdk/detail.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::auth {
namespace {

using testing::DetailOf;

// Turns either outcome into text, so comparing two calls prints the error message instead of
// dereferencing a failed result.
std::string Text(const base::Result<std::string>& r) {
  return r ? *r : "error: " + r.error().message();
}

TEST(AlgorithmsTest, ShaHmac1MatchesStandardVectors) {
  EXPECT_EQ(signers::ShaHmac1("abc", ""), "m0qRjzmNdNPjZ5cKujy+VOTStdk=");
  EXPECT_EQ(signers::ShaHmac1("abc", "secret"), "aUj9PMTbSy2otO61wTA30g8ElUk=");
  // An empty key and an empty text are accepted: the MAC still has 20 bytes, hence 28 base64
  // characters.
  EXPECT_EQ(signers::ShaHmac1("", "").value().size(), 28u);
}

// Lets a unique_ptr own the key, so it is freed even when an ASSERT leaves the test early.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

std::string Base64(const std::vector<unsigned char>& bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 8 characters.
  // EVP_EncodeBlock also writes a NUL after them, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                  static_cast<int>(bytes.size()));
  return out;
}

std::vector<unsigned char> Decode(const std::string& text) {
  std::vector<unsigned char> out(text.size());
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // EVP_DecodeBlock counts padding as zero bytes, so these have to be cut off. A 256-byte
  // signature is 344 characters ending in "==", decodes to 258 bytes and is trimmed by 2.
  size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// The standard base64 of the key's PKCS#8 DER form.
std::string Pkcs8Base64(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the buffer and sets der to it. The bytes are copied into the
  // vector before that buffer is freed.
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(info);
  return Base64(bytes);
}

// Checks an RSA signature over SHA-256 with OpenSSL's default PKCS #1 v1.5 padding. The padding
// must match the signer's or nothing would verify.
bool Verify(EVP_PKEY* key, const std::string& text, const std::string& signature_b64) {
  const std::vector<unsigned char> signature = Decode(signature_b64);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  const int ok = EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size());
  EVP_MD_CTX_free(ctx);
  // A mismatch gives 0 and other errors can give a negative number, so only 1 counts as verified.
  return ok == 1;
}

TEST(AlgorithmsTest, RsaSignatureVerifiesWithThePublicKey) {
  Key key(EVP_RSA_gen(2048));
  ASSERT_TRUE(key);
  const std::string secret = Pkcs8Base64(key.get());
  auto signature = signers::Sha256WithRsa("string to sign", secret);
  ASSERT_TRUE(signature) << signature.error().message();
  EXPECT_TRUE(Verify(key.get(), "string to sign", *signature));
  // Guards the check above: a Verify that accepted everything would fail here.
  EXPECT_FALSE(Verify(key.get(), "another text", *signature));

  // The body of a PEM block, with its line breaks, decodes too.
  std::string pem_body;
  // Cuts the key into lines of 64 characters; substr shortens the last piece by itself when fewer
  // are left.
  for (size_t i = 0; i < secret.size(); i += 64) pem_body += secret.substr(i, 64) + "\r\n";
  auto from_pem = signers::Sha256WithRsa("string to sign", pem_body);
  ASSERT_TRUE(from_pem);
  EXPECT_EQ(*from_pem, *signature);  // PKCS #1 v1.5 signatures are deterministic

  // SignerV2 ignores the "&" suffix of RPC signing.
  signers::SignerV2 signer(credentials::NewRsaKeyPairCredential(secret, "pub-id", 3600));
  EXPECT_EQ(signer.GetAccessKeyId(), std::string("pub-id"));
  auto rpc = signer.Sign("string to sign", "&");
  ASSERT_TRUE(rpc);
  EXPECT_EQ(*rpc, *signature);
}

TEST(AlgorithmsTest, UnusableKeysAreErrors) {
  Key ec(EVP_EC_gen("P-256"));
  ASSERT_TRUE(ec);
  // The cases follow the stages a key passes through: base64 decoding, PKCS#8 parsing, then the
  // key type. The empty secret decodes to zero bytes, so it fails at the second stage and not the
  // first. The elliptic-curve key passes both and is refused only for its type.
  const struct {
    std::string secret;
    const char* text;
  } cases[] = {
      {"not base64!", "the private key is not valid base64"},
      {"QUJD=", "the private key is not valid base64"},
      {"", "the private key is not a PKCS#8 key"},
      {"QUJDRA==", "the private key is not a PKCS#8 key"},
      {Pkcs8Base64(ec.get()), "the private key is not an RSA key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secret);
    auto result = signers::Sha256WithRsa("x", c.secret);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), base::ErrorKind::kInvalidArgument);
    EXPECT_EQ(result.error().message(), c.text);
  }
}

TEST(SignersTest, FixedKeySignerAnswers) {
  signers::AccessKeySigner access(credentials::NewAccessKeyCredential("id", "secret"));
  EXPECT_EQ(access.GetName(), "HMAC-SHA1");
  EXPECT_EQ(access.GetType(), "");
  EXPECT_EQ(access.GetVersion(), "1.0");
  EXPECT_FALSE(access.GetExtraParam().has_value());
  EXPECT_EQ(access.Sign("abc", ""), std::string("aUj9PMTbSy2otO61wTA30g8ElUk="));
  // The suffix is appended to the secret and not to the text, so signing with "&" equals an HMAC
  // keyed with "secret&".
  EXPECT_EQ(access.Sign("abc", "&"), signers::ShaHmac1("abc", "secret&").value());

  signers::StsTokenSigner sts(credentials::NewStsTokenCredential("id", "secret", ""));
  // An empty token is still reported as an extra parameter; only the plain access key signer
  // returns no map at all.
  EXPECT_EQ(sts.GetExtraParam(), (utils::StringMap{{"SecurityToken", ""}}));
  // The token doesn't enter the MAC: the same secret gives the same signature with or without it.
  EXPECT_EQ(Text(sts.Sign("abc", "")), Text(access.Sign("abc", "")));

  auto bearer_credential = std::make_shared<credentials::BearerTokenCredential>();
  bearer_credential->BearerToken = "bt";
  signers::BearerTokenSigner bearer(bearer_credential);
  // A bearer signer answers with empty successes, not errors, for its key id and signature, so
  // signing goes through and the token alone identifies the caller.
  EXPECT_EQ(bearer.GetAccessKeyId(), std::string());
  EXPECT_EQ(bearer.GetType(), "BEARERTOKEN");
  EXPECT_EQ(bearer.GetName(), "");
  EXPECT_EQ(bearer.Sign("abc", ""), std::string());
  EXPECT_EQ(bearer.GetExtraParam(), (utils::StringMap{{"BearerToken", "bt"}}));

  // "k" is no usable key, yet construction and these queries work, because the key is examined
  // only when something is signed.
  signers::SignerV2 v2(credentials::NewRsaKeyPairCredential("k", "p", 900));
  EXPECT_EQ(v2.GetName(), "SHA256withRSA");
  EXPECT_EQ(v2.GetType(), "PRIVATEKEY");
}

// Derives directly from Credential and so matches none of the kinds the factory knows.
struct UnknownCredential : credentials::Credential {};

TEST(NewSignerWithCredentialTest, ChoosesBySignerKind) {
  // A plain BaseCredential with an id and a secret counts as an access key: it gets the same
  // signer class and the same signature as the dedicated credential.
  auto base = std::make_shared<credentials::BaseCredential>();
  base->AccessKeyId = "id";
  base->AccessKeySecret = "secret";
  base::Result<std::shared_ptr<Signer>> from_base = NewSignerWithCredential(base, nullptr);
  ASSERT_TRUE(from_base);
  base::Result<std::shared_ptr<Signer>> from_access =
      NewSignerWithCredential(credentials::NewAccessKeyCredential("id", "secret"), nullptr);
  ASSERT_TRUE(from_access);
  ASSERT_TRUE(*from_base && *from_access);
  EXPECT_NE(dynamic_cast<signers::AccessKeySigner*>(from_base->get()), nullptr);
  EXPECT_EQ(Text((*from_base)->Sign("abc", "")), Text((*from_access)->Sign("abc", "")));

  // The returned result is a temporary that lives until the end of this statement, so the raw
  // pointer is only compared here and never kept.
  EXPECT_NE(dynamic_cast<signers::StsTokenSigner*>(
                NewSignerWithCredential(credentials::NewStsTokenCredential("a", "b", "c"), nullptr)
                    ->get()),
            nullptr);
  EXPECT_NE(
      dynamic_cast<signers::BearerTokenSigner*>(
          NewSignerWithCredential(std::make_shared<credentials::BearerTokenCredential>(), nullptr)
              ->get()),
      nullptr);

  // A null credential takes the same path as an unknown kind: it is reported as unsupported, with
  // "<nil>" as its type name, and isn't dereferenced.
  for (const std::shared_ptr<credentials::Credential>& odd :
       {std::shared_ptr<credentials::Credential>(std::make_shared<UnknownCredential>()),
        std::shared_ptr<credentials::Credential>()}) {
    base::Result<std::shared_ptr<Signer>> result = NewSignerWithCredential(odd, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(DetailOf<errors::ClientError>(result.error()).ErrorCode(),
              "SDK.UnsupportedCredential");
    EXPECT_EQ(result.error().message(),
              "[SDK.UnsupportedCredential] Specified credential (type = " +
                  credentials::TypeName(odd.get()) + ") is not supported, please check");
  }
  EXPECT_EQ(credentials::TypeName(nullptr), "<nil>");
  EXPECT_NE(credentials::TypeName(base.get()).find("BaseCredential"), std::string::npos);
}

TEST(NewSignerWithCredentialTest, RefreshingKindsGetTheirSignersWithTheRecordsFields) {
  auto on_ryx = std::make_shared<credentials::StsRoleNameOnRyxCredential>();
  on_ryx->RoleName = "r2";
  auto sts_arn = std::make_shared<credentials::StsRoleArnCredential>();
  sts_arn->RoleArn = "arn2";
  sts_arn->RoleSessionName = "s2";
  sts_arn->RoleSessionExpiration = 900;
  // Two credential classes lead to one signer class, so both are run through the same check.
  for (const std::shared_ptr<credentials::Credential>& role :
       {std::shared_ptr<credentials::Credential>(credentials::NewRyxKudRoleCredential("r1")),
        std::shared_ptr<credentials::Credential>(on_ryx)}) {
    auto made = NewSignerWithCredential(role, nullptr);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<signers::RyxKudRoleSigner*>(made->get()), nullptr);
  }

  // Holds what a role credential has to hand on. Both credential classes end in a
  // KudRoleArnSigner, and the differing names and lifetimes show that each record's own values
  // arrive there.
  struct Case {
    std::shared_ptr<credentials::Credential> credential;
    std::string session_name;
    int64_t lifetime;
  };
  const Case arns[] = {
      {credentials::NewKudRoleArnCredential("a", "b", "arn1", "s1", 3600, "p"), "s1", 3600},
      {sts_arn, "s2", 900}};
  for (const Case& c : arns) {
    auto made = NewSignerWithCredential(c.credential, nullptr);
    ASSERT_TRUE(made);
    auto* signer = dynamic_cast<signers::KudRoleArnSigner*>(made->get());
    // Stops the test before the accessors below would run on a null pointer.
    ASSERT_NE(signer, nullptr);
    EXPECT_EQ(signer->roleSessionName(), c.session_name);
    EXPECT_EQ(signer->updater().credentialExpiration, c.lifetime);
  }

  auto pair =
      NewSignerWithCredential(credentials::NewRsaKeyPairCredential("k", "pub", 1200), nullptr);
  ASSERT_TRUE(pair);
  auto* key_pair = dynamic_cast<signers::SignerKeyPair*>(pair->get());
  ASSERT_NE(key_pair, nullptr);
  // The duration given to the credential has to reach the updater unchanged.
  EXPECT_EQ(key_pair->updater().credentialExpiration, 1200);

  // A refused session duration comes back as the error, with no signer.
  auto refused = NewSignerWithCredential(
      credentials::NewKudRoleArnCredential("a", "b", "arn1", "s1", 100), nullptr);
  ASSERT_FALSE(refused);
  // This code differs from the unsupported-credential one: the kind was recognised, and one of its
  // values was refused.
  EXPECT_EQ(DetailOf<errors::ClientError>(refused.error()).ErrorCode(), "SDK.InvalidParam");
}

// Conversion copies the fields, so changing the source afterwards doesn't reach the converted
// credential.
TEST(CredentialsTest, ConversionsShareNothing) {
  credentials::BaseCredential base;
  base.AccessKeyId = "id";
  auto converted = base.ToAccessKeyCredential();
  base.AccessKeyId = "changed";
  EXPECT_EQ(converted->AccessKeyId, "id");
}

}  // namespace
}  // namespace cloudsdk::auth
