// The ls command: buckets, the objects of a bucket or its unfinished
// multipart uploads, page by page, one fixed-width line each and a total.
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <ostream>

#include "base/console.h"
#include "base/strconv.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/listing_checks.h"
#include "zibutil/lib/local_time.h"
#include "zibutil/lib/storage_url.h"
#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

// Bits of the subject mask in listFiles: together they make 17, and each listing runs when its own
// bit is set.
constexpr int kObjects = 1;
constexpr int kMultipartUploads = 16;

// Values for the left argument of AppendPadded: text first and spaces after it, or the other way
// round.
constexpr bool kLeft = true;
constexpr bool kRight = false;

// Appends text padded with spaces to width as "{:<width}" or "{:>width}" would.
void AppendPadded(std::string& out, std::string_view text, std::size_t width, bool left) {
  // In pure ASCII one byte is one column, so the byte count can stand for the width. A two-byte
  // character such as "é" would be counted double, and is left to fmt.
  if (!std::ranges::all_of(text, [](unsigned char c) { return c < 0x80; })) {
    // Wider characters: fmt's own measure of them.
    if (left) {
      fmt::format_to(std::back_inserter(out), "{:<{}}", text, width);
    } else {
      fmt::format_to(std::back_inserter(out), "{:>{}}", text, width);
    }
    return;
  }
  // Text at or over the width gets no padding and is not cut; "abc" in a width of 5 gets two
  // spaces. The test also keeps the unsigned subtraction from wrapping.
  const std::size_t fill = text.size() < width ? width - text.size() : 0;
  if (!left) out.append(fill, ' ');
  out += text;
  if (left) out.append(fill, ' ');
}

base::Error ListError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

// One run: its options, the request-payer option and the limit that all
// listings of the run count down (negative: none).
struct Listing {
  // A reference, so a Listing must not outlive the command it was made for.
  const Command& command;
  // Stays empty unless RunCommand found a payer; withPayer then adds nothing to the requests.
  std::optional<zib::Option> payerOption = {};
  // Set by listFiles, as are the two flags below. listBuckets does not pass through there, and so
  // reads its options itself and counts on its own.
  std::int64_t remaining = -1;
  bool shortFormat = false;
  bool directory = false;

  std::string text(const char* key) const { return ValueOr(GetString(key, command.options)); }
  bool flag(const char* key) const { return ValueOr(GetBool(key, command.options)); }
  std::vector<zib::Option> withPayer(std::vector<zib::Option> options) const {
    if (payerOption) options.push_back(*payerOption);
    return options;
  }

  // The marker option decoded when the encoding type is "url".
  base::Result<std::string> getRawMarker(const char* key) const {
    const std::string marker = text(key);
    if (text("encodingType") != "url") return marker;
    // With encoding type "url" the marker "a%2Fb" goes out as "a/b". A marker that does not decode
    // ends its listing before the first page is asked for.
    auto decoded = QueryUnescape(marker);
    if (!decoded) {
      return base::Fail(ListError(fmt::format("invalid {}: {}, {} is not url encoded, {}", key,
                                              marker, key, decoded.error().message())));
    }
    return decoded;
  }

  base::Result<void> listBuckets();
  base::Result<void> listFiles(const CloudURL& url);
  base::Result<void> listObjects(const zib::Bucket& bucket, const CloudURL& url);
  base::Result<void> listMultipartUploads(const zib::Bucket& bucket, const CloudURL& url);
  std::int64_t displayObjectsResult(const zib::ListObjectsResult& page, const std::string& bucket,
                                    bool firstPage);
  std::int64_t displayMultipartUploadsResult(const zib::ListMultipartUploadResult& page,
                                             const std::string& bucket, bool firstPage);
};

// Pages through the buckets until the limit is reached or a page is not truncated. The total
// counts the lines printed, not the buckets received.
base::Result<void> Listing::listBuckets() {
  if (flag("directory")) {
    return base::Fail(ListError("ListBucket does not support option: \"directory\""));
  }
  const bool shortBuckets = flag("shortFormat");
  const std::int64_t limit = ValueOr(GetInt("limitedNum", command.options));
  auto marker = getRawMarker("marker");
  if (!marker) return base::Fail(marker.error());
  auto client = command.zibClient("");
  if (!client) return base::Fail(client.error());
  std::ostream& out = base::Out();
  std::string prefix;
  std::int64_t count = 0;
  ListingProgress progress;
  // A negative limit leaves the end to the last page. A limit of 0 sends no request and prints a
  // total of 0.
  while (limit < 0 || count < limit) {
    auto page = command.retry([&] {
      return client->ListBuckets(withPayer({zib::Prefix(prefix), zib::Marker(*marker)}));
    });
    if (!page) return base::Fail(page.error());
    // Kept before the marker is overwritten below, because the check at the end of the loop needs
    // the value this page was asked with.
    const ListingMarkers sent{*marker};
    // The next request repeats the prefix as the page gave it back, together with the marker it
    // named.
    prefix = page->Prefix;
    *marker = page->NextMarker;
    // Depends on the count rather than on a first-page flag, so an empty page does not use up the
    // header, and a listing without buckets prints none.
    if (!shortBuckets && count == 0 && !page->Buckets.empty()) {
      out << fmt::format("{:<30} {:>20}{}{:>12}{}{}\n", "CreationTime", "Region", "    ",
                         "StorageClass", "    ", "BucketName");
    }
    for (const zib::BucketProperties& bucket : page->Buckets) {
      // A page can hold more buckets than the limit still allows: with a limit of 5 and pages of
      // 3, the second page stops after 2.
      if (limit >= 0 && count >= limit) break;
      const std::string url = base::OutText(CloudURLToString(bucket.Name, ""));
      if (shortBuckets) {
        out << url << "\n";
      } else {
        out << fmt::format("{:<30} {:>20}{}{:>12}{}{}\n", base::LocalTimeText(bucket.CreationDate),
                           base::OutText(bucket.Location), "    ",
                           base::OutText(bucket.StorageClass), "    ", url);
      }
      ++count;
    }
    if (!page->IsTruncated) break;
    if (auto advances = progress.checkListingAdvances(sent, {*marker}); !advances) return advances;
  }
  out << fmt::format("Bucket Number is: {}\n", count);
  return {};
}

