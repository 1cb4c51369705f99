/*
 * Checks and merges the input of one command run, formats the command's help pages, and gives the
 * commands a storage client whose calls are retried. Init comes first: it copies arguments and
 * options into the record, and from then on getEndpoint and zibClient read the merged options
 * together with what is left of configOptions. zibBucket goes through zibClient, and the retry
 * methods work on a bucket such as it returns. The help methods need no run: they read the
 * record's texts and one process-wide language flag.
 */
#include "zibutil/lib/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "base/strconv.h"
#include "zibutil/lib/config.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/set_acl.h"
#include "zibutil/lib/set_meta.h"
#include "zibutil/lib/storage_client.h"
#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

// The connect time-out and the read and write time-out, in seconds.
constexpr std::int64_t kConnectTimeout = 120;
constexpr std::int64_t kReadWriteTimeout = 1200;

// The help texts' language, set by the help command's runs; Chinese until then.
std::atomic<bool> helpInEnglish = false;

// The option check, the credential fallback and the merging share this test, so an option that is
// present with an empty text counts as not given in all of them.
bool NonEmptyText(const std::string& key, const OptionMapType& options) {
  return !ValueOr(GetString(key, options)).empty();
}

// The filter words of a command line count as set as a text does.
bool NonEmptyWords(const std::string& key, const OptionMapType& options) {
  auto found = options.find(key);
  if (found == options.end()) return false;
  // get_if gives null when the option holds another type, so a text or a number under this key
  // counts as no words instead of throwing.
  const auto* words = std::get_if<std::vector<std::string>>(&found->second);
  return words != nullptr && !words->empty();
}

}  // namespace

bool IsEnglish(const OptionMapType& options) {
  return base::ToLowerAscii(ValueOr(GetString("language", options))) == LEnglishLanguage;
}

void SetHelpLanguage(const OptionMapType& options) { helpInEnglish = IsEnglish(options); }

base::Result<void> Command::Init(const std::vector<std::string>& runArgs, OptionMapType& runOptions,
                                 Commander& cmder) {
  args = runArgs;
  // The steps work on this copy, and runOptions is written only after the last of them, so a
  // failed Init leaves the caller's options as they were.
  options = runOptions;
  // The record outlives a run; without this, entries of the previous run's configuration could
  // reach this one, for instance when a rewriteLoadConfig hook does not replace them.
  configOptions.clear();
  if (auto checked = checkArgs(); !checked) return checked;
  if (auto loaded = loadConfig(ValueOr(GetString("configFile", options)), cmder); !loaded) {
    return loaded;
  }
  // Comes before the merging, so that values from the configuration file are not held against the
  // command: an endpoint in the file does not make this check refuse hash, which does not accept
  // that key.
  if (auto checked = checkOptions(); !checked) return checked;
  assembleOptions(cmder);
  runOptions = options;
  return {};
}

base::Result<void> Command::checkArgs() const {
  auto suffix = [](std::int64_t count) { return count > 1 ? "s" : ""; };
  const auto count = static_cast<std::int64_t>(args.size());
  // Both bounds are inclusive. For cp, with a minimum of 2, a single argument ends here with "the
  // command needs at least 2 arguments", before the configuration file is read.
  if (count < minArgc) {
    return base::Fail(MakeCommandError(
        name, fmt::format("the command needs at least {} argument{}", minArgc, suffix(minArgc))));
  }
  if (count > maxArgc) {
    return base::Fail(MakeCommandError(
        name, fmt::format("the command needs at most {} argument{}", maxArgc, suffix(maxArgc))));
  }
  return {};
}

