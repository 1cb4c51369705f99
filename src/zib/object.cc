// The operations on the objects of a bucket, each one request through
// Bucket::Do.
#include <fmt/format.h>

#include <iterator>
#include <optional>

#include "base/base64.h"
#include "base/digest.h"
#include "base/strconv.h"
#include "base/url.h"
#include "zib/bucket.h"
#include "zib/error.h"
#include "zib/escape.h"
#include "zib/file_body.h"
#include "zib/operation.h"
#include "zib/temp_file.h"
#include "zib/type.h"
#include "zib/xml.h"

namespace zib {
namespace {

// What a download's reader uses besides the request: the digest and the
// listener it reports to.
struct downloadState {
  // The state the response already carried, kept so that wrapping the body does not release it
  // early. A shared_ptr<void> still runs the deleter of the original type.
  std::shared_ptr<void> request;
  // The reader gets only raw pointers to the digest and the listener. These shared pointers keep
  // both alive for as long as the body may be read; either can be null.
  std::shared_ptr<digest> crc;
  std::shared_ptr<ProgressListener> listener;
};

// Copies the body into the file; the bytes it held.
base::Result<std::int64_t> WriteBody(base::ByteSource& body, const tempFile& file) {
  std::vector<char> buffer(256 * 1024);
  for (std::int64_t at = 0;;) {
    base::Result<std::size_t> n = body.Read(buffer);
    if (!n) return base::Fail(n.error());
    if (*n == 0) return at;
    // Only the n bytes just read are written, since the rest of the buffer may still hold data of
    // an earlier block.
    if (base::Result<void> written = file.writeAt({buffer.data(), *n}, at); !written) {
      return base::Fail(written.error());
    }
    at += static_cast<std::int64_t>(*n);
  }
}

// Fails when a reply of the object the caller knows ("x-known-object")
// brought other than its bytes: all of them in a whole reply, the window of
// the call's range in a partial one. A reply of another object (another
// ETag: a symbolic link's target, or the object replaced since) is not held
// to it, nor a range the service serves as no one window.
base::Result<void> checkLength(const std::vector<Option>& options, const Response& reply,
                               std::int64_t written) {
  base::Result<OptionLookup> known = isOptionSet(options, "x-known-object");
  if (!known) return base::Fail(known.error());
  // The pointer form of any_cast gives null for a value of another type where the reference form
  // would throw. Without a known object there is nothing to compare with, and the check passes.
  // The pointer looks into known, which has to stay in scope.
  const knownObject* object = known->isSet ? std::any_cast<knownObject>(&known->value) : nullptr;
  if (object == nullptr) return {};
  std::string etag = HeaderGet(reply.Headers, "ETag");
  // The reply counts as another object only when both ETags are present and differ. If either is
  // empty, the length is still checked.
  if (!object->ETag.empty() && !etag.empty() && etag != object->ETag) return {};
  std::string what = "the object";
  std::optional<std::int64_t> expected = object->Size;
  // Status 206 marks a partial reply, so the window is expected instead of the whole size. Other
  // statuses keep the full size: for a known size of 1000, a whole reply of 990 bytes fails.
  if (reply.StatusCode == 206) {
    base::Result<OptionLookup> ranged = isOptionSet(options, "Range");
    if (!ranged) return base::Fail(ranged.error());
    const std::string* range = ranged->isSet ? std::any_cast<std::string>(&ranged->value) : nullptr;
    // A partial reply to a call without a usable range leaves no window to compute, so it passes
    // unchecked.
    if (range == nullptr) return {};
    what = "the range " + *range;
    expected = servedRangeLength(*range, object->Size);
  }
  // No expected length means the range does not come down to one window, which is accepted with
  // whatever was written.
  if (!expected || *expected == written) return {};
  return base::Fail(base::ErrorKind::kService,
                    fmt::format("zib: GetObjectToFile: {} came back with {} bytes instead of {}",
                                what, written, *expected));
}

// The params of the options with the bare sub-resource added.
base::Result<ParamMap> withSubResource(const std::vector<Option>& options,
                                       const std::string& subResource) {
  base::Result<ParamMap> params = getRawParams(options);
  // The name is added only when the options could be read; otherwise the error travels on in
  // params and the callers check it. Adding it last also clears a value the caller gave under the
  // same name.
  if (params) (*params)[subResource] = std::nullopt;
  return params;
}

// The options with the copy source after them, so that it wins.
std::vector<Option> withCopySource(const std::vector<Option>& options,
                                   const std::string& srcBucketName,
                                   const std::string& srcObjectKey) {
  // UploadPartCopy joins the same two pieces the other way round, so the two orders must not be
  // unified.
  auto [source, rest] = copySource(options, srcBucketName, srcObjectKey);
  rest.push_back(source);
  return rest;
}

}  // namespace

// Returns the whole DoResult and not just an error, because the response stays available when a
// later check fails. The reader is borrowed and is consumed by the call.
DoResult Bucket::DoPutObject(const PutObjectRequest& request,
                             const std::vector<Option>& options) const {
  base::Result<OptionLookup> typed = isOptionSet(options, "Content-Type");
  if (!typed) return {std::nullopt, typed.error()};
  // A content type chosen by the caller, or by PutObject and PutObjectFromFile before they call
  // this, is left alone. Only without one is the object key used to find it.
  std::vector<Option> sent = typed->isSet ? options : addContentType(options, {request.ObjectKey});
  std::shared_ptr<ProgressListener> listener = listenerOf(sent);
  DoResult result = Do("PUT", request.ObjectKey, {}, sent, request.Reader, listener.get());
  if (!result.ok()) return result;
  // The CRC is compared before the status. On a mismatch the error is set next to the response, so
  // ok() turns false while the headers can still be read.
  if (Client.Config->IsEnableCRC) {
    if (base::Result<void> crc = checkCRC(*result.response, "DoPutObject"); !crc) {
      result.error = crc.error();
      return result;
    }
  }
  // Stricter than the check in Do: another status that passed there is still an error for a put.
  if (base::Result<void> status = checkRespCode(result.response->StatusCode, {200}); !status) {
    result.error = status.error();
  }
  return result;
}

base::Result<void> Bucket::PutObject(const std::string& objectKey, base::ByteSource& reader,
                                     const std::vector<Option>& options) const {
  DoResult result = DoPutObject({objectKey, &reader}, addContentType(options, {objectKey}));
  if (!result.ok()) return base::Fail(*result.error);
  return {};
}

base::Result<void> Bucket::PutObjectFromFile(const std::string& objectKey,
                                             const std::string& filePath,
                                             const std::vector<Option>& options) const {
  // The file is owned here and only lent to DoPutObject, so it closes when this method returns, on
  // success or failure.
  base::Result<std::unique_ptr<fileBody>> file = fileBody::Open(filePath);
  if (!file) return base::Fail(file.error());
  DoResult result =
      DoPutObject({objectKey, file->get()}, addContentType(options, {filePath, objectKey}));
  if (!result.ok()) return base::Fail(*result.error);
  return {};
}

// Returns as soon as the reply's headers are in; the body is still to be read. The CRC and the
// progress reports are produced while the caller reads, so ClientCRC means nothing until the body
// has been read to its end.
base::Result<GetObjectResult> Bucket::DoGetObject(const GetObjectRequest& request,
                                                  const std::vector<Option>& options) const {
  base::Result<ParamMap> params = getRawParams(options);
  if (!params) return base::Fail(params.error());
  DoResult result = Do("GET", request.ObjectKey, *params, options, nullptr, nullptr);
  // An error reply never reaches the caller's reader.
  if (!result.ok()) return base::Fail(*result.error);
  base::Result<OptionLookup> ranged = isOptionSet(options, "Range");
  if (!ranged) return base::Fail(ranged.error());

  GetObjectResult out;
  out.Response = std::move(*result.response);
  // The server's CRC covers the whole object and cannot match the bytes of a range. ClientCRC
  // stays null for a ranged call, which GetObjectToFile takes as the sign that there is no CRC to
  // compare.
  if (Client.Config->IsEnableCRC && !ranged->isSet) {
    out.ClientCRC = std::make_shared<digest>(NewCRC(0));
    out.ServerCRC = out.Response.ServerCRC;
  }
  // The old request state moves in here before RequestState is overwritten below, so the chain of
  // ownership is never broken.
  auto state = std::make_shared<downloadState>(
      downloadState{std::move(out.Response.RequestState), out.ClientCRC, listenerOf(options)});
  // A missing or unreadable Content-Length gives a total of 0 and does not fail the download.
  std::int64_t total =
      base::ParseInt(HeaderGet(out.Response.Headers, "Content-Length")).value_or(0);
  // The original body is moved into the new reader, which then takes its place, so whoever reads
  // the response passes every byte through the digest and the listener. The raw pointers are taken
  // from state while it is still held locally.
  out.Response.Body = std::make_unique<teeReader>(std::move(out.Response.Body), state->crc.get(),
                                                  total, state->listener.get(), nullptr);
  // From here on the response owns what its body points to. This must come after the reader has
  // been built, as the move leaves state empty.
  out.Response.RequestState = std::move(state);
  return out;
}

base::Result<zib::Response> Bucket::GetObject(const std::string& objectKey,
                                              const std::vector<Option>& options) const {
  base::Result<GetObjectResult> result = DoGetObject({objectKey}, options);
  if (!result) return base::Fail(result.error());
  // Only the response leaves this method. The digest outlives the discarded GetObjectResult
  // because RequestState holds a share of it.
  return std::move(result->Response);
}

// Checks the destination, sends the request, streams the body to a temporary file, compares CRC
// and length, and commits last. A failure at any step before the commit leaves an existing file at
// filePath as it was.
base::Result<void> Bucket::GetObjectToFile(const std::string& objectKey,
                                           const std::string& filePath,
                                           const std::vector<Option>& options) const {
  if (base::Result<void> replaceable = tempFile::checkDestination(filePath); !replaceable) {
    return replaceable;
  }
  // A name the folder cannot hold fails before anything is sent.
  if (base::Result<std::string> tempPath = tempFilePath(filePath); !tempPath) {
    return base::Fail(tempPath.error());
  }
  // An error reply ends the call here, before a temporary file has been created.
  base::Result<GetObjectResult> result = DoGetObject({objectKey}, options);
  if (!result) return base::Fail(result.error());
  // The destination is only ever replaced whole; a failure, or an interrupt,
  // takes the temporary file back.
  base::Result<tempFile> temp = tempFile::create(filePath);
  if (!temp) {
    // The body has not been read at this point, so the response is closed explicitly before the
    // error is returned.
    result->Response.Close();
    return base::Fail(temp.error());
  }
  // Reading through the response feeds the digest as a side effect, which the CRC comparison below
  // depends on.
  base::Result<std::int64_t> written = WriteBody(result->Response, *temp);
  // Closed before the result is looked at, so a failed write gives up the response as well.
  result->Response.Close();
  if (!written) return base::Fail(written.error());

  base::Result<OptionLookup> encoding = isOptionSet(options, "Accept-Encoding");
  if (!encoding) return base::Fail(encoding.error());
  // A gzip transfer is checked neither way: the stored CRC and size are of the plain bytes.
  bool gzip = encoding->isSet && std::any_cast<std::string>(encoding->value) == "gzip";
  // The sum is final only now that the whole body has been read. A ranged download has no digest
  // and is judged by its length alone.
  if (result->ClientCRC && !gzip) {
    result->Response.ClientCRC = result->ClientCRC->Sum64();
    if (base::Result<void> crc = checkCRC(result->Response, "GetObjectToFile"); !crc) return crc;
  }
  if (!gzip) {
    // Complements the CRC: it also covers ranged downloads and clients with the CRC turned off,
    // provided the caller passed the known object.
    if (base::Result<void> length = checkLength(options, result->Response, *written); !length) {
      return length;
    }
  }
  return temp->commit(filePath);
}

// Copies within this bucket: the request goes to the destination key and names the source in its
// headers, so no object bytes pass through the client.
base::Result<CopyObjectResult> Bucket::CopyObject(const std::string& srcObjectKey,
                                                  const std::string& destObjectKey,
                                                  const std::vector<Option>& options) const {
  DoResult result = Do("PUT", destObjectKey, {}, withCopySource(options, BucketName, srcObjectKey),
                       nullptr, nullptr);
  return readCopyResult(result, "CopyObject");
}

// Copies from this bucket to another one. Bucket::Do addresses its own bucket, so the request goes
// straight to the connection, and turning options into headers and storing the response headers
// are done by hand here.
base::Result<CopyObjectResult> Bucket::CopyObjectTo(const std::string& destBucketName,
                                                    const std::string& destObjectKey,
                                                    const std::string& srcObjectKey,
                                                    const std::vector<Option>& options) const {
  std::vector<Option> sent = withCopySource(options, BucketName, srcObjectKey);
  std::map<std::string, std::string> headers;
  // Fills a map with one value per header name. The copy source comes last in sent, so it replaces
  // a header of the same name from the caller.
  if (base::Result<void> handled = handleOptions(headers, sent); !handled) {
    return base::Fail(handled.error());
  }
  DoResult result =
      Client.Conn->Do("PUT", destBucketName, destObjectKey, {}, headers, nullptr, 0, nullptr);
  // Comes before the result is read so that a caller who asked for the response headers gets them
  // even if readCopyResult reports an error.
  storeResponseHeader(sent, result);
  return readCopyResult(result, "CopyObjectTo");
}

// Only status 204 is a success. The params among the options go into the query, and the full list
// is passed for the headers as well.
base::Result<void> Bucket::DeleteObject(const std::string& objectKey,
                                        const std::vector<Option>& options) const {
  base::Result<ParamMap> params = getRawParams(options);
  if (!params) return base::Fail(params.error());
  return expectStatus(Do("DELETE", objectKey, *params, options, nullptr, nullptr), {204});
}

// Deletes many keys with one POST whose XML body lists them. The result holds the keys the reply
// reports as deleted, so in quiet mode an empty list is the normal outcome and does not mean that
// nothing was deleted.
base::Result<DeleteObjectsResult> Bucket::DeleteObjects(const std::vector<std::string>& objectKeys,
                                                        const std::vector<Option>& options) const {
  base::Result<std::any> quietOption = findOption(options, "delete-objects-quiet", false);
  if (!quietOption) return base::Fail(quietOption.error());
  // A value that is not a bool gives null here and counts as not quiet.
  const bool* quiet = std::any_cast<bool>(&*quietOption);
  bool isQuiet = quiet != nullptr && *quiet;

  // For the single key "a" without quiet the body becomes
  // <Delete><Object><Key>a</Key></Object><Quiet>false</Quiet></Delete>. Keys are sent in the order
  // given, duplicates included.
  std::string body = "<Delete>";
  for (const std::string& key : objectKeys)
    body += "<Object>" + xmlElement("Key", key) + "</Object>";
  body += xmlElement("Quiet", isQuiet ? "true" : "false") + "</Delete>";
  // The digest must cover exactly the bytes sent, so it is taken after the closing tag is appended
  // and before body is moved into the source.
  base::Result<std::string> md5 = base::Md5(body);
  if (!md5) return base::Fail(md5.error());

  std::vector<Option> sent = options;
  // Type and digest describe the body built here, so they follow the caller's options and take
  // precedence.
  sent.push_back(ContentType(std::string(kRequestDocumentType)));
  sent.push_back(ContentMD5(base::Base64Encode(*md5)));
  // The params are fixed and getRawParams is not called, so params among the options do not reach
  // the query. The url encoding matches the decoding of the keys below.
  ParamMap params{{"delete", std::nullopt}, {"encoding-type", "url"}};
  base::StringSource source(std::move(body));
  DoResult result = Do("POST", "", params, sent, &source, nullptr);
  if (!result.ok()) return base::Fail(*result.error);
  // The reply is read into memory first, because an empty one has to be recognised before the XML
  // parser would reject it.
  base::Result<std::string> reply = base::ReadAll(*result.response);
  // Closed before the read is checked, so both outcomes release the response.
  result.response->Close();
  if (!reply) return base::Fail(reply.error());
  DeleteObjectsResult out;
  // A quiet reply lists only the keys that were not deleted, and may be empty.
  if (isQuiet && reply->empty()) return out;

  xmlDocument document("DeleteObjects");
  base::Result<pugi::xml_node> root = document.load(*reply, "DeleteResult");
  if (!root) return base::Fail(root.error());
  out.XMLName = root->name();
  // Only Deleted elements are collected; other children of the root are skipped.
  for (pugi::xml_node deleted : root->children("Deleted")) {
    out.DeletedObjects.push_back(document.decoded(deleted, "Key"));
  }
  if (base::Result<void> read = document.status(); !read) return base::Fail(read.error());
  return out;
}

// Turns a metadata request into three outcomes: success is true, a not-found error is false, and
// other errors are passed on. A refused or broken request must not be mistaken for a missing
// object.
base::Result<bool> Bucket::IsObjectExist(const std::string& objectKey,
                                         const std::vector<Option>& options) const {
  base::Result<Header> meta = GetObjectMeta(objectKey, options);
  if (meta) return true;
  if (IsNotFound(meta.error())) return false;
  return base::Fail(meta.error());
}

// Fetches one page. While IsTruncated is set, the caller continues by passing NextMarker as the
// marker of the next call.
base::Result<ListObjectsResult> Bucket::ListObjects(const std::vector<Option>& options) const {
  std::vector<Option> sent = options;
  // Follows the caller's options because the key, prefix, marker and delimiter fields are decoded
  // below in every case.
  sent.push_back(EncodingType("url"));
  base::Result<ParamMap> params = getRawParams(sent);
  if (!params) return base::Fail(params.error());
  DoResult result = Do("GET", "", *params, sent, nullptr, nullptr);
  if (!result.ok()) return base::Fail(*result.error);

  xmlDocument document("ListObjects");
  base::Result<pugi::xml_node> root = document.load(*result.response, "ListBucketResult");
  if (!root) return base::Fail(root.error());
  ListObjectsResult out;
  out.Prefix = document.decoded(*root, "Prefix");
  out.Marker = document.decoded(*root, "Marker");
  out.MaxKeys = static_cast<int>(document.integer(*root, "MaxKeys"));
  out.Delimiter = document.decoded(*root, "Delimiter");
  out.IsTruncated = document.boolean(*root, "IsTruncated");
  out.NextMarker = document.decoded(*root, "NextMarker");
  // The order here must match the names in the structured binding in the loop, as the values are
  // paired by position alone. Swapping two entries would still compile and put the wrong text in a
  // field.
  static constexpr std::array<const char*, 7> kFields = {
      "Key", "Type", "Size", "ETag", "Owner", "LastModified", "StorageClass"};
  auto entries = root->children("Contents");
  // Counting walks the entries once more, but it spares the vector from reallocating on a large
  // page.
  out.Objects.reserve(std::distance(entries.begin(), entries.end()));
  for (pugi::xml_node contents : entries) {
    const auto [key, type, size, etag, owner, modified, storageClass] =
        xmlDocument::fields(contents, kFields);
    // The conversions that can fail, decoded, integer and time, are called on document, so that
    // status() can report them after the loops. The others are static and leave no trace there.
    out.Objects.push_back({document.decoded(key), xmlDocument::text(type), document.integer(size),
                           xmlDocument::text(etag), xmlDocument::ownerOf(owner),
                           document.time(modified), xmlDocument::text(storageClass)});
  }
  for (pugi::xml_node common : root->children("CommonPrefixes")) {
    out.CommonPrefixes.push_back(document.decoded(common, "Prefix"));
  }
  // One check for every entry: a single malformed field fails the whole page, so the caller never
  // gets a list with an entry quietly wrong.
  if (base::Result<void> read = document.status(); !read) return base::Fail(read.error());
  return out;
}

// A HEAD request, so the answer consists of headers only and the object's bytes are not
// transferred.
base::Result<Header> Bucket::GetObjectDetailedMeta(const std::string& objectKey,
                                                   const std::vector<Option>& options) const {
  base::Result<ParamMap> params = getRawParams(options);
  if (!params) return base::Fail(params.error());
  return headersOf(Do("HEAD", objectKey, *params, options, nullptr, nullptr));
}

// Differs from GetObjectDetailedMeta only in the added sub-resource. IsObjectExist is built on
// this call, so a change to its errors affects that method too.
base::Result<Header> Bucket::GetObjectMeta(const std::string& objectKey,
                                           const std::vector<Option>& options) const {
  base::Result<ParamMap> params = withSubResource(options, "objectMeta");
  if (!params) return base::Fail(params.error());
  return headersOf(Do("HEAD", objectKey, *params, options, nullptr, nullptr));
}

base::Result<void> Bucket::SetObjectACL(const std::string& objectKey, const ACLType& objectACL,
                                        const std::vector<Option>& options) const {
  base::Result<ParamMap> params = withSubResource(options, "acl");
  if (!params) return base::Fail(params.error());
  std::vector<Option> sent = options;
  // The ACL travels as a header while the sub-resource selects the operation. Placed last, the
  // argument wins over an ACL among the options.
  sent.push_back(ObjectACL(objectACL));
  return expectStatus(Do("PUT", objectKey, *params, sent, nullptr, nullptr), {200});
}

base::Result<GetObjectACLResult> Bucket::GetObjectACL(const std::string& objectKey,
                                                      const std::vector<Option>& options) const {
  base::Result<ParamMap> params = withSubResource(options, "acl");
  if (!params) return base::Fail(params.error());
  DoResult result = Do("GET", objectKey, *params, options, nullptr, nullptr);
  if (!result.ok()) return base::Fail(*result.error);
  xmlDocument document("GetObjectACL");
  base::Result<pugi::xml_node> root = document.load(*result.response, "AccessControlPolicy");
  if (!root) return base::Fail(root.error());
  // The grant sits one level down and the owner directly under the root. With pugixml a missing
  // list gives a null node whose child_value is an empty string, so the absence of a grant is not
  // an error.
  return GetObjectACLResult{root->child("AccessControlList").child_value("Grant"),
                            document.owner(*root)};
}

// Creates the link object under symObjectKey. Only the target's name is sent, in a header, and
// this method does not look at whether the target exists.
base::Result<void> Bucket::PutSymlink(const std::string& symObjectKey,
                                      const std::string& targetObjectKey,
                                      const std::vector<Option>& options) const {
  base::Result<ParamMap> params = withSubResource(options, "symlink");
  if (!params) return base::Fail(params.error());
  std::vector<Option> sent = options;
  // The target is escaped because a key may hold characters that a header value cannot carry.
  // GetSymlink reverses this, so the two encodings have to change together.
  sent.push_back(setHeader("X-Zib-Symlink-Target", base::QueryEscape(targetObjectKey)));
  return expectStatus(Do("PUT", symObjectKey, *params, sent, nullptr, nullptr), {200});
}

base::Result<Header> Bucket::GetSymlink(const std::string& objectKey,
                                        const std::vector<Option>& options) const {
  base::Result<ParamMap> params = withSubResource(options, "symlink");
  if (!params) return base::Fail(params.error());
  // A GET whose interesting part is a header, so the reply is reduced to its headers just as for
  // the HEAD calls.
  base::Result<Header> headers =
      headersOf(Do("GET", objectKey, *params, options, nullptr, nullptr));
  if (!headers) return headers;
  base::Result<std::string> target = queryDecode(HeaderGet(*headers, "X-Zib-Symlink-Target"));
  if (!target) return base::Fail(target.error());
  // The decoded name overwrites the escaped one, so callers read the plain key from the same
  // header and must not decode it again.
  HeaderSet(*headers, "X-Zib-Symlink-Target", std::move(*target));
  return headers;
}

base::Result<void> Bucket::RestoreObject(const std::string& objectKey,
                                         const std::vector<Option>& options) const {
  base::Result<ParamMap> params = withSubResource(options, "restore");
  if (!params) return base::Fail(params.error());
  // Both 200 and 202 are successes. In HTTP, 202 means that the request was accepted but its work
  // need not be finished, so success here does not promise a readable object yet.
  return expectStatus(Do("POST", objectKey, *params, options, nullptr, nullptr), {200, 202});
}

// Builds a URL without sending anything. The lifetime in seconds becomes an absolute expiry, and
// the options supply params and headers just as they would for a request.
base::Result<std::string> Bucket::SignURL(const std::string& objectKey, const std::string& method,
                                          std::int64_t expiredInSec,
                                          const std::vector<Option>& options) const {
  // A negative lifetime would put the expiry in the past, so it is refused before anything is
  // computed.
  if (expiredInSec < 0) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format("invalid expires: {}, expires must bigger than 0", expiredInSec));
  }
  // Requests send these paths as they stand, but a browser or any other
  // client of the URL resolves them to the bucket or the service itself.
  if (objectKey == "." || objectKey == "..") {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format("invalid object name \"{}\": a signed URL of it would address "
                                  "the bucket or the service, not the object",
                                  objectKey));
  }
  // Whole seconds since the clock's epoch plus the lifetime: at 1700000000 a lifetime of 3600
  // gives 1700003600. The time comes from base::CurrentClock(), so replacing that clock changes
  // the result.
  std::int64_t expiration = std::chrono::duration_cast<std::chrono::seconds>(
                                base::CurrentClock().Now().time_since_epoch())
                                .count() +
                            expiredInSec;
  base::Result<ParamMap> params = getRawParams(options);
  if (!params) return base::Fail(params.error());
  std::map<std::string, std::string> headers;
  if (base::Result<void> handled = handleOptions(headers, options); !handled) {
    return base::Fail(handled.error());
  }
  Header header;
  // The options are collected in a plain map but the signer takes a Header, so each entry is
  // copied over through HeaderSet.
  for (const auto& [name, value] : headers) HeaderSet(header, name, value);
  return Client.Conn->signURL(method, BucketName, objectKey, expiration, *params, header);
}

}  // namespace zib