// Reads the options that the object and upload listings share, then runs one or both. They count
// down the same limit: with a limit of 5 and 3 objects shown, 2 uploads can follow.
base::Result<void> Listing::listFiles(const CloudURL& url) {
  auto bucket = command.zibBucket(url.bucket);
  if (!bucket) return base::Fail(bucket.error());
  shortFormat = flag("shortFormat");
  directory = flag("directory");
  remaining = ValueOr(GetInt("limitedNum", command.options));
  // allType wins over multipart; with neither, the objects are listed.
  const int subject = flag("allType")     ? kObjects | kMultipartUploads
                      : flag("multipart") ? kMultipartUploads
                                          : kObjects;
  if (subject & kObjects) {
    // A failed object listing ends the run, so the uploads are not tried after it.
    if (auto listed = listObjects(*bucket, url); !listed) return listed;
  }
  if (subject & kMultipartUploads) return listMultipartUploads(*bucket, url);
  return {};
}

// Shows each page as it arrives and prints the total after the last one. An error on a later page
// leaves the earlier lines printed but no total. With the limit already used up no request is
// sent, and the total is 0.
base::Result<void> Listing::listObjects(const zib::Bucket& bucket, const CloudURL& url) {
  auto marker = getRawMarker("marker");
  if (!marker) return base::Fail(marker.error());
  std::string prefix = url.object;
  // With the delimiter "/" the keys "a/1" and "a/2" come back as the one common prefix "a/", which
  // is shown as a directory.
  const std::string delimiter = directory ? "/" : "";
  std::int64_t total = 0;
  ListingProgress progress;
  for (bool firstPage = true; remaining != 0; firstPage = false) {
    auto page = command.zibListObjectsRetry(
        bucket, withPayer({zib::Prefix(prefix), zib::Marker(*marker), zib::Delimiter(delimiter)}));
    if (!page) return base::Fail(page.error());
    // The sent marker has to be saved before the page's NextMarker replaces it.
    const ListingMarkers sent{*marker};
    prefix = page->Prefix;
    *marker = page->NextMarker;
    total += displayObjectsResult(*page, bucket.BucketName, firstPage);
    if (!page->IsTruncated) break;
    if (auto advances = progress.checkListingAdvances(sent, {*marker}); !advances) return advances;
  }
  base::Out() << (directory ? "Object and Directory Number is: " : "Object Number is: ") << total
              << "\n";
  return {};
}

// Returns how many lines it showed and takes the same number off remaining, which is what ends the
// loop in listObjects.
std::int64_t Listing::displayObjectsResult(const zib::ListObjectsResult& page,
                                           const std::string& bucket, bool firstPage) {
  // A page goes out in one write; its outside texts are escaped on a terminal only.
  std::string text;
  const bool terminal = base::Console().out_is_terminal();
  std::string scratch;
  // On a terminal the returned view points into scratch, which the next call overwrites, so a
  // result must be used up before shown is called again.
  auto shown = [&](std::string_view outside) -> std::string_view {
    if (!terminal) return outside;
    scratch = base::EscapeControls(outside);
    return scratch;
  };
  // The short form: the URL alone, assembled piece by piece, used for keys and for common
  // prefixes.
  auto line = [&](std::string_view key) {
    text += SchemePrefix;
    base::AppendShown(text, bucket, terminal);
    text += '/';
    base::AppendShown(text, key, terminal);
    text += '\n';
  };
  // Short and directory listings consist of bare URLs and get no header.
  if (firstPage && !shortFormat && !directory && !page.Objects.empty()) {
    text += fmt::format("{:<30}{:>12}{}{:>12}{}{:<36}{}{}\n", "LastModifiedTime", "Size(B)", "  ",
                        "StorageClass", "   ", "ETAG", "  ", "ObjectName");
  }
  std::int64_t count = 0;
  for (const zib::ObjectProperties& object : page.Objects) {
    if (remaining == 0) break;
    if (shortFormat || directory) {
      line(object.Key);
    } else {
      // The layout of the header line, padded here: fmt measures every padded text per code point.
      AppendPadded(text, base::LocalTimeText(object.LastModified), 30, kLeft);
      AppendPadded(text, std::to_string(object.Size), 12, kRight);
      text += "  ";
      AppendPadded(text, shown(object.StorageClass), 12, kRight);
      text += "   ";
      AppendPadded(text, shown(Trim(object.ETag, "\"")), 36, kLeft);
      text += "  ";
      base::AppendShown(text, CloudURLToString(bucket, object.Key), terminal);
      text += '\n';
    }
    --remaining;
    ++count;
  }
  // Directories come after the page's objects and count against the same limit. Without the
  // directory option the loop ends at its first step.
  for (const std::string& common : page.CommonPrefixes) {
    if (!directory || remaining == 0) break;
    line(common);
    --remaining;
    ++count;
  }
  base::Out() << text;
  return count;
}

