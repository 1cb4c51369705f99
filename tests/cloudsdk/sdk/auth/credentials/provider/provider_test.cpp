#include "cloudsdk/sdk/auth/credentials/provider/provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/env.h"
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "fakes/cloud/server.h"

namespace cloudsdk::provider {
namespace {

namespace fs = std::filesystem;
using fakes::cloud::Received;
using fakes::cloud::Reply;

// A temporary home directory holding the files a test writes.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("provider_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    env_.Set("HOME", dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }

  // The profile provider's answer for a credentials file holding `text`.
  base::Result<CredentialPtr> Profile(const std::string& text, const std::string& section) {
    env_.Set(ENVCredentialFile, Write("credentials.ini", text));
    return ProfileProvider(section).Resolve();
  }

  fs::path dir_;
  base::MapEnvironment env_;
  base::ScopedEnvironment use_env_{env_};
};

TEST_F(ProviderTest, EnvironmentPair) {
  EXPECT_EQ(*EnvProvider().Resolve(), nullptr);
  env_.Set(ENVAccessKeyID, "id");
  EXPECT_EQ(*EnvProvider().Resolve(), nullptr);
  env_.Set(ENVAccessKeySecret, "");
  auto empty = EnvProvider().Resolve();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(),
            "Environmental variable (CORVANACLOUD_ACCESS_KEY_ID or CORVANACLOUD_ACCESS_KEY_SECRET) "
            "is empty");
  env_.Set(ENVAccessKeySecret, "secret");
  auto found =
      std::dynamic_pointer_cast<credentials::AccessKeyCredential>(*EnvProvider().Resolve());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->AccessKeyId, "id");
  EXPECT_EQ(found->AccessKeySecret, "secret");
}

TEST_F(ProviderTest, ProfileSectionTypes) {
  std::string key_file =
      Write("key.pem", "-----BEGIN PRIVATE KEY-----\nQUJD\nREVG\n-----END PRIVATE KEY-----\n");
  const std::string file = R"(; credentials
[default]
type = access_key
access_key_id = id
access_key_secret = "secret"

[ryx]
type: ryx_kud_role
role_name = role

[arn]
type = kud_role_arn
access_key_id = id2
access_key_secret = secret2
role_arn = arn:role/x
role_session_name = session

[rsa]
type = rsa_key_pair
public_key_id = pk
private_key_file = )" + key_file +
                           "\n";

  auto ak = std::dynamic_pointer_cast<credentials::AccessKeyCredential>(*Profile(file, "default"));
  ASSERT_NE(ak, nullptr);
  EXPECT_EQ(ak->AccessKeyId, "id");
  EXPECT_EQ(ak->AccessKeySecret, "secret");

  auto ryx = std::dynamic_pointer_cast<credentials::RyxKudRoleCredential>(*Profile(file, "ryx"));
  ASSERT_NE(ryx, nullptr);
  EXPECT_EQ(ryx->RoleName, "role");

  auto arn = std::dynamic_pointer_cast<credentials::KudRoleArnCredential>(*Profile(file, "arn"));
  ASSERT_NE(arn, nullptr);
  EXPECT_EQ(arn->AccessKeyId, "id2");
  EXPECT_EQ(arn->RoleArn, "arn:role/x");
  EXPECT_EQ(arn->RoleSessionName, "session");
  EXPECT_EQ(arn->RoleSessionExpiration, 3600);
  EXPECT_EQ(arn->Policy, "");

  auto rsa = std::dynamic_pointer_cast<credentials::RsaKeyPairCredential>(*Profile(file, "rsa"));
  ASSERT_NE(rsa, nullptr);
  EXPECT_EQ(rsa->PublicKeyId, "pk");
  EXPECT_EQ(rsa->PrivateKey, "QUJD\nREVG\n");
  EXPECT_EQ(rsa->SessionExpiration, 3600);
}

TEST_F(ProviderTest, ProfileErrors) {
  struct Case {
    std::string file;
    std::string section;
    std::string want;  // the whole text, or the prefix when it ends with "..."
  };
  const Case cases[] = {
      {"[default]\ntype = access_key\naccess_key_id = id\n", "default",
       "ERROR: Failed to get value"},
      {"[default]\ntype = access_key\naccess_key_id = id\naccess_key_secret =\n", "default",
       "ERROR: Value can't be empty"},
      {"[a]\ntype = kud_role_arn\naccess_key_id = i\naccess_key_secret = s\nrole_arn = r\n", "a",
       "ERROR: Failed to get value"},
      {"[a]\ntype = kud_role_arn\naccess_key_id = i\naccess_key_secret = s\nrole_arn = r\n"
       "role_session_name =\n",
       "a", "ERROR: Value can't be empty"},
      {"[a]\ntype = rsa_key_pair\npublic_key_id = p\nprivate_key_file = /nonexistent/key\n", "a",
       "ERROR: Can not get private_key"},
      {"[a]\ntype = magic\n", "a", "ERROR: Failed to get credential"},
      {"[a]\ntype = Access_Key\n", "a", "ERROR: Failed to get credential"},
      {"[a]\nname = x\n", "a", "ERROR: Can not find credential type..."},
      {"[a]\ntype = access_key\n", "default", "ERROR: Can not load section..."},
      {"[a\n", "a", "ERROR: Can not open file..."},
      {"just words\n", "a", "ERROR: Can not open file..."},
  };
  for (const Case& c : cases) {
    auto got = Profile(c.file, c.section);
    ASSERT_FALSE(got) << c.file;
    if (c.want.ends_with("...")) {
      std::string prefix = c.want.substr(0, c.want.size() - 3);
      EXPECT_TRUE(got.error().message().starts_with(prefix)) << got.error().message();
      EXPECT_GT(got.error().message().size(), prefix.size());
    } else {
      EXPECT_EQ(got.error().message(), c.want) << c.file;
    }
  }
  env_.Set(ENVCredentialFile, (dir_ / "missing.ini").string());
  auto missing = ProfileProvider("default").Resolve();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("ERROR: Can not open file"));
  env_.Set(ENVCredentialFile, "");
  EXPECT_EQ(ProfileProvider("default").Resolve().error().message(),
            "Environment variable 'CORVANA_CLOUD_CREDENTIALS_FILE' cannot be empty");
}