base::Result<void> Command::loadConfig(const std::string& configFile, Commander& cmder) {
  // Command has no virtual methods, so the hook can be found only on the command object passed
  // beside the record. A hook takes over completely: neither LoadConfig nor the credential
  // fallback below runs.
  if (auto* hook = dynamic_cast<RewriteLoadConfiger*>(&cmder)) {
    return hook->rewriteLoadConfig(configFile);
  }
  auto loaded = LoadConfig(configFile);
  if (loaded) {
    configOptions = *std::move(loaded);
    return {};
  }
  configOptions.clear();
  // A file that fails to load is no error when the caller gave at least one of these directly. An
  // endpoint alone is enough to pass here; zibClient then still refuses the empty accessKeyID.
  // With all four empty, the file's own error is returned.
  for (const char* credential : {"endpoint", "accessKeyID", "accessKeySecret", "stsToken"}) {
    if (NonEmptyText(credential, options)) return {};
  }
  return base::Fail(loaded.error());
}

base::Result<void> Command::checkOptions() const {
  for (const auto& [key, value] : options) {
    // A flag counts as set by its boolean value, any other option by a text or a word list.
    // Options that are present but not set pass, so the map may hold keys that the command does
    // not accept.
    const bool set = OptionOf(key).optionType == OptionTypeFlagTrue
                         ? ValueOr(GetBool(key, options))
                         : NonEmptyText(key, options) || NonEmptyWords(key, options);
    if (set && std::ranges::find(validOptionNames, key) == validOptionNames.end()) {
      return base::Fail(
          MakeCommandError(name, fmt::format("the command does not support option: \"{}\"", key)));
    }
  }
  return {};
}

// For options other than flags the first non-empty source wins: the caller, then the configuration
// file, then the default of the option table. Only keys already present in options are filled; a
// configuration entry without such a key stays in configOptions, where getEndpoint looks for the
// bucket sections.
void Command::assembleOptions(Commander& cmder) {
  if (auto* hook = dynamic_cast<RewriteAssembleOptioner*>(&cmder)) {
    hook->rewriteAssembleOptions();
    return;
  }
  // The moved keys are erased after the loop, because erasing the current entry inside it would
  // invalidate the loop's iterator.
  std::vector<std::string> moved;
  bool dropBucketMaps = false;
  for (const auto& [key, value] : configOptions) {
    auto given = options.find(key);
    if (given == options.end() || OptionOf(key).optionType == OptionTypeFlagTrue) continue;
    if (!NonEmptyText(key, options)) {
      given->second = value;
      moved.push_back(key);
    } else if (key == "endpoint") {
      // getEndpoint prefers the bucket sections to the endpoint option. When the caller's endpoint
      // overrides the file's, the sections must go as well, or a bucket listed there would still
      // use the file's address.
      dropBucketMaps = true;
    }
  }
  for (const std::string& key : moved) configOptions.erase(key);
  if (dropBucketMaps) {
    configOptions.erase(BucketCnameSection);
    configOptions.erase(BucketEndPointSection);
  }

  for (auto& [key, value] : options) {
    const Option& option = OptionOf(key);
    if (option.def.empty() || option.optionType == OptionTypeFlagTrue) continue;
    if (NonEmptyText(key, options)) continue;
    if (option.optionType == OptionTypeInt64) {
      // The result is dereferenced without a test, so the default of each integer option in the
      // table must be a decimal number that fits 64 bits.
      value = *base::ParseInt(option.def, 10, 64);
    } else {
      value = option.def;
    }
  }
}

const SpecText& Command::getSpecText() const { return helpInEnglish ? specEnglish : specChinese; }

std::string Command::formatHelpForWhole() const {
  const SpecText& spec = getSpecText();
  // The name fills a column of 16 characters: "cp" is followed by 14 blanks, while a name longer
  // than 16 would push its parameter text to the right.
  return fmt::format("  {:<16}{}\n        {}\n", name, spec.paramText, spec.synopsisText);
}

