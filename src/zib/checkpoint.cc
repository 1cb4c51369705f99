#include "zib/checkpoint.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "base/base64.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/file.h"
#include "base/strconv.h"
#include "zib/bucket.h"
#include "zib/xml.h"

namespace zib {
namespace {

std::string HexLower(std::string_view bytes) {
  std::string hex = base::HexUpper(bytes);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

std::string Md5Hex(const std::string& text) { return HexLower(base::Md5(text).value_or("")); }

// Reads the members of a checkpoint document: keys without regard to case,
// absent or null members as zero values, and the first member of a wrong
// type (or named twice) kept as the error.
class jsonReader {
 public:
  const base::Json* member(const base::Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const base::Json* found = nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (strcasecmp(it.key().c_str(), key) != 0) continue;
      // Two members for one field leave its value in doubt.
      if (found != nullptr) return refuse(key, "named once"), nullptr;
      found = &*it;
    }
    return found != nullptr && !found->is_null() ? found : nullptr;
  }
  std::string text(const base::Json& object, const char* key) {
    const base::Json* value = member(object, key);
    if (value == nullptr) return "";
    if (!value->is_string()) return refuse(key, "a string"), "";
    return value->get<std::string>();
  }
  std::int64_t integer(const base::Json& object, const char* key) {
    const base::Json* value = member(object, key);
    if (value == nullptr) return 0;
    if (!value->is_number_integer()) return refuse(key, "an integer"), 0;
    return value->get<std::int64_t>();
  }
  std::uint64_t unsignedInteger(const base::Json& object, const char* key) {
    const base::Json* value = member(object, key);
    if (value == nullptr) return 0;
    if (!value->is_number_unsigned()) return refuse(key, "an unsigned integer"), 0;
    return value->get<std::uint64_t>();
  }
  bool boolean(const base::Json& object, const char* key) {
    const base::Json* value = member(object, key);
    if (value == nullptr) return false;
    if (!value->is_boolean()) return refuse(key, "a boolean"), false;
    return value->get<bool>();
  }
  const base::Json& object(const base::Json& parent, const char* key) {
    static const base::Json kEmpty = base::Json::object();
    const base::Json* value = member(parent, key);
    if (value == nullptr) return kEmpty;
    if (!value->is_object()) return refuse(key, "an object"), kEmpty;
    return *value;
  }
  const base::Json& array(const base::Json& parent, const char* key) {
    static const base::Json kEmpty = base::Json::array();
    const base::Json* value = member(parent, key);
    if (value == nullptr) return kEmpty;
    if (!value->is_array()) return refuse(key, "an array"), kEmpty;
    return *value;
  }
  base::Result<void> status() const {
    if (error_) return base::Fail(*error_);
    return {};
  }
  void refuseAll(const char* key) { refuse(key, "a list of booleans"); }

 private:
  void refuse(const char* key, const char* kind) {
    if (!error_) {
      error_ = base::Error(base::ErrorKind::kParse,
                           std::string("zib: checkpoint member ") + key + " is not " + kind);
    }
  }
  std::optional<base::Error> error_;
};

base::OrderedJson PartJson(const UploadPart& part) {
  return {{"XMLName", {{"Space", ""}, {"Local", ""}}},
          {"PartNumber", part.PartNumber},
          {"ETag", part.ETag}};
}

UploadPart ReadPart(jsonReader& reader, const base::Json& json) {
  return {static_cast<int>(reader.integer(json, "PartNumber")), reader.text(json, "ETag")};
}

// The digest of a record's text form with its "MD5" empty.
template <class Record>
base::Result<std::string> recordDigest(const Record& record) {
  Record copy = record;
  copy.MD5.clear();
  base::Result<std::string> text = copy.text();
  if (!text) return text;
  base::Result<std::string> md5 = base::Md5(*text);
  if (!md5) return md5;
  return base::Base64Encode(*md5);
}

// Built once with "MD5" empty, the digest then put between its quotes (base64
// needs no escaping): a transfer dumps after every part.
template <class Record>
base::Result<void> dumpRecord(Record& record, const std::string& filePath) {
  std::string previous = std::exchange(record.MD5, std::string());
  base::Result<std::string> text = record.text();
  base::Result<std::string> md5 = text ? base::Md5(*text) : base::Fail(text.error());
  if (!md5) {
    record.MD5 = std::move(previous);
    return base::Fail(md5.error());
  }
  record.MD5 = base::Base64Encode(*md5);
  constexpr std::string_view kEmptyDigest = "\"MD5\":\"\"";
  text->insert(text->find(kEmptyDigest) + kEmptyDigest.size() - 1, record.MD5);
  return writeCheckpointFile(filePath, *text);
}

// The magic and the digest are the record's own.
template <class Record>
bool intact(const Record& record, const char* magic) {
  base::Result<std::string> sum = recordDigest(record);
  return record.Magic == magic && sum && *sum == record.MD5;
}

base::Result<objectStat> statOf(const Header& meta) {
  base::Result<std::int64_t> size = base::ParseInt(HeaderGet(meta, "Content-Length"));
  if (!size) return base::Fail(size.error());
  return objectStat{*size, HeaderGet(meta, "Last-Modified"), HeaderGet(meta, "ETag")};
}

base::Result<bool> sameObject(const objectStat& recorded, const Header& meta) {
  base::Result<objectStat> now = statOf(meta);
  if (!now) return base::Fail(now.error());
  return now->Size == recorded.Size && now->LastModified == recorded.LastModified &&
         now->Etag == recorded.Etag;
}

base::OrderedJson StatJson(const objectStat& stat) {
  return {{"Size", stat.Size}, {"LastModified", stat.LastModified}, {"Etag", stat.Etag}};
}

objectStat ReadStat(jsonReader& reader, const base::Json& json) {
  return {reader.integer(json, "Size"), reader.text(json, "LastModified"),
          reader.text(json, "Etag")};
}

base::OrderedJson FlagsJson(const std::vector<bool>& flags) {
  base::OrderedJson out = base::OrderedJson::array();
  for (bool flag : flags) out.push_back(flag);
  return out;
}

std::vector<bool> ReadFlags(jsonReader& reader, const base::Json& json, const char* key) {
  std::vector<bool> flags;
  for (const base::Json& flag : reader.array(json, key)) {
    if (!flag.is_boolean()) {
      reader.refuseAll(key);
      return {};
    }
    flags.push_back(flag.get<bool>());
  }
  return flags;
}

std::string derivedCpPath(const cpConfig& cpConf, const std::string& src, const std::string& dest,
                          const std::string& versionId) {
  if (!cpConf.FilePath.empty() || cpConf.DirPath.empty()) return cpConf.FilePath;
  return cpConf.DirPath + "/" + getCpFileName(src, dest, versionId);
}

std::string absolutePath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// The parts whose flag is not set, in list order.
template <class Part>
std::vector<Part> partsNotDone(const std::vector<Part>& parts, const std::vector<bool>& done) {
  std::vector<Part> todo;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!done[i]) todo.push_back(parts[i]);
  }
  return todo;
}

