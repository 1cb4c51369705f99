// Checkpoint files of the resumable transfers: where they live, how they are
// written and read, and what the three records (upload_checkpoint.h,
// download_checkpoint.h, copy_checkpoint.h) share: the compact JSON text with
// an MD5 digest of its own, the reading of its members, the object's status
// and the flags of the parts done. A checkpoint is written to a temporary
// file beside it (mode 0600) and renamed into place, so a crash never leaves
// half a checkpoint; one that does not read, or does not match the transfer,
// makes a fresh start.
//
// A record and its file belong to the thread that coordinates the transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"
#include "zib/option.h"
#include "zib/records.h"
#include "zib/utils.h"

namespace zib {

class Bucket;

// The part sizes that a multipart upload and copy accept.
inline constexpr std::int64_t minPartSize = 100 * 1024;
inline constexpr std::int64_t maxPartSize = std::int64_t{5} << 30;

// The worker count of "x-routine-num": 1 when absent, within 1 to 100.
int getRoutines(const std::vector<Option>& options);
// The "x-cp-config" of the options, when one is set.
std::optional<cpConfig> getCpConfig(const std::vector<Option>& options);
// "<md5 of src>-<md5 of dest>.cp", with "-<md5 of versionId>" before ".cp"
// when versionId is not empty; lower-case hexadecimal.
std::string getCpFileName(const std::string& src, const std::string& dest,
                          const std::string& versionId);
// FilePath when set; else, when DirPath is set, the file in DirPath named by
// the absolute local path and "zib://bucket/object"; else "".
std::string getUploadCpFilePath(const cpConfig& cpConf, const std::string& srcFile,
                                const std::string& destBucket, const std::string& destObject);

// "zib://bucket/object" beside the absolute destination path.
std::string getDownloadCpFilePath(const cpConfig& cpConf, const std::string& srcBucket,
                                  const std::string& srcObject, const std::string& versionId,
                                  const std::string& destFile);
std::string getCopyCpFilePath(const cpConfig& cpConf, const std::string& srcBucket,
                              const std::string& srcObject, const std::string& destBucket,
                              const std::string& destObject, const std::string& versionId);
// The text of the "versionId" option, "" when absent.
std::string getVersionId(const std::vector<Option>& options);

// Writes text to path through a copy in the same directory, "path.XXXXXX"
// made with mode 0600 and renamed over path. A folder that another run took
// away meanwhile is made again. The writer holds a lock on the copy while it
// exists, and an interrupt takes it back (base::ExitCleanup); one that a kill
// left goes with the next removeCheckpointFile of that path.
base::Result<void> writeCheckpointFile(const std::string& path, const std::string& text);
// Removes the checkpoint at path, once its transfer is done, and the copies
// of it that writers killed before their rename left beside it; a copy that
// a live writer holds stays. Nothing else is touched.
void removeCheckpointFile(const std::string& path);
// Reads path as a JSON object.
base::Result<base::Json> readCheckpointFile(const std::string& path);

// What the records share.

// Members are read by key without regard to case (a key named twice is
// refused), absent or null members leave zero values, and the first member
// of a wrong type is the error.
extern const base::JsonRules checkpointRules;

// The tables of the records the checkpoints hold.
const base::JsonFields<UploadPart>& JsonFieldsOf(const UploadPart*);
const base::JsonFields<FileChunk>& JsonFieldsOf(const FileChunk*);

// Reads the record from the file at path; on failure the record is unchanged.
template <class Record>
base::Result<void> loadRecord(Record& record, const std::string& path) {
  base::Result<base::Json> json = readCheckpointFile(path);
  if (!json) return base::Fail(json.error());
  Record loaded;
  if (base::Result<void> read = base::DecodeJson(*json, loaded, checkpointRules); !read) {
    return read;
  }
  record = std::move(loaded);
  return {};
}

// The compact text form, "MD5" included as it stands.
template <class Record>
base::Result<std::string> recordText(const Record& record) {
  return base::Marshal(base::EncodeJson(record, checkpointRules));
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

// An object as its header reply describes it.
struct objectStat {
  std::int64_t Size = 0;
  std::string LastModified;  // "Last-Modified" as received
  std::string Etag;          // "ETag" as received

  static const base::JsonFields<objectStat>& Fields();
};

base::Result<objectStat> statOf(const Header& meta);
// The object unchanged (size, time, ETag) since the record was made.
base::Result<bool> sameObject(const objectStat& recorded, const Header& meta);

// The parts whose flag is not set, in list order.
template <class Part>
std::vector<Part> partsNotDone(const std::vector<Part>& parts, const std::vector<bool>& done) {
  std::vector<Part> todo;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!done[i]) todo.push_back(parts[i]);
  }
  return todo;
}

// Whether the parts, in list order, cover the bytes from start up to end
// exactly, one after another, each at least one byte long. A record whose
// parts do not was not written for this transfer.
template <class Part>
bool partsTile(const std::vector<Part>& parts, std::int64_t start, std::int64_t end) {
  std::int64_t at = start;
  for (const Part& part : parts) {
    // Tested before the next start is taken, which cannot overflow then.
    if (part.Start != at || part.End < part.Start || part.End >= end) return false;
    at = part.End + 1;
  }
  return at == end;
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
                                  const std::vector<Option>& options);

}  // namespace zib
