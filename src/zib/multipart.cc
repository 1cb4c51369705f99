// The single requests of a multipart upload, each through Bucket::Do.
#include <fmt/format.h>

#include <algorithm>

#include "base/file_source.h"
#include "zib/bucket.h"
#include "zib/error.h"
#include "zib/operation.h"
#include "zib/xml.h"

namespace zib {
namespace {

// At most limit bytes of a source, declared as that many when the source
// does not know its own length.
class limitedSource : public base::ByteSource {
 public:
  limitedSource(base::ByteSource& source, std::int64_t limit) : source_(source), left_(limit) {}

  // Hands out at most left_ bytes in total and then reports the end by returning 0, even if the
  // source has more. With a limit of 10 and a buffer of 4 the reads ask for 4, 4 and 2 bytes, and
  // the fourth call returns 0 without touching the source. A zero or negative limit ends at once.
  base::Result<std::size_t> Read(std::span<char> buffer) override {
    if (left_ <= 0) return 0;
    // The comparison is done in signed 64 bits before narrowing. Since left_ is positive here, the
    // result fits both the buffer and std::size_t.
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(left_, static_cast<std::int64_t>(buffer.size())));
    base::Result<std::size_t> n = source_.Read(buffer.first(want));
    // Counts what the source delivered, not what was asked for, so a short read keeps the rest of
    // the allowance. A failed read takes nothing off.
    if (n) left_ -= static_cast<std::int64_t>(*n);
    return n;
  }
  // The smaller of what the source knows it has and what the limit still allows: 3 known bytes
  // under a limit of 10 give 3, an unknown length gives 10. The value shrinks as Read proceeds.
  std::optional<std::int64_t> Remaining() const override {
    std::optional<std::int64_t> known = source_.Remaining();
    return known ? std::min(*known, left_) : left_;
  }

 private:
  // Borrowed, so the source must outlive this wrapper. Reading through the wrapper advances the
  // source itself.
  base::ByteSource& source_;
  std::int64_t left_;
};

// The pair that ties a request to one part of one upload, shared by DoUploadPart and
// UploadPartCopy so that both address parts alike.
ParamMap partParams(const InitiateMultipartUploadResult& imur, int partNumber) {
  return {{"partNumber", std::to_string(partNumber)}, {"uploadId", imur.UploadID}};
}

}  // namespace

// Starts an upload and returns its bucket, key and upload ID. The other methods take that result
// as imur and build their requests from its Key and UploadID, so the caller has to keep it until
// the upload is completed or aborted.
base::Result<InitiateMultipartUploadResult> Bucket::InitiateMultipartUpload(
    const std::string& objectKey, const std::vector<Option>& options) const {
  // The params and the headers below are both drawn from this extended list, not from the caller's
  // options.
  std::vector<Option> sent = addContentType(options, {objectKey});
  base::Result<ParamMap> params = getRawParams(sent);
  if (!params) return base::Fail(params.error());
  // When the caller asked for "sequential", its value is dropped so that it goes out as a bare
  // name, as "uploads" does. When it is absent, nothing is added.
  if (auto sequential = params->find("sequential"); sequential != params->end()) {
    sequential->second = std::nullopt;
  }
  (*params)["uploads"] = std::nullopt;
  DoResult result = Do("POST", objectKey, *params, sent, nullptr, nullptr);
  if (!result.ok()) return base::Fail(*result.error);
  xmlDocument document("InitiateMultipartUpload");
  base::Result<pugi::xml_node> root =
      document.load(*result.response, "InitiateMultipartUploadResult");
  if (!root) return base::Fail(root.error());
  // child_value yields an empty string for an absent element, so a missing field shows up as an
  // empty member and not as an error.
  return InitiateMultipartUploadResult{root->child_value("Bucket"), root->child_value("Key"),
                                       root->child_value("UploadId")};
}

// Sends one part of PartSize bytes taken from the current position of request.Reader. The reader
// stays the caller's and is left just after the bytes consumed, so consecutive parts can be cut
// from one stream: a reader of 250 bytes and a PartSize of 100 leave 150 for later calls.
base::Result<UploadPartResult> Bucket::DoUploadPart(const UploadPartRequest& request,
                                                    const std::vector<Option>& options) const {
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  std::vector<Option> sent = options;
  // Put after the caller's options so that the declared length is the part's own and agrees with
  // the limit on the body below.
  sent.push_back(ContentLength(request.PartSize));
  // Lives on the stack and is passed by address, which works because Do has finished with the body
  // when it returns its reply.
  limitedSource body(*request.Reader, request.PartSize);
  DoResult result =
      Do("PUT", request.InitResult->Key, partParams(*request.InitResult, request.PartNumber), sent,
         &body, listener.get());
  if (!result.ok()) return base::Fail(*result.error);
  // The ETag comes from the reply's header. Together with the part number it is what
  // CompleteMultipartUpload later has to list, so the caller must keep each returned part.
  UploadPartResult out{{request.PartNumber, HeaderGet(result.response->Headers, "ETag")}};
  // The comparison happens after the service has answered with success. A mismatch therefore fails
  // the call although the request itself went through, and no part is returned to list.
  if (Client.Config->IsEnableCRC) {
    if (base::Result<void> crc = checkCRC(*result.response, "DoUploadPart"); !crc) {
      return base::Fail(crc.error());
    }
  }
  return out;
}

