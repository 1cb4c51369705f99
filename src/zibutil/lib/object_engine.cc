/*
 * Downloads objects to local files and copies them between buckets, one by name or a whole prefix
 * at once. downloadFiles and copyFiles check the request and build one ObjectEngine for the run. A
 * single object is transferred on the calling thread, with a counting task beside it. A recursive
 * run starts a counting task, a producer that lists keys into chObjects_, and opt_.routines
 * consumers that transfer them and report through chMessages_. Objects below the threshold move in
 * one request, larger ones in parts.
 */
#include "zibutil/lib/object_engine.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/exit_cleanup.h"
#include "base/file.h"
#include "base/made_folders.h"
#include "base/strconv.h"
#include "zib/checkpoint.h"
#include "zib/download_checkpoint.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/listing_checks.h"
#include "zibutil/lib/transfer_engine.h"
#include "zibutil/lib/zib_progress_listener.h"

namespace zibutil {

// The number of bytes one range covers in an object of the given size. Of 1000 bytes, "200-299"
// gives 100 and "900-" gives 100. A closed or open-ended range that does not parse or does not lie
// within the object counts as the whole object: "900-1100" gives 1000.
std::int64_t parseRange(const std::string& text, std::int64_t size) {
  auto number = [](const std::string& digits) { return base::ParseInt(digits, 10, 64); };
  if (text.starts_with("-")) return number(text.substr(1)).value_or(size);
  if (text.ends_with("-")) {
    auto n = number(text.substr(0, text.size() - 1));
    return n && *n < size ? size - *n : size;
  }
  const size_t dash = text.find('-');
  if (dash == std::string::npos) return size;
  auto start = number(text.substr(0, dash));
  auto end = number(text.substr(dash + 1));
  // Both ends are inclusive, hence the 1 added. An end equal to the size already lies outside,
  // since offsets start at 0.
  if (start && end && *start < size && *end < size && *end >= *start) return *end - *start + 1;
  return size;
}

// Only the first of several ranges counts: "0-9,20-29" gives 10. With no range the size is
// returned as it is.
std::int64_t getRangeSize(const std::string& vrange, std::int64_t size) {
  if (vrange.empty()) return size;
  return parseRange(vrange.substr(0, vrange.find(',')), size);
}

namespace {

// One object to transfer. The key is prefix followed by relativeKey, and relativeKey is the part
// that is appended to a destination folder.
struct objectInfoType {
  std::string prefix;
  std::string relativeKey;
  // Negative means not read yet: the transfer then calls readStat, which also fills in the time
  // and the ETag. Objects from a listing arrive with all three set.
  std::int64_t size = -1;
  std::int64_t lastModified = 0;  // seconds since 1970
  std::string etag = {};          // as the header or the listing gave it; read with size
};

std::int64_t seconds(base::SystemTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool endsWithSeparator(const std::string& path) {
  return path.ends_with('/') || path.ends_with('\\');
}

// Splits name at its last "/" when that lies after the first character.
objectInfoType splitName(const std::string& name) {
  // "a/b/c" becomes "a/b/" and "c", so a download into a folder is named "c". "/c" stays whole as
  // relativeKey with an empty prefix.
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) return {.prefix = "", .relativeKey = name};
  return {.prefix = name.substr(0, slash + 1), .relativeKey = name.substr(slash + 1)};
}

}  // namespace

// One download or copy run over a source URL. The public methods set the destination before they
// start tasks, as the tasks read it without a lock.
class ObjectEngine : public TransferEngine {
 public:
  ObjectEngine(CopyRunState& run, zib::Bucket bucket, CloudURL srcURL)
      : TransferEngine(run),
        bucket_(std::move(bucket)),
        srcURL_(std::move(srcURL)),
        chObjects_(1000) {
    // The base engine does not know the object channel; this hook lets it cancel the channel.
    discardWork_ = [this] { chObjects_.Cancel(); };
  }

