/*
 * Builds the XML replies by joining strings and reads the request bodies with pugixml. Values
 * enter a document through Element or AppendElement, which escape them, while tag names and
 * constants such as kOwner go in as they are. Listings that can be URL-encoded pass keys, prefixes
 * and markers through QueryEscape before the XML escaping. The parsers return nullopt for a body
 * that isn't XML or lacks the expected root, and they don't judge the values they find.
 */
#include "fakes/zib/documents.h"

#include <cctype>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

namespace fakes::zib {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Finished markup, so it is appended directly; passing it through Element would escape its tags.
constexpr char kOwner[] = "<Owner><ID>1234567890</ID><DisplayName>vemo</DisplayName></Owner>";

// Works byte by byte. The five escaped characters are ASCII, so multi-byte UTF-8 sequences pass
// through whole.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

// Appends <name>escaped text</name>.
void AppendElement(std::string& out, std::string_view name, std::string_view text) {
  // name is written twice and unescaped, so it has to be a valid tag name.
  out += '<';
  out += name;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += name;
  out += '>';
}

std::string Element(std::string_view name, std::string_view text) {
  std::string out;
  AppendElement(out, name, text);
  return out;
}

std::string Bool(bool value) { return value ? "true" : "false"; }

std::tm Utc(TimePoint t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

std::string HttpDate(TimePoint t) {
  std::tm tm = Utc(t);
  char text[64];
  // Day and month names come from the process locale; they are the English ones HTTP wants as long
  // as that stays the C locale.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

std::string IsoTime(TimePoint t) {
  std::tm tm = Utc(t);
  char text[64];
  // The milliseconds are a literal, so a fraction of a second in t is never shown.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return text;
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // unsigned char matters twice: isalnum needs a non-negative value, and c >> 4 must stay within 0
  // to 15 as an index.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // A slash is 0x2F, so it takes kDigits[2] and kDigits[15] and becomes "%2F"; the slashes in
      // a key are escaped too.
      out += {'%', kDigits[c >> 4], kDigits[c & 15]};
    }
  }
  return out;
}

std::string ErrorDocument(const std::string& code, const std::string& message,
                          const std::string& request_id) {
  // The std::string in the middle is needed because two character arrays can't be joined with +;
  // from there on each + yields a string.
  return kDeclaration + std::string("<Error>") + Element("Code", code) +
         Element("Message", message) + Element("RequestId", request_id) +
         Element("HostId", "vemo-fake-zib") + "</Error>";
}

std::string ListAllMyBucketsResult(const BucketList& list) {
  std::string out = kDeclaration + std::string("<ListAllMyBucketsResult>") +
                    Element("Prefix", list.prefix) + Element("Marker", list.marker) +
                    Element("MaxKeys", std::to_string(list.max_keys)) +
                    Element("IsTruncated", Bool(list.truncated));
  // NextMarker appears only on a truncated page, so otherwise it doesn't matter what next_marker
  // holds.
  if (list.truncated) out += Element("NextMarker", list.next_marker);
  out += kOwner + std::string("<Buckets>");
  for (const BucketEntry& b : list.buckets) {
    out += "<Bucket>" + Element("CreationDate", IsoTime(b.created)) +
           Element("Location", "zib-local") + Element("Name", b.name) +
           Element("StorageClass", b.storage_class) + "</Bucket>";
  }
  return out + "</Buckets></ListAllMyBucketsResult>";
}

std::optional<std::string> CreateBucketStorageClass(const std::string& body) {
  pugi::xml_document document;
  // load_buffer parses a copy, so the caller's body stays as it is.
  if (body.empty() || !document.load_buffer(body.data(), body.size())) return std::nullopt;
  pugi::xml_node storage = document.child("CreateBucketConfiguration").child("StorageClass");
  if (!storage) return std::nullopt;
  // An element that is present but empty gives an empty string, not nullopt, so callers can tell
  // it from a missing one.
  return std::string(storage.text().get());
}

// Only name, time, acl and storage class vary; endpoints, location, owner, redundancy and
// encryption are fixed texts.
std::string BucketInfo(const std::string& name, TimePoint created, const std::string& acl,
                       const std::string& storage_class) {
  return kDeclaration + std::string("<BucketInfo><Bucket>") +
         Element("CreationDate", IsoTime(created)) + Element("ExtranetEndpoint", "127.0.0.1") +
         Element("IntranetEndpoint", "127.0.0.1") + Element("Location", "zib-local") +
         Element("Name", name) + kOwner + "<AccessControlList>" + Element("Grant", acl) +
         "</AccessControlList>" + Element("DataRedundancyType", "LRS") +
         Element("StorageClass", storage_class) + "<ServerSideEncryptionRule>" +
         Element("SSEAlgorithm", "None") + "</ServerSideEncryptionRule></Bucket></BucketInfo>";
}

std::string AccessControlPolicy(const std::string& acl) {
  return kDeclaration + std::string("<AccessControlPolicy>") + kOwner + "<AccessControlList>" +
         Element("Grant", acl) + "</AccessControlList></AccessControlPolicy>";
}

std::string ListBucketResult(const ObjectList& list) {
  // Applied to the fields that may hold arbitrary key bytes; the bucket name, etags and numbers
  // stay as they are. EncodingType below tells the client to undo it, so both must follow the same
  // flag.
  auto text = [&](const std::string& value) {
    return list.url_encoded ? QueryEscape(value) : value;
  };
  std::string out = kDeclaration + std::string("<ListBucketResult>") +
                    Element("Name", list.bucket) + Element("Prefix", text(list.prefix)) +
                    Element("Marker", text(list.marker)) +
                    Element("MaxKeys", std::to_string(list.max_keys)) +
                    Element("Delimiter", text(list.delimiter));
  if (list.url_encoded) out += Element("EncodingType", "url");
  out += Element("IsTruncated", Bool(list.truncated));
  if (list.truncated) out += Element("NextMarker", text(list.next_marker));
  // A page holds up to a thousand entries: one buffer, no pieces.
  out.reserve(out.size() + list.objects.size() * 320);
  for (const ObjectEntry& o : list.objects) {
    out += "<Contents>";
    // AppendElement writes straight into the reserved buffer, where Element would build one more
    // temporary string per field. The 320 bytes per object are only an estimate; with longer
    // entries the buffer still grows.
    AppendElement(out, "Key", text(o.key));
    AppendElement(out, "LastModified", IsoTime(o.modified));
    AppendElement(out, "ETag", o.etag);
    AppendElement(out, "Type", o.type);
    AppendElement(out, "Size", std::to_string(o.size));
    AppendElement(out, "StorageClass", o.storage_class);
    out += kOwner;
    out += "</Contents>";
  }
  for (const std::string& prefix : list.common_prefixes) {
    out += "<CommonPrefixes>" + Element("Prefix", text(prefix)) + "</CommonPrefixes>";
  }
  return out + "</ListBucketResult>";
}

std::string CopyResult(const std::string& root, TimePoint modified, const std::string& etag) {
  // root goes into both tags unescaped. The first pair of parentheses makes a std::string before
  // it meets the character array on its left.
  return kDeclaration + ("<" + root + ">") + Element("LastModified", IsoTime(modified)) +
         Element("ETag", etag) + ("</" + root + ">");
}

std::optional<DeleteRequest> ParseDelete(const std::string& body) {
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) return std::nullopt;
  pugi::xml_node root = document.child("Delete");
  if (!root) return std::nullopt;
  DeleteRequest request;
  for (pugi::xml_node object : root.children("Object")) {
    // An Object without a Key still adds an entry, an empty string, because pugixml's null nodes
    // yield empty text.
    request.keys.push_back(object.child("Key").text().get());
  }
  // Only the exact text "true" counts; a missing Quiet reads as empty text and gives false.
  request.quiet = std::string_view(root.child("Quiet").text().get()) == "true";
  return request;
}