// Uploads a slice of a file by opening it at startPosition and letting DoUploadPart stop after
// partSize bytes. With parts of 100 bytes, part 3 starts at 200 and sends bytes 200 to 299. Each
// call opens its own file handle, so calls share no read position.
base::Result<UploadPart> Bucket::UploadPartFromFile(const InitiateMultipartUploadResult& imur,
                                                    const std::string& filePath,
                                                    std::int64_t startPosition,
                                                    std::int64_t partSize, int partNumber,
                                                    const std::vector<Option>& options) const {
  base::Result<std::unique_ptr<base::FileSource>> file =
      base::FileSource::Open(filePath, startPosition);
  if (!file) return base::Fail(file.error());
  // The request holds a pointer to the upload and a raw pointer to the file. Both objects are
  // locals that stay alive until DoUploadPart has returned.
  InitiateMultipartUploadResult upload = imur;
  base::Result<UploadPartResult> result =
      DoUploadPart({&upload, file->get(), partSize, partNumber}, options);
  if (!result) return base::Fail(result.error());
  return result->Part;
}

// Makes a part out of a range of an existing object, so no body is sent from here. The result is a
// part like that of DoUploadPart and goes into the same list for completion.
base::Result<UploadPart> Bucket::UploadPartCopy(const InitiateMultipartUploadResult& imur,
                                                const std::string& srcBucketName,
                                                const std::string& srcObjectKey,
                                                std::int64_t startPosition, std::int64_t partSize,
                                                int partNumber,
                                                const std::vector<Option>& options) const {
  // Splits the options into the copy source and everything else, which lets the two be joined
  // again in the order wanted here.
  auto [source, rest] = copySource(options, srcBucketName, srcObjectKey);
  // Unlike a whole copy, the caller's headers of the same names win here.
  std::vector<Option> sent{source, CopySourceRange(startPosition, partSize)};
  sent.insert(sent.end(), rest.begin(), rest.end());
  DoResult result = Do("PUT", imur.Key, partParams(imur, partNumber), sent, nullptr, nullptr);
  if (!result.ok()) return base::Fail(*result.error);
  xmlDocument document("UploadPartCopy");
  base::Result<pugi::xml_node> root = document.load(*result.response, "CopyPartResult");
  if (!root) return base::Fail(root.error());
  // Here the ETag stands in the XML body, not in a header. The part number is the caller's own, as
  // it is not read from the reply.
  return UploadPart{partNumber, root->child_value("ETag")};
}

// Joins the uploaded parts into the object. The parts are taken by non-const reference and the
// caller's vector is left sorted afterwards, even when the request fails.
base::Result<CompleteMultipartUploadResult> Bucket::CompleteMultipartUpload(
    const InitiateMultipartUploadResult& imur, std::vector<UploadPart>& parts,
    const std::vector<Option>& options) const {
  // The list is sent in ascending part number, so parts collected as 3, 1, 2 go out as 1, 2, 3.
  // Entries with equal numbers are all kept, in no particular order among themselves.
  std::sort(parts.begin(), parts.end(),
            [](const UploadPart& a, const UploadPart& b) { return a.PartNumber < b.PartNumber; });
  std::string body = "<CompleteMultipartUpload>";
  for (const UploadPart& part : parts) {
    body += "<Part>" + xmlElement("PartNumber", std::to_string(part.PartNumber)) +
            xmlElement("ETag", part.ETag) + "</Part>";
  }
  body += "</CompleteMultipartUpload>";
  // The text is moved into the source, so body must not be used after this line.
  base::StringSource source(std::move(body));
  DoResult result = Do("POST", imur.Key, {{"uploadId", imur.UploadID}}, options, &source, nullptr);
  if (!result.ok()) return base::Fail(*result.error);
  xmlDocument document("CompleteMultipartUpload");
  base::Result<pugi::xml_node> root =
      document.load(*result.response, "CompleteMultipartUploadResult");
  if (!root) return base::Fail(root.error());
  return CompleteMultipartUploadResult{root->child_value("Location"), root->child_value("Bucket"),
                                       root->child_value("ETag"), root->child_value("Key")};
}

