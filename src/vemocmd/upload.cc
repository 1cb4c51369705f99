/*
 * Sends a local file or folder to the object storage for which the platform issues a grant. Upload
 * checks the source, asks for the grant, settles the name to store under and then branches: with a
 * security token the work goes to uploadToZib and on to RunZibCopy, without one to uploadToMinIO,
 * which streams a single file in one HTTP PUT. On that second path the bytes flow from fileBody
 * through CountedSource, which feeds the progress bar, into PutObject.
 */
#include "vemocmd/upload.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <pugixml.hpp>
#include <utility>

#include "base/console.h"
#include "base/file.h"
#include "base/http_stream.h"
#include "vemocmd/console/output.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/local_paths.h"
#include "vemocmd/localtools.h"
#include "vemocmd/zib_copy.h"
#include "zib/escape.h"
#include "zib/file_body.h"
#include "zib/type.h"
#include "zibutil/lib/upload_source.h"

namespace vemocmd {
namespace {

using console::Bracketed;

// A host name or address with an optional port: what a bare endpoint may be.
bool IsHostAndPort(std::string_view endpoint) {
  if (endpoint.empty()) return false;
  for (char c : endpoint) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// The object name in a path-style URL: each "/"-separated part escaped.
std::string EscapeObjectName(std::string_view name) {
  std::string path;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    // For the last part slash is npos, and substr cuts the huge count to the rest of the name.
    // Slashes are added back by hand so that they still separate parts: "a/b c" is escaped as "a"
    // and then "b c".
    path += zib::escapeKey(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return path;
    path += '/';
    start = slash + 1;
  }
}

// The store's own words for a refused request: the Message of its error
// document, else its Code, else the status line.
std::string RefusalText(const base::HttpResponse& head, const std::string& body) {
  pugi::xml_document doc;
  // pugixml gives null nodes and empty strings for absent elements, so a document without an Error
  // element falls through to the status line.
  if (doc.load_string(body.c_str())) {
    pugi::xml_node error = doc.child("Error");
    std::string message = error.child_value("Message");
    if (!message.empty()) return message;
    std::string code = error.child_value("Code");
    if (!code.empty()) return code;
  }
  return std::to_string(head.status) + " " + head.reason;
}

// The file as a request body, every chunk counted by the progress adapter.
class CountedSource : public base::ByteSource {
 public:
  CountedSource(std::unique_ptr<zib::fileBody> file, MinIOProgress progress)
      : file_(std::move(file)), progress_(progress) {}
  base::Result<std::size_t> Read(std::span<char> buffer) override {
    // Counting follows the real read, so failed and empty reads do not move the bar. The adapter's
    // own result is ignored; the caller gets the file's.
    base::Result<std::size_t> n = file_->Read(buffer);
    if (n && *n > 0) (void)progress_.Read(buffer.first(*n));
    return n;
  }
  std::optional<std::int64_t> Remaining() const override { return file_->Remaining(); }

 private:
  std::unique_ptr<zib::fileBody> file_;
  MinIOProgress progress_;
};

base::Result<void> PutObject(const std::string& url, const std::string& content_type,
                             std::int64_t size, base::ByteSource& body) {
  std::unique_ptr<base::StreamTransport> transport = base::NewStreamTransport({});
  // The request only points at body, so the caller's object must stay alive until the reply has
  // been read.
  base::StreamRequest request{
      .method = "PUT",
      .url = url,
      .headers = {{"Content-Type", content_type}},
      .body = &body,
      .body_length = size,
  };
  base::Result<std::unique_ptr<base::HttpStream>> reply = transport->Open(request);
  if (!reply) return base::Fail(reply.error());
  // The reply's body is read before the status is judged, because RefusalText looks there for the
  // reason. Only 200 counts as success.
  base::Result<std::string> text = base::ReadAll(**reply);
  if (!text) return base::Fail(text.error());
  const base::HttpResponse& head = (*reply)->head();
  if (head.status != 200) return base::Fail(base::ErrorKind::kUnknown, RefusalText(head, *text));
  return {};
}

}  // namespace

std::string ZibDestination(const std::string& bucket, const std::string& prefix,
                           const std::string& name) {
  // Joins, then folds: bucket "b", prefix "p/" and name "f" give "b/p//f" and then "b/p/f".
  // Slashes are folded in pairs, so a run of three leaves two. The scheme is added last to keep
  // its own double slash.
  std::string joined = bucket + "/" + prefix + "/" + name;
  std::string folded;
  for (size_t i = 0; i < joined.size(); ++i) {
    folded += joined[i];
    if (joined[i] == '/' && i + 1 < joined.size() && joined[i + 1] == '/') ++i;
  }
  return "zib://" + folded;
}

base::Result<void> uploadToZib(const std::string& source, const std::string& name,
                               const ZibGrant& grant) {
  std::string destination = ZibDestination(grant.Bucket, grant.Path, name);
  console::Info("zib endpoint:    " + Bracketed(grant.Endpoint));
  console::Info("zib target path: " + Bracketed(destination));
  return RunZibCopy(source, destination, grant);
}

base::Result<void> uploadToMinIO(const std::string& source, const std::string& name,
                                 const ZibGrant& grant) {
  if (!IsHostAndPort(grant.Endpoint)) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "Failed to init minio client: endpoint \"" + grant.Endpoint +
                          "\" is not a host with an optional port");
  }
  struct stat info {};
  // Upload lets a missing source pass its first check, so on this path it fails here.
  if (stat(source.c_str(), &info) != 0) return base::Fail(base::PathError("stat", source, errno));
  std::string failed = "Failed to upload [" + source + "]: ";
  if (S_ISDIR(info.st_mode)) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      failed + "it is a directory; an S3-compatible store takes one file");
  }
  if (auto checked = zibutil::checkUploadSource(source, info.st_mode); !checked) return checked;
  // The body holds the file to the size and modification time it has when
  // opened: a file changed before its last bytes go cuts the PUT short.
  base::Result<std::unique_ptr<zib::fileBody>> file = zib::fileBody::Open(source, "");
  if (!file) return base::Fail(base::ErrorKind::kIo, failed + file.error().message());
  // Must be taken before the file is moved into body; it becomes both the bar's total and the
  // announced length of the PUT.
  const std::int64_t size = (*file)->Remaining().value_or(0);

  ProgressBar bar(size, base::Console().err_is_terminal());
  bar.Start();
  std::string object = grant.Path + "/" + name;
  std::string content_type = zib::TypeByExtension(source);
  if (content_type.empty()) content_type = "application/octet-stream";
  CountedSource body(std::move(*file), MinIOProgress(bar));
  // The request uses the escaped bucket and object name, while the path printed at the end shows
  // them unescaped.
  std::string url = "http://" + grant.Endpoint + "/" + zib::escapeKey(grant.Bucket) + "/" +
                    EscapeObjectName(object);
  if (auto put = PutObject(url, content_type, size, body); !put) {
    return base::Fail(put.error().kind(), failed + put.error().message());
  }
  bar.Finish();
  console::Info("Upload " + source + " successfully");
  console::Info("Path: " +
                Bracketed("http://" + grant.Endpoint + "/" + grant.Bucket + "/" + object));
  return {};
}