template <class Part>
std::int64_t bytesDone(const std::vector<Part>& parts, const std::vector<bool>& done) {
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (done[i]) bytes += parts[i].length();
  }
  return bytes;
}

// Completes the upload; only then is the checkpoint file removed.
base::Result<void> completeUpload(const Bucket& bucket, const InitiateMultipartUploadResult& imur,
                                  std::vector<UploadPart>& parts, const std::string& cpFilePath,
                                  const std::vector<Option>& options) {
  base::Result<CompleteMultipartUploadResult> done =
      bucket.CompleteMultipartUpload(imur, parts, options);
  if (!done) return base::Fail(done.error());
  ::unlink(cpFilePath.c_str());
  return {};
}

}  // namespace

int getRoutines(const std::vector<Option>& options) {
  base::Result<OptionLookup> found = isOptionSet(options, "x-routine-num");
  if (!found || !found->isSet) return 1;
  const int* routines = std::any_cast<int>(&found->value);
  if (routines == nullptr) return 1;
  return std::clamp(*routines, 1, 100);
}

std::optional<cpConfig> getCpConfig(const std::vector<Option>& options) {
  base::Result<OptionLookup> found = isOptionSet(options, "x-cp-config");
  if (!found || !found->isSet) return std::nullopt;
  const cpConfig* config = std::any_cast<cpConfig>(&found->value);
  if (config == nullptr) return std::nullopt;
  return *config;
}

