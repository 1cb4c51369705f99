// The two ways of `upload`, behind Upload (localtools.h): the object storage
// through the command library's `cp` when the platform grants a security
// token, else one unsigned streaming PUT to an S3-compatible store.
#pragma once

#include <span>
#include <string>

#include "base/byte_stream.h"
#include "base/error.h"
#include "vemocmd/progress_bar.h"
#include "vemocmd/zib_grant.h"

namespace vemocmd {

// The cp destination: "zib://" + bucket/prefix/name with each "//" folded
// once, from the left.
std::string ZibDestination(const std::string& bucket, const std::string& prefix,
                           const std::string& name);

base::Result<void> uploadToZib(const std::string& source, const std::string& name,
                               const ZibGrant& grant);
// Fails with "Failed to init minio client: ..." for an endpoint that is no
// host with an optional port, with the stat error of the source or
// "<source> is a FIFO, not a file or folder to upload" (before any request),
// and with "Failed to upload [<source>]: ..." for a directory, a refused PUT
// or a file that changed while it went out (the PUT cut short).
base::Result<void> uploadToMinIO(const std::string& source, const std::string& name,
                                 const ZibGrant& grant);

// The progress adapter of the S3-compatible upload: every chunk read from the
// file advances the bar.
class MinIOProgress {
 public:
  explicit MinIOProgress(ProgressBar& bar) : bar_(bar) {}
  // Counts the chunk; reports nothing read.
  base::Result<std::size_t> Read(std::span<const char> chunk) {
    bar_.Add(static_cast<std::int64_t>(chunk.size()));
    return 0;
  }

 private:
  ProgressBar& bar_;
};

}  // namespace vemocmd
