// The operations on whole buckets, each one request through Client::Do.
#include <any>

#include "zib/client.h"
#include "zib/error.h"
#include "zib/operation.h"
#include "zib/xml.h"

namespace zib {
namespace {

// The text of a local argument, or fallback when no option sets it.
base::Result<std::string> argText(const std::vector<Option>& options, const std::string& key,
                                  const std::string& fallback) {
  base::Result<std::any> value = findOption(options, key, fallback);
  if (!value) return base::Fail(value.error());
  // The pointer form of any_cast gives null on another type instead of throwing, so an option set
  // with a value that is not a std::string reads as fallback and is no error.
  const std::string* text = std::any_cast<std::string>(&*value);
  return text != nullptr ? *text : fallback;
}

// "None" in an encryption field means no value.
std::string noneAsEmpty(std::string text) { return text == "None" ? "" : text; }

}  // namespace

// The body names a storage class even when no option does: with no options it carries StorageClass
// "Standard" and no DataRedundancyType. An option set to the empty string leaves its element out.
base::Result<void> Client::CreateBucket(const std::string& bucketName,
                                        const std::vector<Option>& options) const {
  std::map<std::string, std::string> headers;
  if (base::Result<void> handled = handleOptions(headers, options); !handled) {
    return base::Fail(handled.error());
  }
  base::Result<std::string> storageClass = argText(options, "storage-class", "Standard");
  if (!storageClass) return base::Fail(storageClass.error());
  base::Result<std::string> redundancy = argText(options, "redundancy-type", "");
  if (!redundancy) return base::Fail(redundancy.error());
  std::string body = "<CreateBucketConfiguration>";
  if (!storageClass->empty()) body += xmlElement("StorageClass", *storageClass);
  if (!redundancy->empty()) body += xmlElement("DataRedundancyType", *redundancy);
  body += "</CreateBucketConfiguration>";
  // Set after handleOptions has filled the map, so it replaces a "Content-Type" that came from the
  // options; the body is XML whatever they say.
  headers["Content-Type"] = std::string(kRequestDocumentType);
  // Do gets a plain pointer to this source, which therefore has to stay in scope until the call
  // returns.
  base::StringSource source(std::move(body));
  return expectStatus(Do("PUT", bucketName, {}, headers, &source, options), {200});
}

// The options travel as query parameters, and the empty bucket name addresses the service, not one
// bucket. The readers below return plain values; a failed read shows in document.status() at the
// end.
base::Result<ListBucketsResult> Client::ListBuckets(const std::vector<Option>& options) const {
  base::Result<ParamMap> params = getRawParams(options);
  if (!params) return base::Fail(params.error());
  DoResult result = Do("GET", "", *params, {}, nullptr, options);
  // Tested before the response is dereferenced below.
  if (!result.ok()) return base::Fail(*result.error);
  xmlDocument document("ListBuckets");
  base::Result<pugi::xml_node> root = document.load(*result.response, "ListAllMyBucketsResult");
  if (!root) return base::Fail(root.error());
  ListBucketsResult out;
  out.Prefix = document.text(*root, "Prefix");
  out.Marker = document.text(*root, "Marker");
  out.MaxKeys = static_cast<int>(document.integer(*root, "MaxKeys"));
  out.IsTruncated = document.boolean(*root, "IsTruncated");
  out.NextMarker = document.text(*root, "NextMarker");
  out.Owner = document.owner(*root);
  // pugixml gives an empty node for a missing child, so a reply without "Buckets" runs this loop
  // zero times and yields an empty list.
  for (pugi::xml_node bucket : root->child("Buckets").children("Bucket")) {
    out.Buckets.push_back({document.text(bucket, "Name"), document.text(bucket, "Location"),
                           document.time(bucket, "CreationDate"),
                           document.text(bucket, "StorageClass")});
  }
  // Has to follow the last read, the loop included, so that a reply with a malformed member is
  // returned as an error and not as a half-filled result.
  if (base::Result<void> read = document.status(); !read) return base::Fail(read.error());
  return out;
}

base::Result<void> Client::DeleteBucket(const std::string& bucketName,
                                        const std::vector<Option>& options) const {
  // A deletion is answered with 204, a success without a body, where the other calls here expect
  // 200.
  return expectStatus(Do("DELETE", bucketName, {}, {}, nullptr, options), {204});
}

base::Result<void> Client::SetBucketACL(const std::string& bucketName,
                                        const ACLType& bucketACL) const {
  // The "acl" parameter is a bare key with no value. The setting itself travels in the header,
  // hence the null body.
  return expectStatus(
      Do("PUT", bucketName, {{"acl", std::nullopt}}, {{"X-Zib-Acl", bucketACL}}, nullptr, {}),
      {200});
}

base::Result<GetBucketInfoResult> Client::GetBucketInfo(const std::string& bucketName,
                                                        const std::vector<Option>& options) const {
  DoResult result = Do("GET", bucketName, {{"bucketInfo", std::nullopt}}, {}, nullptr, options);
  if (!result.ok()) return base::Fail(*result.error);
  xmlDocument document("GetBucketInfo");
  base::Result<pugi::xml_node> root = document.load(*result.response, "BucketInfo");
  if (!root) return base::Fail(root.error());
  pugi::xml_node bucket = root->child("Bucket");
  // With no such rule in the reply this is an empty node, and lookups beneath it find nothing
  // instead of crashing.
  pugi::xml_node sse = bucket.child("ServerSideEncryptionRule");
  // The values are matched to the fields by position, so their order must follow the struct's
  // declaration. Grant is read through pugixml directly: when missing it becomes "" and leaves no
  // trace in document.status(). An SSEAlgorithm of "None" comes out as "", while "AES256" stays as
  // it is.
  GetBucketInfoResult out{{document.text(bucket, "Name"),
                           document.text(bucket, "Location"),
                           document.time(bucket, "CreationDate"),
                           document.text(bucket, "ExtranetEndpoint"),
                           document.text(bucket, "IntranetEndpoint"),
                           bucket.child("AccessControlList").child_value("Grant"),
                           document.text(bucket, "DataRedundancyType"),
                           document.owner(bucket),
                           document.text(bucket, "StorageClass"),
                           {noneAsEmpty(document.text(sse, "KMSMasterKeyID")),
                            noneAsEmpty(document.text(sse, "SSEAlgorithm"))},
                           document.text(bucket, "Versioning")}};
  if (base::Result<void> read = document.status(); !read) return base::Fail(read.error());
  return out;
}

}  // namespace zib