// Gives the upload up. Only status 204 counts as success; other replies become an error through
// expectStatus.
base::Result<void> Bucket::AbortMultipartUpload(const InitiateMultipartUploadResult& imur,
                                                const std::vector<Option>& options) const {
  return expectStatus(
      Do("DELETE", imur.Key, {{"uploadId", imur.UploadID}}, options, nullptr, nullptr), {204});
}

base::Result<ListMultipartUploadResult> Bucket::ListMultipartUploads(
    const std::vector<Option>& options) const {
  // The encoding is requested after the caller's options because the keys, prefixes and markers
  // below are decoded unconditionally. A reply in plain form would have its percent signs misread.
  std::vector<Option> sent = options;
  sent.push_back(EncodingType("url"));
  base::Result<ParamMap> params = getRawParams(sent);
  if (!params) return base::Fail(params.error());
  (*params)["uploads"] = std::nullopt;
  DoResult result = Do("GET", "", *params, sent, nullptr, nullptr);
  if (!result.ok()) return base::Fail(*result.error);

  xmlDocument document("ListMultipartUploads");
  base::Result<pugi::xml_node> root = document.load(*result.response, "ListMultipartUploadsResult");
  if (!root) return base::Fail(root.error());
  ListMultipartUploadResult out;
  // Names that were asked for in encoded form go through decoded, while the bucket and the upload
  // IDs are taken as they stand. A new field has to follow the same split.
  out.Bucket = document.text(*root, "Bucket");
  out.Delimiter = document.decoded(*root, "Delimiter");
  out.Prefix = document.decoded(*root, "Prefix");
  out.KeyMarker = document.decoded(*root, "KeyMarker");
  out.UploadIDMarker = document.text(*root, "UploadIdMarker");
  // These two markers belong together: when IsTruncated is set, the caller passes both on to get
  // the next page.
  out.NextKeyMarker = document.decoded(*root, "NextKeyMarker");
  out.NextUploadIDMarker = document.text(*root, "NextUploadIdMarker");
  out.MaxUploads = static_cast<int>(document.integer(*root, "MaxUploads"));
  out.IsTruncated = document.boolean(*root, "IsTruncated");
  for (pugi::xml_node upload : root->children("Upload")) {
    out.Uploads.push_back({document.decoded(upload, "Key"), document.text(upload, "UploadId"),
                           document.time(upload, "Initiated")});
  }
  for (pugi::xml_node common : root->children("CommonPrefixes")) {
    out.CommonPrefixes.push_back(document.decoded(common, "Prefix"));
  }
  // The getters above return plain values, so a malformed field is noticed only here. This check
  // must stay after the last getter and before out is returned.
  if (base::Result<void> read = document.status(); !read) return base::Fail(read.error());
  return out;
}

// Lists one page of the parts the service holds for an upload. No encoding is requested by this
// method, which is why the key is read with text and not with decoded.
base::Result<ListUploadedPartsResult> Bucket::ListUploadedParts(
    const InitiateMultipartUploadResult& imur, const std::vector<Option>& options) const {
  // The upload ID is written into the map after the caller's params, so an "uploadId" among the
  // options is replaced by that of imur.
  base::Result<ParamMap> params = getRawParams(options);
  if (!params) return base::Fail(params.error());
  (*params)["uploadId"] = imur.UploadID;
  DoResult result = Do("GET", imur.Key, *params, options, nullptr, nullptr);
  if (!result.ok()) return base::Fail(*result.error);

  xmlDocument document("ListUploadedParts");
  base::Result<pugi::xml_node> root = document.load(*result.response, "ListPartsResult");
  if (!root) return base::Fail(root.error());
  ListUploadedPartsResult out;
  out.Bucket = document.text(*root, "Bucket");
  out.Key = document.text(*root, "Key");
  out.UploadID = document.text(*root, "UploadId");
  out.NextPartNumberMarker = static_cast<int>(document.integer(*root, "NextPartNumberMarker"));
  out.MaxParts = static_cast<int>(document.integer(*root, "MaxParts"));
  out.IsTruncated = document.boolean(*root, "IsTruncated");
  for (pugi::xml_node part : root->children("Part")) {
    out.UploadedParts.push_back({static_cast<int>(document.integer(part, "PartNumber")),
                                 document.time(part, "LastModified"), document.text(part, "ETag"),
                                 document.integer(part, "Size")});
  }
  // As in ListMultipartUploads, one check after all fields covers the numbers and times read in
  // the loop too.
  if (base::Result<void> read = document.status(); !read) return base::Fail(read.error());
  return out;
}

}  // namespace zib
