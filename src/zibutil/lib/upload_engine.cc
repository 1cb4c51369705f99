/*
 * Checks all the sources, then uploads them with tasks that run side by side. One task walks the
 * sources only to add up entries and bytes in the monitor, while another walks them again and
 * queues entries in chFiles_. The transfer tasks take entries from that queue, form the object
 * name, decide whether the entry may be skipped, and send it as an empty object, in one request or
 * in parts. The end of the listing, the end of a transfer task and errors travel as messages in
 * chMessages_. Where a snapshot store is in use, an entry is recorded there only after it has been
 * sent.
 */
#include "zibutil/lib/upload_engine.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <shared_mutex>
#include <sstream>

#include "base/clock.h"
#include "base/console.h"
#include "base/file.h"
#include "base/retry.h"
#include "base/strconv.h"
#include "zib/checkpoint.h"
#include "zib/error.h"
#include "zibutil/lib/console_line.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/set_meta.h"
#include "zibutil/lib/text.h"
#include "zibutil/lib/transfer_engine.h"
#include "zibutil/lib/upload_source.h"
#include "zibutil/lib/zib_progress_listener.h"

namespace zibutil {
namespace {

// filePath is the part that goes into the object name, dir the part that only locates the entry on
// disk. The source file "a/b.txt" gives {"b.txt", "a/"}; the source folder "a" gives {"c/", "a"}
// for its subfolder c and {"c/d", "a"} for the file in it.
struct fileInfoType {
  std::string filePath;
  std::string dir;
};

constexpr const char* kSeparator = "/";

// The path as the Go runtime cleans it: no "." or ".." steps, no trailing
// separator but for the root.
// The absolute form of path, relative to the working directory cwd.
std::string absolutePath(const std::string& path, const std::string& cwd) {
  // With cwd "/home", "x/../y" becomes "/home/y"; one spelling for each path lets filterPath
  // compare plain text.
  return cleanPath(path.starts_with('/') ? path : cwd + kSeparator + path);
}

std::string baseName(const std::string& path) {
  // Cleaning first drops a trailing separator, so "a/b/" gives "b" and not an empty name.
  const std::string clean = cleanPath(path);
  const size_t slash = clean.find_last_of('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

// On Linux "\" is a character of a file name like any other.
std::string dirPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // The slash stays with the folder: "a/b.txt" gives "a/", and "b.txt" gives "", which the
  // transfer tasks take as no folder at all.
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The shape of a source list in the directory message: [{a} {b}].
std::string sourceList(const std::vector<std::string>& srcs) {
  std::string text = "[";
  for (size_t i = 0; i < srcs.size(); ++i) text += (i > 0 ? " {" : "{") + srcs[i] + "}";
  return text + "]";
}

base::Error statError(const std::string& path, int err) {
  return base::PathError("stat", path, err);
}

// A walk entry: its path, its relative path ("" for the root), and its lstat.
using WalkVisit = std::function<base::Result<void>(const std::string& path, const std::string& rel,
                                                   const struct stat& info)>;

// Visits root and everything below it, the entries of a directory in the
// lexical order of their names, without following symbolic links. A
// directory whose entries cannot be read is visited, its contents not.
base::Result<void> walkTree(const std::string& path, const std::string& rel, const WalkVisit& visit,
                            const std::atomic<bool>& stop) {
  // A stopped walk returns success, so stopping the run does not show up as a listing error.
  if (stop) return {};
  struct stat info {};
  // An entry that disappears between the reading of its folder and this call ends the whole walk
  // with an error.
  if (::lstat(path.c_str(), &info) != 0) return base::Fail(base::PathError("lstat", path, errno));
  // The visit comes before the descent, so a folder is queued ahead of its contents.
  if (auto visited = visit(path, rel, info); !visited) return visited;
  if (!S_ISDIR(info.st_mode)) return {};
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // An error part way through the folder also drops the names read so far; the walk then goes on
  // with the folder's siblings.
  if (ec) return {};
  std::ranges::sort(names);
  const std::string prefix = path.ends_with('/') ? path : path + kSeparator;
  for (const std::string& name : names) {
    if (auto walked =
            walkTree(prefix + name, rel.empty() ? name : rel + kSeparator + name, visit, stop);
        !walked) {
      return walked;
    }
  }
  return {};
}

}  // namespace

// The tasks share this object. cwd_, ownPaths_ and destURL_ are complete before the first task
// starts and are only read after that, so they need no lock; chFiles_ is the queue between the
// lister and the transfer tasks.
class UploadEngine : public TransferEngine {
 public:
  UploadEngine(CopyRunState& run, zib::Bucket bucket, CloudURL destURL)
      : TransferEngine(run),
        bucket_(std::move(bucket)),
        destURL_(std::move(destURL)),
        chFiles_(1000) {
    // Gives the base class a way to cancel the queue, which is declared only here.
    discardWork_ = [this] { chFiles_.Cancel(); };
  }

  base::Result<void> run(const std::vector<std::string>& srcs);

 private:
  void fileStatistic(const std::vector<std::string>& srcs);
  void fileProducer(const std::vector<std::string>& srcs);
  void uploadConsumer();
  base::Result<void> getFileListStatistic(const std::string& dir);
  base::Result<void> getFileList(const std::string& dir);
  bool filterPath(const std::string& path) const;
  transferResult uploadFile(const fileInfoType& entry);
  std::string makeObjectName(const std::string& filePath) const;
  bool skipUpload(const std::string& spath, const std::string& objectName, std::int64_t srct);
  base::Result<void> zibPutObjectRetry(const std::string& objectName);
  base::Result<void> zibUploadFileRetry(const std::string& objectName, const std::string& filePath,
                                        const std::vector<zib::Option>& options);
  base::Result<void> zibResumeUploadRetry(const std::string& objectName,
                                          const std::string& filePath, std::int64_t partSize,
                                          const std::vector<zib::Option>& options);
  base::Result<void> updateSnapshot(const std::string& spath, std::int64_t srct);

  zib::Bucket bucket_;
  CloudURL destURL_;
  std::string cwd_;
  // What the run itself writes: the checkpoint folder, the report's folder
  // and the snapshot store, absolute.
  std::vector<std::string> ownPaths_;
  Channel<fileInfoType> chFiles_;
};

base::Result<void> uploadFiles(CopyRunState& run, const std::vector<std::string>& srcs,
                               CloudURL destURL) {
  if (auto checked = destURL.checkObjectPrefix(); !checked) return checked;
  auto bucket = run.command.zibBucket(destURL.bucket);
  if (!bucket) return base::Fail(bucket.error());
  bool hasDir = false;
  // Every source is checked before the engine exists, so a bad one at the end of the list fails
  // the command with nothing sent.
  for (const std::string& src : srcs) {
    struct stat info {};
    if (::stat(src.c_str(), &info) != 0) return base::Fail(statError(src, errno));
    if (auto checked = checkUploadSource(src, info.st_mode); !checked) return checked;
    hasDir = hasDir || S_ISDIR(info.st_mode);
  }
  if (hasDir && !run.cpOption.recursive) {
    return base::Fail(
        base::ErrorKind::kInvalidArgument,
        fmt::format("source URL:{} include directories, please use --recursive option",
                    sourceList(srcs)));
  }
  // Without the slash makeObjectName takes the destination for one object's full name: with "bak",
  // the files a and b would both go to "bak", with "bak/" they go to "bak/a" and "bak/b". An empty
  // object stays empty, and names then start at the top of the bucket.
  if ((hasDir || srcs.size() > 1) && !destURL.object.empty() && !destURL.object.ends_with('/')) {
    destURL.object += "/";
  }
  UploadEngine engine(run, *std::move(bucket), std::move(destURL));
  return engine.run(srcs);
}

base::Result<void> UploadEngine::run(const std::vector<std::string>& srcs) {
  std::error_code ec;
  cwd_ = std::filesystem::current_path(ec).string();
  // These paths must be in place before the first startTask below, because the tasks read them
  // without a lock.
  ownPaths_.push_back(absolutePath(opt_.cpDir, cwd_));
  if (opt_.reporter) ownPaths_.push_back(absolutePath(opt_.reporter->outputDir(), cwd_));
  if (!opt_.snapshotPath.empty()) ownPaths_.push_back(absolutePath(opt_.snapshotPath, cwd_));
  if (auto started = startTask([this, srcs] { fileStatistic(srcs); }); !started) return started;
  if (auto started = startTask([this, srcs] { fileProducer(srcs); }); !started) return started;
  for (std::int64_t i = 0; i < opt_.routines; ++i) {
    if (auto started = startTask([this] { uploadConsumer(); }); !started) return started;
  }
  return waitRoutinueComplete();
}

// True means the path belongs to the run itself and is left out. The added "/" keeps the match to
// whole names: "/w/cp" covers "/w/cp" and "/w/cp/x" but not "/w/cp2".
bool UploadEngine::filterPath(const std::string& path) const {
  const std::string abs = absolutePath(path, cwd_);
  return std::ranges::any_of(ownPaths_, [&](const std::string& own) {
    return abs == own || abs.starts_with(own == "/" ? own : own + "/");
  });
}

void UploadEngine::fileStatistic(const std::vector<std::string>& srcs) {
  CPMonitor& monitor = run_.monitor;
  for (const std::string& src : srcs) {
    struct stat info {};
    if (::stat(src.c_str(), &info) != 0) {
      // A failed count is noted in the monitor and sends no message; setScanEnd is reached only
      // when every source was counted.
      monitor.setScanError(statError(src, errno));
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      if (auto walked = getFileListStatistic(src); !walked) {
        monitor.setScanError(walked.error());
        return;
      }
    } else if (!filterPath(src)) {
      // A file named directly as a source is not held against opt_.filters, here or in
      // fileProducer; the filters apply to what a folder walk finds.
      monitor.updateScanSizeNum(info.st_size, 1);
    }
  }
  monitor.setScanEnd();
  run_.freshProgress();
}

base::Result<void> UploadEngine::getFileListStatistic(const std::string& dir) {
  return walkTree(
      dir, "",
      [&](const std::string& path, const std::string& rel, const struct stat& info) {
        // This skips one entry and does not stop the descent; the entries below an own folder
        // match the same prefix and are skipped in turn.
        if (filterPath(path)) return base::Result<void>();
        if (!S_ISDIR(info.st_mode)) {
          if (doesSingleFileMatchPatterns(path, opt_.filters)) {
            run_.monitor.updateScanSizeNum(info.st_size, 1);
          }
        } else if (!rel.empty()) {
          // A subfolder counts as an entry without bytes. The root is left out because getFileList
          // does not queue it either.
          run_.monitor.updateScanNum(1);
        }
        return base::Result<void>();
      },
      stop_);
}

void UploadEngine::fileProducer(const std::vector<std::string>& srcs) {
  for (const std::string& src : srcs) {
    struct stat info {};
    if (::stat(src.c_str(), &info) != 0) {
      chMessages_.Push({.listing = true, .err = statError(src, errno)});
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      if (auto listed = getFileList(src); !listed) {
        chMessages_.Push({.listing = true, .err = listed.error()});
        return;
      }
    } else if (!chFiles_.Push({baseName(src), dirPart(src)})) {
      // A refused push ends the listing quietly, without a message.
      return;
    }
  }
  // Sent before Close, so it is queued ahead of the messages that transfer tasks send when they
  // find the closed queue empty.
  chMessages_.Push({.listing = true, .err = std::nullopt});
  chFiles_.Close();
}

base::Result<void> UploadEngine::getFileList(const std::string& dir) {
  return walkTree(
      dir, "",
      [&](const std::string& path, const std::string& rel, const struct stat& info) {
        if (rel.empty()) return base::Result<void>();
        if (S_ISDIR(info.st_mode)) {
          // The trailing slash goes into the object name and so marks a folder: "c" is queued as
          // "c/". Folders are queued whatever the filters say.
          chFiles_.Push({rel.ends_with('/') ? rel : rel + kSeparator, dir});
        } else if (doesSingleFileMatchPatterns(path, opt_.filters)) {
          chFiles_.Push({rel, dir});
        }
        return base::Result<void>();
      },
      stop_);
}

void UploadEngine::uploadConsumer() {
  while (std::optional<fileInfoType> entry = chFiles_.Pop()) {
    if (stop_) return;
    const std::string joined =
        entry->dir.empty()
            ? entry->filePath
            : (entry->dir.ends_with('/') ? entry->dir : entry->dir + kSeparator) + entry->filePath;
    // The lister queues the run's own files too and they are dropped here; the counting task
    // leaves them out as well, so the totals agree.
    if (filterPath(joined)) continue;
    if (std::optional<base::Error> err = account(uploadFile(*entry))) {
      chMessages_.Push({.listing = false, .err = *err});
      // Without opt_.ctnu the first error returned by account ends this task, and the error
      // message is its last one; with it the task takes the next entry.
      if (!opt_.ctnu) return;
    }
  }
  if (!stop_) chMessages_.Push({});
}

std::string UploadEngine::makeObjectName(const std::string& filePath) const {
  // Only a single file source can get here with such a name, since uploadFiles adds the slash in
  // the other cases. Otherwise "bak/" and "c/d" give "bak/c/d".
  if (!destURL_.object.empty() && !destURL_.object.ends_with('/')) return destURL_.object;
  return destURL_.object + filePath;
}

transferResult UploadEngine::uploadFile(const fileInfoType& entry) {
  const std::string objectName = makeObjectName(entry.filePath);
  // Cleaning removes the double slash of "a/" + "/" + "b.txt" and the folder mark of "c/", so the
  // disk path of {"c/", "a"} is "a/c".
  const std::string filePath =
      cleanPath(entry.dir.empty() ? entry.filePath : entry.dir + kSeparator + entry.filePath);
  transferResult result{.rerr = std::nullopt,
                        .msg = fmt::format("upload {} to {}", filePath,
                                           CloudURLToString(destURL_.bucket, objectName))};
  struct stat info {};
  // Unlike the walk, this follows links, so the type, size and time are those of the target. The
  // type check after it is the first one for entries found in a tree.
  if (::stat(filePath.c_str(), &info) != 0) {
    result.rerr = statError(filePath, errno);
    return result;
  }
  if (auto checked = checkUploadSource(filePath, info.st_mode); !checked) {
    result.rerr = checked.error();
    return result;
  }
  // Taken before the transfer and recorded after it: a file modified in a later second while it is
  // being sent no longer equals its record and is sent again next time.
  const std::int64_t srct = info.st_mtim.tv_sec;
  const bool isDir = S_ISDIR(info.st_mode);
  const std::int64_t size = isDir ? 0 : info.st_size;
  // The key holds both ends, so one file uploaded to two destinations has two separate records.
  const std::string spath =
      absolutePath(filePath, cwd_) + "==>" + CloudURLToString(destURL_.bucket, objectName);
  if (skipUpload(spath, objectName, srct)) {
    result.skip = true;
    result.size = size;
    return result;
  }
  base::Result<void> sent;
  if (isDir) {
    result.isDir = true;
    sent = zibPutObjectRetry(objectName);
  } else if (size < opt_.threshold || size == 0) {
    // An empty file has no part, and the service refuses a completion without parts.
    std::vector<zib::Option> options = opt_.options;
    // One listener serves all attempts. When a new attempt reports a lower count, the difference
    // it adds to the monitor is negative and takes back the bytes of the failed attempt.
    options.push_back(zib::Progress(std::make_shared<ZibProgressListener>(run_, size, false)));
    sent = zibUploadFileRetry(objectName, filePath, options);
    // Once the file has gone up in one request, a checkpoint kept for a multipart upload of the
    // same file and object has no further use.
    if (sent && opt_.cpLeftovers) {
      zib::removeCheckpointFile(
          zib::getUploadCpFilePath(checkpointConfig(), filePath, bucket_.BucketName, objectName));
    }
  } else {
    const PartOption part = partOption(size);
    std::vector<zib::Option> options = opt_.options;
    addPartOptions(options, part);
    options.push_back(zib::Progress(std::make_shared<ZibProgressListener>(run_, size, true)));
    sent = zibResumeUploadRetry(objectName, filePath, part.partSize, options);
  }
  // The record must follow a successful send, or the next run would skip a file that never
  // arrived. If recording fails, the entry counts as failed although its object is stored.
  if (sent) sent = updateSnapshot(spath, srct);
  if (!sent) result.rerr = sent.error();
  return result;
}

bool UploadEngine::skipUpload(const std::string& spath, const std::string& objectName,
                              std::int64_t srct) {
  // With a snapshot or update the times alone decide: the user is not asked and opt_.force is not
  // looked at. The snapshot comes first, and a match there saves the request to the service.
  if (opt_.snapshotldb || opt_.update) {
    if (opt_.snapshotldb) {
      auto record = opt_.snapshotldb->Get(spath);
      if (record && *record) {
        auto recorded = base::ParseInt(**record, 10, 64);
        // Only an equal time matches: with 100 recorded, a file dated 90 or 110 is sent again. A
        // failed read, a missing record or a value that is not a number also leads on to the
        // upload.
        if (recorded && *recorded == srct) return true;
      }
    }
    if (opt_.update) {
      auto stat = run_.command.zibGetObjectStatRetry(bucket_, objectName, opt_.payerOptions,
                                                     opt_.retryLimit, Retried::kAllButNotFound);
      if (stat) {
        std::optional<std::int64_t> modified = lastModifiedSeconds(*stat);
        // An object as new as the file is enough: one modified at 200 skips a file dated 200 and
        // lets one dated 201 through. A failed lookup, as for an object that does not exist, skips
        // nothing.
        if (modified && *modified >= srct) return true;
      }
    }
    return false;
  }
  if (!opt_.force) {
    auto meta = run_.command.zibGetObjectMetaRetry(bucket_, objectName, opt_.payerOptions,
                                                   opt_.retryLimit, Retried::kAllButNotFound);
    // The question is put only when the object is found; declining keeps it and counts the entry
    // as skipped.
    if (meta && !confirm(CloudURLToString(destURL_.bucket, objectName))) return true;
  }
  return false;
}

base::Result<void> UploadEngine::zibPutObjectRetry(const std::string& objectName) {
  base::Result<void> result = retry(":put object:" + objectName, [&] {
    // Built inside the retried call, so each attempt starts with an unread body.
    base::StringSource empty("");
    return bucket_.PutObject(objectName, empty, opt_.options);
  });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket_.BucketName, objectName));
  return result;
}

base::Result<void> UploadEngine::zibUploadFileRetry(const std::string& objectName,
                                                    const std::string& filePath,
                                                    const std::vector<zib::Option>& options) {
  base::Result<void> result = retry(":put object from file:" + filePath, [&] {
    return bucket_.PutObjectFromFile(objectName, filePath, options);
  });
  // The error names the local file, while the one for a folder names the object, as no file
  // content is sent there.
  if (!result) return base::Fail(MakeFileError(result.error(), filePath));
  return result;
}

base::Result<void> UploadEngine::zibResumeUploadRetry(const std::string& objectName,
                                                      const std::string& filePath,
                                                      std::int64_t partSize,
                                                      const std::vector<zib::Option>& options) {
  base::Result<void> result = retry(",mulitpart upload file:" + filePath, [&] {
    return bucket_.UploadFile(objectName, filePath, partSize, options);
  });
  if (!result) return base::Fail(MakeFileError(result.error(), filePath));
  return result;
}

base::Result<void> UploadEngine::updateSnapshot(const std::string& spath, std::int64_t srct) {
  // Succeeds without a store, so uploadFile can call this after every send.
  if (!opt_.snapshotldb) return {};
  // The time is stored as decimal text, which skipUpload parses back in base 10.
  if (auto put = opt_.snapshotldb->Put(spath, std::to_string(srct)); !put) {
    return base::Fail(base::ErrorKind::kIo, "dump snapshot error: " + put.error().message());
  }
  return {};
}

}  // namespace zibutil