  base::Result<void> downloadFiles(std::string destPath);
  // The download into destPath_, made ready.
  base::Result<void> downloadTo();
  base::Result<void> copyFiles(CloudURL destURL);

 private:
  using Transfer = std::function<transferResult(const objectInfoType&)>;

  // One object given by name: counted beside, transferred, last line. A URL
  // without an object name, or with a folder's (folderText, "{}" for it), is refused.
  base::Result<void> single(const Transfer& transfer, std::string_view folderText);
  base::Result<void> batch(const Transfer& transfer);
  void objectStatistic();
  void objectProducer();
  void consumer(const Transfer& transfer);
  base::Result<void> listObjects(const std::function<bool(const zib::ObjectProperties&)>& each);
  // The size and time of an object to be read.
  base::Result<void> readStat(objectInfoType& object, const std::string& key);

  transferResult downloadSingleFile(const objectInfoType& object);
  base::Result<std::string> makeFileName(const std::string& relativeKey) const;
  // A folder marker (marker) over a folder overwrites nothing and is not asked about.
  bool skipDownload(const std::string& fileName, std::int64_t srct, bool marker);
  base::Result<void> createParentDirectory(const std::string& fileName) const;
  // Makes the folder path for the download, with its parents, and holds
  // what it made for the take-back.
  base::Result<void> makeFolders(const std::string& path) const;
  base::Result<void> zibDownloadFileRetry(const std::string& key, const std::string& fileName,
                                          const std::vector<zib::Option>& options);
  base::Result<void> zibResumeDownloadRetry(const std::string& key, const std::string& fileName,
                                            std::int64_t size, std::int64_t partSize,
                                            const std::vector<zib::Option>& options);

  transferResult copySingleFile(const objectInfoType& object);
  std::string makeCopyObjectName(const std::string& relativeKey) const;
  base::Result<bool> skipCopy(const std::string& destObject, std::int64_t srct);

