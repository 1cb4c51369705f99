// The credential records a cloud-API client can be set up with. A record is
// a plain value; signers hold a shared reference to the record they were
// made from. The To* conversions make a new record that shares nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cloudsdk::credentials {

// Any credential; NewSignerWithCredential recognises the records below.
class Credential {
 public:
  virtual ~Credential() = default;
};

// The name of the credential's record type, "<nil>" for none.
std::string TypeName(const Credential* credential);

struct AccessKeyCredential : Credential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
};

struct BaseCredential : Credential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::shared_ptr<AccessKeyCredential> ToAccessKeyCredential() const;
};

struct StsTokenCredential : Credential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string AccessKeyStsToken;
};

struct BearerTokenCredential : Credential {
  std::string BearerToken;
};

struct RyxKudRoleCredential : Credential {
  std::string RoleName;
};

struct StsRoleNameOnRyxCredential : Credential {
  std::string RoleName;
  std::shared_ptr<RyxKudRoleCredential> ToRyxKudRoleCredential() const;
};

struct KudRoleArnCredential : Credential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string RoleArn;
  std::string RoleSessionName;
  std::int64_t RoleSessionExpiration = 0;  // seconds
  std::string Policy;
};

struct StsRoleArnCredential : Credential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string RoleArn;
  std::string RoleSessionName;
  std::int64_t RoleSessionExpiration = 0;  // seconds
  std::shared_ptr<KudRoleArnCredential> ToKudRoleArnCredential() const;
};

struct RsaKeyPairCredential : Credential {
  std::string PrivateKey;  // standard base64 of a PKCS#8 RSA private key
  std::string PublicKeyId;
  std::int64_t SessionExpiration = 0;  // seconds
};

std::shared_ptr<AccessKeyCredential> NewAccessKeyCredential(std::string accessKeyId,
                                                            std::string accessKeySecret);
std::shared_ptr<StsTokenCredential> NewStsTokenCredential(std::string accessKeyId,
                                                          std::string accessKeySecret,
                                                          std::string stsToken);
std::shared_ptr<RyxKudRoleCredential> NewRyxKudRoleCredential(std::string roleName);
std::shared_ptr<KudRoleArnCredential> NewKudRoleArnCredential(
    std::string accessKeyId, std::string accessKeySecret, std::string roleArn,
    std::string roleSessionName, std::int64_t roleSessionExpiration, std::string policy = "");
std::shared_ptr<RsaKeyPairCredential> NewRsaKeyPairCredential(std::string privateKey,
                                                              std::string publicKeyId,
                                                              std::int64_t sessionExpiration);

}  // namespace cloudsdk::credentials
