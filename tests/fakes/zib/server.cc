/*
 * Answers an object storage protocol from memory, so that real HTTP clients can be tested against
 * it, watched and made to fail. On a connection's thread, Handle checks the request, takes a
 * matching fault, reads the body, runs one operation through Model::Dispatch, logs the request and
 * streams the reply. The operations run with the model's mutex held by Handle, so they must not
 * call the Model helpers that lock it themselves; body reads, stalls and reply writes happen
 * without it. Object bytes are shared immutable strings, so a reply keeps streaming after its
 * object was replaced or deleted. Server is the test's side of the same model: it seeds and reads
 * objects, injects faults and releases stalled requests.
 */
#include "fakes/zib/server.h"

#include <isa-l/crc64.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "base/clock.h"
#include "fakes/wire/wire.h"
#include "fakes/zib/documents.h"
#include "fakes/zib/http_server.h"
#include "fakes/zib/signature.h"

namespace fakes::zib {

using TimePoint = std::chrono::system_clock::time_point;

namespace {

using wire::Lower;

// The most of a request body that the log keeps. RecordedRequest::body_size still counts all the
// bytes received, so a large upload can be checked by its length.
constexpr std::size_t kLoggedBody = 64 * 1024;

// Upper-case hex, two digits per byte: 0xAF gives "AF". The loop variable is unsigned because a
// negative char shifted right would index before the table.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// A body as it arrives: kept, hashed and checked in one pass.
class BodyDigest {
 public:
  // The context is owned by this object alone, hence the deleted copies: two owners would free it
  // twice.
  BodyDigest() : md5_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(md5_, EVP_md5(), nullptr); }
  ~BodyDigest() { EVP_MD_CTX_free(md5_); }
  BodyDigest(const BodyDigest&) = delete;
  BodyDigest& operator=(const BodyDigest&) = delete;

  // Feeds both digests with the next piece. The pieces must come in body order, since the CRC of
  // one call is the seed of the next.
  void Add(const char* data, size_t n) {
    EVP_DigestUpdate(md5_, data, n);
    crc_ = crc64_ecma_refl(crc_, reinterpret_cast<const unsigned char*>(data), n);
  }
  std::uint64_t crc() const { return crc_; }
  // The raw 16 bytes; call once.
  std::string Md5() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Finishes the context, which takes no more data after this. The CRC lives apart from it and
    // can still be read.
    EVP_DigestFinal_ex(md5_, out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
  }