std::string getCpFileName(const std::string& src, const std::string& dest,
                          const std::string& versionId) {
  std::string name = Md5Hex(src) + "-" + Md5Hex(dest);
  if (!versionId.empty()) name += "-" + Md5Hex(versionId);
  return name + ".cp";
}

std::string getUploadCpFilePath(const cpConfig& cpConf, const std::string& srcFile,
                                const std::string& destBucket, const std::string& destObject) {
  return derivedCpPath(cpConf, absolutePath(srcFile), "zib://" + destBucket + "/" + destObject, "");
}

std::string getDownloadCpFilePath(const cpConfig& cpConf, const std::string& srcBucket,
                                  const std::string& srcObject, const std::string& versionId,
                                  const std::string& destFile) {
  return derivedCpPath(cpConf, "zib://" + srcBucket + "/" + srcObject, absolutePath(destFile),
                       versionId);
}

std::string getCopyCpFilePath(const cpConfig& cpConf, const std::string& srcBucket,
                              const std::string& srcObject, const std::string& destBucket,
                              const std::string& destObject, const std::string& versionId) {
  return derivedCpPath(cpConf, "zib://" + srcBucket + "/" + srcObject,
                       "zib://" + destBucket + "/" + destObject, versionId);
}

std::string getVersionId(const std::vector<Option>& options) {
  base::Result<OptionLookup> found = isOptionSet(options, "versionId");
  if (!found || !found->isSet) return "";
  const std::string* id = std::any_cast<std::string>(&found->value);
  return id != nullptr ? *id : "";
}

base::Result<void> writeCheckpointFile(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return base::Fail(base::PathError("open", temp, errno));
  if (base::Result<void> written = base::WriteAll(fd, text, temp); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return written;
  }
  if (::close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return base::Fail(base::PathError("rename", temp, err));
  }
  return {};
}

base::Result<base::Json> readCheckpointFile(const std::string& path) {
  base::Result<std::string> text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  base::Result<base::Json> json = base::ParseJson(*text, base::JsonNumbers::kAsWritten);
  if (!json) return json;
  if (!json->is_object()) {
    return base::Fail(base::ErrorKind::kParse, "zib: checkpoint " + path + " is not an object");
  }
  return json;
}

std::string formatCpTime(base::SystemTime t) {
  base::Zone zone = base::CurrentClock().LocalZone(t);
  auto local = std::chrono::floor<std::chrono::nanoseconds>(t) + zone.offset;
  auto days = std::chrono::floor<std::chrono::days>(local);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(local - days));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string out = text;
  auto nanos = (local - std::chrono::floor<std::chrono::seconds>(local)).count();
  if (nanos != 0) {
    std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(nanos));
    std::string fraction = text;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(zone.offset).count();
  if (minutes == 0) return out + "Z";
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", minutes < 0 ? '-' : '+',
                static_cast<long long>(std::abs(minutes) / 60),
                static_cast<long long>(std::abs(minutes) % 60));
  return out + text;
}

base::Result<std::string> uploadCheckpoint::text() const {
  base::OrderedJson parts = base::OrderedJson::array();
  for (const cpPart& part : Parts) {
    parts.push_back({{"Chunk",
                      {{"Number", part.Chunk.Number},
                       {"Offset", part.Chunk.Offset},
                       {"Size", part.Chunk.Size}}},
                     {"Part", PartJson(part.Part)},
                     {"IsCompleted", part.IsCompleted}});
  }
  base::OrderedJson record = {
      {"Magic", Magic},
      {"MD5", MD5},
      {"FilePath", FilePath},
      {"FileStat",
       {{"Size", FileStat.Size}, {"LastModified", FileStat.LastModified}, {"MD5", FileStat.MD5}}},
      {"ObjectKey", ObjectKey},
      {"UploadID", UploadID},
      {"Parts", std::move(parts)},
  };
  return base::Marshal(record);
}

