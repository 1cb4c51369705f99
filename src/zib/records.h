// The request and result records of the object, bucket and multipart
// operations, as the service's XML documents hold them (fields in document
// order; times as instants). Plain values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/clock.h"
#include "zib/response.h"

namespace zib {

struct Owner {
  std::string ID;
  std::string DisplayName;
};

// Objects.

struct PutObjectRequest {
  std::string ObjectKey;
  base::ByteSource* Reader = nullptr;  // not owned
};

struct GetObjectRequest {
  std::string ObjectKey;
};

struct CopyObjectResult {
  base::SystemTime LastModified;
  std::string ETag;
};

struct DeleteObjectsResult {
  std::string XMLName;                      // the reply's root; "" for an empty quiet reply
  std::vector<std::string> DeletedObjects;  // decoded, in reply order
};

struct ObjectProperties {
  std::string Key;
  std::string Type;
  std::int64_t Size = 0;
  std::string ETag;
  zib::Owner Owner;
  base::SystemTime LastModified;
  std::string StorageClass;
};

struct ListObjectsResult {
  std::string Prefix;
  std::string Marker;
  int MaxKeys = 0;
  std::string Delimiter;
  bool IsTruncated = false;
  std::string NextMarker;
  std::vector<ObjectProperties> Objects;
  std::vector<std::string> CommonPrefixes;
};

struct GetObjectACLResult {
  std::string ACL;
  zib::Owner Owner;
};

// Buckets.

struct BucketProperties {
  std::string Name;
  std::string Location;
  base::SystemTime CreationDate;
  std::string StorageClass;
};

struct ListBucketsResult {
  std::string Prefix;
  std::string Marker;
  int MaxKeys = 0;
  bool IsTruncated = false;
  std::string NextMarker;
  zib::Owner Owner;
  std::vector<BucketProperties> Buckets;
};

struct SSERule {
  std::string KMSMasterKeyID;
  std::string SSEAlgorithm;
};

struct BucketInfo {
  std::string Name;
  std::string Location;
  base::SystemTime CreationDate;
  std::string ExtranetEndpoint;
  std::string IntranetEndpoint;
  std::string ACL;
  std::string RedundancyType;
  zib::Owner Owner;
  std::string StorageClass;
  SSERule SseRule;
  std::string Versioning;
};

struct GetBucketInfoResult {
  zib::BucketInfo BucketInfo;
};

// Multipart uploads.

// The handle of one upload; operations take the key and the upload id from it.
struct InitiateMultipartUploadResult {
  std::string Bucket;
  std::string Key;
  std::string UploadID;
};

struct UploadPart {
  int PartNumber = 0;
  std::string ETag;  // exactly as the service returned it
};

struct UploadPartRequest {
  const InitiateMultipartUploadResult* InitResult = nullptr;
  base::ByteSource* Reader = nullptr;  // at the part's first byte; not owned
  std::int64_t PartSize = 0;
  int PartNumber = 0;
};

struct UploadPartResult {
  UploadPart Part;
};

struct UploadPartCopyResult {
  base::SystemTime LastModified;
  std::string ETag;
};

struct CompleteMultipartUploadResult {
  std::string Location;
  std::string Bucket;
  std::string ETag;
  std::string Key;
};

struct UncompletedUpload {
  std::string Key;
  std::string UploadID;
  base::SystemTime Initiated;
};

struct ListMultipartUploadResult {
  std::string Bucket;
  std::string Delimiter;
  std::string Prefix;
  std::string KeyMarker;
  std::string UploadIDMarker;
  std::string NextKeyMarker;
  std::string NextUploadIDMarker;
  int MaxUploads = 0;
  bool IsTruncated = false;
  std::vector<UncompletedUpload> Uploads;
  std::vector<std::string> CommonPrefixes;
};

struct UploadedPart {
  int PartNumber = 0;
  base::SystemTime LastModified;
  std::string ETag;
  std::int64_t Size = 0;
};

struct ListUploadedPartsResult {
  std::string Bucket;
  std::string Key;
  std::string UploadID;
  int NextPartNumberMarker = 0;
  int MaxParts = 0;
  bool IsTruncated = false;
  std::vector<UploadedPart> UploadedParts;
};

}  // namespace zib