  // The source bucket. Listings, stats, downloads and one-request copies go through it, while
  // copies in parts go through destBucket_.
  zib::Bucket bucket_;
  CloudURL srcURL_;
  // Ends in a separator when it is a folder to put files into; otherwise it is the name of the one
  // file to write. makeFileName relies on this.
  std::string destPath_;
  // The download's folders, for the length of downloadFiles.
  base::ExitCleanup* madeDirs_ = nullptr;
  CloudURL destURL_;
  // Built once for the run: every bucket value opens connections of its own.
  base::Result<zib::Bucket> destBucket_;
  Channel<objectInfoType> chObjects_;
};

base::Result<void> downloadFiles(CopyRunState& run, const CloudURL& srcURL,
                                 const std::string& destPath) {
  auto bucket = run.command.zibBucket(srcURL.bucket);
  if (!bucket) return base::Fail(bucket.error());
  ObjectEngine engine(run, *std::move(bucket), srcURL);
  return engine.downloadFiles(destPath);
}

// Refuses copies that would feed on themselves before an engine is built. The checks on the names
// apply only within one bucket.
base::Result<void> copyFiles(CopyRunState& run, const CloudURL& srcURL, const CloudURL& destURL) {
  auto bucket = run.command.zibBucket(srcURL.bucket);
  if (!bucket) return base::Fail(bucket.error());
  if (auto checked = destURL.checkObjectPrefix(); !checked) return checked;
  if (srcURL.bucket == destURL.bucket) {
    // Copying an object onto itself is allowed when there is new metadata to set.
    if (srcURL.object == destURL.object) {
      if (run.cpOption.meta.empty()) {
        return base::Fail(base::ErrorKind::kInvalidArgument,
                          fmt::format("\"{}\" and \"{}\" are the same, copy self will do nothing, "
                                      "set meta please use --meta options",
                                      srcURL.ToString(), srcURL.ToString()));
      }
    } else if (run.cpOption.recursive) {
      // Copying "a/" to "a/b/" would write new keys under the prefix that is still being listed.
      if (destURL.object.starts_with(srcURL.object)) {
        return base::Fail(base::ErrorKind::kInvalidArgument,
                          fmt::format("\"{}\" include \"{}\", it's not allowed, recursivlly copy "
                                      "should be avoided",
                                      destURL.ToString(), srcURL.ToString()));
      }
      // Copying "a/b/" to "a/" can hit its own sources: "a/b/b/x" would go to "a/b/x", which is
      // itself to be copied.
      if (srcURL.object.starts_with(destURL.object)) {
        return base::Fail(base::ErrorKind::kInvalidArgument,
                          fmt::format("\"{}\" include \"{}\", it's not allowed, recover source "
                                      "object should be avoided",
                                      srcURL.ToString(), destURL.ToString()));
      }
    }
  }
  ObjectEngine engine(run, *std::move(bucket), srcURL);
  return engine.copyFiles(destURL);
}

// Settles whether the destination is a folder or a file, makes the folder and runs the download.
// The folders made are kept only when the whole run succeeds.
base::Result<void> ObjectEngine::downloadFiles(std::string destPath) {
  std::error_code ec;
  const bool isDir = std::filesystem::is_directory(destPath, ec);
  // The separator marks a folder for the later steps: "out" becomes "out/" for a recursive run or
  // when it already is a directory. Otherwise a single object is written to the file "out".
  if (!endsWithSeparator(destPath) && (opt_.recursive || isDir)) destPath += "/";
  // A failed or interrupted run takes back the folders it made for nothing:
  // the destination, and those of the objects' keys.
  base::ExitCleanup madeDirs;
  madeDirs_ = &madeDirs;
  if (endsWithSeparator(destPath)) {
    if (auto made = makeFolders(destPath); !made) return made;
  }
  destPath_ = destPath;
  base::Result<void> result = downloadTo();
  // Without this call the guard takes the made folders back on its way out, as it does after the
  // early return above.
  if (result) madeDirs.Keep();
  return result;
}

base::Result<void> ObjectEngine::makeFolders(const std::string& path) const {
  // Lives until the folders are recorded by Add, so that making and recording form one step for
  // the cleanup. When it is refused, nothing is made and the caller gets EINTR.
  const base::ExitCleanup::Making making;
  if (making.refused()) return base::Fail(base::PathError("mkdir", path, EINTR));
  base::MadeFolders made;
  base::Result<void> ready = base::MakeFolders(path, made);
  // Recorded before the result is returned, whether it succeeded or not, so that a path made in
  // part can be taken back too.
  madeDirs_->Add(made);
  return ready;
}

base::Result<void> ObjectEngine::downloadTo() {
  const Transfer transfer = [this](const objectInfoType& o) { return downloadSingleFile(o); };
  if (opt_.recursive) return batch(transfer);
  return single(transfer,
                "{} is a directory (not support copied) object, please use --recursive option");
}

base::Result<void> ObjectEngine::copyFiles(CloudURL destURL) {
  const Transfer transfer = [this](const objectInfoType& o) { return copySingleFile(o); };
  destURL_ = std::move(destURL);
  // A failure is kept in the Result and not returned here; skipCopy reports it for the object
  // being copied.
  destBucket_ = run_.command.zibBucket(destURL_.bucket);
  if (opt_.recursive) {
    // Makes the destination a folder, so that makeCopyObjectName appends the relative key. Without
    // the "/" every object of the run would be copied to the same name.
    if (!destURL_.object.empty() && !destURL_.object.ends_with('/')) destURL_.object += "/";
    return batch(transfer);
  }
  return single(transfer, "cp: {} is a directory (not copied), please use --recursive option");
}

// The URL checks come first, so a refused URL starts no task. The object's size is not known yet,
// and the transfer reads it itself.
base::Result<void> ObjectEngine::single(const Transfer& transfer, std::string_view folderText) {
  if (srcURL_.object.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format("copy object invalid url: {}, object empty. If you mean batch "
                                  "copy objects, please use --recursive option",
                                  srcURL_.ToString()));
  }
  if (srcURL_.object.ends_with('/')) {
    // The text comes in as a parameter, so fmt cannot check it at compile time; runtime says so.
    // It must hold at most one "{}".
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format(fmt::runtime(folderText), srcURL_.object));
  }
  if (auto started = startTask([this] { objectStatistic(); }); !started) return started;
  // The error is kept until the finish line is printed and the tasks are stopped, so a failed
  // transfer ends the run in the same order as a good one.
  std::optional<base::Error> err = account(transfer(splitName(srcURL_.object)));
  printFinish();
  stopTasks();
  if (err) return base::Fail(*err);
  return {};
}

