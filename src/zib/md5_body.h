// The body of a request whose MD5 is sent ("Content-MD5"): read once for its
// digest and kept to be sent, in memory when it is small, else in a spool
// file that is unlinked at once. A body belongs to the request that reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "base/error.h"

namespace zib {

// The body in memory when its length is known and at most md5Threshold,
// else in a spool file; with the base64 MD5 of its bytes.
struct md5Body {
  std::unique_ptr<base::ByteSource> source;
  std::string md5;
};
base::Result<md5Body> calcMD5(base::ByteSource& body, std::int64_t contentLen,
                              std::int64_t md5Threshold);

}  // namespace zib