base::Result<std::string> uploadCheckpoint::digest() const { return recordDigest(*this); }

base::Result<void> uploadCheckpoint::load(const std::string& filePath) {
  base::Result<base::Json> json = readCheckpointFile(filePath);
  if (!json) return base::Fail(json.error());
  jsonReader reader;
  uploadCheckpoint loaded;
  loaded.Magic = reader.text(*json, "Magic");
  loaded.MD5 = reader.text(*json, "MD5");
  loaded.FilePath = reader.text(*json, "FilePath");
  const base::Json& stat = reader.object(*json, "FileStat");
  loaded.FileStat = {reader.integer(stat, "Size"), reader.text(stat, "LastModified"),
                     reader.text(stat, "MD5")};
  loaded.ObjectKey = reader.text(*json, "ObjectKey");
  loaded.UploadID = reader.text(*json, "UploadID");
  for (const base::Json& entry : reader.array(*json, "Parts")) {
    const base::Json& chunk = reader.object(entry, "Chunk");
    loaded.Parts.push_back({{static_cast<int>(reader.integer(chunk, "Number")),
                             reader.integer(chunk, "Offset"), reader.integer(chunk, "Size")},
                            ReadPart(reader, reader.object(entry, "Part")),
                            reader.boolean(entry, "IsCompleted")});
  }
  if (base::Result<void> read = reader.status(); !read) return read;
  *this = std::move(loaded);
  return {};
}

base::Result<void> uploadCheckpoint::dump(const std::string& filePath) {
  return dumpRecord(*this, filePath);
}

base::Result<bool> uploadCheckpoint::isValid(const std::string& filePath,
                                             const std::string& objectKey,
                                             std::int64_t partSize) const {
  if (!intact(*this, uploadCpMagic)) return false;
  if (FilePath != filePath || ObjectKey != objectKey) return false;
  base::Result<fileStatus> status = statFile(filePath);
  if (!status) return base::Fail(status.error());
  std::optional<base::SystemTime> recorded = parseRFC3339(FileStat.LastModified);
  if (status->size != FileStat.Size || recorded != status->modified || !FileStat.MD5.empty()) {
    return false;
  }
  base::Result<std::vector<FileChunk>> layout = SplitFileByPartSize(filePath, partSize);
  if (!layout) return base::Fail(layout.error());
  if (layout->size() != Parts.size()) return false;
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    const cpPart& part = Parts[i];
    if (part.Chunk != (*layout)[i]) return false;
    if (part.IsCompleted && part.Part.PartNumber != part.Chunk.Number) return false;
  }
  return true;
}

base::Result<void> uploadCheckpoint::prepare(const std::string& objectKey,
                                             const std::string& filePath, std::int64_t partSize,
                                             const Bucket& bucket,
                                             const std::vector<Option>& options) {
  uploadCheckpoint fresh;
  fresh.Magic = uploadCpMagic;
  fresh.FilePath = filePath;
  fresh.ObjectKey = objectKey;
  base::Result<fileStatus> status = statFile(filePath);
  if (!status) return base::Fail(status.error());
  fresh.FileStat = {status->size, formatCpTime(status->modified), ""};
  base::Result<std::vector<FileChunk>> chunks = SplitFileByPartSize(filePath, partSize);
  if (!chunks) return base::Fail(chunks.error());
  for (const FileChunk& chunk : *chunks) fresh.Parts.push_back({chunk, {}, false});
  base::Result<InitiateMultipartUploadResult> imur =
      bucket.InitiateMultipartUpload(objectKey, options);
  if (!imur) return base::Fail(imur.error());
  fresh.UploadID = imur->UploadID;
  *this = std::move(fresh);
  return {};
}

std::vector<FileChunk> uploadCheckpoint::todoParts() const {
  std::vector<FileChunk> todo;
  for (const cpPart& part : Parts) {
    if (!part.IsCompleted) todo.push_back(part.Chunk);
  }
  return todo;
}