 private:
  EVP_MD_CTX* md5_;
  std::uint64_t crc_ = 0;
};

// Passing the CRC of the preceding bytes as crc gives the CRC of the two joined, which lets
// Complete compute a whole object's CRC part by part without joining them.
std::uint64_t Crc(std::string_view data, std::uint64_t crc = 0) {
  return crc64_ecma_refl(crc, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

}  // namespace

// An object's bytes. A completed upload keeps its parts and joins them when
// they are first read, so that its completion copies nothing while the
// client waits for the answer.
class StoredBytes {
 public:
  StoredBytes() : whole_(std::make_shared<const std::string>()) {}
  // size_ reads the member whole_, not the moved-from parameter, and so depends on whole_ being
  // declared before size_.
  explicit StoredBytes(std::shared_ptr<const std::string> whole)
      : whole_(std::move(whole)), size_(whole_->size()) {}
  // Leaves whole_ null, which is how Whole knows that the parts are still to be joined. The size
  // is summed now, so listings and size checks need no join.
  explicit StoredBytes(std::vector<std::shared_ptr<const std::string>> parts)
      : parts_(std::move(parts)) {
    for (const auto& part : parts_) size_ += part->size();
  }

  std::size_t size() const { return size_; }
  std::shared_ptr<const std::string> Whole() const {
    // The first caller joins the parts and any concurrent one waits for it; later calls return the
    // same string. Bytes that came whole, or the empty default, return early from here.
    std::call_once(joined_, [this] {
      if (whole_) return;
      std::string whole;
      whole.reserve(size_);
      for (const auto& part : parts_) whole += *part;
      whole_ = std::make_shared<const std::string>(std::move(whole));
      // Drops the references to the parts, so that the object does not hold its bytes twice once
      // it has been read.
      parts_.clear();
    });
    return whole_;
  }

 private:
  mutable std::once_flag joined_;
  // Mutable, as are the flag and the parts, because the join happens behind a const interface: it
  // changes how the bytes are held, not what they are.
  mutable std::shared_ptr<const std::string> whole_;
  mutable std::vector<std::shared_ptr<const std::string>> parts_;
  std::size_t size_ = 0;
};

// Copying one of these shares the bytes through data and duplicates just the attributes, which
// makes CopyObject cheap. The default data is an empty string and not null, so a symlink, which
// sets none, lists with size 0.
struct StoredObject {
  std::shared_ptr<const StoredBytes> data = std::make_shared<const StoredBytes>();
  std::string etag;
  std::string content_type = "application/octet-stream";
  std::vector<Header> meta;
  std::string acl = "default";
  std::string storage_class = "Standard";
  std::string type = "Normal";
  std::string symlink_target;
  // Restore moves it from "" to "ongoing" and FinishRestores from there to "done". It matters for
  // the archive classes alone.
  std::string restore;  // "", "ongoing" or "done"
  std::uint64_t crc = 0;
  TimePoint modified;
};

struct Part {
  std::shared_ptr<const std::string> data;
  std::string etag;
  // The raw digest bytes, not hex: Complete hashes these joined to make the object's ETag.
  std::string md5;
  TimePoint modified;
};

struct Upload {
  std::string key;
  std::string id;
  TimePoint initiated;
  // Filled by Initiate from the headers of the first request, because the request that completes
  // the upload does not set them again. Complete copies it and adds bytes, CRC, time and ETag.
  StoredObject object;  // type, metadata and class of the object to be
  // By part number, so that ListParts walks them in order and a part sent again replaces the
  // earlier one.
  std::map<int, Part> parts;
};

struct Bucket {
  TimePoint created;
  std::string acl = "private";
  std::string storage_class = "Standard";
  // The map's key order is what the listings rest on: markers, common prefixes and truncation all
  // assume ascending keys.
  std::map<std::string, StoredObject> objects;
  std::map<std::string, Upload> uploads;  // by upload id
};

// A reply as the handlers build it; an object body is streamed from its data.
struct Reply {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  std::string content_type;
  // When set, it is sent in place of body, from offset for length bytes. Sharing ownership keeps
  // the bytes alive after the model's lock is released, even if the object is overwritten
  // meanwhile.
  std::shared_ptr<const std::string> data;
  std::size_t offset = 0;
  std::size_t length = 0;
  // Builds the body once the model's lock is released: a long page written
  // under it holds up every other request.
  std::function<std::string()> render;

  // Replaces a header of the same name, compared without case, so a reply carries no duplicate
  // from two calls. The spelling of the first call stays.
  void Set(const std::string& name, const std::string& value) {
    for (Header& h : headers) {
      if (Lower(h.name) == Lower(name)) {
        h.value = value;
        return;
      }
    }
    headers.push_back({name, value});
  }
  std::string Get(std::string_view name) const {
    for (const Header& h : headers) {
      if (Lower(h.name) == Lower(name)) return h.value;
    }
    return "";
  }
};

Reply Xml(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.content_type = "application/xml";
  return reply;
}

Reply ErrorReply(int status, const std::string& code, const std::string& message,
                 const std::string& request_id) {
  Reply reply = Xml(ErrorDocument(code, message, request_id));
  reply.status = status;
  return reply;
}

// A request as the operations see it.
struct Call {
  // The log entry that Handle is still filling in. Handle owns it and it must outlive the call.
  RecordedRequest& recorded;
  std::string bucket;
  std::string key;
  QueryParams params;
  std::string body;
  std::shared_ptr<const std::string> data;  // uploads: the whole body
  std::string md5;
  std::uint64_t crc = 0;
  TimePoint now;

  bool Has(std::string_view name) const {
    return std::any_of(params.begin(), params.end(),
                       [&](const auto& p) { return p.first == name; });
  }
  // The first parameter of that name. One present without a value, as in "?prefix", gives "" and
  // not the fallback, which stands for an absent one.
  std::string Param(std::string_view name, std::string fallback = "") const {
    for (const auto& [param, value] : params) {
      if (param == name) return value.value_or("");
    }
    return fallback;
  }
  std::string HeaderValue(std::string_view name) const { return recorded.HeaderValue(name); }
  Reply Error(int status, const std::string& code, const std::string& message) const {
    return ErrorReply(status, code, message, recorded.request_id);
  }
};

struct Server::Model {
  explicit Model(Options o) : options(std::move(o)) {}

  Options options;
  // Guards the fields below it. Handle holds it around Dispatch; the short helpers that follow and
  // Server's own methods take it themselves.
  mutable std::mutex mu;
  std::condition_variable released_cv;
  std::uint64_t releases = 0;  // how many times Release ran
  int stalled = 0;             // the requests waiting for it now
  bool stopping = false;
  std::map<std::string, Bucket> buckets;
  std::vector<RecordedRequest> log;
  // In order of injection, which is also the order in which TakeFault tries them.
  std::deque<Fault> faults;
  std::uint64_t next_request = 0x5E1F00000000ULL;
  std::uint64_t next_upload = 1;
  // "bucket/key" to how many more multi-deletes keep it (below 0: all).
  std::map<std::string, int> undeletable;

  // The counter is raised before it is printed, so the first id is twelve zeros followed by
  // 5E1F00000001.
  std::string NewRequestId() {
    std::lock_guard lock(mu);
    char text[32];
    std::snprintf(text, sizeof text, "%024llX", static_cast<unsigned long long>(++next_request));
    return text;
  }

  // Gives the first fault whose condition holds, where one without a condition matches any
  // request. The conditions run with mu held, so they must not call a Server method that locks it.
  std::optional<Fault> TakeFault(const RecordedRequest& request) {
    std::lock_guard lock(mu);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (it->when && !it->when(request)) continue;
      Fault fault = *it;
      // The copy is made first, because this may erase the entry. With times 2 the count goes to 1
      // and then to 0, where the fault is removed after its second use; a fault injected with
      // times 0 or less stays until ClearFaults.
      if (it->times > 0 && --it->times == 0) faults.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  // Waits for the next Release (or the end of the server).
  void WaitForRelease() {
    std::unique_lock lock(mu);
    // Remembers the count on entry, so that a Release from before this wait does not end it. A
    // plain flag would need somebody to reset it between two stalls.
    std::uint64_t seen = releases;
    ++stalled;
    released_cv.wait(lock, [&] { return releases != seen || stopping; });
    --stalled;
  }

  void Record(RecordedRequest request) {
    std::lock_guard lock(mu);
    log.push_back(std::move(request));
  }

  // The page size of a listing whose request names none.
  std::string PageSize(int service_default) const {
    return std::to_string(options.page_size > 0 ? options.page_size : service_default);
  }

  // Creates the bucket on first use, so most requests to an unknown name succeed instead of
  // failing. Code that must tell whether a bucket exists has to look it up before calling this.
  Bucket& Use(const std::string& name, TimePoint now) {
    auto [it, made] = buckets.try_emplace(name);
    if (made) it->second.created = now;
    return it->second;
  }

  Reply Dispatch(Call& call);
  Reply Service(Call& call);
  Reply OnBucket(Call& call);
  Reply OnObject(Call& call);
  Reply PutObject(Call& call, Bucket& bucket);
  Reply CopyObject(Call& call, Bucket& bucket);
  Reply GetObject(Call& call, Bucket& bucket, bool head);
  Reply ListObjects(Call& call, Bucket& bucket);
  Reply ListUploads(Call& call, Bucket& bucket);
  Reply DeleteMultiple(Call& call, Bucket& bucket);
  Reply Initiate(Call& call, Bucket& bucket);
  Reply UploadPart(Call& call, Bucket& bucket);
  Reply Complete(Call& call, Bucket& bucket);
  Reply ListParts(Call& call, Bucket& bucket);
  Reply Restore(Call& call, Bucket& bucket);
  // The source of a copy, "/bucket/key" escaped; nullptr with the error reply.
  const StoredObject* CopySource(Call& call, Reply& error);
};

namespace {

// The user metadata comes last, through Set, so it follows the fixed headers. Reply headers set
// here are shared by GET and HEAD.
void ObjectHeaders(const StoredObject& object, Reply& reply) {
  reply.Set("ETag", object.etag);
  reply.Set("Last-Modified", HttpDate(object.modified));
  reply.Set("X-Zib-Object-Type", object.type);
  reply.Set("X-Zib-Storage-Class", object.storage_class);
  reply.Set("X-Zib-Hash-Crc64ecma", std::to_string(object.crc));
  for (const Header& h : object.meta) reply.Set(h.name, h.value);
}

// Names are lowered, so metadata is stored and returned in one spelling whatever the client sent.
std::vector<Header> MetaOf(const RecordedRequest& request) {
  std::vector<Header> meta;
  for (const Header& h : request.headers) {
    if (Lower(h.name).rfind("x-zib-meta-", 0) == 0) meta.push_back({Lower(h.name), h.value});
  }
  return meta;
}

bool KnownObjectAcl(const std::string& acl) {
  return acl == "default" || acl == "private" || acl == "public-read" || acl == "public-read-write";
}

// An object whose restore is still "ongoing" counts as archived: its bytes become readable once
// FinishRestores has marked it "done".
bool Archived(const StoredObject& object) {
  return (object.storage_class == "Archive" || object.storage_class == "ColdArchive") &&
         object.restore != "done";
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" within size; nullopt ignores the
// header (several ranges, a syntax error), as the service does.
std::optional<std::pair<std::size_t, std::size_t>> ParseRange(const std::string& header,
                                                              std::size_t size, bool* beyond) {
  *beyond = false;
  if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return std::nullopt;
  std::string spec = header.substr(6);
  size_t dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string first = spec.substr(0, dash), last = spec.substr(dash + 1);
  auto number = [](const std::string& text, long long* out) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
    *out = std::stoll(text);
    return true;
  };
  // With a size of 10, "bytes=-3" gives 7 to 9, "bytes=4-" gives 4 to 9, "bytes=2-50" is cut to 2
  // to 9, "bytes=5-2" is ignored and "bytes=10-" sets beyond. Both ends of the result are
  // inclusive.
  long long a = 0, b = 0;
  if (first.empty()) {
    if (!number(last, &b) || b == 0) return std::nullopt;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(b), size);
    return std::make_pair(size - n, size - 1);
  }
  if (!number(first, &a)) return std::nullopt;
  if (last.empty()) {
    b = static_cast<long long>(size) - 1;
  } else if (!number(last, &b) || b < a) {
    return std::nullopt;
  }
  // Checked before the end is clamped, because size - 1 would otherwise fall below the start. Any
  // explicit start in an empty object ends here too.
  if (static_cast<std::size_t>(a) >= size) {
    *beyond = true;
    return std::nullopt;
  }
  b = std::min<long long>(b, static_cast<long long>(size) - 1);
  return std::make_pair(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
}

// The key's common prefix in a listing by delimiter: up to and including the
// first delimiter after the prefix; "" when the key has none there.
std::string CommonPrefix(const std::string& key, const std::string& prefix,
                         const std::string& delimiter) {
  // The caller has already matched the prefix. For the key "a/b/c", the prefix "a/" and the
  // delimiter "/", the search starts at index 2, finds index 3 and gives "a/b/".
  if (delimiter.empty()) return "";
  size_t at = key.find(delimiter, prefix.size());
  return at == std::string::npos ? "" : key.substr(0, at + delimiter.size());
}

// A common prefix already listed (keys come in order, so it is the last one).
bool Repeats(const std::string& common, const std::vector<std::string>& listed) {
  return !common.empty() && !listed.empty() && listed.back() == common;
}

}  // namespace

// The shape of the path picks the level: "/" is the service, "/b" and "/b/" are the bucket, and
// anything longer is an object. Runs with mu held by the caller.
Reply Server::Model::Dispatch(Call& call) {
  if (call.bucket.empty()) return Service(call);
  if (call.key.empty()) return OnBucket(call);
  return OnObject(call);
}

Reply Server::Model::Service(Call& call) {
  if (call.recorded.method != "GET") return call.Error(405, "MethodNotAllowed", "");
  std::string prefix = call.Param("prefix"), marker = call.Param("marker");
  int max_keys = std::atoi(call.Param("max-keys", PageSize(100)).c_str());
  BucketList list{prefix, marker, max_keys, false, "", {}};
  for (const auto& [name, bucket] : buckets) {
    // The marker is exclusive: a bucket of exactly that name belongs to the page before.
    if (name.rfind(prefix, 0) != 0 || name <= marker) continue;
    // Tested when a further match turns up, not when the page fills. With max-keys 2, buckets a
    // and b give a complete page, while a, b and c give a truncated one whose next marker is "b".
    if (static_cast<int>(list.buckets.size()) == max_keys) {
      list.truncated = true;
      list.next_marker = list.buckets.back().name;
      break;
    }
    list.buckets.push_back({name, bucket.created, bucket.storage_class});
  }
  return Xml(ListAllMyBucketsResult(list));
}

Reply Server::Model::OnBucket(Call& call) {
  const std::string& method = call.recorded.method;
  if (method == "PUT" && !call.Has("acl")) {
    // Creating and deleting a bucket are handled before the call to Use further down, which would
    // make the bucket and so hide whether it existed.
    if (buckets.count(call.bucket) > 0) {
      return call.Error(409, "BucketAlreadyExists", "The requested bucket name is not available.");
    }
    Bucket& bucket = Use(call.bucket, call.now);
    if (std::optional<std::string> storage = CreateBucketStorageClass(call.body)) {
      bucket.storage_class = *storage;
    }
    if (std::string acl = call.HeaderValue("X-Zib-Acl"); !acl.empty()) bucket.acl = acl;
    return {};
  }
  if (method == "DELETE") {
    auto it = buckets.find(call.bucket);
    if (it == buckets.end())
      return call.Error(404, "NoSuchBucket", "The specified bucket does not exist.");
    // Open multipart uploads block the deletion as objects do, so a client has to abort them
    // first.
    if (!it->second.objects.empty() || !it->second.uploads.empty()) {
      return call.Error(409, "BucketNotEmpty", "The bucket you tried to delete is not empty.");
    }
    buckets.erase(it);
    Reply reply;
    reply.status = 204;
    return reply;
  }
  Bucket& bucket = Use(call.bucket, call.now);
  if (method == "PUT") {  // ?acl
    bucket.acl = call.HeaderValue("X-Zib-Acl");
    return {};
  }
  // From here on the query parameter picks the operation, and a GET without a known one falls
  // through to the object listing.
  if (method == "POST" && call.Has("delete")) return DeleteMultiple(call, bucket);
  if (method != "GET") return call.Error(405, "MethodNotAllowed", "");
  if (call.Has("acl")) return Xml(AccessControlPolicy(bucket.acl));
  if (call.Has("bucketInfo")) {
    return Xml(BucketInfo(call.bucket, bucket.created, bucket.acl, bucket.storage_class));
  }
  if (call.Has("uploads")) return ListUploads(call, bucket);
  return ListObjects(call, bucket);
}

Reply Server::Model::OnObject(Call& call) {
  Bucket& bucket = Use(call.bucket, call.now);
  const std::string& method = call.recorded.method;
  if (method == "PUT") {
    // Must come before the copy check below: a part copied from another object also carries
    // X-Zib-Copy-Source and would be taken for a copy of a whole object.
    if (call.Has("partNumber") && call.Has("uploadId")) return UploadPart(call, bucket);
    auto it = bucket.objects.find(call.key);
    if (call.Has("acl")) {
      if (it == bucket.objects.end())
        return call.Error(404, "NoSuchKey", "The specified key does not exist.");
      std::string acl = call.HeaderValue("X-Zib-Object-Acl");
      if (!KnownObjectAcl(acl)) return call.Error(400, "InvalidArgument", "no such acl: " + acl);
      it->second.acl = acl;
      return {};
    }
    if (call.Has("symlink")) {
      StoredObject link;
      link.type = "Symlink";
      // The target is stored decoded, as a plain key. Nothing checks that it exists: a dangling
      // link is accepted here and reported by GetObject when it is read.
      link.symlink_target = wire::PercentDecode(call.HeaderValue("X-Zib-Symlink-Target"), true);
      link.modified = call.now;
      link.etag = "\"" + Hex(wire::Md5(link.symlink_target)) + "\"";
      link.meta = MetaOf(call.recorded);
      bucket.objects[call.key] = link;
      Reply reply;
      reply.Set("ETag", link.etag);
      return reply;
    }
    if (!call.HeaderValue("X-Zib-Copy-Source").empty()) return CopyObject(call, bucket);
    return PutObject(call, bucket);
  }
  if (method == "GET" || method == "HEAD") {
    // Comes before the lookup of the object, which need not exist while its upload is still open.
    if (call.Has("uploadId")) return ListParts(call, bucket);
    auto it = bucket.objects.find(call.key);
    if (it == bucket.objects.end())
      return call.Error(404, "NoSuchKey", "The specified key does not exist.");
    if (call.Has("acl")) {
      return Xml(AccessControlPolicy(it->second.acl));
    }
    // Answers about the link itself, and so must precede GetObject, which would follow it.
    if (call.Has("symlink")) {
      if (it->second.type != "Symlink")
        return call.Error(400, "NotSymlink", "The specified object is not a symlink.");
      Reply reply;
      reply.Set("X-Zib-Symlink-Target", QueryEscape(it->second.symlink_target));
      reply.Set("ETag", it->second.etag);
      reply.Set("Last-Modified", HttpDate(it->second.modified));
      for (const Header& h : it->second.meta) reply.Set(h.name, h.value);
      return reply;
    }
    return GetObject(call, bucket, method == "HEAD");
  }
  if (method == "DELETE") {
    if (call.Has("uploadId")) {
      if (bucket.uploads.erase(call.Param("uploadId")) == 0) {
        return call.Error(404, "NoSuchUpload", "The specified upload does not exist.");
      }
    } else {
      // Deleting a key that is not there also answers 204, whereas aborting an unknown upload is
      // an error.
      bucket.objects.erase(call.key);
    }
    Reply reply;
    reply.status = 204;
    return reply;
  }
  if (method == "POST") {
    if (call.Has("uploads")) return Initiate(call, bucket);
    if (call.Has("uploadId")) return Complete(call, bucket);
    if (call.Has("restore")) return Restore(call, bucket);
  }
  return call.Error(405, "MethodNotAllowed", "");
}

Reply Server::Model::PutObject(Call& call, Bucket& bucket) {
  auto existing = bucket.objects.find(call.key);
  // The refusal comes before anything is stored, so the existing object stays as it was.
  if (call.HeaderValue("X-Zib-Forbid-Overwrite") == "true" && existing != bucket.objects.end()) {
    return call.Error(409, "FileAlreadyExists", "The object you specified already exists.");
  }
  std::string acl = call.HeaderValue("X-Zib-Object-Acl");
  if (!acl.empty() && !KnownObjectAcl(acl))
    return call.Error(400, "InvalidArgument", "no such acl: " + acl);
  StoredObject object;
  // Shares the buffer that the body was received into; the bytes are not copied again.
  object.data = std::make_shared<const StoredBytes>(call.data);
  object.etag = "\"" + Hex(call.md5) + "\"";
  object.crc = call.crc;
  object.modified = call.now;
  object.meta = MetaOf(call.recorded);
  if (std::string type = call.HeaderValue("Content-Type"); !type.empty())
    object.content_type = type;
  if (!acl.empty()) object.acl = acl;
  if (std::string storage = call.HeaderValue("X-Zib-Storage-Class"); !storage.empty()) {
    object.storage_class = storage;
  }
  // Replaces the object as a whole, so no metadata, ACL or restore state of an earlier one under
  // this key survives.
  bucket.objects[call.key] = object;
  Reply reply;
  reply.Set("ETag", object.etag);
  reply.Set("X-Zib-Hash-Crc64ecma", std::to_string(object.crc));
  reply.Set("Content-MD5", wire::Base64(call.md5));
  return reply;
}

// Looks the source up with find and not Use, so that copying from an unknown bucket fails instead
// of creating it. The pointer leads into the model and holds only while mu is held and the object
// stays in its map.
const StoredObject* Server::Model::CopySource(Call& call, Reply& error) {
  std::string source = call.HeaderValue("X-Zib-Copy-Source");
  source = source.substr(0, source.find('?'));
  // The search starts after the leading slash: "/src/a%20b" has its second slash at index 4, which
  // gives the bucket "src" and the key "a b". The key is decoded after the split, so an escaped
  // slash cannot move the boundary.
  size_t slash = source.find('/', 1);
  if (source.empty() || source[0] != '/' || slash == std::string::npos) {
    error =
        call.Error(400, "InvalidArgument", "Copy Source must mention the source bucket and key.");
    return nullptr;
  }
  std::string source_bucket = source.substr(1, slash - 1);
  std::string source_key = wire::PercentDecode(source.substr(slash + 1), true);
  auto b = buckets.find(source_bucket);
  if (b == buckets.end()) {
    error = call.Error(404, "NoSuchBucket", "The specified bucket does not exist.");
    return nullptr;
  }
  auto o = b->second.objects.find(source_key);
  if (o == b->second.objects.end()) {
    error = call.Error(404, "NoSuchKey", "The specified key does not exist.");
    return nullptr;
  }
  return &o->second;
}

Reply Server::Model::CopyObject(Call& call, Bucket& bucket) {
  Reply error;
  const StoredObject* source = CopySource(call, error);
  if (source == nullptr) return error;
  // Copied before anything is stored, because source and destination may be the same object, as
  // when a client rewrites its metadata in place.
  StoredObject copy = *source;
  copy.modified = call.now;
  // The source's ACL is not inherited: the copy gets the default unless the request names one
  // below.
  copy.acl = "default";
  // Without REPLACE the copy keeps the source's metadata and content type, and those sent with the
  // request have no effect.
  if (call.HeaderValue("X-Zib-Metadata-Directive") == "REPLACE") {
    copy.meta = MetaOf(call.recorded);
    copy.content_type = call.HeaderValue("Content-Type").empty() ? "application/octet-stream"
                                                                 : call.HeaderValue("Content-Type");
  }
  if (std::string acl = call.HeaderValue("X-Zib-Object-Acl"); !acl.empty()) copy.acl = acl;
  if (std::string storage = call.HeaderValue("X-Zib-Storage-Class"); !storage.empty()) {
    copy.storage_class = storage;
  }
  bucket.objects[call.key] = copy;
  Reply reply = Xml(CopyResult("CopyObjectResult", copy.modified, copy.etag));
  reply.Set("X-Zib-Hash-Crc64ecma", std::to_string(copy.crc));
  return reply;
}

Reply Server::Model::GetObject(Call& call, Bucket& bucket, bool head) {
  // OnObject has already found the key; at would throw for a missing one.
  const StoredObject* object = &bucket.objects.at(call.key);
  if (object->type == "Symlink") {
    auto target = bucket.objects.find(object->symlink_target);
    if (target == bucket.objects.end()) {
      return call.Error(404, "SymlinkTargetNotExist", "The symlink target object does not exist.");
    }
    // The link is followed once, within the same bucket. From here on the size, headers and
    // archive check are those of the target, not of the link.
    object = &target->second;
  }
  Reply reply;
  // Answers from the stored size and leaves before the archive check and before Whole, so it works
  // on an archived object and joins no parts.
  if (call.Has("objectMeta")) {
    reply.Set("ETag", object->etag);
    reply.Set("Last-Modified", HttpDate(object->modified));
    reply.Set("Content-Length", std::to_string(object->data->size()));
    return reply;
  }
  // HEAD passes for an archived object, since it gives away headers and no bytes; this is how a
  // client can learn the storage class.
  if (!head && Archived(*object)) {
    return call.Error(403, "InvalidObjectState",
                      "The operation is not valid for the object's state.");
  }
  ObjectHeaders(*object, reply);
  reply.Set("Accept-Ranges", "bytes");
  reply.content_type = object->content_type;
  reply.data = object->data->Whole();
  reply.length = object->data->size();
  bool beyond = false;
  std::string range = call.HeaderValue("Range");
  if (!range.empty()) {
    std::optional<std::pair<std::size_t, std::size_t>> window =
        ParseRange(range, object->data->size(), &beyond);
    // A start past the end is an error, but a range that ParseRange cannot use is ignored and the
    // whole object goes out with status 200.
    if (beyond) return call.Error(416, "InvalidRange", "The requested range cannot be satisfied.");
    if (window) {
      reply.status = 206;
      reply.offset = window->first;
      // The window includes both ends: "bytes=0-99" of a 1000-byte object gives offset 0, length
      // 100 and "bytes 0-99/1000".
      reply.length = window->second - window->first + 1;
      reply.Set("Content-Range", "bytes " + std::to_string(window->first) + "-" +
                                     std::to_string(window->second) + "/" +
                                     std::to_string(object->data->size()));
    }
  }
  return reply;
}

Reply Server::Model::ListObjects(Call& call, Bucket& bucket) {
  ObjectList list;
  list.bucket = call.bucket;
  list.prefix = call.Param("prefix");
  list.marker = call.Param("marker");
  list.delimiter = call.Param("delimiter");
  list.max_keys = std::atoi(call.Param("max-keys", PageSize(100)).c_str());
  list.url_encoded = call.Param("encoding-type") == "url";
  if (list.max_keys < 0 || list.max_keys > 1000) {
    return call.Error(400, "InvalidArgument", "max-keys must be between 0 and 1000.");
  }
  int entries = 0;
  std::string last;
  // Starts after the marker, so an object of exactly that key is left out.
  for (auto it = bucket.objects.upper_bound(list.marker); it != bucket.objects.end(); ++it) {
    const std::string& key = it->first;
    if (key.rfind(list.prefix, 0) != 0) continue;
    std::string common = CommonPrefix(key, list.prefix, list.delimiter);
    // Comes before the limit check, so a key folded into the last prefix neither counts nor marks
    // the page truncated. With max-keys 2 and the delimiter "/", the keys a, b/1 and b/2 make two
    // entries, "a" and "b/", and the page is complete.
    if (Repeats(common, list.common_prefixes)) continue;
    if (entries == list.max_keys) {
      list.truncated = true;
      list.next_marker = last;
      break;
    }
    ++entries;
    if (!common.empty()) {
      list.common_prefixes.push_back(common);
      last = common;
    } else {
      const StoredObject& o = it->second;
      list.objects.push_back({key, o.modified, o.etag, o.type, o.data->size(), o.storage_class});
      last = key;
    }
  }
  Reply reply = Xml("");
  // The closure owns a copy of all that the page shows, so Handle can run it after the lock is
  // released while other requests change the bucket.
  reply.render = [list = std::move(list)] { return ListBucketResult(list); };
  return reply;
}

Reply Server::Model::ListUploads(Call& call, Bucket& bucket) {
  UploadList list;
  list.bucket = call.bucket;
  list.prefix = call.Param("prefix");
  list.delimiter = call.Param("delimiter");
  list.key_marker = call.Param("key-marker");
  list.upload_id_marker = call.Param("upload-id-marker");
  list.max_uploads = std::atoi(call.Param("max-uploads", PageSize(1000)).c_str());
  list.url_encoded = call.Param("encoding-type") == "url";
  std::vector<const Upload*> uploads;
  for (const auto& [id, upload] : bucket.uploads) uploads.push_back(&upload);
  // The map is ordered by upload id, but the listing goes by key and then by id. The pointers stay
  // good because mu is held and nothing here changes the map.
  std::sort(uploads.begin(), uploads.end(), [](const Upload* a, const Upload* b) {
    return std::tie(a->key, a->id) < std::tie(b->key, b->id);
  });
  int entries = 0;
  for (const Upload* upload : uploads) {
    if (upload->key.rfind(list.prefix, 0) != 0) continue;
    // Without an upload id marker, all uploads of the marker's key are skipped. With one, those of
    // that key with a greater id still follow: after the second of three uploads to a key, the
    // third is listed.
    bool after = upload->key > list.key_marker ||
                 (upload->key == list.key_marker && !list.upload_id_marker.empty() &&
                  upload->id > list.upload_id_marker);
    if (!after) continue;
    std::string common = CommonPrefix(upload->key, list.prefix, list.delimiter);
    if (Repeats(common, list.common_prefixes)) continue;
    if (entries == list.max_uploads) {
      list.truncated = true;
      break;
    }
    ++entries;
    if (!common.empty()) {
      list.common_prefixes.push_back(common);
    } else {
      list.uploads.push_back({upload->key, upload->id, upload->initiated});
    }
    list.next_key_marker = common.empty() ? upload->key : common;
    list.next_upload_id_marker = common.empty() ? upload->id : "";
  }
  return Xml(ListMultipartUploadsResult(list));
}

Reply Server::Model::DeleteMultiple(Call& call, Bucket& bucket) {
  // Handle compares a Content-MD5 that was sent; this operation also refuses a request that has
  // none.
  if (call.HeaderValue("Content-MD5").empty()) {
    return call.Error(400, "InvalidRequest",
                      "Missing required header for this request: Content-MD5");
  }
  if (call.HeaderValue("Content-MD5") != wire::Base64(call.md5)) {
    return call.Error(400, "InvalidDigest", "The Content-MD5 you specified is not valid.");
  }
  std::optional<DeleteRequest> request = ParseDelete(call.body);
  if (!request) return call.Error(400, "MalformedXML", "The XML you provided was not well-formed.");
  std::vector<std::string> deleted, kept;
  for (const std::string& key : request->keys) {
    // Refusals set with RefuseDelete are spent here and nowhere else, so a single DELETE of the
    // same key still works.
    auto refused = undeletable.find(call.bucket + "/" + key);
    if (refused != undeletable.end()) {
      // With a count of 2, two requests keep the key and the third deletes it. A count that is not
      // positive is left alone, and the key is refused each time.
      if (refused->second > 0 && --refused->second == 0) undeletable.erase(refused);
      kept.push_back(key);
      continue;
    }
    bucket.objects.erase(key);
    // A key that did not exist is reported as deleted too, because erase is not asked whether it
    // found one.
    deleted.push_back(key);
  }
  // A quiet reply lists the keys that were not deleted.
  return Xml(DeleteResult(request->quiet ? kept : deleted, call.Param("encoding-type") == "url"));
}

Reply Server::Model::Initiate(Call& call, Bucket& bucket) {
  Upload upload;
  upload.key = call.key;
  {
    char id[40];
    // Padded to a fixed width, so that comparing ids as strings in ListUploads agrees with the
    // order in which they were given out.
    std::snprintf(id, sizeof id, "%032llX", static_cast<unsigned long long>(next_upload++));
    upload.id = id;
  }
  upload.initiated = call.now;
  upload.object.meta = MetaOf(call.recorded);
  upload.object.type = "Multipart";
  if (std::string type = call.HeaderValue("Content-Type"); !type.empty()) {
    upload.object.content_type = type;
  }
  if (std::string storage = call.HeaderValue("X-Zib-Storage-Class"); !storage.empty()) {
    upload.object.storage_class = storage;
  }
  if (std::string acl = call.HeaderValue("X-Zib-Object-Acl"); !acl.empty()) upload.object.acl = acl;
  // Kept aside because the upload is moved into the map on the next line and its own id can no
  // longer be relied on after that.
  std::string id = upload.id;
  bucket.uploads[id] = std::move(upload);
  return Xml(InitiateMultipartUploadResult(call.bucket, call.key, id));
}

Reply Server::Model::UploadPart(Call& call, Bucket& bucket) {
  auto upload = bucket.uploads.find(call.Param("uploadId"));
  // The id alone is not enough: an upload belongs to the key it was started for, and another key
  // gets the same answer as an unknown id.
  if (upload == bucket.uploads.end() || upload->second.key != call.key) {
    return call.Error(404, "NoSuchUpload", "The specified upload does not exist.");
  }
  int number = std::atoi(call.Param("partNumber").c_str());
  // Text that is not a number turns into 0 in atoi and is refused here as well.
  if (number < 1 || number > 10000) {
    return call.Error(400, "InvalidArgument",
                      "Part number must be an integer between 1 and 10000.");
  }
  Part part;
  part.modified = call.now;
  Reply reply;
  if (!call.HeaderValue("X-Zib-Copy-Source").empty()) {
    Reply error;
    const StoredObject* source = CopySource(call, error);
    if (source == nullptr) return error;
    std::size_t size = source->data->size();
    std::size_t begin = 0, end = size;
    bool beyond = false;
    std::string range = call.HeaderValue("X-Zib-Copy-Source-Range");
    if (!range.empty()) {
      std::optional<std::pair<std::size_t, std::size_t>> window = ParseRange(range, size, &beyond);
      // Stricter than GetObject: a range that cannot be used is an error, not a reason to copy the
      // whole source.
      if (beyond || !window)
        return call.Error(400, "InvalidArgument", "The copy range is invalid.");
      begin = window->first;
      // The window's end is inclusive and end is not: "bytes=0-4" gives begin 0, end 5 and 5
      // bytes.
      end = window->second + 1;
    }
    part.data =
        std::make_shared<const std::string>(source->data->Whole()->substr(begin, end - begin));
    // The digest that came with the call is that of the request's body, not of the copied bytes,
    // so it is computed afresh here.
    part.md5 = wire::Md5(*part.data);
    part.etag = "\"" + Hex(part.md5) + "\"";
    reply = Xml(CopyResult("CopyPartResult", part.modified, part.etag));
  } else {
    part.data = call.data;
    part.md5 = call.md5;
    part.etag = "\"" + Hex(part.md5) + "\"";
    reply.Set("X-Zib-Hash-Crc64ecma", std::to_string(call.crc));
  }
  // Must stay before the part is moved into the upload, which may empty its ETag.
  reply.Set("ETag", part.etag);
  upload->second.parts[number] = std::move(part);
  return reply;
}

Reply Server::Model::Complete(Call& call, Bucket& bucket) {
  auto upload = bucket.uploads.find(call.Param("uploadId"));
  if (upload == bucket.uploads.end() || upload->second.key != call.key) {
    return call.Error(404, "NoSuchUpload", "The specified upload does not exist.");
  }
  std::optional<std::vector<CompletedPart>> parts = ParseComplete(call.body);
  if (!parts || parts->empty()) {
    return call.Error(400, "MalformedXML", "The XML you provided was not well-formed.");
  }
  // The checks in this loop all pass before anything is stored, so a failed completion leaves the
  // upload and its parts in place for another try.
  std::string md5s;
  std::vector<std::shared_ptr<const std::string>> datas;
  std::uint64_t crc = 0;
  for (size_t i = 0; i < parts->size(); ++i) {
    const CompletedPart& wanted = (*parts)[i];
    // Requires strictly rising numbers, so a part listed twice is refused as well. Gaps are
    // allowed: 1, 3, 7 is a valid list.
    if (i > 0 && wanted.number <= (*parts)[i - 1].number) {
      return call.Error(400, "InvalidPartOrder", "The list of parts was not in ascending order.");
    }
    auto found = upload->second.parts.find(wanted.number);
    if (found == upload->second.parts.end() || found->second.etag != wanted.etag) {
      return call.Error(400, "InvalidPart",
                        "One or more of the specified parts could not be found.");
    }
    // The last listed part may be of any size; the others must reach min_part_size.
    bool last = i + 1 == parts->size();
    if (!last && static_cast<std::int64_t>(found->second.data->size()) < options.min_part_size) {
      return call.Error(400, "EntityTooSmall",
                        "Your proposed upload is smaller than the minimum allowed size.");
    }
    datas.push_back(found->second.data);
    // The CRC so far seeds the next, so the result is the CRC of the joined object, comparable
    // with what a client computes over its whole file.
    crc = Crc(*found->second.data, crc);
    md5s += found->second.md5;
  }
  StoredObject object = upload->second.object;
  object.data = std::make_shared<const StoredBytes>(std::move(datas));
  object.crc = crc;
  object.modified = call.now;
  // The ETag is the MD5 of the parts' raw digests plus the number of parts: three parts give the
  // hash of 48 bytes followed by "-3". It is therefore not the MD5 of the object's bytes.
  object.etag = "\"" + Hex(wire::Md5(md5s)) + "-" + std::to_string(parts->size()) + "\"";
  bucket.objects[call.key] = object;
  // Parts that were uploaded but not listed go away with the upload; the listed ones live on
  // through the object's references.
  bucket.uploads.erase(upload);
  Reply reply = Xml(CompleteMultipartUploadResult(call.bucket, call.key, object.etag));
  reply.Set("X-Zib-Hash-Crc64ecma", std::to_string(object.crc));
  return reply;
}

Reply Server::Model::ListParts(Call& call, Bucket& bucket) {
  auto upload = bucket.uploads.find(call.Param("uploadId"));
  if (upload == bucket.uploads.end() || upload->second.key != call.key) {
    return call.Error(404, "NoSuchUpload", "The specified upload does not exist.");
  }
  PartList list{call.bucket,
                call.key,
                upload->second.id,
                std::atoi(call.Param("part-number-marker", "0").c_str()),
                std::atoi(call.Param("max-parts", "1000").c_str()),
                false,
                0,
                {}};
  for (const auto& [number, part] : upload->second.parts) {
    // The marker is the last number already seen, and the default of 0 lets part 1 through.
    if (number <= list.marker) continue;
    if (static_cast<int>(list.parts.size()) == list.max_parts) {
      list.truncated = true;
      break;
    }
    list.parts.push_back({number, part.modified, part.etag, part.data->size()});
    list.next_marker = number;
  }
  return Xml(ListPartsResult(list));
}

Reply Server::Model::Restore(Call& call, Bucket& bucket) {
  auto it = bucket.objects.find(call.key);
  if (it == bucket.objects.end())
    return call.Error(404, "NoSuchKey", "The specified key does not exist.");
  StoredObject& object = it->second;
  if (object.storage_class != "Archive" && object.storage_class != "ColdArchive") {
    return call.Error(400, "OperationNotSupported",
                      "The operation is not supported for this resource.");
  }
  Reply reply;
  if (object.restore == "ongoing") {
    return call.Error(409, "RestoreAlreadyInProgress", "The restore operation is in progress.");
  }
  // The first request starts the restore and answers 202, a second one meets the 409 above, and
  // after FinishRestores another changes nothing and answers 200.
  if (object.restore.empty()) {
    object.restore = "ongoing";
    reply.status = 202;
  }
  return reply;
}

// Reads each request, checks it, applies faults, runs the operation and
// writes the reply.
class Server::Listener {
 public:
  // Handle runs on the connections' threads, several at once, so whatever it shares with them goes
  // through the model and its mutex.
  explicit Listener(Server::Model& model)
      : model_(model), http([this](Exchange& exchange) { Handle(exchange); }) {}

 private:
  void Handle(Exchange& exchange);
  // Reads the request body into body, hashing it; false when the
  // connection broke or a fault dropped it.
  bool ReadBody(Exchange& exchange, RecordedRequest& recorded, bool keep,
                const std::optional<Fault>& fault, std::string& body, BodyDigest& digest);
  void WriteReply(Exchange& exchange, const Reply& reply, const std::optional<Fault>& fault);

  Server::Model& model_;

 public:
  HttpServer http;
};

bool Server::Listener::ReadBody(Exchange& exchange, RecordedRequest& recorded, bool keep,
                                const std::optional<Fault>& fault, std::string& body,
                                BodyDigest& digest) {
  // Whether the fault strikes after a given number of body bytes. A stall with a negative
  // after_bytes is left to Handle, which waits once the body is in.
  bool cut = fault && fault->after_bytes >= 0 &&
             (fault->kind == Fault::Kind::kDrop || fault->kind == Fault::Kind::kStall);
  std::string length = exchange.head().Value("Content-Length");
  if (keep && !length.empty()) body.reserve(std::stoull(length));
  // Used when the request was refused already: its body is still read to the end, but just the
  // log's share is kept.
  std::vector<char> scratch(keep ? 0 : 1 << 20);
  while (true) {
    constexpr std::size_t kPiece = 1 << 20;
    std::size_t want = kPiece;
    if (cut) {
      // Asks for no more than the bytes left before the fault. With after_bytes 1500000, full
      // reads are 1048576 and then 451424 bytes, and the next round gives 0 and strikes, even if
      // the body ends exactly there. A shorter body ends before the fault applies.
      want = static_cast<std::size_t>(std::min<std::int64_t>(
          kPiece, std::max<std::int64_t>(fault->after_bytes - recorded.body_size, 0)));
      if (want == 0) {
        if (fault->kind == Fault::Kind::kDrop) {
          exchange.Drop();
          return false;
        }
        model_.WaitForRelease();
        // After the release the rest of the body is read without a limit; otherwise want would
        // stay 0 and the request would stall again.
        cut = false;
        continue;
      }
    }
    std::optional<std::size_t> n;
    char* into = scratch.data();
    if (keep) {
      // Received straight into the body, without filling it first.
      std::size_t had = body.size();
      // The callback returns the new length, so a short read leaves no filler: 1000 bytes held and
      // 200 received make 1200, while an ended or broken connection leaves 1000.
      body.resize_and_overwrite(had + want, [&](char* data, std::size_t) {
        into = data + had;
        n = exchange.Read(into, want);
        return had + n.value_or(0);
      });
      into = body.data() + had;
    } else {
      n = exchange.Read(into, want);
    }
    // No value means a broken connection or bad framing, and 0 means the regular end of the body;
    // the two must not be mixed up, or a cut upload would be stored as a complete one.
    if (!n) return false;
    if (*n == 0) return true;
    if (recorded.body.size() < kLoggedBody) {
      recorded.body.append(into, std::min(*n, kLoggedBody - recorded.body.size()));
    }
    // Besides the log, this count places the fault at the top of the loop, so it must cover the
    // bytes of refused requests too.
    recorded.body_size += static_cast<std::int64_t>(*n);
    if (keep) digest.Add(into, *n);
  }
}

void Server::Listener::WriteReply(Exchange& exchange, const Reply& reply,
                                  const std::optional<Fault>& fault) {
  std::vector<Header> headers = reply.headers;
  if (!reply.content_type.empty()) headers.push_back({"Content-Type", reply.content_type});
  std::string_view body = reply.body;
  // A view into the shared bytes, which the reply keeps alive until this function returns.
  if (reply.data) body = std::string_view(*reply.data).substr(reply.offset, reply.length);
  // The length announced is that of the full body even when a fault will cut it, which is how the
  // client notices that bytes are missing. HEAD ends after the headers.
  if (!exchange.Reply(reply.status, headers, static_cast<std::int64_t>(body.size())) ||
      exchange.head().method == "HEAD") {
    return;
  }
  bool cut = fault && fault->after_bytes >= 0 &&
             (fault->kind == Fault::Kind::kDrop || fault->kind == Fault::Kind::kStall);
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t n = std::min<std::size_t>(body.size() - at, 256 * 1024);
    if (cut) {
      // With after_bytes 300000 the pieces are 262144 and 37856 bytes, then n is 0 and the fault
      // strikes. A body no longer than after_bytes goes out whole, because the loop ends first.
      n = std::min<std::size_t>(n, static_cast<std::size_t>(fault->after_bytes) -
                                       std::min<std::size_t>(at, fault->after_bytes));
      if (n == 0) {
        if (fault->kind == Fault::Kind::kDrop) return exchange.Drop();
        model_.WaitForRelease();
        cut = false;
        continue;
      }
    }
    if (!exchange.Write(body.substr(at, n))) return;
    at += n;
  }
}

// Carries one request from its head to its reply. It locks the model just for short steps, so a
// slow or stalled connection does not hold up the others.
void Server::Listener::Handle(Exchange& exchange) {
  const HttpHead& head = exchange.head();
  RecordedRequest recorded;
  recorded.method = head.method;
  size_t question = head.target.find('?');
  recorded.path = head.target.substr(0, question);
  if (question != std::string::npos) recorded.query = head.target.substr(question + 1);
  recorded.headers = head.headers;
  recorded.request_id = model_.NewRequestId();

  std::string path = wire::PercentDecode(recorded.path, false);
  QueryParams params = wire::ParseQueryPairs(recorded.query);
  TimePoint now = base::CurrentClock().Now();
  // Decided from the head alone, before the body is read, so ReadBody knows whether the bytes are
  // worth keeping.
  Verdict verdict = CheckRequest(recorded, path, params, model_.options, now);
  // Set before the fault is chosen, so a fault's condition can look at it. The body and the status
  // are not known yet at that point.
  recorded.rejected = verdict.code;
  std::optional<Fault> fault = model_.TakeFault(recorded);
  if (fault) {
    // Indexed by the value of Fault::Kind, so the names must stay in the order of its enumerators.
    static const char* const kKinds[] = {"reply", "drop", "stall", "wrong-crc", "call"};
    recorded.fault = kKinds[static_cast<int>(fault->kind)];
    // Runs on the connection's thread without the model's lock, so the callback may use Server's
    // methods. The request then goes on as usual.
    if (fault->kind == Fault::Kind::kCall) fault->call(recorded);
  }
  // Decides which body a fault's after_bytes counts: that of the request for PUT and POST, that of
  // the reply for the other methods.
  bool upload = head.method == "PUT" || head.method == "POST";

  auto body = std::make_shared<std::string>();
  BodyDigest digest;
  if (!ReadBody(exchange, recorded, verdict.ok(), upload ? fault : std::nullopt, *body, digest)) {
    // A request that broke off is logged as well, with the bytes that did arrive, but it reaches
    // no operation and changes no object.
    model_.Record(std::move(recorded));
    return;
  }
  // Waits with the body received and the operation not yet run, so the model shows no effect of
  // the request until Release.
  if (fault && fault->kind == Fault::Kind::kStall && fault->after_bytes < 0)
    model_.WaitForRelease();

  Reply reply;
  // A refusal takes precedence over an injected reply, although the fault has been used up by
  // then. An injected reply runs no operation and leaves the model unchanged.
  if (!verdict.ok()) {
    reply = ErrorReply(verdict.status, verdict.code, verdict.message, recorded.request_id);
  } else if (fault && fault->kind == Fault::Kind::kReply) {
    reply = Xml(fault->body);
    reply.status = fault->status;
    for (const Header& h : fault->headers) reply.Set(h.name, h.value);
  } else {
    // Md5 finishes the digest and is called just this once; the operations read the result from
    // the call.
    Call call{recorded, "", "", params, *body, body, digest.Md5(), digest.crc(), now};
    size_t slash = path.find('/', 1);
    // For "/b/k/x" the second slash is at index 2, which gives the bucket "b" and the key "k/x".
    // Later slashes are part of the key.
    call.bucket = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    if (slash != std::string::npos) call.key = path.substr(slash + 1);
    std::string md5 = recorded.HeaderValue("Content-MD5");
    if (!md5.empty() && upload && md5 != wire::Base64(call.md5)) {
      reply = call.Error(400, "InvalidDigest", "The Content-MD5 you specified is not valid.");
    } else {
      std::lock_guard lock(model_.mu);
      reply = model_.Dispatch(call);
    }
    // Outside the block above, so the lock is already released when a long listing is turned into
    // XML.
    if (reply.render) reply.body = reply.render();
  }
  if (fault && fault->kind == Fault::Kind::kWrongCrc &&
      !reply.Get("X-Zib-Hash-Crc64ecma").empty()) {
    // Flips the lowest bit, so 42 becomes 43: always a different value, while the stored object
    // keeps the right one. A reply without this header is left as it is.
    std::uint64_t crc = std::stoull(reply.Get("X-Zib-Hash-Crc64ecma"));
    reply.Set("X-Zib-Hash-Crc64ecma", std::to_string(crc ^ 1));
  }
  reply.Set("X-Zib-Request-Id", recorded.request_id);
  reply.Set("Server", "vemo-fake-zib");
  reply.Set("Date", HttpDate(now));
  recorded.status = reply.status;
  // Logged before the reply is written, so a test that has its answer finds the request in the
  // log. A reply cut by a fault is logged with the status it was meant to have.
  model_.Record(recorded);
  WriteReply(exchange, reply, upload ? std::nullopt : fault);
}

std::string RecordedRequest::HeaderValue(std::string_view name) const {
  for (const Header& h : headers) {
    if (Lower(h.name) == Lower(name)) return h.value;
  }
  return "";
}

// Tells a parameter without a value from a missing one: "?acl" gives "", no acl gives nullopt.
std::optional<std::string> RecordedRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : wire::ParseQueryPairs(query)) {
    if (key == name) return value.value_or("");
  }
  return std::nullopt;
}