base::Result<void> Upload(const settings::RootConfiguration& settings,
                          const settings::UploadConfiguration& config, const std::string& source) {
  // A source that is no file or folder is refused before the platform is
  // asked for a grant; one that is missing fails where it is read.
  if (struct stat info{}; stat(source.c_str(), &info) == 0) {
    if (auto checked = zibutil::checkUploadSource(source, info.st_mode); !checked) return checked;
  }
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  auto reply = core::GetZibAuthorizeRequest(**request, config.EndpointTypeInner);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  auto member = [&](const char* key) { return reply->QueryToString(key).value_or(""); };
  // Members the reply lacks become empty strings; for SecurityToken that decides the branch below.
  ZibGrant grant{
      .SecurityToken = member("SecurityToken"),
      .AccessKeyId = member("AccessKeyId"),
      .AccessKeySecret = member("AccessKeySecret"),
      .Endpoint = member("Endpoint"),
      .Bucket = member("Bucket"),
      .Path = member("Path"),
  };
  // With KeepDirectoryPath the source is used as typed; otherwise only its last component is, so
  // "logs/a.txt" is stored as "a.txt" under the grant's path.
  std::string name = source;
  if (!config.KeepDirectoryPath) {
    base::Result<std::string> absolute = AbsolutePath(source);
    if (!absolute) return base::Fail(absolute.error());
    name = BaseName(*absolute);
  }
  if (grant.SecurityToken.empty()) return uploadToMinIO(source, name, grant);
  return uploadToZib(source, name, grant);
}

}  // namespace vemocmd