// The counting task and the producer list the prefix separately, so transfers begin while the
// total is still being counted.
base::Result<void> ObjectEngine::batch(const Transfer& transfer) {
  if (auto started = startTask([this] { objectStatistic(); }); !started) return started;
  if (auto started = startTask([this] { objectProducer(); }); !started) return started;
  for (std::int64_t i = 0; i < opt_.routines; ++i) {
    if (auto started = startTask([this, transfer] { consumer(transfer); }); !started) {
      return started;
    }
  }
  return waitRoutinueComplete();
}

// Calls each for the objects under the source URL, page by page. When each returns false the
// listing ends without an error, and so it does when stop_ is set; callers cannot tell either from
// a complete listing by the result.
base::Result<void> ObjectEngine::listObjects(
    const std::function<bool(const zib::ObjectProperties&)>& each) {
  std::string prefix = srcURL_.object;
  // A URL that ends in "/" starts at its own key as marker, a name without "/" at the beginning of
  // its prefix.
  std::string marker = srcURL_.object.ends_with('/') ? srcURL_.object : "";
  ListingProgress progress;
  while (!stop_) {
    std::vector<zib::Option> options = opt_.payerOptions;
    options.push_back(zib::Prefix(prefix));
    options.push_back(zib::Marker(marker));
    auto page = run_.command.zibListObjectsRetry(bucket_, options, opt_.retryLimit);
    if (!page) return base::Fail(page.error());
    // Compared with the prefix of the URL and not with the variable, which later holds what the
    // server sent back. It runs before each sees the page, so no object of a page that fails is
    // transferred.
    if (auto under = checkListedKeys(srcURL_.object, *page); !under) return under;
    for (const zib::ObjectProperties& object : page->Objects) {
      if (!each(object)) return {};
    }
    if (!page->IsTruncated) break;
    // Runs while marker still holds the value this page was asked with; the assignments below must
    // stay after it.
    if (auto advances = progress.checkListingAdvances({marker}, {page->NextMarker}); !advances) {
      return advances;
    }
    prefix = page->Prefix;
    marker = page->NextMarker;
  }
  return {};
}

// Works out the totals for the progress display without transferring anything. A failure is left
// with the monitor as a scan error, and the scan end is not set then.
void ObjectEngine::objectStatistic() {
  CPMonitor& monitor = run_.monitor;
  if (opt_.recursive) {
    auto listed = listObjects([&](const zib::ObjectProperties& object) {
      // The same filter as in objectProducer; the two must agree, or the totals would not fit what
      // is transferred.
      if (doesSingleFileMatchPatterns(object.Key, opt_.filters)) {
        monitor.updateScanSizeNum(getRangeSize(opt_.vrange, object.Size), 1);
      }
      return !stop_;
    });
    if (!listed) {
      monitor.setScanError(listed.error());
      return;
    }
  } else {
    objectInfoType object;
    if (auto read = readStat(object, srcURL_.object); !read) {
      monitor.setScanError(read.error());
      return;
    }
    monitor.updateScanSizeNum(getRangeSize(opt_.vrange, object.size), 1);
  }
  monitor.setScanEnd();
  run_.freshProgress();
}