// Lists the keys it is given and knows nothing of quiet; leaving keys out is up to the caller.
std::string DeleteResult(const std::vector<std::string>& keys, bool url_encoded) {
  std::string out = kDeclaration + std::string("<DeleteResult>");
  if (url_encoded) out += Element("EncodingType", "url");
  for (const std::string& key : keys) {
    out += "<Deleted>" + Element("Key", url_encoded ? QueryEscape(key) : key) + "</Deleted>";
  }
  return out + "</DeleteResult>";
}

std::string InitiateMultipartUploadResult(const std::string& bucket, const std::string& key,
                                          const std::string& upload_id) {
  return kDeclaration + std::string("<InitiateMultipartUploadResult>") + Element("Bucket", bucket) +
         Element("Key", key) + Element("UploadId", upload_id) + "</InitiateMultipartUploadResult>";
}

std::optional<std::vector<CompletedPart>> ParseComplete(const std::string& body) {
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) return std::nullopt;
  pugi::xml_node root = document.child("CompleteMultipartUpload");
  if (!root) return std::nullopt;
  std::vector<CompletedPart> parts;
  // Parts keep the order of the body, and neither order nor duplicates are checked here. A missing
  // or non-numeric PartNumber becomes 0, and entities in the ETag, such as escaped quotes, come
  // back decoded.
  for (pugi::xml_node part : root.children("Part")) {
    parts.push_back({part.child("PartNumber").text().as_int(), part.child("ETag").text().get()});
  }
  return parts;
}