Fault Fault::ErrorDocument(std::function<bool(const RecordedRequest&)> when, int status,
                           const std::string& code, const std::string& message) {
  Fault fault;
  fault.when = std::move(when);
  fault.kind = Kind::kReply;
  fault.status = status;
  // Qualified because the member function of the same name hides the namespace's one here. The
  // document names the request "injected", while the reply's header still carries the real id.
  fault.body = zib::ErrorDocument(code, message, "injected");
  return fault;
}

Fault Fault::ListingPage(const std::string& bucket, bool uploads, std::vector<Header> params,
                         std::string body) {
  Fault fault;
  fault.when = [bucket, uploads, params = std::move(params)](const RecordedRequest& r) {
    const std::string path = wire::PercentDecode(r.path, false);
    // An empty bucket name stands for the listing of buckets, and uploads is not looked at then.
    // Otherwise the path may end in a slash or not, and uploads picks between the two listings of
    // a bucket.
    const bool listing = bucket.empty() ? path == "/"
                                        : (path == "/" + bucket || path == "/" + bucket + "/") &&
                                              !r.Param("acl") && !r.Param("bucketInfo") &&
                                              r.Param("uploads").has_value() == uploads;
    if (r.method != "GET" || !listing) return false;
    // A parameter that is absent counts as "", so asking for an empty marker matches the first
    // page, whose request may leave it out.
    return std::ranges::all_of(
        params, [&](const Header& p) { return r.Param(p.name).value_or("") == p.value; });
  };
  fault.kind = Kind::kReply;
  fault.status = 200;
  fault.body = std::move(body);
  return fault;
}

