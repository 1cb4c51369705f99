// The mb command: one bucket with an optional ACL and storage class; an
// invalid ACL is asked for once more.
#include <fmt/format.h>

#include <ostream>

#include "base/console.h"
#include "base/strconv.h"
#include "zibutil/lib/answer.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/set_acl.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {
namespace {

// Returns the ACL as checkACL gives it back. An invalid one prints the accepted values and reads
// one answer; if that is invalid too, its error is returned and the command ends.
base::Result<std::string> getACL(const Command& command, const std::string& acl, bool english) {
  if (auto valid = command.checkACL(acl, bucketACL)) return valid;
  std::string question =
      english ? fmt::format("acl: {} is invalid\nzibutil supports the following acls:\n", acl)
              : fmt::format("acl: {}非法\nzibutil支持的acl如下：\n", acl);
  for (const zib::ACLType& value : bucketACLList()) question += "\t" + value + "\n";
  question += english ? "Please enter the acl you want to set on the bucket:"
                      : "请输入你想设置的bucket的acl：";
  base::Out() << question << std::flush;
  // Without an answer the given ACL stays, and stays invalid.
  return command.checkACL(ReadAnswer().value_or(acl), bucketACL);
}

// Matches without regard to case and returns the fixed spelling: "ia" becomes "IA". Other text,
// the empty one included, gives "Standard".
std::string getStorageClass(const Command& command) {
  const std::string storageClass = ValueOr(GetString("storageClass", command.options));
  for (const char* known : {"IA", "Archive"}) {
    if (base::EqualFoldAscii(storageClass, known)) return known;
  }
  return "Standard";
}

}  // namespace

// Needs one argument, a URL with a bucket and no object. The URL is checked before the client is
// made and before the user may be asked for an ACL, so a wrong URL costs no question.
base::Result<void> MakeBucketCommand::RunCommand() {
  const std::string& arg = command.args[0];
  auto url = CloudURLFromString(arg, "");
  if (!url) return base::Fail(url.error());
  if (url->bucket.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format("invalid cloud url: {}, miss bucket", arg));
  }
  if (!url->object.empty()) {
    return base::Fail(
        base::ErrorKind::kInvalidArgument,
        fmt::format("invalid cloud url: {}, object not empty, upload object please use \"cp\" "
                    "command",
                    arg));
  }
  auto client = command.zibClient(url->bucket);
  if (!client) return base::Fail(client.error());
  std::vector<zib::Option> options;
  // Without the option no ACL is sent and nothing is asked.
  if (const std::string acl = ValueOr(GetString("acl", command.options)); !acl.empty()) {
    auto valid = getACL(command, acl, IsEnglish(command.options));
    if (!valid) return base::Fail(valid.error());
    options.push_back(zib::ACL(*valid));
  }
  // "Standard" is not sent; the request names a storage class only for "IA" and "Archive".
  if (const std::string storageClass = getStorageClass(command); storageClass != "Standard") {
    options.push_back(zib::StorageClass(storageClass));
  }
  // The ACL has been settled by now, so a retry repeats the request alone and not the question.
  auto created = command.retry([&] { return client->CreateBucket(url->bucket, options); });
  if (!created) return base::Fail(MakeBucketError(created.error(), url->bucket));
  return {};
}

}  // namespace zibutil
