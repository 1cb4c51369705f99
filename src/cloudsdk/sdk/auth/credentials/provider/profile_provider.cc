/*
 * Builds a credential from one section of the INI credentials file. Resolve takes the path from
 * the environment or else from checkDefaultPath, loads the file, picks the section named by
 * Profile and lets its "type" key decide which other keys are required. Values returns those in
 * the order requested, so the indexes used afterwards must match the key list. An absent default
 * file yields nullptr, while a file named by the environment that cannot be loaded is an error.
 */
#include <sys/stat.h>

#include <fstream>

#include "base/env.h"
#include "cloudsdk/sdk/auth/credentials/provider/ini.h"
#include "cloudsdk/sdk/auth/credentials/provider/provider.h"

namespace cloudsdk::provider {
namespace {

base::Error ProfileError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

// The values of the keys, each present and non-empty.
base::Result<std::vector<std::string>> Values(const IniSection& section,
                                              std::initializer_list<const char*> keys) {
  std::vector<std::string> values;
  // Presence is checked for the whole list before emptiness, so with an empty first key and a
  // missing second one the missing key decides the error.
  for (const char* key : keys) {
    auto value = section.Find(key);
    if (!value) return base::Fail(ProfileError("ERROR: Failed to get value"));
    values.push_back(*value);
  }
  for (const std::string& value : values) {
    if (value.empty()) return base::Fail(ProfileError("ERROR: Value can't be empty"));
  }
  return values;
}

// The PEM file's base64 lines, each followed by "\n"; marker lines are skipped.
base::Result<std::string> ReadPrivateKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(ProfileError("ERROR: Can not get private_key"));
  std::string key;
  std::string line;
  while (std::getline(in, line)) {
    // The binary stream leaves CRLF endings in place, so "QUJD\r" must lose its last character
    // here to become "QUJD\n" in the key.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are not skipped and add a bare "\n". A file with no other lines gives an empty
    // key and no error at this point.
    if (line.starts_with("----")) continue;
    key += line + "\n";
  }
  return key;
}

}  // namespace

base::Result<std::string> checkDefaultPath() {
  std::string home = base::HomeDir();
  if (home.empty()) {
    return base::Fail(base::ErrorKind::kNotFound, "The default credential file path is invalid");
  }
  const std::string pattern = PATHCredentialFile;
  const size_t tilde = pattern.find('~');
  // The pattern must contain a "~". Without one, tilde + 1 wraps round to 0 and the whole pattern
  // is appended a second time after the home directory.
  const std::string path = pattern.substr(0, tilde) + home + pattern.substr(tilde + 1);
  struct stat info {};
  // Whatever makes stat fail counts as "no file", including a parent directory that may not be
  // searched.
  if (::stat(path.c_str(), &info) != 0) return std::string();
  return path;
}

base::Result<CredentialPtr> ProfileProvider::Resolve() const {
  std::string path;
  // A variable that is set wins outright: the default path is not tried, even if the named file
  // does not exist.
  if (auto fromEnv = base::Env().Lookup(ENVCredentialFile)) {
    if (fromEnv->empty()) {
      return base::Fail(
          ProfileError("Environment variable 'CORVANA_CLOUD_CREDENTIALS_FILE' cannot be empty"));
    }
    path = *fromEnv;
  } else {
    auto defaultPath = checkDefaultPath();
    if (!defaultPath) return base::Fail(defaultPath.error());
    if (defaultPath->empty()) return nullptr;
    path = *defaultPath;
  }
  auto file = IniFile::Load(path);
  if (!file) return base::Fail(ProfileError("ERROR: Can not open file" + file.error().message()));
  auto section = file->GetSection(Profile);
  if (!section) {
    return base::Fail(ProfileError("ERROR: Can not load section" + section.error().message()));
  }
  auto type = section->GetKey("type");
  if (!type) {
    return base::Fail(ProfileError("ERROR: Can not find credential type" + type.error().message()));
  }
  if (*type == "access_key") {
    auto v = Values(*section, {"access_key_id", "access_key_secret"});
    if (!v) return base::Fail(v.error());
    return credentials::NewAccessKeyCredential((*v)[0], (*v)[1]);
  }
  if (*type == "ryx_kud_role") {
    auto v = Values(*section, {"role_name"});
    if (!v) return base::Fail(v.error());
    return credentials::NewRyxKudRoleCredential((*v)[0]);
  }
  if (*type == "kud_role_arn") {
    auto v =
        Values(*section, {"access_key_id", "access_key_secret", "role_arn", "role_session_name"});
    if (!v) return base::Fail(v.error());
    return credentials::NewKudRoleArnCredential((*v)[0], (*v)[1], (*v)[2], (*v)[3], 3600, "");
  }
  if (*type == "rsa_key_pair") {
    auto v = Values(*section, {"public_key_id", "private_key_file"});
    if (!v) return base::Fail(v.error());
    auto privateKey = ReadPrivateKey((*v)[1]);
    if (!privateKey) return base::Fail(privateKey.error());
    // The arguments run opposite to the key list: the text read from the key file goes first, then
    // the public key id from index 0.
    return credentials::NewRsaKeyPairCredential(*privateKey, (*v)[0], 3600);
  }
  return base::Fail(ProfileError("ERROR: Failed to get credential"));
}

std::shared_ptr<ProfileProvider> NewProfileProvider(std::string name) {
  return std::make_shared<ProfileProvider>(std::move(name));
}

}  // namespace cloudsdk::provider