std::function<bool(const RecordedRequest&)> MethodIs(std::string method) {
  return [method](const RecordedRequest& r) { return r.method == method; };
}

std::function<bool(const RecordedRequest&)> PartNumberIs(int part) {
  return [part](const RecordedRequest& r) {
    // The upload id is required too, so an ordinary request that happens to carry a partNumber
    // does not match.
    return r.Param("uploadId") && r.Param("partNumber") == std::to_string(part);
  };
}

std::function<bool(const RecordedRequest&)> PathStartsWith(std::string prefix) {
  return [prefix](const RecordedRequest& r) {
    // Compares with the decoded path, so the prefix is written as plain text: "/b/a b" matches a
    // request for "/b/a%20b".
    return wire::PercentDecode(r.path, false).rfind(prefix, 0) == 0;
  };
}

Server::Server(Options options)
    : options_(options), model_(std::make_unique<Model>(std::move(options))) {}

Server::~Server() { Stop(); }

bool Server::Start(const std::string& host, int port) {
  listener_ = std::make_unique<Listener>(*model_);
  host_ = host;
  // Bound on the caller's thread, before the serving thread starts, so a failure is returned from
  // here and endpoint already names the real port.
  port_ = listener_->http.Bind(host, port);
  if (port_ < 0) return false;
  thread_ = std::thread([this] { listener_->http.Serve(); });
  return true;
}