void ObjectEngine::objectProducer() {
  const size_t slash = srcURL_.object.rfind('/');
  // The cut is taken once from the URL and used for every key. For "a/b" it is 2, so "a/bc/d"
  // splits into "a/" and "bc/d" and the folder "bc" is kept below the destination.
  const size_t cut = slash == std::string::npos || slash == 0 ? 0 : slash + 1;
  auto listed = listObjects([&](const zib::ObjectProperties& object) {
    if (!doesSingleFileMatchPatterns(object.Key, opt_.filters)) return true;
    // The result of Push goes back to listObjects, so a channel that takes no more ends the
    // listing. The size, time and ETag of the listing travel along and save a request for each
    // object.
    return chObjects_.Push({.prefix = object.Key.substr(0, cut),
                            .relativeKey = object.Key.substr(cut),
                            .size = object.Size,
                            .lastModified = seconds(object.LastModified),
                            .etag = object.ETag});
  });
  // A listing error is sent ahead of the message without one, which follows in both cases.
  if (!listed) chMessages_.Push({.listing = true, .err = listed.error()});
  chMessages_.Push({.listing = true, .err = std::nullopt});
  // Closed after a failed listing as well, since the consumers loop until Pop returns nothing.
  chObjects_.Close();
}

// Takes objects until the channel gives no more. An error is sent at once; the consumer then goes
// on only with opt_.ctnu, and otherwise returns without the final empty message.
void ObjectEngine::consumer(const Transfer& transfer) {
  while (std::optional<objectInfoType> object = chObjects_.Pop()) {
    if (stop_) return;
    if (std::optional<base::Error> err = account(transfer(*object))) {
      chMessages_.Push({.listing = false, .err = *err});
      if (!opt_.ctnu) return;
    }
  }
  if (!stop_) chMessages_.Push({});
}

// Fills size, time and ETag from the object's headers. They are assigned only after the length and
// the date have parsed, so a failure leaves the object as it was.
base::Result<void> ObjectEngine::readStat(objectInfoType& object, const std::string& key) {
  auto stat = run_.command.zibGetObjectStatRetry(bucket_, key, opt_.payerOptions, opt_.retryLimit);
  if (!stat) return base::Fail(stat.error());
  auto size = base::ParseInt(zib::HeaderGet(*stat, "Content-Length"), 10, 64);
  if (!size) return base::Fail(size.error());
  std::optional<std::int64_t> modified = lastModifiedSeconds(*stat);
  if (!modified) {
    return base::Fail(base::ErrorKind::kParse,
                      "parsing time \"" + zib::HeaderGet(*stat, "Last-Modified") +
                          "\" as \"Mon, 02 Jan 2006 15:04:05 MST\": cannot parse");
  }
  object.size = *size;
  object.lastModified = *modified;
  object.etag = zib::HeaderGet(*stat, "ETag");
  return {};
}