// Pages by two markers, a key and an upload id, since one key can have several unfinished uploads.
// The "marker" option serves as key marker here and as object marker in listObjects.
base::Result<void> Listing::listMultipartUploads(const zib::Bucket& bucket, const CloudURL& url) {
  auto keyMarker = getRawMarker("marker");
  if (!keyMarker) return base::Fail(keyMarker.error());
  auto uploadIDMarker = getRawMarker("uploadIDMarker");
  if (!uploadIDMarker) return base::Fail(uploadIDMarker.error());
  std::string prefix = url.object;
  const std::string delimiter = directory ? "/" : "";
  std::int64_t total = 0;
  ListingProgress progress;
  for (bool firstPage = true; remaining != 0; firstPage = false) {
    auto page = command.zibListMultipartUploadsRetry(
        bucket, withPayer({zib::Prefix(prefix), zib::KeyMarker(*keyMarker),
                           zib::UploadIDMarker(*uploadIDMarker), zib::Delimiter(delimiter)}));
    if (!page) return base::Fail(page.error());
    // Both markers are saved as a pair before they are replaced, as the check compares pairs.
    const ListingMarkers sent{*keyMarker, *uploadIDMarker};
    prefix = page->Prefix;
    *keyMarker = page->NextKeyMarker;
    *uploadIDMarker = page->NextUploadIDMarker;
    total += displayMultipartUploadsResult(*page, bucket.BucketName, firstPage);
    if (!page->IsTruncated) break;
    // An unchanged key marker is accepted as long as the upload id marker is a new one.
    if (auto advances = progress.checkListingAdvances(sent, {*keyMarker, *uploadIDMarker});
        !advances) {
      return advances;
    }
  }
  base::Out() << fmt::format("UploadID Number is: {}\n", total);
  return {};
}

std::int64_t Listing::displayMultipartUploadsResult(const zib::ListMultipartUploadResult& page,
                                                    const std::string& bucket, bool firstPage) {
  std::ostream& out = base::Out();
  // A directory listing has no layout of its own for uploads and takes the short one.
  const bool shortUploads = shortFormat || directory;
  // Unlike the object listing, the short form has a header too, because its lines have two
  // columns.
  if (firstPage && !page.Uploads.empty()) {
    out << (shortUploads ? fmt::format("{:<32}{}{}\n", "UploadID", "    ", "ObjectName")
                         : fmt::format("{:<30}{}{:<32}{}{}\n", "InitiatedTime", "    ", "UploadID",
                                       "    ", "ObjectName"));
  }
  std::int64_t count = 0;
  for (const zib::UncompletedUpload& upload : page.Uploads) {
    // Tested before each line, so a limit that ends inside a page cuts the page there.
    if (remaining == 0) break;
    const std::string url = base::OutText(CloudURLToString(bucket, upload.Key));
    const std::string uploadID = base::OutText(upload.UploadID);
    out << (shortUploads
                ? fmt::format("{:<32}{}{}\n", uploadID, "    ", url)
                : fmt::format("{:<30}{}{:<32}{}{}\n", base::LocalTimeText(upload.Initiated), "    ",
                              uploadID, "    ", url));
    --remaining;
    ++count;
  }
  return count;
}

}  // namespace

// Lists buckets when there is no argument or the URL names no bucket, otherwise the contents of
// that bucket. The payer is checked once a URL is given, before any request is made, and only
// "Requester" is accepted.
base::Result<void> ListCommand::RunCommand() {
  Listing listing{.command = command};
  if (command.args.empty()) return listing.listBuckets();
  auto url = CloudURLFromString(command.args[0], listing.text("encodingType"));
  if (!url) return base::Fail(url.error());
  const std::string payer = listing.text("payer");
  if (!payer.empty() && payer != "Requester") {
    return base::Fail(ListError(fmt::format("invalid request payer: {}, please check", payer)));
  }
  if (!payer.empty()) listing.payerOption = zib::RequestPayer(payer);
  if (url->bucket.empty()) return listing.listBuckets();
  return listing.listFiles(*url);
}

}  // namespace zibutil
