/*
 * Checks bucket names and passes requests from Client and Bucket to the shared Conn. Both Do
 * methods check a non-empty name before sending, then hand the result to storeResponseHeader and
 * return it. Bucket::Do first applies the options to its headers, while Client::Do takes its
 * headers ready-made.
 */
#include "zib/bucket.h"

#include <fmt/format.h>

#include <algorithm>
#include <any>

#include "zib/operation.h"

namespace zib {

base::Result<void> CheckBucketName(std::string_view bucketName) {
  auto fail = [](std::string text) {
    return base::Fail(base::ErrorKind::kInvalidArgument, std::move(text));
  };
  // Must come before the test of the first and last byte, since front() and back() are undefined
  // on an empty name.
  if (bucketName.size() < 3 || bucketName.size() > 63) {
    return fail(fmt::format("bucket name {} len is between [3-63],now is {}", bucketName,
                            bucketName.size()));
  }
  // The ranges are written out, so the result does not depend on the locale; upper-case letters,
  // dots and underscores fail.
  bool allowed = std::all_of(bucketName.begin(), bucketName.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!allowed) {
    return fail(fmt::format("bucket name {} can only include lowercase letters, numbers, and -",
                            bucketName));
  }
  if (bucketName.front() == '-' || bucketName.back() == '-') {
    return fail(fmt::format("bucket name {} must start and end with a lowercase letter or number",
                            bucketName));
  }
  return {};
}

base::Result<zib::Bucket> Client::Bucket(const std::string& bucketName) const {
  if (base::Result<void> valid = CheckBucketName(bucketName); !valid) {
    return base::Fail(valid.error());
  }
  return zib::Bucket{*this, bucketName};
}

DoResult Client::Do(const std::string& method, const std::string& bucketName,
                    const ParamMap& params, const std::map<std::string, std::string>& headers,
                    base::ByteSource* data, const std::vector<Option>& options) const {
  // An empty name means the request names no bucket, so it skips the check, which would refuse it
  // for its length.
  if (!bucketName.empty()) {
    if (base::Result<void> valid = CheckBucketName(bucketName); !valid) {
      return {std::nullopt, valid.error()};
    }
  }
  DoResult result = Conn->Do(method, bucketName, "", params, headers, data, 0, nullptr);
  storeResponseHeader(options, result);
  return result;
}

DoResult Bucket::Do(const std::string& method, const std::string& objectName,
                    const ParamMap& params, const std::vector<Option>& options,
                    base::ByteSource* data, ProgressListener* listener) const {
  std::map<std::string, std::string> headers;
  // An option that fails ends the call before the name is checked or anything is sent.
  if (base::Result<void> handled = handleOptions(headers, options); !handled) {
    return {std::nullopt, handled.error()};
  }
  if (!BucketName.empty()) {
    if (base::Result<void> valid = CheckBucketName(BucketName); !valid) {
      return {std::nullopt, valid.error()};
    }
  }
  DoResult result =
      Client.Conn->Do(method, BucketName, objectName, params, headers, data, 0, listener);
  // Reached whether or not the send succeeded; the early returns above skip it, as nothing was
  // sent.
  storeResponseHeader(options, result);
  return result;
}

}  // namespace zib
