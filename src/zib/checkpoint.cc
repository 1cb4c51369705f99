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

#include "base/base64.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/file.h"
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
  if (!cpConf.FilePath.empty() || cpConf.DirPath.empty()) return cpConf.FilePath;
  std::error_code ignored;
  std::string src = std::filesystem::absolute(srcFile, ignored).lexically_normal().string();
  std::string dest = "zib://" + destBucket + "/" + destObject;
  return cpConf.DirPath + "/" + getCpFileName(src, dest, "");
}

base::Result<void> writeCheckpointFile(const std::string& path, const std::string& text) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return base::Fail(base::PathError("open", temp, errno));
  std::string_view left = text;
  while (!left.empty()) {
    ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return base::Fail(base::PathError("write", temp, err));
    }
    left.remove_prefix(static_cast<std::size_t>(n));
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

base::Result<std::string> uploadCheckpoint::digest() const {
  uploadCheckpoint copy = *this;
  copy.MD5.clear();
  base::Result<std::string> text = copy.text();
  if (!text) return text;
  base::Result<std::string> md5 = base::Md5(*text);
  if (!md5) return md5;
  return base::Base64Encode(*md5);
}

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
  base::Result<std::string> sum = digest();
  if (!sum) return base::Fail(sum.error());
  MD5 = *sum;
  base::Result<std::string> written = text();
  if (!written) return base::Fail(written.error());
  return writeCheckpointFile(filePath, *written);
}

base::Result<bool> uploadCheckpoint::isValid(const std::string& filePath,
                                             const std::string& objectKey,
                                             std::int64_t partSize) const {
  base::Result<std::string> sum = digest();
  if (Magic != uploadCpMagic || !sum || *sum != MD5) return false;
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
  InitiateMultipartUploadResult imur{bucket.BucketName, ObjectKey, UploadID};
  base::Result<CompleteMultipartUploadResult> done =
      bucket.CompleteMultipartUpload(imur, parts, options);
  if (!done) return base::Fail(done.error());
  ::unlink(cpFilePath.c_str());
  return {};
}

}  // namespace zib