void Server::Wait() {
  if (thread_.joinable()) thread_.join();
}

// The stalled requests are woken first, because http.Stop waits for the connections' threads and
// one still stalled would not end. The model stays, so the log and the objects can still be read
// afterwards.
void Server::Stop() {
  {
    std::lock_guard lock(model_->mu);
    // Not set back, so a stall that starts later returns at once.
    model_->stopping = true;
  }
  model_->released_cv.notify_all();
  if (listener_) listener_->http.Stop();
  if (thread_.joinable()) thread_.join();
}

std::string Server::endpoint() const { return host_ + ":" + std::to_string(port_); }

std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(model_->mu);
  return model_->log;
}

void Server::ClearRequests() {
  std::lock_guard lock(model_->mu);
  model_->log.clear();
}

void Server::Inject(Fault fault) {
  std::lock_guard lock(model_->mu);
  model_->faults.push_back(std::move(fault));
}

// A request that has already taken a fault holds its own copy and goes on with it; one that is
// stalled still needs Release.
void Server::ClearFaults() {
  std::lock_guard lock(model_->mu);
  model_->faults.clear();
}

void Server::Release() {
  {
    std::lock_guard lock(model_->mu);
    // Counted under the lock, so a request between testing the condition and falling asleep cannot
    // miss it. Those stalled now all go on; later ones wait for the next call.
    ++model_->releases;
  }
  model_->released_cv.notify_all();
}