std::int64_t uploadCheckpoint::getCompletedBytes() const {
  std::int64_t done = 0;
  for (const cpPart& part : Parts) {
    if (part.IsCompleted) done += part.Chunk.Size;
  }
  return done;
}

std::vector<UploadPart> uploadCheckpoint::allParts() const {
  std::vector<UploadPart> parts;
  for (const cpPart& part : Parts) parts.push_back(part.Part);
  return parts;
}

void uploadCheckpoint::updatePart(const UploadPart& part) {
  if (part.PartNumber < 1 || static_cast<std::size_t>(part.PartNumber) > Parts.size()) return;
  Parts[part.PartNumber - 1].Part = part;
  Parts[part.PartNumber - 1].IsCompleted = true;
}

base::Result<void> uploadCheckpoint::complete(const Bucket& bucket, std::vector<UploadPart> parts,
                                              const std::string& cpFilePath,
                                              const std::vector<Option>& options) const {
  return completeUpload(bucket, {bucket.BucketName, ObjectKey, UploadID}, parts, cpFilePath,
                        options);
}

std::vector<downloadPart> getDownloadParts(std::int64_t objectSize, std::int64_t partSize,
                                           const std::optional<unpackedRange>& uRange) {
  auto [start, end] = adjustRange(uRange, objectSize);
  // A range may end one past the object; no part asks for bytes it lacks.
  end = std::min(end, objectSize);
  std::vector<downloadPart> parts;
  for (std::int64_t at = start, index = 0; at < end; at += partSize, ++index) {
    parts.push_back({index, at, std::min(at + partSize, end) - 1, start, 0});
  }
  return parts;
}

std::vector<copyPart> getCopyParts(std::int64_t objectSize, std::int64_t partSize) {
  std::vector<copyPart> parts;
  for (std::int64_t at = 0, number = 1; at < objectSize; at += partSize, ++number) {
    parts.push_back({static_cast<int>(number), at, std::min(at + partSize, objectSize) - 1});
  }
  return parts;
}

std::uint64_t combineCRCInParts(const std::vector<downloadPart>& parts) {
  if (parts.empty()) return 0;
  std::uint64_t crc = parts[0].CRC64;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    crc = CRC64Combine(crc, parts[i].CRC64, static_cast<std::uint64_t>(parts[i].length()));
  }
  return crc;
}

base::Result<std::string> downloadCheckpoint::text() const {
  base::OrderedJson parts = base::OrderedJson::array();
  for (const downloadPart& part : Parts) {
    parts.push_back({{"Index", part.Index},
                     {"Start", part.Start},
                     {"End", part.End},
                     {"Offset", part.Offset},
                     {"CRC64", part.CRC64}});
  }
  base::OrderedJson record = {
      {"Magic", Magic},
      {"MD5", MD5},
      {"FilePath", FilePath},
      {"Object", Object},
      {"ObjStat", StatJson(ObjStat)},
      {"Parts", std::move(parts)},
      {"PartStat", FlagsJson(PartStat)},
      {"Start", Start},
      {"End", End},
      {"CRC", CRC},
  };
  return base::Marshal(record);
}

base::Result<std::string> downloadCheckpoint::digest() const { return recordDigest(*this); }

base::Result<void> downloadCheckpoint::load(const std::string& filePath) {
  base::Result<base::Json> json = readCheckpointFile(filePath);
  if (!json) return base::Fail(json.error());
  jsonReader reader;
  downloadCheckpoint loaded;
  loaded.Magic = reader.text(*json, "Magic");
  loaded.MD5 = reader.text(*json, "MD5");
  loaded.FilePath = reader.text(*json, "FilePath");
  loaded.Object = reader.text(*json, "Object");
  loaded.ObjStat = ReadStat(reader, reader.object(*json, "ObjStat"));
  for (const base::Json& part : reader.array(*json, "Parts")) {
    loaded.Parts.push_back({reader.integer(part, "Index"), reader.integer(part, "Start"),
                            reader.integer(part, "End"), reader.integer(part, "Offset"),
                            reader.unsignedInteger(part, "CRC64")});
  }
  loaded.PartStat = ReadFlags(reader, *json, "PartStat");
  loaded.Start = reader.integer(*json, "Start");
  loaded.End = reader.integer(*json, "End");
  loaded.CRC = reader.unsignedInteger(*json, "CRC");
  if (base::Result<void> read = reader.status(); !read) return read;
  *this = std::move(loaded);
  return {};
}

