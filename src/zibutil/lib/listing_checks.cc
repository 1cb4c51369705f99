/*
 * Checks the pages of a listing, so that a server that strays from the request ends it with a
 * parse error. checkListedKeys and checkListedUploads look at one page alone, while
 * checkListingAdvances also compares the next markers with those sent before. The latter keeps
 * state in ListingProgress, so one value has to serve all pages of a listing, in their order.
 */
#include "zibutil/lib/listing_checks.h"

#include <fmt/format.h>

#include "base/strconv.h"

namespace zibutil {
namespace {

base::Error notAdvancing(const ListingMarkers& sent, const std::string& what) {
  return base::Error(
      base::ErrorKind::kParse,
      fmt::format("the listing does not advance: the page after marker {} names {} for the next "
                  "page",
                  base::Quote(sent.marker), what));
}

base::Result<void> checkListedKey(const std::string& prefix, const std::string& key) {
  if (key.starts_with(prefix)) return {};
  return base::Fail(base::ErrorKind::kParse,
                    fmt::format("the listing names the key {}, which is not under the prefix {} "
                                "it was asked for",
                                base::Quote(key), base::Quote(prefix)));
}

}  // namespace

// Compares key markers first, in byte order, and looks at the upload id markers only when the key
// markers are equal. An accepted step either raises the key marker or brings an upload id marker
// not yet sent with it.
base::Result<void> ListingProgress::checkListingAdvances(const ListingMarkers& sent,
                                                         const ListingMarkers& next) {
  if (sent == next) return base::Fail(notAdvancing(sent, "the same marker"));
  if (next.marker < sent.marker) {
    return base::Fail(notAdvancing(
        sent, fmt::format("the marker {}, which comes before it,", base::Quote(next.marker))));
  }
  if (next.marker > sent.marker) {
    // The ids collected belong to the key marker just left behind and say nothing about the new
    // one.
    uploadIDMarkers_.clear();
    return {};
  }
  // Added before the lookup. After ("k", "u1") leads to ("k", "u2"), a page sent with "u2" that
  // names "u1" again finds it here and fails.
  uploadIDMarkers_.insert(sent.uploadIDMarker);
  if (uploadIDMarkers_.contains(next.uploadIDMarker)) {
    return base::Fail(
        notAdvancing(sent, fmt::format("the upload id marker {}, which an earlier page named,",
                                       base::Quote(next.uploadIDMarker))));
  }
  return {};
}

// Stops at the first key outside the prefix; an empty page passes.
base::Result<void> checkListedKeys(const std::string& prefix, const zib::ListObjectsResult& page) {
  for (const zib::ObjectProperties& object : page.Objects) {
    if (auto under = checkListedKey(prefix, object.Key); !under) return under;
  }
  return {};
}

base::Result<void> checkListedUploads(const std::string& bucket, const std::string& prefix,
                                      const zib::ListMultipartUploadResult& page) {
  // A page without a bucket name says nothing of its bucket.
  if (!page.Bucket.empty() && page.Bucket != bucket) {
    return base::Fail(base::ErrorKind::kParse,
                      fmt::format("the listing names the bucket {}, not the bucket {} it was "
                                  "asked for",
                                  base::Quote(page.Bucket), base::Quote(bucket)));
  }
  for (const zib::UncompletedUpload& upload : page.Uploads) {
    if (auto under = checkListedKey(prefix, upload.Key); !under) return under;
  }
  return {};
}

}  // namespace zibutil
