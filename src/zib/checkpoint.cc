/*
 * Finds, writes, reads and removes the checkpoint files of resumable transfers, and holds the
 * tables and rules that map their records to JSON. The transfer's two ends are hashed into a file
 * name, unless the configuration gives a path outright. Writers and the sweep in
 * removeCheckpointFile coordinate through flock on the temporary copies: a writer keeps its lock
 * until after the rename, and the sweep passes over a copy it cannot lock at once. Both sides
 * compare inodes after locking, because the name may have changed hands in between.
 */
#include "zib/checkpoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/digest.h"
#include "base/exit_cleanup.h"
#include "base/file.h"
#include "base/made_folders.h"
#include "base/strconv.h"
#include "zib/bucket.h"

namespace zib {
namespace {

std::string Md5Hex(const std::string& text) { return base::HexLower(base::Md5(text).value_or("")); }

std::string derivedCpPath(const cpConfig& cpConf, const std::string& src, const std::string& dest,
                          const std::string& versionId) {
  // One return serves two cases: a FilePath that is set wins over DirPath, and with both empty the
  // result is "", which removeCheckpointFile takes as nothing to remove.
  if (!cpConf.FilePath.empty() || cpConf.DirPath.empty()) return cpConf.FilePath;
  return cpConf.DirPath + "/" + getCpFileName(src, dest, versionId);
}

// The characters mkostemp puts in place of "XXXXXX".
constexpr std::size_t kCopySuffix = 6;

// Spelled out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Locks the new copy at temp, open as fd, for as long as it is written, and
// confirms that the name still leads to it: a sweep that held it before the
// lock may have removed it.
bool holdCopy(int fd, const std::string& temp) {
  int locked;
  do {
    // Waits while a sweep holds the lock; a signal during the wait starts it again.
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // Where the file system has no such locks, no sweep removes a copy either.
  struct stat held {
  }, named{};
  // Device and inode together identify a file. The open fd keeps its inode from being reused, so a
  // match proves that the name still leads to this copy; lstat keeps a symbolic link from passing
  // for it.
  return ::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Makes different spellings of one local path hash alike: in /data, "./a/../b.bin" becomes
// "/data/b.bin". This works on the text after the current folder is added, so symbolic links stay
// unresolved. If absolute fails, the result is "".
std::string absolutePath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

}  // namespace

int getRoutines(const std::vector<Option>& options) {
  base::Result<OptionLookup> found = isOptionSet(options, "x-routine-num");
  if (!found || !found->isSet) return 1;
  // The type has to be exactly int; a count stored as a long is treated as unset.
  const int* routines = std::any_cast<int>(&found->value);
  if (routines == nullptr) return 1;
  // 0 becomes 1 and 250 becomes 100.
  return std::clamp(*routines, 1, 100);
}

std::optional<cpConfig> getCpConfig(const std::vector<Option>& options) {
  base::Result<OptionLookup> found = isOptionSet(options, "x-cp-config");
  if (!found || !found->isSet) return std::nullopt;
  const cpConfig* config = std::any_cast<cpConfig>(&found->value);
  if (config == nullptr) return std::nullopt;
  // A copy, since the value looked up dies with this function.
  return *config;
}

// An MD5 is 32 hexadecimal digits, so a name has 32 + 1 + 32 + 3 = 68 characters, or 101 with a
// version. The order counts: swapping src and dest gives another name, which keeps an upload and a
// download of the same pair apart.
std::string getCpFileName(const std::string& src, const std::string& dest,
                          const std::string& versionId) {
  std::string name = Md5Hex(src) + "-" + Md5Hex(dest);
  if (!versionId.empty()) name += "-" + Md5Hex(versionId);
  return name + ".cp";
}

std::string getUploadCpFilePath(const cpConfig& cpConf, const std::string& srcFile,
                                const std::string& destBucket, const std::string& destObject) {
  // A local source has no version, so the name gets two digests.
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
  int fd = -1;
  // The error reported when making refuses at the start and the loop never runs.
  int err = EINTR;
  // An interrupt takes the copy back.
  std::optional<base::ExitCleanup> interrupted;
  {
    // This scope ends after interrupted is emplaced, so the copy is already registered for cleanup
    // when making goes away.
    const base::ExitCleanup::Making making;
    // Another run takes the folder away once it is empty: it is made again,
    // and a removal between the making and the writing is met once more.
    for (int attempt = 0; attempt < 3 && fd < 0 && !making.refused(); ++attempt) {
      // mkostemp overwrites the X's in place, so a retry needs the pattern restored.
      temp = path + ".XXXXXX";
      fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
      if (fd < 0) {
        err = errno;
        const std::string folder = std::filesystem::path(path).parent_path().string();
        // As a run makes its checkpoint folder, which holds this checkpoint from now on.
        base::MadeFolders remade;
        // A missing folder is the one open failure worth a retry. A path without a folder part, or
        // a folder that cannot be made, ends the loop with the open's own error.
        if (err != ENOENT || folder.empty() || !base::MakeFolders(folder, remade)) break;
      } else if (!holdCopy(fd, temp)) {
        // A sweep took it before it was held: a fresh name.
        ::close(fd);
        // Keeps the loop going; if the third attempt is lost too, ENOENT is what the caller sees.
        fd = -1;
        err = ENOENT;
      }
    }
    if (fd < 0) return base::Fail(base::PathError("open", temp, err));
    interrupted.emplace(temp, fd);
  }
  const auto discard = [&] {
    ::close(fd);
    ::unlink(temp.c_str());
  };
  if (base::Result<void> written = base::WriteAll(fd, text, temp); !written) {
    discard();
    return written;
  }
  // Renamed while it is held, so that no sweep meets it unheld under its temporary name.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first, because close and unlink in discard may overwrite errno.
    err = errno;
    discard();
    return base::Fail(base::PathError("rename", temp, err));
  }
  // The copy now bears the final name, so the error names path, and the checkpoint stays in place.
  // Closing also releases the lock.
  if (::close(fd) != 0) return base::Fail(base::PathError("close", path, errno));
  return {};
}

void removeCheckpointFile(const std::string& path) {
  if (path.empty()) return;
  ::unlink(path.c_str());
  const std::filesystem::path named(path);
  // A bare file name has an empty parent, which opendir would refuse.
  const std::string folder = named.has_parent_path() ? named.parent_path().string() : ".";
  const std::string prefix = named.filename().string() + ".";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  // Lookups through this descriptor stay in the same directory even if its path is renamed
  // meanwhile. It belongs to dir, and closedir closes it.
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // For "job.cp" the prefix is "job.cp." with 7 characters, so a copy has 13: "job.cp.a1B2c3"
    // matches, "job.cp.old" with 10 does not.
    if (name.size() != prefix.size() + kCopySuffix || !name.starts_with(prefix) ||
        !std::ranges::all_of(name.substr(prefix.size()), isAsciiAlnum)) {
      continue;
    }
    // Non-blocking, so that a FIFO at that name cannot hold the open.
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Already gone, or a symbolic link, which O_NOFOLLOW refuses.
    if (fd < 0) continue;
    // The name is looked up again after the lock is taken: between the open and the lock a writer
    // may have renamed its copy and closed it, leaving the name gone or leading to another file.
    struct stat held {
    }, now{};
    // A copy that a live writer holds is its own to rename.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

base::Result<base::Json> readCheckpointFile(const std::string& path) {
  base::Result<std::string> text = base::ReadFile(path);
  if (!text) return base::Fail(text.error());
  base::Result<base::Json> json = base::ParseJson(*text, base::JsonNumbers::kAsWritten);
  if (!json) return json;
  // Text such as "[]" is valid JSON but holds no members to decode, so it is refused here.
  if (!json->is_object()) {
    return base::Fail(base::ErrorKind::kParse, "zib: checkpoint " + path + " is not an object");
  }
  return json;
}

namespace {

base::Error checkpointMismatch(const base::JsonMismatch& m) {
  // Stands for the shapes without a case below.
  const char* kind = "an object";
  switch (m.shape) {
    case base::JsonShape::kString:
      kind = "a string";
      break;
    case base::JsonShape::kSigned:
      kind = "an integer";
      break;
    case base::JsonShape::kUnsigned:
      kind = "an unsigned integer";
      break;
    case base::JsonShape::kBool:
      kind = m.field_shape == base::JsonShape::kList ? "a list of booleans" : "a boolean";
      break;
    case base::JsonShape::kList:
      kind = "an array";
      break;
    default:
      break;
  }
  // Two members for one field leave its value in doubt.
  if (m.problem == base::JsonProblem::kTwice) kind = "named once";
  // For example "zib: checkpoint member Offset is not an integer", or "... is not named once" for
  // a repeated key.
  return base::Error(base::ErrorKind::kParse,
                     "zib: checkpoint member " + std::string(m.key) + " is not " + kind);
}

}  // namespace

// loadRecord decodes and recordText encodes with these same rules.
const base::JsonRules checkpointRules = {
    .keys = base::KeyMatch::kCaseFreeOnce,
    .mismatches = base::OnMismatch::kFirst,
    .text = checkpointMismatch,
};

// The unnamed pointer serves to pick the overload by type; its value is not used. The table is
// built on the first call, which C++ makes safe between threads.
const base::JsonFields<UploadPart>& JsonFieldsOf(const UploadPart*) {
  static const base::JsonFields<UploadPart> table(
      "UploadPart", {base::JsonFixed("XMLName", R"({"Space":"","Local":""})"),
                     base::JsonMember("PartNumber", &UploadPart::PartNumber),
                     base::JsonMember("ETag", &UploadPart::ETag)});
  return table;
}

const base::JsonFields<FileChunk>& JsonFieldsOf(const FileChunk*) {
  static const base::JsonFields<FileChunk> table(
      "FileChunk",
      {base::JsonMember("Number", &FileChunk::Number),
       base::JsonMember("Offset", &FileChunk::Offset), base::JsonMember("Size", &FileChunk::Size)});
  return table;
}

const base::JsonFields<objectStat>& objectStat::Fields() {
  static const base::JsonFields<objectStat> table(
      "objectStat", {base::JsonMember("Size", &objectStat::Size),
                     base::JsonMember("LastModified", &objectStat::LastModified),
                     base::JsonMember("Etag", &objectStat::Etag)});
  return table;
}

base::Result<objectStat> statOf(const Header& meta) {
  // The size has to parse as a number; the other two headers are kept as text.
  base::Result<std::int64_t> size = base::ParseInt(HeaderGet(meta, "Content-Length"));
  if (!size) return base::Fail(size.error());
  return objectStat{*size, HeaderGet(meta, "Last-Modified"), HeaderGet(meta, "ETag")};
}

// Failure and false differ: a reply whose size cannot be read is an error, a changed object is
// false. Time and ETag are compared as text, character for character.
base::Result<bool> sameObject(const objectStat& recorded, const Header& meta) {
  base::Result<objectStat> now = statOf(meta);
  if (!now) return base::Fail(now.error());
  return now->Size == recorded.Size && now->LastModified == recorded.LastModified &&
         now->Etag == recorded.Etag;
}

base::Result<void> completeUpload(const Bucket& bucket, const InitiateMultipartUploadResult& imur,
                                  std::vector<UploadPart>& parts, const std::string& cpFilePath,
                                  const std::vector<Option>& options) {
  base::Result<CompleteMultipartUploadResult> done =
      bucket.CompleteMultipartUpload(imur, parts, options);
  // Returning here leaves the checkpoint in place, so the upload can still be resumed.
  if (!done) return base::Fail(done.error());
  removeCheckpointFile(cpFilePath);
  return {};
}

}  // namespace zib
