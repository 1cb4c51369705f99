// The base of every object-storage command: the Command record (name,
// argument counts, help texts in two languages, accepted option keys, help
// group, and the arguments, options and configuration of the current run),
// its Init sequence (argument count, configuration file, option checks,
// option merging), its help formatting, the checks of its ACL and header
// values, and the storage client layer that the commands share.
//
// A command object runs one command at a time; the storage client layer only
// reads the record, so the tasks of one run may call it at the same time.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/retry.h"
#include "zib/bucket.h"
#include "zib/client.h"
#include "zibutil/lib/options.h"
#include "zibutil/lib/retry_rule.h"

namespace zibutil {

struct SpecText {
  std::string synopsisText = {};
  std::string paramText = {};
  std::string syntaxText = {};
  std::string detailHelpText = {};
  std::string sampleText = {};
};

// The help group headings, in display order.
inline constexpr const char* CommandGroups[] = {"\nCommands:\n", "\nAdditional Commands:\n",
                                                "\nDeprecated Commands:\n"};
inline constexpr std::int64_t MaxInt64 = std::numeric_limits<std::int64_t>::max();

class Commander {
 public:
  virtual ~Commander() = default;
  // Runs the Init sequence of the command's record; writes the merged
  // options back into options.
  virtual base::Result<void> Init(const std::vector<std::string>& args, OptionMapType& options) = 0;
  virtual base::Result<void> RunCommand() = 0;
};

class FormatHelper {
 public:
  virtual ~FormatHelper() = default;
  virtual std::string formatHelpForWhole() const = 0;
  virtual std::string formatIndependHelp() const = 0;
};

// A command whose own loading of the configuration file replaces Init's.
class RewriteLoadConfiger {
 public:
  virtual ~RewriteLoadConfiger() = default;
  virtual base::Result<void> rewriteLoadConfig(const std::string& configFile) = 0;
};

// A command whose own merging of options replaces Init's.
class RewriteAssembleOptioner {
 public:
  virtual ~RewriteAssembleOptioner() = default;
  virtual void rewriteAssembleOptions() = 0;
};

struct Command {
  std::string name = {};
  std::vector<std::string> nameAlias = {};  // shown in help texts only
  std::int64_t minArgc = 0;
  std::int64_t maxArgc = 0;
  SpecText specChinese = {};
  SpecText specEnglish = {};
  std::vector<std::string> validOptionNames = {};
  std::string group = {};
  std::vector<std::string> args = {};
  // The options of the current run, merged.
  OptionMapType options = {};
  // What the configuration file gave, less what the merging moved into options.
  OptionMapType configOptions = {};

  // The Init sequence; cmder is the command object whose hooks are tested.
  // options receives the merged options.
  base::Result<void> Init(const std::vector<std::string>& args, OptionMapType& options,
                          Commander& cmder);

  // Help formatting, in the language of the help command's last run
  // (SetHelpLanguage).
  std::string formatHelpForWhole() const;
  std::string formatIndependHelp() const;
  const SpecText& getSpecText() const;
  std::string formatOptionsHelp(const std::vector<std::string>& names) const;
  std::string formatOption(const Option& option) const;

  // The ACL of the bucket (aclType 0) or object list that equals acl exactly.
  base::Result<std::string> checkACL(const std::string& acl, int aclType) const;
  // "name:value#name:value" as a header map; nullopt for "". With isDelete
  // every value must be empty.
  base::Result<std::optional<std::map<std::string, std::string>>> parseHeaders(
      const std::string& str, bool isDelete) const;

  // The endpoint for bucket: its "Bucket-Cname" entry (a custom domain),
  // else its "Bucket-Endpoint" entry, else the endpoint option.
  struct Endpoint {
    std::string endpoint;
    bool isCname = false;
  };
  Endpoint getEndpoint(const std::string& bucket) const;
  // A new client for bucket from the options and the configuration.
  base::Result<zib::Client> zibClient(const std::string& bucket) const;
  base::Result<zib::Bucket> zibBucket(const std::string& bucketName) const;

  // Up to retryTimes attempts (at least one) back to back, or the given
  // attempts of a run that decoded them; the last error wrapped as a
  // BucketError (listings) or an ObjectError (metadata).
  base::Result<zib::ListObjectsResult> zibListObjectsRetry(
      const zib::Bucket& bucket, const std::vector<zib::Option>& zibOptions,
      std::optional<int> attempts = std::nullopt) const;
  base::Result<zib::ListMultipartUploadResult> zibListMultipartUploadsRetry(
      const zib::Bucket& bucket, const std::vector<zib::Option>& zibOptions) const;
  // Every reply header.
  base::Result<zib::Header> zibGetObjectStatRetry(const zib::Bucket& bucket,
                                                  const std::string& object,
                                                  const std::vector<zib::Option>& zibOptions,
                                                  std::optional<int> attempts = std::nullopt,
                                                  Retried retried = Retried::kEveryFailure) const;
  // The headers of the short metadata reply.
  base::Result<zib::Header> zibGetObjectMetaRetry(const zib::Bucket& bucket,
                                                  const std::string& object,
                                                  const std::vector<zib::Option>& zibOptions,
                                                  std::optional<int> attempts = std::nullopt,
                                                  Retried retried = Retried::kEveryFailure) const;

  // op up to retryTimes times (at least once) back to back, until it
  // succeeds; its last result as it came.
  template <class Operation>
  std::invoke_result_t<Operation> retry(Operation op) const {
    return RetryRule(options, op);
  }

 private:
  // The given attempts, else the retryTimes option's.
  int attemptsOr(std::optional<int> attempts) const {
    return attempts ? *attempts : RetryLimit(options);
  }
  base::Result<void> checkArgs() const;
  base::Result<void> loadConfig(const std::string& configFile, Commander& cmder);
  base::Result<void> checkOptions() const;
  void assembleOptions(Commander& cmder);
};

// The options' language selects English when, lower-cased, it is "en".
bool IsEnglish(const OptionMapType& options);
// The help texts follow the language of these options from now on: the help
// command's, at each of its runs.
void SetHelpLanguage(const OptionMapType& options);

}  // namespace zibutil
