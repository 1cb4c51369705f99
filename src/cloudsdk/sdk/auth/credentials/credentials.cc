/*
 * Builds credential records and converts the alternative record kinds into the ones signers are
 * made from. The conversions go through the same New* functions as direct callers, so a field
 * added to a record has to be carried through both. Nothing is validated here: empty strings and
 * session durations of zero or less are stored as given.
 */
#include "cloudsdk/sdk/auth/credentials/credentials.h"

#include <typeinfo>

#include "cloudsdk/sdk/utils/type_name.h"

namespace cloudsdk::credentials {

std::string TypeName(const Credential* credential) {
  // Applying typeid to a dereferenced null pointer of a polymorphic type throws std::bad_typeid,
  // so null is answered first. For other pointers typeid sees the object's real record type, not
  // Credential.
  if (credential == nullptr) return "<nil>";
  return utils::TypeName(typeid(*credential));
}

std::shared_ptr<AccessKeyCredential> BaseCredential::ToAccessKeyCredential() const {
  return NewAccessKeyCredential(AccessKeyId, AccessKeySecret);
}

std::shared_ptr<RyxKudRoleCredential> StsRoleNameOnRyxCredential::ToRyxKudRoleCredential() const {
  return NewRyxKudRoleCredential(RoleName);
}

std::shared_ptr<KudRoleArnCredential> StsRoleArnCredential::ToKudRoleArnCredential() const {
  // StsRoleArnCredential has no policy field, so the default argument leaves Policy empty in the
  // new record.
  return NewKudRoleArnCredential(AccessKeyId, AccessKeySecret, RoleArn, RoleSessionName,
                                 RoleSessionExpiration);
}

std::shared_ptr<AccessKeyCredential> NewAccessKeyCredential(std::string accessKeyId,
                                                            std::string accessKeySecret) {
  // The virtual destructor inherited from Credential keeps these records from being aggregates, so
  // they are made empty and filled field by field. The strings arrive by value and are moved in,
  // which spares a second copy.
  auto c = std::make_shared<AccessKeyCredential>();
  c->AccessKeyId = std::move(accessKeyId);
  c->AccessKeySecret = std::move(accessKeySecret);
  return c;
}

std::shared_ptr<StsTokenCredential> NewStsTokenCredential(std::string accessKeyId,
                                                          std::string accessKeySecret,
                                                          std::string stsToken) {
  auto c = std::make_shared<StsTokenCredential>();
  c->AccessKeyId = std::move(accessKeyId);
  c->AccessKeySecret = std::move(accessKeySecret);
  c->AccessKeyStsToken = std::move(stsToken);
  return c;
}

std::shared_ptr<RyxKudRoleCredential> NewRyxKudRoleCredential(std::string roleName) {
  auto c = std::make_shared<RyxKudRoleCredential>();
  c->RoleName = std::move(roleName);
  return c;
}

std::shared_ptr<KudRoleArnCredential> NewKudRoleArnCredential(
    std::string accessKeyId, std::string accessKeySecret, std::string roleArn,
    std::string roleSessionName, std::int64_t roleSessionExpiration, std::string policy) {
  // The first four parameters are all strings, so the compiler will not notice two of them swapped
  // at a call.
  auto c = std::make_shared<KudRoleArnCredential>();
  c->AccessKeyId = std::move(accessKeyId);
  c->AccessKeySecret = std::move(accessKeySecret);
  c->RoleArn = std::move(roleArn);
  c->RoleSessionName = std::move(roleSessionName);
  c->RoleSessionExpiration = roleSessionExpiration;
  c->Policy = std::move(policy);
  return c;
}

std::shared_ptr<RsaKeyPairCredential> NewRsaKeyPairCredential(std::string privateKey,
                                                              std::string publicKeyId,
                                                              std::int64_t sessionExpiration) {
  auto c = std::make_shared<RsaKeyPairCredential>();
  // The key material comes first and its id second, the reverse of the access key functions.
  c->PrivateKey = std::move(privateKey);
  c->PublicKeyId = std::move(publicKeyId);
  c->SessionExpiration = sessionExpiration;
  return c;
}

}  // namespace cloudsdk::credentials