std::string CompleteMultipartUploadResult(const std::string& bucket, const std::string& key,
                                          const std::string& etag) {
  return kDeclaration + std::string("<CompleteMultipartUploadResult>") +
         Element("Location", "http://127.0.0.1/" + bucket + "/" + key) + Element("Bucket", bucket) +
         Element("Key", key) + Element("ETag", etag) + "</CompleteMultipartUploadResult>";
}

// Unlike NextMarker in ListBucketResult, NextPartNumberMarker is written even when the list isn't
// truncated, so clients have to go by IsTruncated.
std::string ListPartsResult(const PartList& list) {
  std::string out = kDeclaration + std::string("<ListPartsResult>") +
                    Element("Bucket", list.bucket) + Element("Key", list.key) +
                    Element("UploadId", list.upload_id) +
                    Element("PartNumberMarker", std::to_string(list.marker)) +
                    Element("NextPartNumberMarker", std::to_string(list.next_marker)) +
                    Element("MaxParts", std::to_string(list.max_parts)) +
                    Element("IsTruncated", Bool(list.truncated));
  for (const PartEntry& p : list.parts) {
    out += "<Part>" + Element("PartNumber", std::to_string(p.number)) +
           Element("LastModified", IsoTime(p.modified)) + Element("ETag", p.etag) +
           Element("Size", std::to_string(p.size)) + "</Part>";
  }
  return out + "</ListPartsResult>";
}

std::string ListMultipartUploadsResult(const UploadList& list) {
  auto text = [&](const std::string& value) {
    return list.url_encoded ? QueryEscape(value) : value;
  };
  // Both next markers are written in any case, empty when unset. Upload ids don't pass through
  // text, even with url_encoded on, so clients must take them literally.
  std::string out = kDeclaration + std::string("<ListMultipartUploadsResult>") +
                    Element("Bucket", list.bucket) + Element("KeyMarker", text(list.key_marker)) +
                    Element("UploadIdMarker", list.upload_id_marker) +
                    Element("NextKeyMarker", text(list.next_key_marker)) +
                    Element("NextUploadIdMarker", list.next_upload_id_marker) +
                    Element("Delimiter", text(list.delimiter)) +
                    Element("Prefix", text(list.prefix)) +
                    Element("MaxUploads", std::to_string(list.max_uploads)) +
                    Element("IsTruncated", Bool(list.truncated));
  for (const UploadEntry& u : list.uploads) {
    out += "<Upload>" + Element("Key", text(u.key)) + Element("UploadId", u.upload_id) +
           Element("Initiated", IsoTime(u.initiated)) + "</Upload>";
  }
  for (const std::string& prefix : list.common_prefixes) {
    out += "<CommonPrefixes>" + Element("Prefix", text(prefix)) + "</CommonPrefixes>";
  }
  return out + "</ListMultipartUploadsResult>";
}

}  // namespace fakes::zib