// The local path for a key, refused when it would lie outside destPath_. A destination that names
// a file is returned as it is, without regard to the key.
base::Result<std::string> ObjectEngine::makeFileName(const std::string& relativeKey) const {
  if (!endsWithSeparator(destPath_)) return destPath_;
  // The system would take the name only up to the NUL: another file than the key's.
  if (relativeKey.find('\0') != std::string::npos) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format("object key {} holds a NUL character, which no local file name "
                                  "can",
                                  base::Quote(relativeKey)));
  }
  const std::string root = cleanPath(destPath_);
  const std::string local = cleanPath(destPath_ + relativeKey);
  // Cleaning drops a leading "./" and keeps ".." steps only at the front, so
  // below the root lies what follows it and does not climb back: "../../x"
  // begins with the root ".." and still leaves it.
  const std::string inside = root == "." ? "" : root == "/" ? root : root + "/";
  // For the destination "out/" the key "a/../../x" cleans to "x", which does not begin with
  // "out/"; the ".." put in its place makes the next test refuse it.
  const std::string_view rest =
      local.starts_with(inside) ? std::string_view(local).substr(inside.size()) : "..";
  // A rest that is empty or "." is the destination itself, which no object may replace.
  if (rest.empty() || rest == "." || rest == ".." || rest.starts_with("../")) {
    return base::Fail(
        base::ErrorKind::kInvalidArgument,
        fmt::format("object key {} leads out of the destination {}", relativeKey, destPath_));
  }
  // No link below the destination may take the file elsewhere.
  for (size_t at = local.find('/', inside.size());; at = local.find('/', at + 1)) {
    // Tests one step after another, the last name included. For "out/a/b" these are "out/a" and
    // "out/a/b"; the destination folder itself may be a link.
    const std::string step = at == std::string::npos ? local : local.substr(0, at);
    struct stat info {};
    // What cannot be read by lstat, as a rule because it does not exist yet, ends the walk:
    // nothing below it can be a link either.
    if (::lstat(step.c_str(), &info) != 0) break;
    if (S_ISLNK(info.st_mode)) {
      return base::Fail(
          base::ErrorKind::kInvalidArgument,
          fmt::format("object key {} leads through the symbolic link {}", relativeKey, step));
    }
    if (at == std::string::npos) break;
  }
  // Cleaning removed the final "/", which is put back so that the name of a folder marker still
  // reads as a folder.
  return local + (relativeKey.ends_with('/') ? "/" : "");
}

// True when the object is to be left out. The update option decides by time alone and comes before
// force; without either, an existing file is put to the user.
bool ObjectEngine::skipDownload(const std::string& fileName, std::int64_t srct, bool marker) {
  if (opt_.update) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0) return false;
    // Equal times count as up to date: a file and an object both at second 1000 are skipped. A
    // missing file is downloaded.
    return info.st_mtim.tv_sec >= srct;
  }
  if (opt_.force) return false;
  // Without its trailing "/" a marker's name is whatever stands there, a file or a link.
  const std::string local = marker ? cleanPath(fileName) : fileName;
  std::error_code ec;
  if (!std::filesystem::exists(local, ec)) return false;
  // The task of a deeper key may have made the folder.
  if (marker && std::filesystem::is_directory(std::filesystem::symlink_status(local, ec))) {
    return false;
  }
  return !confirm(fileName);
}

base::Result<void> ObjectEngine::createParentDirectory(const std::string& fileName) const {
  std::error_code ec;
  // Made absolute first, because a bare name such as "x" has an empty parent path.
  std::filesystem::path dir = std::filesystem::absolute(fileName, ec).parent_path();
  if (ec) return base::Fail(base::PathError("abs", fileName, ec.value()));
  // Most objects go into a folder that is there by now.
  struct stat info {};
  // stat follows links, so a link to a directory counts as the folder.
  if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return makeFolders(dir.string());
}