base::Result<void> downloadCheckpoint::dump(const std::string& filePath) {
  return dumpRecord(*this, filePath);
}

base::Result<bool> downloadCheckpoint::isValid(const Header& meta,
                                               const std::optional<unpackedRange>& uRange) const {
  if (!intact(*this, downloadCpMagic)) return false;
  // A record whose lists do not match each other was not written by a transfer.
  if (PartStat.size() != Parts.size()) return false;
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    if (Parts[i].Index != static_cast<std::int64_t>(i)) return false;
  }
  base::Result<bool> same = sameObject(ObjStat, meta);
  if (!same || !*same) return same;
  // The file name leaves the range out: a record of another window, or of
  // the whole object, must not pass for this call's.
  auto [start, end] = adjustRange(uRange, ObjStat.Size);
  return start == Start && end == End;
}

base::Result<void> downloadCheckpoint::prepare(const Header& meta, const Bucket& bucket,
                                               const std::string& objectKey,
                                               const std::string& filePath, std::int64_t partSize,
                                               const std::optional<unpackedRange>& uRange) {
  downloadCheckpoint fresh;
  fresh.Magic = downloadCpMagic;
  fresh.FilePath = filePath;
  fresh.Object = objectKey;
  base::Result<objectStat> stat = statOf(meta);
  if (!stat) return base::Fail(stat.error());
  fresh.ObjStat = *stat;
  std::string crc = HeaderGet(meta, "X-Zib-Hash-Crc64ecma");
  bool ranged = uRange && (uRange->hasStart || uRange->hasEnd);
  if (bucket.Client.Config->IsEnableCRC && !crc.empty() && !ranged) {
    fresh.enableCRC = true;
    fresh.CRC = base::ParseUint(crc).value_or(0);
  }
  std::tie(fresh.Start, fresh.End) = adjustRange(uRange, fresh.ObjStat.Size);
  fresh.Parts = getDownloadParts(fresh.ObjStat.Size, partSize, uRange);
  fresh.PartStat.assign(fresh.Parts.size(), false);
  *this = std::move(fresh);
  return {};
}

std::vector<downloadPart> downloadCheckpoint::todoParts() const {
  return partsNotDone(Parts, PartStat);
}

std::int64_t downloadCheckpoint::getCompletedBytes() const { return bytesDone(Parts, PartStat); }

base::Result<void> downloadCheckpoint::complete(const std::string& cpFilePath,
                                                tempFile& temp) const {
  ::unlink(cpFilePath.c_str());
  return temp.commit(FilePath);
}

base::Result<std::string> copyCheckpoint::text() const {
  base::OrderedJson parts = base::OrderedJson::array();
  for (const copyPart& part : Parts) {
    parts.push_back({{"Number", part.Number}, {"Start", part.Start}, {"End", part.End}});
  }
  base::OrderedJson copyParts = base::OrderedJson::array();
  for (const UploadPart& part : CopyParts) copyParts.push_back(PartJson(part));
  base::OrderedJson record = {
      {"Magic", Magic},
      {"MD5", MD5},
      {"SrcBucketName", SrcBucketName},
      {"SrcObjectKey", SrcObjectKey},
      {"DestBucketName", DestBucketName},
      {"DestObjectKey", DestObjectKey},
      {"CopyID", CopyID},
      {"ObjStat", StatJson(ObjStat)},
      {"Parts", std::move(parts)},
      {"CopyParts", std::move(copyParts)},
      {"PartStat", FlagsJson(PartStat)},
  };
  return base::Marshal(record);
}