std::string Command::formatIndependHelp() const {
  const SpecText& spec = getSpecText();
  std::string page = fmt::format("SYNOPSIS\n\n    {}\n", Trim(spec.synopsisText));
  auto section = [&page](const char* heading, const std::string& text) {
    // The four blanks go before the first line only, so further lines of a text must bring their
    // own indentation. An empty text drops its heading too.
    if (!text.empty()) page += fmt::format("\n{}\n\n    {}\n", heading, Trim(text));
  };
  section("SYNTAX", spec.syntaxText);
  section("DETAIL DESCRIPTION", spec.detailHelpText);
  section("SAMPLE", spec.sampleText);
  if (!validOptionNames.empty()) {
    page += "\nOPTIONS\n\n" + formatOptionsHelp(validOptionNames) + "\n";
  }
  return page;
}

std::string Command::formatOptionsHelp(const std::vector<std::string>& names) const {
  std::string text;
  for (const std::string& key : names) {
    if (auto record = OptionMap().find(key); record != OptionMap().end()) {
      text += formatOption(record->second);
    }
  }
  return text;
}

// With name "-x", alias "--xx" and default "5" the entry begins "    -x 5, --xx=5". The line break
// comes with the help text, so an option without one would run into the next entry.
std::string Command::formatOption(const Option& option) const {
  std::string entry = "    ";
  if (!option.name.empty()) {
    entry += option.name;
    if (!option.def.empty()) entry += " " + option.def;
  }
  if (!option.name.empty() && !option.nameAlias.empty()) entry += ", ";
  if (!option.nameAlias.empty()) {
    entry += option.nameAlias;
    if (!option.def.empty()) entry += "=" + option.def;
  }
  const bool english = helpInEnglish;
  const std::string& help = english ? option.helpEnglish : option.helpChinese;
  if (!help.empty()) entry += "\n        " + help + "\n\n";
  return entry;
}

base::Result<zib::ACLType> Command::checkACL(const std::string& acl, int aclType) const {
  for (const zib::ACLType& value : aclListOf(aclType)) {
    if (value == acl) return value;
  }
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    fmt::format("invalid acl: {}, please check", acl));
}

base::Result<std::optional<std::map<std::string, std::string>>> Command::parseHeaders(
    const std::string& str, bool isDelete) const {
  if (str.empty()) return std::nullopt;
  std::map<std::string, std::string> headers;
  size_t start = 0;
  while (true) {
    const size_t hash = str.find('#', start);
    // "a:1#b:2:3" gives the pieces "a:1" and "b:2:3". The cut at the first colon keeps "2:3" as
    // the value of b, while a '#' can never be part of a value. After a trailing '#' one empty
    // piece is left, and its empty name goes through the same checks.
    const std::string piece = str.substr(start, hash == std::string::npos ? hash : hash - start);
    const size_t colon = piece.find(':');
    const std::string header = piece.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : piece.substr(colon + 1);
    // For a deletion "Content-Type" and "Content-Type:" mean the same, an empty value;
    // "Content-Type:x" is refused.
    if (isDelete && !value.empty()) {
      return base::Fail(base::ErrorKind::kInvalidArgument,
                        fmt::format("delete meta for object do no support value for header:{}, "
                                    "please set value:{} to empty",
                                    header, value));
    }
    if (!fetchHeaderOptionMap(headerOptionMap(), header) &&
        !base::ToLowerAscii(header).starts_with(base::ToLowerAscii(UserMetaPrefix))) {
      return base::Fail(
          base::ErrorKind::kInvalidArgument,
          fmt::format("unsupported header:{}, please try \"help {}\" to see supported headers",
                      header, name));
    }
    // The name keeps the spelling it was given, and a repeated name keeps its last value. Names
    // that differ only in case become two entries.
    headers[header] = value;
    if (hash == std::string::npos) break;
    start = hash + 1;
  }
  return headers;
}

