// What a self-paging listing checks of each page before it acts on it or
// asks for the next one: that the keys it names lie under the prefix (and in
// the bucket) the listing asked for, and that the markers it names for the
// next page move on. A server or gateway that ignores the prefix, or answers
// pages in a cycle, thus ends the listing with an error instead of having
// other objects acted on or being read for ever.
//
// The key checks are pure functions. A ListingProgress belongs to one
// listing and is used from the task that pages it.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "base/error.h"
#include "zib/records.h"

namespace zibutil {

// Where a listing page starts: its marker and, for uploads, its upload id marker.
struct ListingMarkers {
  ListingMarkers(std::string key, std::string uploadID = "")
      : marker(std::move(key)), uploadIDMarker(std::move(uploadID)) {}
  bool operator==(const ListingMarkers&) const = default;

  std::string marker;
  std::string uploadIDMarker;
};

// The markers of the pages of one listing so far.
class ListingProgress {
 public:
  // After a truncated page asked with sent, whether next, the markers it
  // names for the next page, move on: keys and bucket names are listed in
  // byte order, so the next marker comes after the one sent; with the same
  // key marker, the upload id marker (opaque) is one not sent before.
  base::Result<void> checkListingAdvances(const ListingMarkers& sent, const ListingMarkers& next);

 private:
  // The upload id markers sent with the current key marker.
  std::set<std::string> uploadIDMarkers_;
};

// Every key of the page begins with prefix, the prefix the listing asked for.
base::Result<void> checkListedKeys(const std::string& prefix, const zib::ListObjectsResult& page);
// The same for uploads, and the page names no bucket but bucket.
base::Result<void> checkListedUploads(const std::string& bucket, const std::string& prefix,
                                      const zib::ListMultipartUploadResult& page);

}  // namespace zibutil
