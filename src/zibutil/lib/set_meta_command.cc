/*
 * Changes the metadata of one object, or of a batch, by copying each object onto itself with a new
 * set of headers. RunCommand checks the options, asks its questions and parses the header text
 * once, then gives the same header map to setObjectMeta for each key. With --update or --delete,
 * setObjectMeta first reads the object's current headers and merges the given ones into them. With
 * neither, the given headers alone become the new set.
 */
#include <fmt/format.h>

#include "base/strconv.h"
#include "zibutil/lib/batch.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/retry_rule.h"
#include "zibutil/lib/set_meta.h"
#include "zibutil/lib/storage_client.h"
#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

using HeaderMap = std::map<std::string, std::string>;

// The key is both source and target of the copy. zibOptions must hold the full set of headers to
// keep, since setObjectMeta asks for the old metadata to be replaced.
base::Result<void> zibSetObjectMetaRetry(const Command& command, const zib::Bucket& bucket,
                                         const std::string& key,
                                         const std::vector<zib::Option>& zibOptions) {
  auto result = RetryRule(command.options, [&] { return bucket.CopyObject(key, key, zibOptions); });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket.BucketName, key));
  return {};
}

}  // namespace

// With Content-Type: text/plain, Content-Length: 5 and X-Zib-Meta-A: 1 on the object, updating
// x-zib-meta-a to 2 gives content-type: text/plain and x-zib-meta-a: 2. Content-Length is dropped
// because it is neither in the table nor user metadata. Deleting x-zib-meta-a instead leaves only
// content-type.
std::map<std::string, std::string> mergeHeader(const zib::Header& props, const HeaderMap& headers,
                                               bool isUpdate, bool isDelete) {
  HeaderMap merged;
  const std::string metaPrefix = base::ToLowerAscii(UserMetaPrefix);
  for (const auto& [name, values] : props) {
    // The copy below takes the first value, so a header without values must be skipped.
    if (values.empty()) continue;
    const std::string lower = base::ToLowerAscii(name);
    // The lookup serves as a yes-or-no test here; its error only means that the header is not in
    // the table.
    if (fetchHeaderOptionMap(headerOptionMap(), name) || lower.starts_with(metaPrefix)) {
      merged[lower] = values.front();
    }
  }
  // This runs after the current headers are in, so a given header wins over the stored one. The
  // names are lower-cased as above, or an update would add a second entry differing only in case
  // and a delete would miss. For a delete the value is ignored, and a name that is absent changes
  // nothing.
  for (const auto& [name, value] : headers) {
    if (isUpdate) merged[base::ToLowerAscii(name)] = value;
    if (isDelete) merged.erase(base::ToLowerAscii(name));
  }
  return merged;
}

// Reading the headers and building the options both come before the copy, so a failure in either
// leaves the object as it was. In a batch this runs once per key, and the merge uses that key's
// own headers.
base::Result<void> setObjectMeta(const Command& command, const zib::Bucket& bucket,
                                 const std::string& key, const HeaderMap& headers, bool isUpdate,
                                 bool isDelete) {
  HeaderMap sent = headers;
  // Replacing the whole set needs nothing from the object, so the extra request is made only for
  // an update or a delete.
  if (isUpdate || isDelete) {
    auto props = command.zibGetObjectStatRetry(bucket, key, {});
    if (!props) return base::Fail(props.error());
    sent = mergeHeader(*props, headers, isUpdate, isDelete);
  }
  auto zibOptions = getZIBOptions(headerOptionMap(), sent);
  if (!zibOptions) return base::Fail(zibOptions.error());
  // Without it the copy keeps the old metadata.
  zibOptions->push_back(zib::MetadataDirective("REPLACE"));
  return zibSetObjectMetaRetry(command, bucket, key, *zibOptions);
}

// Asks only when none of the three options is given, since the command would then discard headers
// that the user did not mention. A refusal is returned as an error, unlike a refusal of the
// recursive question in RunCommand, which ends in success.
base::Result<void> SetMetaCommand::checkOption(bool isUpdate, bool isDelete, bool force,
                                               bool english) const {
  if (isUpdate || isDelete || force) return {};
  const char* warning =
      english ? "Warning: --update option means update the specified header, --delete option "
                "means delete the specified header, miss both options means update the whole "
                "meta info, continue to update the whole meta info(y or N)? "
              : "警告：--update选项表示更新指定的header，--delete选项表示删除指定的header，"
                "两者同时缺失表示更新全量meta信息，确认更新全量meta信息(y or N)? ";
  if (!Confirm(warning)) return base::Fail(UsageError("operation is canceled"));
  base::Out() << "\n" << std::flush;
  return {};
}