Command::Endpoint Command::getEndpoint(const std::string& bucket) const {
  for (const char* section : {BucketCnameSection, BucketEndPointSection}) {
    auto map = configOptions.find(section);
    if (map == configOptions.end()) continue;
    const auto* entries = std::get_if<StringMap>(&map->second);
    if (entries == nullptr) continue;
    if (auto entry = entries->find(bucket); entry != entries->end()) {
      // Compared as text, since two pointers to equal literals need not be equal. isCname is true
      // just for an entry of the first section and is handed on to the client by zibClient.
      return {entry->second, std::string_view(section) == BucketCnameSection};
    }
  }
  return {ValueOr(GetString("endpoint", options)), false};
}

base::Result<zib::Client> Command::zibClient(const std::string& bucket) const {
  const Endpoint endpoint = getEndpoint(bucket);
  const std::string accessKeyID = ValueOr(GetString("accessKeyID", options));
  const std::string accessKeySecret = ValueOr(GetString("accessKeySecret", options));
  const std::string stsToken = ValueOr(GetString("stsToken", options));
  const bool disableCRC64 = ValueOr(GetBool("disableCRC64", options));
  for (const auto& [value, what] :
       {std::pair{&endpoint.endpoint, "endpoint"}, std::pair{&accessKeyID, "accessKeyID"},
        std::pair{&accessKeySecret, "accessKeySecret"}}) {
    // Trimmed first, so a value of blanks fails as an empty one does, and the error names the
    // first of the three that is empty. stsToken is not tested and may stay empty.
    if (Trim(*value).empty()) {
      return base::Fail(
          base::ErrorKind::kInvalidArgument,
          std::string("invalid ") + what + ", " + what + " is empty, please check your config");
    }
  }
  return zib::New(endpoint.endpoint, accessKeyID, accessKeySecret,
                  {zib::UseCname(endpoint.isCname), zib::SecurityToken(stsToken),
                   zib::UserAgent(getUserAgent()), zib::Timeout(kConnectTimeout, kReadWriteTimeout),
                   zib::EnableCRC(!disableCRC64)});
}

base::Result<zib::Bucket> Command::zibBucket(const std::string& bucketName) const {
  auto client = zibClient(bucketName);
  if (!client) return base::Fail(client.error());
  // Client::Bucket applies the bucket-name rule.
  return client->Bucket(bucketName);
}

base::Result<zib::ListObjectsResult> Command::zibListObjectsRetry(
    const zib::Bucket& bucket, const std::vector<zib::Option>& zibOptions,
    std::optional<int> attempts) const {
  // The lambda returns the storage client's own error, so RetryRule judges that one; the
  // BucketError is made once, after the last attempt.
  auto result = RetryRule(attemptsOr(attempts), [&] { return bucket.ListObjects(zibOptions); });
  if (!result) return base::Fail(MakeBucketError(result.error(), bucket.BucketName));
  return result;
}

base::Result<zib::ListMultipartUploadResult> Command::zibListMultipartUploadsRetry(
    const zib::Bucket& bucket, const std::vector<zib::Option>& zibOptions) const {
  auto result = retry([&] { return bucket.ListMultipartUploads(zibOptions); });
  if (!result) return base::Fail(MakeBucketError(result.error(), bucket.BucketName));
  return result;
}

base::Result<zib::Header> Command::zibGetObjectStatRetry(const zib::Bucket& bucket,
                                                         const std::string& object,
                                                         const std::vector<zib::Option>& zibOptions,
                                                         std::optional<int> attempts,
                                                         Retried retried) const {
  auto result = RetryRule(
      attemptsOr(attempts), [&] { return bucket.GetObjectDetailedMeta(object, zibOptions); },
      retried);
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket.BucketName, object));
  return result;
}

base::Result<zib::Header> Command::zibGetObjectMetaRetry(const zib::Bucket& bucket,
                                                         const std::string& object,
                                                         const std::vector<zib::Option>& zibOptions,
                                                         std::optional<int> attempts,
                                                         Retried retried) const {
  auto result = RetryRule(
      attemptsOr(attempts), [&] { return bucket.GetObjectMeta(object, zibOptions); }, retried);
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket.BucketName, object));
  return result;
}

}  // namespace zibutil
