/*
 * Builds the detail records of the library's errors and puts each into a base::Error. Every Make
 * function fills a record and passes it to Wrap, which takes the text from the record's own
 * Error(). The four that wrap an earlier failure read its kind before moving it into the record.
 */
#include "zibutil/lib/errors.h"

#include <fmt/format.h>

#include <memory>

namespace zibutil {
namespace {

template <class T>
base::Error Wrap(base::ErrorKind kind, std::shared_ptr<const T> detail) {
  // The text is made first, since the return moves detail away.
  std::string text = detail->Error();
  return base::Error(kind, std::move(text), std::move(detail));
}

}  // namespace

std::string CommandError::Error() const {
  return fmt::format(
      "invalid usage of \"{}\" command, reason: {}, please try \"help {}\" for more information",
      command, reason, command);
}

std::string BucketError::Error() const {
  return fmt::format("{}, Bucket={}", err.message(), bucket);
}

std::string ObjectError::Error() const {
  return fmt::format("{}, Bucket={}, Object={}", err.message(), bucket, object);
}

std::string FileError::Error() const { return fmt::format("{}, File={}", err.message(), file); }

std::string CopyError::Error() const { return err.message(); }

base::Error MakeCommandError(std::string command, std::string reason) {
  auto detail = std::make_shared<CommandError>();
  detail->command = std::move(command);
  detail->reason = std::move(reason);
  return Wrap<CommandError>(base::ErrorKind::kInvalidArgument, std::move(detail));
}

base::Error MakeBucketError(base::Error err, std::string bucket) {
  // Read before the call below, whose argument moves err away; arguments have no fixed order of
  // evaluation, so reading the kind there could come too late. The other wrapping functions do the
  // same.
  const base::ErrorKind kind = err.kind();
  return Wrap<BucketError>(kind, std::make_shared<BucketError>(std::move(err), std::move(bucket)));
}

base::Error MakeObjectError(base::Error err, std::string bucket, std::string object) {
  const base::ErrorKind kind = err.kind();
  return Wrap<ObjectError>(
      kind, std::make_shared<ObjectError>(std::move(err), std::move(bucket), std::move(object)));
}

base::Error MakeFileError(base::Error err, std::string file) {
  const base::ErrorKind kind = err.kind();
  return Wrap<FileError>(kind, std::make_shared<FileError>(std::move(err), std::move(file)));
}

base::Error MakeCopyError(base::Error err) {
  const base::ErrorKind kind = err.kind();
  return Wrap<CopyError>(kind, std::make_shared<CopyError>(std::move(err)));
}

}  // namespace zibutil
