/*
 * Carries a cp command from its decoded options to the engine of its direction. Run reads the
 * options first, because parsing the addresses needs the encoding type, then settles the
 * direction, checks the arguments and builds the shared request options. Only after these checks
 * does it create the reporter, the checkpoint folder, the snapshot store and the progress thread,
 * so a refused command leaves none of them behind. runEngine wraps runTasks, and each undoes or
 * closes what it set up after the engine returns.
 */
#include "zibutil/lib/copy_run.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "base/exit_cleanup.h"
#include "base/file.h"
#include "base/made_folders.h"
#include "base/thread.h"
#include "zibutil/lib/batch.h"
#include "zibutil/lib/checkpoint_folder.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/object_engine.h"
#include "zibutil/lib/retry_rule.h"
#include "zibutil/lib/set_acl.h"
#include "zibutil/lib/set_meta.h"
#include "zibutil/lib/storage_client.h"
#include "zibutil/lib/transfer_engine.h"
#include "zibutil/lib/upload_engine.h"

namespace zibutil {
namespace {

// The report file's comment; an embedding program could name its command line.
const std::string commandLine;

// Stops at the first address that does not parse or is a cloud address without a bucket. The
// result keeps the order of srcs and owns the parsed addresses.
base::Result<std::vector<std::unique_ptr<StorageURLer>>> getStorageURLs(
    const std::vector<std::string>& srcs, const std::string& encodingType) {
  std::vector<std::unique_ptr<StorageURLer>> urls;
  for (const std::string& src : srcs) {
    auto url = StorageURLFromString(src, encodingType);
    if (!url) return base::Fail(url.error());
    if (auto* cloud = dynamic_cast<CloudURL*>(url->get()); cloud && cloud->bucket.empty()) {
      return base::Fail(base::ErrorKind::kInvalidArgument,
                        fmt::format("invalid cloud url: {}, miss bucket", src));
    }
    urls.push_back(*std::move(url));
  }
  return urls;
}

// The first source alone decides, so srcURLs must not be empty. A local source means upload even
// when the destination is local too; checkCopyArgs refuses that pair afterwards, as it does an
// upload whose list also holds a cloud address.
operationType getCommandType(const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                             const StorageURLer& destURL) {
  if (srcURLs.front()->IsFileURL()) return operationTypePut;
  return destURL.IsFileURL() ? operationTypeGet : operationTypeCopy;
}

base::Error invalid(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

// Relies on op coming from getCommandType for the same addresses. Once it passes, the destination
// of an upload is known to be a cloud address, which the cast in runTasks depends on.
base::Result<void> checkCopyArgs(const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                                 const StorageURLer& destURL, operationType op) {
  auto missBucket = [](const StorageURLer& url) {
    const auto* cloud = dynamic_cast<const CloudURL*>(&url);
    return cloud != nullptr && cloud->bucket.empty();
  };
  // getStorageURLs refused a source without a bucket already.
  if (missBucket(destURL)) {
    return base::Fail(
        invalid(fmt::format("invalid cloud url: {}, miss bucket", destURL.ToString())));
  }
  const char* what = op == operationTypePut   ? "upload"
                     : op == operationTypeGet ? "download"
                                              : "copy";
  if (op == operationTypePut) {
    if (destURL.IsFileURL()) {
      return base::Fail(invalid(fmt::format(
          "copy files between local file system is not allowed in zibutil, if you want to upload "
          "to zib, please make sure dest_url starts with \"{}\",dest_url:{}",
          SchemePrefix, destURL.ToString())));
    }
    for (const auto& src : srcURLs) {
      if (src->IsCloudURL()) {
        return base::Fail(invalid(
            fmt::format("invalid url: {}, copy between zib operation appear in upload operation, "
                        "multi-type operations is not supported in one command",
                        src->ToString())));
      }
    }
  }
  if (srcURLs.size() > 1) {
    return base::Fail(invalid(fmt::format("invalid url: {}, multiple source url in {} operation",
                                          srcURLs[1]->ToString(), what)));
  }
  return {};
}

// Refuses an option that the chosen direction would not use, rather than ignoring it: a snapshot
// path needs an upload, a range needs a download.
base::Result<void> checkCopyOptions(const copyOptionType& cpOption, operationType op) {
  if (op != operationTypePut && !cpOption.snapshotPath.empty()) {
    return base::Fail(
        MakeCommandError("cp", fmt::format("only upload support option: \"{}\"", "snapshotPath")));
  }
  if (op != operationTypeGet && !cpOption.vrange.empty()) {
    return base::Fail(
        MakeCommandError("cp", fmt::format("only download support option: \"{}\"", "range")));
  }
  return {};
}

}  // namespace

base::Result<void> CopyRun::readOptions() {
  const OptionMapType& options = command.options;
  cpOption.recursive = ValueOr(GetBool("recursive", options));
  // Only the starting value: ctnu is atomic and can change while the tasks run, whereas recursive
  // stays as read.
  cpOption.ctnu = cpOption.recursive;
  cpOption.force = ValueOr(GetBool("force", options));
  cpOption.update = ValueOr(GetBool("update", options));
  cpOption.threshold = ValueOr(GetInt("bigfileThreshold", options));
  cpOption.cpDir = ValueOr(GetString("checkpointDir", options));
  cpOption.routines = BatchRoutines(options);
  cpOption.partSize = ValueOr(GetInt("partSize", options));
  cpOption.parallel = ValueOr(GetInt("parallel", options));
  cpOption.retryLimit = RetryLimit(options);
  outputDir = ValueOr(GetString("outputDir", options));
  cpOption.snapshotPath = ValueOr(GetString("snapshotPath", options));
  cpOption.vrange = ValueOr(GetString("range", options));
  cpOption.encodingType = ValueOr(GetString("encodingType", options));
  cpOption.meta = ValueOr(GetString("meta", options));
  acl = ValueOr(GetString("acl", options));
  payer = ValueOr(GetString("payer", options));

  // Needs cpOption.recursive, so it follows the reads above. A filter error is the one failure
  // that this method reports.
  auto filters = CollectFilters(options, cpOption.recursive);
  if (!filters) return base::Fail(filters.error());
  cpOption.filters = *std::move(filters);
  return {};
}

// Fills cpOption.options with what every transfer shares. Metadata and an ACL are refused for a
// download, while a payer is accepted in each direction.
base::Result<void> CopyRun::buildRequestOptions(operationType op) {
  if (!cpOption.meta.empty()) {
    if (op == operationTypeGet) return base::Fail(invalid("No need to set meta for download"));
    auto headers = command.parseHeaders(cpOption.meta, false);
    if (!headers) return base::Fail(headers.error());
    if (*headers) {
      auto metaOptions = getZIBOptions(headerOptionMap(), **headers);
      if (!metaOptions) return base::Fail(metaOptions.error());
      // This assigns the whole list, while the ACL and the payer below are appended. Metadata must
      // therefore stay first, or it would drop what was added before it.
      cpOption.options = *std::move(metaOptions);
    }
  }
  if (!acl.empty()) {
    if (op == operationTypeGet) return base::Fail(invalid("No need to set ACL for download"));
    auto checked = command.checkACL(acl, objectACL);
    if (!checked) return base::Fail(checked.error());
    cpOption.options.push_back(zib::ObjectACL(*checked));
  }
  if (!payer.empty()) {
    if (payer != "Requester") {
      return base::Fail(invalid(fmt::format("invalid request payer: {}, please check", payer)));
    }
    cpOption.options.push_back(zib::RequestPayer(payer));
    // payerOptions holds the payer alone, for requests that must name it without also carrying the
    // metadata and the ACL.
    cpOption.payerOptions.push_back(zib::RequestPayer(payer));
  }
  return {};
}

base::Result<void> CopyRun::Run() {
  if (auto read = readOptions(); !read) return read;
  const std::vector<std::string>& args = command.args;
  // The last argument is the destination and those before it are sources: {a, b} gives source a
  // and destination b. There must be at least two arguments, since an empty source list would
  // break the front() call in getCommandType.
  auto srcURLs = getStorageURLs({args.begin(), args.end() - 1}, cpOption.encodingType);
  if (!srcURLs) return base::Fail(srcURLs.error());
  auto destURL = StorageURLFromString(args.back(), cpOption.encodingType);
  if (!destURL) return base::Fail(destURL.error());
  const operationType op = getCommandType(*srcURLs, **destURL);
  if (auto checked = checkCopyArgs(*srcURLs, **destURL, op); !checked) return checked;
  if (auto checked = checkCopyOptions(cpOption, op); !checked) return checked;
  if (auto built = buildRequestOptions(op); !built) return built;

  auto reporter = GetReporter(cpOption.ctnu, outputDir, commandLine);
  if (!reporter) return base::Fail(reporter.error());
  cpOption.reporter = *std::move(reporter);
  // The result is kept rather than returned at once, so that the reporter is cleared and the
  // snapshot store destroyed after a failure as well as after a success.
  base::Result<void> result = runEngine(op, *srcURLs, **destURL);
  Clear(cpOption.reporter.get(), result.has_value());
  cpOption.snapshotldb.reset();
  return result;
}

base::Result<void> CopyRun::runEngine(operationType op,
                                      const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                                      const StorageURLer& destURL) {
  // An empty path is refused before anything is made, with the error that mkdir itself gives for
  // an empty name.
  if (cpOption.cpDir.empty()) return base::Fail(base::PathError("mkdir", "", ENOENT));
  // The folders this run made go on every way out once nothing is left to resume in them.
  std::optional<CheckpointFolder> cpFolder;
  {
    // This guard lives for the block only: it covers making the folders and handing them to
    // cpFolder, and is gone before the transfers start. cpFolder is declared outside because it
    // must outlast the block.
    const base::ExitCleanup::Making making;
    if (making.refused()) return base::Fail(base::PathError("mkdir", cpOption.cpDir, EINTR));
    base::MadeFolders made;
    base::Result<void> ready = base::MakeFolders(cpOption.cpDir, made);
    // Comes before the check of ready because MakeFolders can fail with some parent folders
    // already made; cpFolder has to know of those too.
    cpFolder.emplace(cpOption.cpDir, made);
    if (!ready) return ready;
    // Only a run that made folders sets the mode; a checkpoint folder that was already there keeps
    // its own. Unlike the mode given to mkdir, chmod is not narrowed by the umask.
    if (!made.folders.empty()) ::chmod(cpOption.cpDir.c_str(), 0755);
  }
  // Must be read before runTasks: later the folder may hold checkpoint files of this run, which
  // would pass for leftovers of an earlier one.
  cpOption.cpLeftovers = cpFolder->heldEntries();
  base::Result<void> result = runTasks(op, srcURLs, destURL);
  if (result) cpFolder->removeIfEmpty();
  return result;
}

base::Result<void> CopyRun::runTasks(operationType op,
                                     const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                                     const StorageURLer& destURL) {
  // Opened before the progress thread starts, so that a failure can return with no thread to join.
  if (!cpOption.snapshotPath.empty()) {
    auto store = SnapshotStore::Open(cpOption.snapshotPath);
    if (!store) {
      return base::Fail(base::ErrorKind::kIo,
                        "load snapshot error, reason: " + store.error().message());
    }
    cpOption.snapshotldb = *std::move(store);
  }
  // Resets the counters and sets the direction and the tick, so it has to precede the thread that
  // makes lines from them.
  monitor.init(op);
  // The thread uses this object through the captured this, so it must be joined before the run
  // returns.
  base::Result<std::thread> progress = base::StartThread([this] { progressBar(); });
  if (!progress) return base::Fail(progress.error());

  base::Result<void> result;
  // The casts to CloudURL& throw std::bad_cast on a wrong type. They hold because getCommandType
  // gives download or copy only for a source that is not local, and copy only for a destination
  // that is not local.
  if (op == operationTypePut) {
    std::vector<std::string> srcs;
    for (const auto& src : srcURLs) srcs.push_back(src->ToString());
    result = uploadFiles(*this, srcs, dynamic_cast<const CloudURL&>(destURL));
  } else if (op == operationTypeGet) {
    result =
        downloadFiles(*this, dynamic_cast<const CloudURL&>(*srcURLs.front()), destURL.ToString());
  } else {
    result = copyFiles(*this, dynamic_cast<const CloudURL&>(*srcURLs.front()),
                       dynamic_cast<const CloudURL&>(destURL));
  }
  // Closing the queue is what ends the loop in progressBar; without it the join would wait
  // forever. No branch above returns early, because a joinable std::thread that is destroyed
  // terminates the process.
  chProgressSignal.Close();
  progress->join();
  return result;
}

}  // namespace zibutil
