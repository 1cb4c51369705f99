/*
 * Turns an address text into a CloudURL or a FileURL and checks it. StorageURLFromString picks the
 * type by the scheme and runs its Init, CloudURLFromString narrows the result to a cloud address,
 * and ObjectURLFromString also demands both names; each passes on the error of the step before.
 * Decoding takes place inside Init and only for the encoding type "url". Failures made here all go
 * through URLError, so they share one error kind.
 */
#include "zibutil/lib/storage_url.h"

#include <fmt/format.h>

#include <cctype>

#include "base/strconv.h"
#include "base/url.h"
#include "zibutil/lib/config.h"

namespace zibutil {
base::Error URLError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

namespace {

bool HasSchemePrefix(const std::string& urlStr) {
  return base::ToLowerAscii(urlStr).starts_with(SchemePrefix);
}

// text decoded in place; what names it in the error ("object", "file").
base::Result<void> DecodeName(std::string& text, const std::string& urlStr, const char* what) {
  auto decoded = QueryUnescape(text);
  if (!decoded) {
    return base::Fail(URLError(fmt::format("invalid cloud url: {}, {} name is not url encoded, {}",
                                           urlStr, what, decoded.error().message())));
  }
  text = *std::move(decoded);
  return {};
}

}  // namespace

base::Result<std::string> QueryUnescape(std::string_view text) {
  // base::QueryUnescape alone decides whether the text is valid; the scan below runs only after a
  // failure, to find the escape the message names.
  if (auto decoded = base::QueryUnescape(text)) return *decoded;
  size_t at = 0;
  while ((at = text.find('%', at)) != std::string_view::npos) {
    // For "a%20b%zz" the scan passes "%20", stops at index 5 and reports "%zz"; a cut-off "%4" at
    // the end is reported as it stands. The casts are needed because isxdigit is undefined for
    // negative char values.
    if (at + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[at + 2]))) {
      break;
    }
    at += 3;
  }
  return base::Fail(URLError("invalid URL escape " + base::Quote(text.substr(at, 3))));
}

base::Result<void> CloudURL::Init(const std::string& url, const std::string& encodingType) {
  urlStr = url;
  std::string path = url;
  if (HasSchemePrefix(path)) {
    path = path.substr(std::string_view(SchemePrefix).size());
  } else if (path.starts_with('/')) {
    path = path.substr(1);
  }
  const size_t slash = path.find('/');
  bucket = path.substr(0, slash);
  object = slash == std::string::npos ? "" : path.substr(slash + 1);
  // Decoded after the split, so an encoded slash ("%2F") stays part of the object and cannot move
  // the border to the bucket.
  if (encodingType == "url" && slash != std::string::npos) {
    if (auto done = DecodeName(object, urlStr, "object"); !done) return done;
  }
  if (bucket.empty() && !object.empty()) {
    return base::Fail(URLError(fmt::format("invalid cloud url: {}, miss bucket", urlStr)));
  }
  if (encodingType == "url" && !bucket.empty() && object.empty()) {
    // A bucket on its own is refused when decoding would change it, as with "my%2Dbucket"; one
    // that does not decode at all passes this test unchanged.
    if (auto decoded = QueryUnescape(bucket); decoded && *decoded != bucket) {
      return base::Fail(URLError(fmt::format(
          "invalid cloud url: {}, bucket url do not support --encoding-type option", urlStr)));
    }
  }
  return {};
}

base::Result<void> CloudURL::checkObjectPrefix() const {
  if (object.starts_with('/')) {
    return base::Fail(URLError(
        fmt::format("invalid cloud url: {}, object name should not begin with \"/\"", urlStr)));
  }
  if (object.starts_with('\\')) {
    return base::Fail(URLError(
        fmt::format("invalid cloud url: {}, object name should not begin with \"\\\"", urlStr)));
  }
  return {};
}

base::Result<void> CloudURL::checkIsObjectURL() const {
  if (bucket.empty()) {
    return base::Fail(URLError(fmt::format("invalid cloud url: {}, miss bucket", urlStr)));
  }
  if (object.empty()) {
    return base::Fail(URLError(fmt::format("invalid cloud url: {}, miss object", urlStr)));
  }
  return {};
}

std::string CloudURL::ToString() const { return CloudURLToString(bucket, object); }

std::string CloudURLToString(const std::string& bucket, const std::string& object) {
  std::string text = SchemePrefix + bucket;
  if (!object.empty()) text += "/" + object;
  return text;
}

base::Result<void> FileURL::Init(const std::string& url, const std::string& encodingType) {
  std::string path = url;
  if (encodingType == "url") {
    if (auto done = DecodeName(path, url, "file"); !done) return done;
  }
  // Expanded after decoding, so a "%" in the home directory's own name is never taken for an
  // escape.
  urlStr = ExpandHomeDir(path);
  return {};
}

base::Result<std::unique_ptr<StorageURLer>> StorageURLFromString(const std::string& urlStr,
                                                                 const std::string& encodingType) {
  if (HasSchemePrefix(urlStr)) {
    auto url = std::make_unique<CloudURL>();
    if (auto done = url->Init(urlStr, encodingType); !done) return base::Fail(done.error());
    return url;
  }
  auto url = std::make_unique<FileURL>();
  if (auto done = url->Init(urlStr, encodingType); !done) return base::Fail(done.error());
  return url;
}

base::Result<CloudURL> CloudURLFromString(const std::string& urlStr,
                                          const std::string& encodingType) {
  auto url = StorageURLFromString(urlStr, encodingType);
  if (!url) return base::Fail(url.error());
  // Null for a FileURL, which is what a text without the scheme, such as "b/a", has become by now.
  auto* cloud = dynamic_cast<CloudURL*>(url->get());
  if (cloud == nullptr) {
    return base::Fail(URLError(
        fmt::format("invalid cloud url: \"{}\", please make sure the url starts with: \"{}\"",
                    urlStr, SchemePrefix)));
  }
  return std::move(*cloud);
}

base::Result<CloudURL> ObjectURLFromString(const std::string& urlStr,
                                           const std::string& encodingType) {
  auto url = CloudURLFromString(urlStr, encodingType);
  if (!url) return url;
  if (auto checked = url->checkIsObjectURL(); !checked) return base::Fail(checked.error());
  return url;
}

}  // namespace zibutil
