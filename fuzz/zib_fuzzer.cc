// The object-storage client on what it reads from outside: every operation
// that reads a reply (XML listings, error documents, multipart results, reply
// headers and the metadata lines printed from them) on an arbitrary reply,
// the request documents' writer, and the three checkpoint files.
//
// Input: the first byte picks what is read. A reply: the next byte picks the
// status, the one after the size of the chunks a streamed body arrives in;
// then header lines up to a blank line, then the body. A checkpoint: the rest
// is the file. A request document: the rest is one text.
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/clock.h"
#include "fuzz_input.h"
#include "scratch.h"
#include "scripted_reply.h"
#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/client.h"
#include "zib/copy_checkpoint.h"
#include "zib/download_checkpoint.h"
#include "zib/upload_checkpoint.h"
#include "zib/xml.h"
#include "zibutil/lib/header_lines.h"

namespace {

constexpr int kStatuses[] = {200, 200, 200, 200, 204, 206, 301, 400, 403, 404, 409, 500, 503};

const std::string& CheckpointPath() {
  static const std::string path = fuzz::Scratch::Path("cp");
  return path;
}

zib::Header HeaderOf(const zib::objectStat& stat) {
  return {{"Content-Length", {std::to_string(stat.Size)}},
          {"Last-Modified", {stat.LastModified}},
          {"ETag", {stat.Etag}}};
}

// A checkpoint read back, written and read again is the same record; one
// whose digest is made good passes or fails its checks without harm.
template <class Record>
void RoundTrip(std::string_view text, void (*use)(Record&)) {
  const std::string& path = CheckpointPath();
  fuzz::Scratch::Write(path, text);
  Record record;
  if (!record.load(path)) return;
  auto first = record.text();
  fuzz::Check(first.has_value());
  fuzz::Scratch::Write(path, *first);
  Record again;
  fuzz::Check(again.load(path).has_value());
  auto second = again.text();
  fuzz::Check(second.has_value() && *second == *first);
  auto digest = record.digest();
  fuzz::Check(digest.has_value());
  record.MD5 = *digest;
  use(record);
}

void UseUpload(zib::uploadCheckpoint& cp) {
  (void)cp.todoParts();
  (void)cp.getCompletedBytes();
  (void)cp.allParts();
  if (!cp.Parts.empty()) cp.updatePart({cp.Parts.back().Chunk.Number, "\"etag\""}, 1);
}

void UseDownload(zib::downloadCheckpoint& cp) {
  const zib::Header meta = HeaderOf(cp.ObjStat);
  const zib::unpackedRange whole{};
  auto valid = cp.isValid(meta, std::nullopt);
  (void)cp.isValid(meta, whole);
  if (valid && *valid) {
    (void)cp.todoParts();
    (void)cp.getCompletedBytes();
  }
  (void)cp.tempPath(cp.FilePath);
}

void UseCopy(zib::copyCheckpoint& cp) {
  auto valid = cp.isValid(HeaderOf(cp.ObjStat));
  if (valid && *valid) {
    (void)cp.todoParts();
    (void)cp.getCompletedBytes();
    if (!cp.Parts.empty()) cp.update({cp.Parts.back().Number, "\"etag\""});
  }
}

// Text put between tags reads back as an XML document, as itself when it
// holds only printable ASCII and the blanks XML keeps.
void RequestDocument(std::string_view text) {
  const std::string element = zib::xmlElement("Key", text);
  pugi::xml_document document;
  // As the service reads it: blanks alone are text too.
  fuzz::Check(document.load_buffer(element.data(), element.size(),
                                   pugi::parse_default | pugi::parse_ws_pcdata,
                                   pugi::encoding_utf8));
  bool plain = true;
  for (unsigned char c : text) plain = plain && ((c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n');
  if (plain) fuzz::Check(document.child("Key").child_value() == std::string(text));
}

void Read(base::ByteSource& body) { (void)base::ReadAll(body); }

void Operation(std::uint8_t which, const zib::Bucket& bucket) {
  const zib::InitiateMultipartUploadResult imur{bucket.BucketName, "dir/key", "UPLOAD1"};
  switch (which % 14) {
    case 0:
      (void)bucket.ListObjects({zib::Prefix("dir/"), zib::Delimiter("/")});
      break;
    case 1:
      (void)bucket.Client.ListBuckets();
      break;
    case 2:
      (void)bucket.Client.GetBucketInfo(bucket.BucketName);
      break;
    case 3:
      (void)bucket.ListMultipartUploads();
      break;
    case 4:
      (void)bucket.ListUploadedParts(imur);
      break;
    case 5:
      (void)bucket.InitiateMultipartUpload("dir/key");
      break;
    case 6: {
      std::vector<zib::UploadPart> parts = {{2, "\"b\""}, {1, "\"a\""}};
      (void)bucket.CompleteMultipartUpload(imur, parts);
      break;
    }
    case 7:
      (void)bucket.DeleteObjects({"a", "b&<c>"}, {zib::DeleteObjectsQuiet(which & 0x10)});
      break;
    case 8:
      (void)bucket.CopyObject("src", "dest");
      break;
    case 9:
      (void)bucket.GetObjectACL("dir/key");
      break;
    case 10:
      if (auto headers = bucket.GetObjectDetailedMeta("dir/key")) {
        (void)zibutil::FormatHeaderLines(
            zibutil::HeaderLines(*headers, {"Date", "X-Zib-Request-Id", "Server"}), 28);
      }
      break;
    case 11:
      if (auto headers = bucket.GetSymlink("link")) {
        (void)zibutil::FormatHeaderLines(zibutil::HeaderLines(*headers, {"Content-Length"}), 24);
      }
      break;
    case 12:
      if (auto object = bucket.GetObject("dir/key")) Read(*object);
      break;
    default: {
      base::StringSource part("part bytes");
      (void)bucket.DoUploadPart({&imur, &part, 10, 1});
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3 || size > 65536) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (mode >= 0xf0) {
    const std::string_view file = rest.substr(1);
    switch (static_cast<std::uint8_t>(rest[0]) % 4) {
      case 0:
        RoundTrip<zib::uploadCheckpoint>(file, UseUpload);
        break;
      case 1:
        RoundTrip<zib::downloadCheckpoint>(file, UseDownload);
        break;
      case 2:
        RoundTrip<zib::copyCheckpoint>(file, UseCopy);
        break;
      default:
        RequestDocument(file);
        break;
    }
    return 0;
  }

  base::FakeClock clock;
  base::ScopedClock use_clock(clock);
  const int status = kStatuses[data[1] % std::size(kStatuses)];
  // One client for every input: making one runs uname for its user agent.
  static const auto transport = std::make_shared<fuzz::ScriptedTransport>(base::HttpResponse{});
  static const zib::Bucket bucket = [] {
    auto client =
        zib::New("zib-fuzz.example.com", "AKID", "secret",
                 {zib::EnableCRC(true), [](zib::Client& c) { c.HTTPClient = transport; }});
    fuzz::Check(client.has_value());
    auto made = client->Bucket("fuzz-bucket");
    fuzz::Check(made.has_value());
    return *made;
  }();
  transport->Set(fuzz::ParseReply(rest.substr(2), status), 1 + data[2] % 64);
  Operation(mode, bucket);
  return 0;
}