// Since Release reaches just the requests already waiting, a test can poll this until its request
// has arrived and release it then.
int Server::Stalled() const {
  std::lock_guard lock(model_->mu);
  return model_->stalled;
}

void Server::PutObject(const std::string& bucket, const std::string& key, std::string data,
                       const std::string& storage_class) {
  std::lock_guard lock(model_->mu);
  StoredObject object;
  // The digests are taken before data is moved into the object below.
  object.crc = Crc(data);
  object.etag = "\"" + Hex(wire::Md5(data)) + "\"";
  object.data =
      std::make_shared<const StoredBytes>(std::make_shared<const std::string>(std::move(data)));
  object.storage_class = storage_class;
  object.modified = base::CurrentClock().Now();
  // The move takes effect in the assignment, after Use has read object.modified. An unknown bucket
  // is created, and an existing object is replaced.
  model_->Use(bucket, object.modified).objects[key] = std::move(object);
}

std::optional<std::string> Server::Object(const std::string& bucket, const std::string& key) const {
  std::lock_guard lock(model_->mu);
  auto b = model_->buckets.find(bucket);
  if (b == model_->buckets.end()) return std::nullopt;
  auto o = b->second.objects.find(key);
  if (o == b->second.objects.end()) return std::nullopt;
  // A copy, so the caller's string does not change with the model. A symlink is not followed and
  // gives its own empty bytes.
  return *o->second.data->Whole();
}