// Gives the raw header text, trimmed when it was typed. An empty result means empty metadata, and
// comes without a question when force is set and the argument is missing. Otherwise "yes" accepts
// empty metadata, "no" lists the headers and reads the text, and other answers cancel.
base::Result<std::string> SetMetaCommand::getMetaData(bool force, bool english) const {
  if (command.args.size() == 2) return std::string(Trim(command.args[1]));
  if (force) return std::string();
  base::Out() << (english ? "Do you really mean the empty meta(or forget to input header:value "
                            "pair)? \nEnter yes(y) to continue with empty meta, enter no(n) to "
                            "show supported headers, other inputs will cancel operation: "
                          : "你是否确定你要设置的meta信息为空(或者忘记了输入header:value对)? \n"
                            "输入yes(y)使用空meta继续，输入no(n)展示支持设置的headers，"
                            "其他输入将取消操作: ")
              << std::flush;
  const std::string answer = base::ToLowerAscii(ScanWord().word);
  if (answer == "yes" || answer == "y") return std::string();
  if (answer != "no" && answer != "n") {
    return base::Fail(UsageError("unknown input, operation is canceled"));
  }
  // The separator carries the line break and the indent, so each name gets its own line; the
  // indent of the first name comes from the message text.
  const std::string list = formatHeaderString(headerOptionMap(), "\n    ");
  base::Out() << (english
                      ? fmt::format("\nSupported headers:\n    {}\n    And the headers start "
                                    "with: \"{}\"\n\nPlease enter the header:value#header:"
                                    "value... pair you want to set: ",
                                    list, UserMetaPrefix)
                      : fmt::format("\n支持的headers:\n    {}\n    以及以\"{}\"开头的headers\n\n"
                                    "请输入你要设置的header:value#header:value...: ",
                                    list, UserMetaPrefix))
              << std::flush;
  // Empty metadata had to be chosen with "yes" at the first question, so an empty entry here
  // cancels instead.
  const std::string meta = ScanWord().word;
  if (meta.empty())
    return base::Fail(UsageError("meta empty, please check, operation is canceled"));
  return std::string(Trim(meta));
}

base::Result<void> SetMetaCommand::RunCommand() {
  monitor.init("Setted meta on");
  const OptionMapType& options = command.options;
  const bool isUpdate = ValueOr(GetBool("update", options));
  const bool isDelete = ValueOr(GetBool("delete", options));
  const bool recursive = ValueOr(GetBool("recursive", options));
  const bool force = ValueOr(GetBool("force", options));
  const bool english = IsEnglish(options);
  auto collected = CollectFilters(options, recursive);
  if (!collected) return base::Fail(collected.error());
  filters = *std::move(collected);
  const std::string& typed = command.args.at(0);
  auto cloudURL = BucketURLArgument(command);
  if (!cloudURL) return base::Fail(cloudURL.error());
  // Only a recursive run may leave the object part empty, as it works on a selection of objects
  // and not on one key.
  if (!recursive && cloudURL->object.empty()) {
    return base::Fail(UsageError(
        fmt::format("set object meta invalid cloud url: {}, object empty. Set bucket meta is not "
                    "supported, if you mean batch set meta on objects, please use --recursive",
                    typed)));
  }
  // With both set, mergeHeader would put each given header and erase it again at once.
  if (isUpdate && isDelete) {
    return base::Fail(UsageError(fmt::format(
        "--update option and --delete option are not supported for {} at the same time, please "
        "check",
        typed)));
  }
  // This question is about the scope and checkOption's is about replacing all headers, so a
  // recursive run without --update, --delete or --force asks both.
  if (recursive && !force &&
      !Confirm(fmt::format("Do you really mean to recursivlly set meta on objects of {}(y or N)? ",
                           typed))) {
    PrintCanceled();
    return {};
  }
  if (auto checked = checkOption(isUpdate, isDelete, force, english); !checked) return checked;
  auto text = getMetaData(force, english);
  if (!text) return base::Fail(text.error());
  auto parsed = command.parseHeaders(*text, isDelete);
  if (!parsed) return base::Fail(parsed.error());
  // A parse that yields no map counts as an empty one. An update or delete then sends back the
  // object's own mergeable headers, while a full replacement sends no headers at all.
  const HeaderMap headers = parsed->value_or(HeaderMap{});
  auto bucket = command.zibBucket(cloudURL->bucket);
  if (!bucket) return base::Fail(bucket.error());
  if (!recursive) {
    return setObjectMeta(command, *bucket, cloudURL->object, headers, isUpdate, isDelete);
  }
  // The operation refers to bucket, headers and the mode flags of this call, so it must not be
  // called after RunCommand returns. headers is const and is shared by the calls for all keys.
  return RunBatch({.command = command,
                   .bucket = *bucket,
                   .cloudURL = *cloudURL,
                   .monitor = monitor,
                   .option = smOption,
                   .filters = filters,
                   .reportText = "set meta on {}",
                   .operation = [&](const std::string& key) {
                     return setObjectMeta(command, *bucket, key, headers, isUpdate, isDelete);
                   }});
}

}  // namespace zibutil