TEST_F(ProviderTest, DefaultPathUnderHome) {
  EXPECT_EQ(*checkDefaultPath(), "");
  EXPECT_EQ(*ProfileProvider("default").Resolve(), nullptr);
  std::string path =
      Write(".corvanacloud/credentials", "[default]\ntype = ryx_kud_role\nrole_name = r\n");
  EXPECT_EQ(*checkDefaultPath(), path);
  EXPECT_NE(*ProfileProvider("default").Resolve(), nullptr);
}

class InstanceTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    signers::RefreshSettings settings;
    settings.metadata_base_url = cloud_.base_url();
    signers::SetRefreshSettings(settings);
  }
  void TearDown() override {
    signers::SetRefreshSettings({});
    ProviderTest::TearDown();
  }
  fakes::cloud::FakeCloud cloud_;
};

TEST_F(InstanceTest, RoleCredentialsFromMetadata) {
  EXPECT_EQ(*InstanceCredentialsProvider().Resolve(), nullptr);
  env_.Set(ENVEcsMetadata, "");
  EXPECT_EQ(InstanceCredentialsProvider().Resolve().error().message(),
            "Environmental variable 'CORVANA_CLOUD_RYX_METADATA' are empty");
  env_.Set(ENVEcsMetadata, "role");
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {404, "", "The role was not found in the instance"},
      {500, "oops", "Received 500 when getting security credentials for role"},
      {200, R"({"AccessKeyId":"a","AccessKeySecret":"b","SecurityToken":7})",
       "SecurityToken is not a string in map"},
      {200, R"({"AccessKeyId":"a","SecurityToken":"t"})", "AccessKeySecret not in map"},
      {200, "[1]", "json: cannot unmarshal array into a map of security credentials"},
      {200, "true", "json: cannot unmarshal boolean into a map of security credentials"},
  };
  for (const Case& c : cases) {
    cloud_.OnMetadata("role", [&c](const Received&) { return Reply{c.status, c.body}; });
    auto got = InstanceCredentialsProvider().Resolve();
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().message(), c.want);
  }
  cloud_.OnMetadata("role", [](const Received&) {
    return Reply{200, R"({"Code":"Success","AccessKeyId":"a","AccessKeySecret":"b",)"
                      R"("SecurityToken":"t","Expiration":"x"})"};
  });
  auto sts = std::dynamic_pointer_cast<credentials::StsTokenCredential>(
      *InstanceCredentialsProvider().Resolve());
  ASSERT_NE(sts, nullptr);
  EXPECT_EQ(sts->AccessKeyId, "a");
  EXPECT_EQ(sts->AccessKeySecret, "b");
  EXPECT_EQ(sts->AccessKeyStsToken, "t");
}

TEST_F(InstanceTest, ChainOrder) {
  EXPECT_EQ(NewProviderChain({})->Resolve().error().message(), "No credential found");
  // Nothing configured anywhere: every provider passes.
  EXPECT_EQ(DefaultChain->Resolve().error().message(), "No credential found");
  // The metadata service is asked only when its variable is set.
  EXPECT_TRUE(cloud_.received().empty());
  env_.Set(ENVEcsMetadata, "role");
  cloud_.OnMetadata("role", [](const Received&) {
    return Reply{200, R"({"AccessKeyId":"m","AccessKeySecret":"b","SecurityToken":"t"})"};
  });
  auto from_metadata = DefaultChain->Resolve();
  ASSERT_TRUE(from_metadata);
  EXPECT_NE(std::dynamic_pointer_cast<credentials::StsTokenCredential>(*from_metadata), nullptr);
  // An unusable source stops the chain before later ones are asked.
  env_.Set(ENVAccessKeyID, "id");
  env_.Set(ENVAccessKeySecret, "");
  size_t asked = cloud_.received().size();
  EXPECT_EQ(DefaultChain->Resolve().error().message(),
            "Environmental variable (CORVANACLOUD_ACCESS_KEY_ID or CORVANACLOUD_ACCESS_KEY_SECRET) "
            "is empty");
  EXPECT_EQ(cloud_.received().size(), asked);
  env_.Set(ENVAccessKeySecret, "s");
  EXPECT_NE(std::dynamic_pointer_cast<credentials::AccessKeyCredential>(*DefaultChain->Resolve()),
            nullptr);
}

}  // namespace
}  // namespace cloudsdk::provider
