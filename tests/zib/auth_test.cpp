#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "zib/capturing_logger.h"
#include "zib/client.h"

namespace zib {
namespace {

constexpr char kDate[] = "Tue, 14 Nov 2023 22:13:20 GMT";

// The signature computed here, with OpenSSL, from a string to sign written
// out by hand.
std::string Expected(const std::string& secret, const std::string& stringToSign) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), mac,
       &length);
  unsigned char text[64];
  int n = EVP_EncodeBlock(text, mac, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

Client MakeClient(const std::string& endpoint, std::vector<ClientOption> options = {}) {
  base::Result<Client> client = New(endpoint, "AKID", "s3cr3t", options);
  EXPECT_TRUE(client) << client.error().message();
  return *client;
}

// Signs a request the way the pipeline does and returns its Authorization.
std::string Sign(const Conn& conn, const std::string& method, const std::string& bucket,
                 const std::string& object, const ParamMap& params, Header header) {
  Request req;
  req.Method = method;
  req.URL = conn.url.getURL(bucket, object, conn.getURLParams(params));
  req.Header = std::move(header);
  std::string resource = conn.url.getResource(bucket, object, conn.getSubResource(params));
  EXPECT_TRUE(conn.signHeader(req, resource));
  return HeaderGet(req.Header, "Authorization");
}

TEST(SignatureTest, APartUploadSignsPartNumberAndUploadId) {
  Client client = MakeClient("zib.example.test");
  ParamMap params = {{"uploadId", "0004B9894A22E5B1888A1E29F823"}, {"partNumber", "3"}};
  EXPECT_EQ(client.Conn->getURLParams(params),
            "partNumber=3&uploadId=0004B9894A22E5B1888A1E29F823");
  std::string auth = Sign(*client.Conn, "PUT", "bkt", "big.bin", params,
                          {{"Date", {kDate}}, {"Content-Type", {"application/octet-stream"}}});
  EXPECT_EQ(auth, "ZIB AKID:" +
                      Expected("s3cr3t", "PUT\n\napplication/octet-stream\n" + std::string(kDate) +
                                             "\n/bkt/big.bin?partNumber=3&uploadId="
                                             "0004B9894A22E5B1888A1E29F823"));
}

TEST(SignatureTest, AKeyWithBlanksIsEscapedInThePathOnly) {
  Client client = MakeClient("zib.example.test");
  RequestURL url = client.Conn->url.getURL("bkt", "my dir/a b+c.txt", "");
  EXPECT_EQ(url.String(), "http://bkt.zib.example.test/my%20dir%2Fa%20b%2Bc.txt");
  std::string auth = Sign(*client.Conn, "GET", "bkt", "my dir/a b+c.txt", {}, {{"Date", {kDate}}});
  EXPECT_EQ(auth, "ZIB AKID:" + Expected("s3cr3t", "GET\n\n\n" + std::string(kDate) +
                                                       "\n/bkt/my dir/a b+c.txt"));
}

TEST(SignatureTest, ZibHeadersAndTheSecurityTokenAreSignedInByteOrder) {
  Client client = MakeClient("zib.example.test", {SecurityToken("TOKEN")});
  std::string auth = Sign(*client.Conn, "PUT", "bkt", "k", {},
                          {{"Date", {kDate}},
                           {"Content-Md5", {"1B2M2Y8AsgTpgAmY7PhCfg=="}},
                           {"X-Zib-Security-Token", {"TOKEN"}},
                           {"X-Zib-Meta-B", {"2", "ignored"}},
                           {"X-Zib-Acl", {"private"}}});
  EXPECT_EQ(auth, "ZIB AKID:" +
                      Expected("s3cr3t", "PUT\n1B2M2Y8AsgTpgAmY7PhCfg==\n\n" + std::string(kDate) +
                                             "\nx-zib-acl:private\nx-zib-meta-b:2\n"
                                             "x-zib-security-token:TOKEN\n/bkt/k"));
}

TEST(SignatureTest, ASignedUrlCarriesAndSignsTheSecurityToken) {
  Client client = MakeClient("zib.example.test", {SecurityToken("TOKEN")});
  ParamMap params;
  base::Result<std::string> url =
      client.Conn->signURL("get", "bkt", "a b.txt", 1700000000, params, {});
  ASSERT_TRUE(url) << url.error().message();
  std::string signature =
      Expected("s3cr3t", "GET\n\n\n1700000000\n/bkt/a b.txt?security-token=TOKEN");
  std::string escaped;
  for (char c : signature)
    escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  EXPECT_EQ(*url, "http://bkt.zib.example.test/a%20b.txt?Expires=1700000000&Signature=" + escaped +
                      "&ZIBAccessKeyId=AKID&security-token=TOKEN");
  EXPECT_EQ(*params["Signature"], signature);
}

TEST(SignatureTest, QueryAndSubResourceTexts) {
  struct Case {
    ParamMap params;
    std::string query, subResource;
  };
  const Case cases[] = {
      {{{"acl", std::nullopt}}, "acl", "acl"},
      {{{"acl", ""}}, "acl=", "acl="},
      {{{"ACL", std::nullopt}}, "ACL", ""},
      {{{"prefix", "a/b c"}, {"max-keys", "10"}, {"uploads", std::nullopt}},
       "max-keys=10&prefix=a%2Fb+c&uploads",
       "uploads"},
      {{{"x-zib-process", "image/resize,w_10"}, {"delimiter", "/"}},
       "delimiter=%2F&x-zib-process=image%2Fresize%2Cw_10",
       "x-zib-process=image/resize,w_10"},
  };
  Client client = MakeClient("zib.example.test");
  for (const Case& c : cases) {
    EXPECT_EQ(client.Conn->getURLParams(c.params), c.query);
    EXPECT_EQ(client.Conn->getSubResource(c.params), c.subResource);
  }
}

TEST(SignatureTest, AddressesAndResourcesByEndpointType) {
  struct Case {
    std::string endpoint;
    bool cname;
    std::string bucket, object, url, resource;
  };
  const Case cases[] = {
      {"zib.example.test", false, "", "", "http://zib.example.test/", "/"},
      {"zib.example.test", false, "bkt", "", "http://bkt.zib.example.test/", "/bkt/"},
      {"https://zib.example.test", false, "bkt", "a/b", "https://bkt.zib.example.test/a%2Fb",
       "/bkt/a/b"},
      {"127.0.0.1:9000", false, "bkt", "a b", "http://127.0.0.1:9000/bkt/a%20b", "/bkt/a b"},
      {"127.0.0.1:9000", false, "", "ignored", "http://127.0.0.1:9000/", "/"},
      {"files.example.test", true, "bkt", "k", "http://files.example.test/k", "/bkt/k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint + " " + c.bucket + " " + c.object);
    Client client = MakeClient(c.endpoint, {UseCname(c.cname)});
    EXPECT_EQ(client.Conn->url.getURL(c.bucket, c.object, "").String(), c.url);
    EXPECT_EQ(client.Conn->url.getResource(c.bucket, c.bucket.empty() ? "" : c.object, ""),
              c.resource);
  }
}

TEST(SignatureTest, TheLoggedStringToSignMasksTheToken) {
  auto logger = std::make_shared<CapturingLogger>();
  Client client = MakeClient("zib.example.test",
                             {SecurityToken("TOKEN"), SetLogLevel(LogDebug), SetLogger(logger)});
  Sign(*client.Conn, "GET", "bkt", "k", {},
       {{"Date", {kDate}}, {"X-Zib-Security-Token", {"TOKEN"}}});
  ASSERT_EQ(logger->entries().size(), 1u);
  std::string entry = logger->entries()[0];
  EXPECT_TRUE(entry.starts_with("[debug][Req:0x")) << entry;
  EXPECT_TRUE(entry.ends_with("]signStr:GET\\n\\n\\n" + std::string(kDate) +
                              "\\nx-zib-security-token:******\\n/bkt/k\n"))
      << entry;
}

}  // namespace
}  // namespace zib
