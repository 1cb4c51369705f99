// A bucket handle: a copy of the Client together with a bucket name. Its
// operations send through the client's Conn, so every handle shares the
// client's Config and connections. A Bucket never changes once made and may
// be used from any number of threads.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zib/client.h"
#include "zib/option.h"
#include "zib/response.h"

namespace zib {

// The bucket-name rule every request that names a bucket applies first:
// 3 to 63 bytes of lower-case letters, digits and "-", not starting or
// ending with "-".
base::Result<void> CheckBucketName(std::string_view bucketName);

class Bucket {
 public:
  zib::Client Client;
  std::string BucketName;

  // One request on the bucket or one of its objects, with the header options
  // applied; "x-response-header" receives the reply's headers whenever a
  // reply came back.
  DoResult Do(const std::string& method, const std::string& objectName, const ParamMap& params,
              const std::vector<Option>& options, base::ByteSource* data,
              ProgressListener* listener) const;
};

}  // namespace zib
