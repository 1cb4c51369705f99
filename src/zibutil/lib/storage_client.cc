#include "zibutil/lib/storage_client.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/strconv.h"
#include "zib/conf.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/config.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/retry_rule.h"
#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

// The connect time-out and the read and write time-out, in seconds.
constexpr std::int64_t kConnectTimeout = 120;
constexpr std::int64_t kReadWriteTimeout = 1200;

}  // namespace

std::string getUserAgent() { return zib::userAgent() + "/zibutil-" + vVersion; }

base::Result<std::vector<zib::Option>> getZIBOptions(
    const HeaderOptionMap& hopMap, const std::map<std::string, std::string>& headers) {
  std::vector<zib::Option> options;
  const std::string prefix = Lower(UserMetaPrefix);
  for (const auto& [name, value] : headers) {
    if (Lower(name).starts_with(prefix)) {
      options.push_back(zib::Meta(name.substr(prefix.size()), value));
      continue;
    }
    auto option = getZIBOption(hopMap, name, value);
    if (!option) return base::Fail(option.error());
    options.push_back(*std::move(option));
  }
  return options;
}

base::Result<void> checkListingAdvances(const ListingMarkers& sent, const ListingMarkers& next) {
  if (sent != next) return {};
  return base::Fail(base::ErrorKind::kParse,
                    fmt::format("the listing does not advance: the page after marker {} names "
                                "the same marker for the next page",
                                base::Quote(sent.marker)));
}

int FindPos(const std::string& element, const std::vector<std::string>& list) {
  auto found = std::ranges::find(list, element);
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

int FindPosCaseInsen(const std::string& element, const std::vector<std::string>& list) {
  const std::string wanted = Lower(element);
  auto found = std::ranges::find_if(list, [&](const std::string& e) { return Lower(e) == wanted; });
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

std::string getSizeString(std::int64_t size) {
  const bool negative = size < 0;
  // The magnitude as unsigned, so that the smallest 64-bit value keeps its digits.
  std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(size) + 1 : static_cast<std::uint64_t>(size);
  std::string digits = std::to_string(magnitude);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return negative ? "-" + text : text;
}

Command::Endpoint Command::getEndpoint(const std::string& bucket) const {
  for (const char* section : {BucketCnameSection, BucketEndPointSection}) {
    auto map = configOptions.find(section);
    if (map == configOptions.end()) continue;
    const auto* entries = std::get_if<StringMap>(&map->second);
    if (entries == nullptr) continue;
    if (auto entry = entries->find(bucket); entry != entries->end()) {
      return {entry->second, std::string_view(section) == BucketCnameSection};
    }
  }
  return {ValueOr(GetString("endpoint", options)), false};
}

base::Result<zib::Client> Command::zibClient(const std::string& bucket) const {
  const Endpoint endpoint = getEndpoint(bucket);
  const std::string accessKeyID = ValueOr(GetString("accessKeyID", options));
  const std::string accessKeySecret = ValueOr(GetString("accessKeySecret", options));
  const std::string stsToken = ValueOr(GetString("stsToken", options));
  const bool disableCRC64 = ValueOr(GetBool("disableCRC64", options));
  for (const auto& [value, what] :
       {std::pair{&endpoint.endpoint, "endpoint"}, std::pair{&accessKeyID, "accessKeyID"},
        std::pair{&accessKeySecret, "accessKeySecret"}}) {
    if (Trim(*value).empty()) {
      return base::Fail(
          base::ErrorKind::kInvalidArgument,
          std::string("invalid ") + what + ", " + what + " is empty, please check your config");
    }
  }
  return zib::New(endpoint.endpoint, accessKeyID, accessKeySecret,
                  {zib::UseCname(endpoint.isCname), zib::SecurityToken(stsToken),
                   zib::UserAgent(getUserAgent()), zib::Timeout(kConnectTimeout, kReadWriteTimeout),
                   zib::EnableCRC(!disableCRC64)});
}

base::Result<zib::Bucket> Command::zibBucket(const std::string& bucketName) const {
  auto client = zibClient(bucketName);
  if (!client) return base::Fail(client.error());
  // Client::Bucket applies the bucket-name rule.
  return client->Bucket(bucketName);
}

base::Result<zib::ListObjectsResult> Command::zibListObjectsRetry(
    const zib::Bucket& bucket, const std::vector<zib::Option>& zibOptions) const {
  auto result = retry([&] { return bucket.ListObjects(zibOptions); });
  if (!result) return base::Fail(MakeBucketError(result.error(), bucket.BucketName));
  return result;
}

base::Result<zib::ListMultipartUploadResult> Command::zibListMultipartUploadsRetry(
    const zib::Bucket& bucket, const std::vector<zib::Option>& zibOptions) const {
  auto result = retry([&] { return bucket.ListMultipartUploads(zibOptions); });
  if (!result) return base::Fail(MakeBucketError(result.error(), bucket.BucketName));
  return result;
}

base::Result<zib::Header> Command::zibGetObjectStatRetry(
    const zib::Bucket& bucket, const std::string& object,
    const std::vector<zib::Option>& zibOptions) const {
  auto result = retry([&] { return bucket.GetObjectDetailedMeta(object, zibOptions); });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket.BucketName, object));
  return result;
}

base::Result<zib::Header> Command::zibGetObjectMetaRetry(
    const zib::Bucket& bucket, const std::string& object,
    const std::vector<zib::Option>& zibOptions) const {
  auto result = retry([&] { return bucket.GetObjectMeta(object, zibOptions); });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket.BucketName, object));
  return result;
}

}  // namespace zibutil