// Downloads one object, or makes the folder for a folder marker. Failures are returned in rerr and
// do not end the run here. The size is set only where no progress listener reports the bytes.
transferResult ObjectEngine::downloadSingleFile(const objectInfoType& given) {
  objectInfoType object = given;
  const std::string key = object.prefix + object.relativeKey;
  auto fileName = makeFileName(object.relativeKey);
  transferResult result{.msg =
                            fmt::format("download {} to {}", CloudURLToString(srcURL_.bucket, key),
                                        fileName ? *fileName : destPath_ + object.relativeKey)};
  if (!fileName) {
    result.rerr = fileName.error();
    return result;
  }
  if (object.size < 0) {
    // Taken for an object given by name. This must come before the range size, the marker test and
    // the time comparison, which all use the values read.
    if (auto read = readStat(object, key); !read) {
      result.rerr = read.error();
      return result;
    }
  }
  const std::int64_t rangeSize = getRangeSize(opt_.vrange, object.size);
  // An empty object whose key ends in "/" stands for a folder. One that has content is not a
  // marker and goes on to be downloaded as a file.
  const bool marker = object.size == 0 && key.ends_with('/');
  if (skipDownload(*fileName, object.lastModified, marker)) {
    result.skip = true;
    // Nothing is transferred, yet the size is given, as the counting task has included this object
    // in its totals.
    result.size = rangeSize;
    return result;
  }
  if (marker) {
    if (auto made = makeFolders(*fileName); !made) result.rerr = made.error();
    result.size = rangeSize;
    return result;
  }
  if (auto made = createParentDirectory(*fileName); !made) {
    result.rerr = made.error();
    return result;
  }
  // A copy, since the options of the run are shared by the consumers and the ones added below
  // belong to this object.
  std::vector<zib::Option> options = opt_.options;
  options.push_back(zib::Progress(
      std::make_shared<ZibProgressListener>(run_, rangeSize, rangeSize >= opt_.threshold)));
  if (!opt_.vrange.empty()) options.push_back(zib::NormalizedRange(opt_.vrange));
  base::Result<void> done;
  // The size of the range decides, not that of the object: 100 bytes out of a huge object come in
  // one request.
  if (rangeSize < opt_.threshold) {
    // The one reply must bring the object's bytes; the ranged parts check their own.
    options.push_back(zib::KnownObject(object.size, object.etag));
    done = zibDownloadFileRetry(key, *fileName, options);
    // The file is complete without a checkpoint, so one kept under the same bucket, key, version
    // and file name is of no more use. It is removed only after a successful download.
    if (done && opt_.cpLeftovers) {
      zib::removeDownloadCheckpoint(
          zib::getDownloadCpFilePath(checkpointConfig(), bucket_.BucketName, key,
                                     zib::getVersionId(options), *fileName),
          *fileName);
    }
  } else {
    // The part size follows from the size of the whole object, even when a range is asked for.
    const PartOption part = partOption(object.size);
    addPartOptions(options, part);
    done = zibResumeDownloadRetry(key, *fileName, object.size, part.partSize, options);
  }
  if (!done) result.rerr = done.error();
  return result;
}

base::Result<void> ObjectEngine::zibDownloadFileRetry(const std::string& key,
                                                      const std::string& fileName,
                                                      const std::vector<zib::Option>& options) {
  base::Result<void> result = retry(":get object to file:" + fileName, [&] {
    return bucket_.GetObjectToFile(key, fileName, options);
  });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket_.BucketName, key));
  return result;
}

base::Result<void> ObjectEngine::zibResumeDownloadRetry(const std::string& key,
                                                        const std::string& fileName,
                                                        std::int64_t size, std::int64_t partSize,
                                                        const std::vector<zib::Option>& options) {
  base::Result<void> result = retry(":mulitpart download file:" + key, [&] {
    return bucket_.DownloadFile(key, fileName, partSize, options);
  });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket_.BucketName, key));
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0)
    return base::Fail(base::PathError("stat", fileName, errno));
  // A file longer than the object is cut to the object's size; a shorter or equal one is left
  // alone.
  if (info.st_size > size && ::truncate(fileName.c_str(), size) != 0) {
    return base::Fail(base::PathError("truncate", fileName, errno));
  }
  return {};
}

// "b/" and "x" give "b/x", and an empty destination keeps the relative key. A destination without
// a final "/" is the full name of the copy.
std::string ObjectEngine::makeCopyObjectName(const std::string& relativeKey) const {
  if (destURL_.object.empty() || destURL_.object.ends_with('/')) {
    return destURL_.object + relativeKey;
  }
  return destURL_.object;
}