std::vector<std::string> Server::Keys(const std::string& bucket) const {
  std::lock_guard lock(model_->mu);
  std::vector<std::string> keys;
  // Uses find and not Use, so asking about a bucket does not bring it into being; an unknown one
  // has no keys.
  auto b = model_->buckets.find(bucket);
  if (b == model_->buckets.end()) return keys;
  for (const auto& [key, object] : b->second.objects) keys.push_back(key);
  return keys;
}

int Server::OpenUploads(const std::string& bucket) const {
  std::lock_guard lock(model_->mu);
  auto b = model_->buckets.find(bucket);
  return b == model_->buckets.end() ? 0 : static_cast<int>(b->second.uploads.size());
}

void Server::RefuseDelete(const std::string& bucket, const std::string& key, int times) {
  std::lock_guard lock(model_->mu);
  // Replaces an earlier count for the key instead of adding to it. The key need not exist yet.
  model_->undeletable[bucket + "/" + key] = times;
}

void Server::FinishRestores() {
  std::lock_guard lock(model_->mu);
  for (auto& [name, bucket] : model_->buckets) {
    for (auto& [key, object] : bucket.objects) {
      // Affects the restores under way at this moment; an archived object for which none was
      // requested stays unreadable.
      if (object.restore == "ongoing") object.restore = "done";
    }
  }
}

}  // namespace fakes::zib