base::Result<std::string> copyCheckpoint::digest() const { return recordDigest(*this); }

base::Result<void> copyCheckpoint::load(const std::string& filePath) {
  base::Result<base::Json> json = readCheckpointFile(filePath);
  if (!json) return base::Fail(json.error());
  jsonReader reader;
  copyCheckpoint loaded;
  loaded.Magic = reader.text(*json, "Magic");
  loaded.MD5 = reader.text(*json, "MD5");
  loaded.SrcBucketName = reader.text(*json, "SrcBucketName");
  loaded.SrcObjectKey = reader.text(*json, "SrcObjectKey");
  loaded.DestBucketName = reader.text(*json, "DestBucketName");
  loaded.DestObjectKey = reader.text(*json, "DestObjectKey");
  loaded.CopyID = reader.text(*json, "CopyID");
  loaded.ObjStat = ReadStat(reader, reader.object(*json, "ObjStat"));
  for (const base::Json& part : reader.array(*json, "Parts")) {
    loaded.Parts.push_back({static_cast<int>(reader.integer(part, "Number")),
                            reader.integer(part, "Start"), reader.integer(part, "End")});
  }
  for (const base::Json& part : reader.array(*json, "CopyParts")) {
    loaded.CopyParts.push_back(ReadPart(reader, part));
  }
  loaded.PartStat = ReadFlags(reader, *json, "PartStat");
  if (base::Result<void> read = reader.status(); !read) return read;
  *this = std::move(loaded);
  return {};
}

base::Result<void> copyCheckpoint::dump(const std::string& filePath) {
  return dumpRecord(*this, filePath);
}

base::Result<bool> copyCheckpoint::isValid(const Header& meta) const {
  if (!intact(*this, copyCpMagic)) return false;
  if (PartStat.size() != Parts.size() || CopyParts.size() != Parts.size()) return false;
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    if (Parts[i].Number != static_cast<int>(i + 1)) return false;
  }
  return sameObject(ObjStat, meta);
}

base::Result<void> copyCheckpoint::prepare(const Header& meta, const Bucket& srcBucket,
                                           const std::string& srcObjectKey,
                                           const Bucket& destBucket,
                                           const std::string& destObjectKey, std::int64_t partSize,
                                           const std::vector<Option>& options) {
  copyCheckpoint fresh;
  fresh.Magic = copyCpMagic;
  fresh.SrcBucketName = srcBucket.BucketName;
  fresh.SrcObjectKey = srcObjectKey;
  fresh.DestBucketName = destBucket.BucketName;
  fresh.DestObjectKey = destObjectKey;
  base::Result<objectStat> stat = statOf(meta);
  if (!stat) return base::Fail(stat.error());
  fresh.ObjStat = *stat;
  fresh.Parts = getCopyParts(fresh.ObjStat.Size, partSize);
  fresh.PartStat.assign(fresh.Parts.size(), false);
  fresh.CopyParts.assign(fresh.Parts.size(), UploadPart{});
  base::Result<InitiateMultipartUploadResult> imur =
      destBucket.InitiateMultipartUpload(destObjectKey, options);
  if (!imur) return base::Fail(imur.error());
  fresh.CopyID = imur->UploadID;
  *this = std::move(fresh);
  return {};
}

std::vector<copyPart> copyCheckpoint::todoParts() const { return partsNotDone(Parts, PartStat); }

std::int64_t copyCheckpoint::getCompletedBytes() const { return bytesDone(Parts, PartStat); }

void copyCheckpoint::update(const UploadPart& part) {
  if (part.PartNumber < 1 || static_cast<std::size_t>(part.PartNumber) > Parts.size()) return;
  CopyParts[part.PartNumber - 1] = part;
  PartStat[part.PartNumber - 1] = true;
}

base::Result<void> copyCheckpoint::complete(const Bucket& bucket, std::vector<UploadPart> parts,
                                            const std::string& cpFilePath,
                                            const std::vector<Option>& options) const {
  return completeUpload(bucket, {DestBucketName, DestObjectKey, CopyID}, parts, cpFilePath,
                        options);
}

}  // namespace zib