// The counterpart of skipDownload, with a request in place of a local stat. The Result carries an
// error only when the destination bucket could not be set up.
base::Result<bool> ObjectEngine::skipCopy(const std::string& destObject, std::int64_t srct) {
  if (!destBucket_) return base::Fail(destBucket_.error());
  if (opt_.update) {
    // A destination that does not exist is the usual case for a new copy, so not-found is not
    // retried. When the stat fails, the object is copied.
    auto stat = run_.command.zibGetObjectStatRetry(*destBucket_, destObject, opt_.payerOptions,
                                                   opt_.retryLimit, Retried::kAllButNotFound);
    if (!stat) return false;
    std::optional<std::int64_t> modified = lastModifiedSeconds(*stat);
    // A destination whose date cannot be read is not taken for up to date, and the object is
    // copied again.
    return modified && *modified >= srct;
  }
  if (opt_.force) return false;
  // Only whether the object exists matters here, so its metadata is asked for and not used.
  auto meta = run_.command.zibGetObjectMetaRetry(*destBucket_, destObject, opt_.payerOptions,
                                                 opt_.retryLimit, Retried::kAllButNotFound);
  if (!meta) return false;
  return !confirm(CloudURLToString(destURL_.bucket, destObject));
}

// Copies one object between buckets on the server side. The whole object is copied, so its full
// size is compared with the threshold and no range is applied.
transferResult ObjectEngine::copySingleFile(const objectInfoType& given) {
  objectInfoType object = given;
  const std::string key = object.prefix + object.relativeKey;
  const std::string destObject = makeCopyObjectName(object.relativeKey);
  transferResult result{.msg = fmt::format("copy {} to {}", CloudURLToString(srcURL_.bucket, key),
                                           CloudURLToString(destURL_.bucket, destObject))};
  if (object.size < 0) {
    if (auto read = readStat(object, key); !read) {
      result.rerr = read.error();
      return result;
    }
  }
  auto skip = skipCopy(destObject, object.lastModified);
  if (!skip || *skip) {
    if (!skip) result.rerr = skip.error();
    result.skip = skip && *skip;
    result.size = object.size;
    return result;
  }
  if (object.size < opt_.threshold) {
    std::vector<zib::Option> options = opt_.options;
    // With "REPLACE" the copy takes its metadata from this request and not from the source object,
    // which is what lets a copy onto itself change it.
    options.push_back(zib::MetadataDirective("REPLACE"));
    base::Result<void> done = retry(",copy object:" + key, [&] {
      auto copied = bucket_.CopyObjectTo(destURL_.bucket, destObject, key, options);
      return copied ? base::Result<void>() : base::Fail(copied.error());
    });
    if (!done) result.rerr = MakeObjectError(done.error(), bucket_.BucketName, key);
    // As in the download, a checkpoint left for the same source, destination and version is
    // dropped once the one-request copy has succeeded.
    if (done && opt_.cpLeftovers) {
      zib::removeCheckpointFile(zib::getCopyCpFilePath(checkpointConfig(), bucket_.BucketName, key,
                                                       destURL_.bucket, destObject,
                                                       zib::getVersionId(options)));
    }
    // This request has no progress listener, so the bytes are reported through the result, on
    // failure too.
    result.size = object.size;
    return result;
  }
  const PartOption part = partOption(object.size);
  std::vector<zib::Option> options = opt_.options;
  addPartOptions(options, part);
  // The listener reports the bytes of the parts, so the result's size stays unset on this path.
  options.push_back(zib::Progress(std::make_shared<ZibProgressListener>(run_, object.size, true)));
  options.push_back(zib::MetadataDirective("REPLACE"));
  if (!destBucket_) {
    result.rerr = destBucket_.error();
    return result;
  }
  base::Result<void> done = retry(", resume copy object:" + key, [&] {
    return destBucket_->CopyFile(srcURL_.bucket, key, destObject, part.partSize, options);
  });
  if (!done) result.rerr = MakeObjectError(done.error(), destURL_.bucket, key);
  return result;
}

}  // namespace zibutil
