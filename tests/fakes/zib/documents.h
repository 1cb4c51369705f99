// The XML documents of the object storage as the fake writes and reads
// them, and the texts inside them (times, escaped keys). Pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakes::zib {

using TimePoint = std::chrono::system_clock::time_point;

// "Mon, 02 Jan 2006 15:04:05 GMT"
std::string HttpDate(TimePoint t);
// "2006-01-02T15:04:05.000Z"
std::string IsoTime(TimePoint t);
// Letters, digits and "-_.~" kept, a blank as "+", every other byte as %XX.
std::string QueryEscape(std::string_view text);

// The texts may hold markup characters, since each is escaped on the way in.
std::string ErrorDocument(const std::string& code, const std::string& message,
                          const std::string& request_id);

struct BucketEntry {
  std::string name;
  TimePoint created;
  std::string storage_class;
};
// One page of buckets. next_marker counts only when truncated is true.
struct BucketList {
  std::string prefix, marker;
  int max_keys = 100;
  bool truncated = false;
  std::string next_marker;
  std::vector<BucketEntry> buckets;
};
std::string ListAllMyBucketsResult(const BucketList& list);
// The StorageClass of a CreateBucketConfiguration body, when it names one.
std::optional<std::string> CreateBucketStorageClass(const std::string& body);
std::string BucketInfo(const std::string& name, TimePoint created, const std::string& acl,
                       const std::string& storage_class);
std::string AccessControlPolicy(const std::string& acl);

// etag is printed as stored, so any quotes around it must already be part of the string.
struct ObjectEntry {
  std::string key;
  TimePoint modified;
  std::string etag, type;
  std::size_t size = 0;
  std::string storage_class;
};
// One page of a listing, already filtered, cut and grouped by the caller; ListBucketResult only
// prints it. Fields hold plain text, because the escaping that url_encoded asks for happens while
// printing.
struct ObjectList {
  std::string bucket, prefix, marker, delimiter;
  int max_keys = 100;
  bool url_encoded = false;
  bool truncated = false;
  std::string next_marker;
  std::vector<ObjectEntry> objects;
  std::vector<std::string> common_prefixes;
};
std::string ListBucketResult(const ObjectList& list);

// root is "CopyObjectResult" or "CopyPartResult".
std::string CopyResult(const std::string& root, TimePoint modified, const std::string& etag);

struct DeleteRequest {
  std::vector<std::string> keys;
  bool quiet = false;
};
// nullopt means no readable Delete document; a Delete without objects gives an empty key list.
std::optional<DeleteRequest> ParseDelete(const std::string& body);
std::string DeleteResult(const std::vector<std::string>& keys, bool url_encoded);

std::string InitiateMultipartUploadResult(const std::string& bucket, const std::string& key,
                                          const std::string& upload_id);
// One part as the client names it, unchecked. number is 0 when the body had no usable one.
struct CompletedPart {
  int number = 0;
  std::string etag;
};
// Parts come in body order; an empty vector stands for a valid root without parts.
std::optional<std::vector<CompletedPart>> ParseComplete(const std::string& body);
std::string CompleteMultipartUploadResult(const std::string& bucket, const std::string& key,
                                          const std::string& etag);

struct PartEntry {
  int number = 0;
  TimePoint modified;
  std::string etag;
  std::size_t size = 0;
};
// parts must already be cut to the page: max_parts is only printed, not applied.
struct PartList {
  std::string bucket, key, upload_id;
  int marker = 0;
  int max_parts = 1000;
  bool truncated = false;
  int next_marker = 0;
  std::vector<PartEntry> parts;
};
std::string ListPartsResult(const PartList& list);

struct UploadEntry {
  std::string key, upload_id;
  TimePoint initiated;
};
// A position here is a key together with an upload id, which tells uploads of the same key apart.
// The next pair is printed whether or not truncated is set.
struct UploadList {
  std::string bucket, prefix, delimiter, key_marker, upload_id_marker;
  std::string next_key_marker, next_upload_id_marker;
  int max_uploads = 1000;
  bool url_encoded = false;
  bool truncated = false;
  std::vector<UploadEntry> uploads;
  std::vector<std::string> common_prefixes;
};
std::string ListMultipartUploadsResult(const UploadList& list);

}  // namespace fakes::zib
