// Storage URLs: a text naming a bucket and an object or prefix of the object
// storage ("zib://bucket/dir/a.txt", a CloudURL) or a local path (a FileURL).
// Both are plain values; the functions are pure but for the home-directory
// lookup of a file path, and safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zibutil {

inline constexpr const char* SchemePrefix = "zib://";

// The error of a storage URL that names no valid bucket or object.
base::Error URLError(std::string text);

class StorageURLer {
 public:
  virtual ~StorageURLer() = default;
  virtual bool IsCloudURL() const = 0;
  virtual bool IsFileURL() const = 0;
  virtual std::string ToString() const = 0;
};

class CloudURL : public StorageURLer {
 public:
  // Only the encoding type "url" decodes; a bucket name is never decoded.
  base::Result<void> Init(const std::string& urlStr, const std::string& encodingType);
  // The object name does not begin with "/" or "\".
  base::Result<void> checkObjectPrefix() const;
  // Both bucket and object are given.
  base::Result<void> checkIsObjectURL() const;

  bool IsCloudURL() const override { return true; }
  bool IsFileURL() const override { return false; }
  // "zib://bucket" and "/object" when there is one: rebuilt, not as given.
  std::string ToString() const override;

  std::string urlStr;
  std::string bucket;
  std::string object;
};

class FileURL : public StorageURLer {
 public:
  base::Result<void> Init(const std::string& urlStr, const std::string& encodingType);

  bool IsCloudURL() const override { return false; }
  bool IsFileURL() const override { return true; }
  std::string ToString() const override { return urlStr; }

  std::string urlStr;
};

// A CloudURL for a text beginning with "zib://" in any case, else a FileURL.
base::Result<std::unique_ptr<StorageURLer>> StorageURLFromString(const std::string& urlStr,
                                                                 const std::string& encodingType);
// Fails for a text that makes a FileURL.
base::Result<CloudURL> CloudURLFromString(const std::string& urlStr,
                                          const std::string& encodingType);
// Fails also for a URL without bucket or object.
base::Result<CloudURL> ObjectURLFromString(const std::string& urlStr,
                                           const std::string& encodingType);
// A query component decoded ("+" as a blank); the error names the first bad
// escape: invalid URL escape "%zz".
base::Result<std::string> QueryUnescape(std::string_view text);
std::string CloudURLToString(const std::string& bucket, const std::string& object);

}  // namespace zibutil
