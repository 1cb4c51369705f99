// The storage credentials the platform grants `upload`: the record both of
// its ways read, the object storage's `cp` and the S3-compatible PUT.
#pragma once

#include <string>

namespace vemocmd {

// What the platform grants: each member of the zib_authorize reply.
struct ZibGrant {
  std::string SecurityToken;
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string Endpoint;  // host, optionally with ":port"
  std::string Bucket;
  std::string Path;  // object-name prefix
};

}  // namespace vemocmd
