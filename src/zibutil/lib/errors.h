// The error kinds of the command library. CommandError reports wrong use of a
// command; BucketError, ObjectError and FileError wrap the last failure of a
// retried storage operation together with what it concerned, keeping that
// failure's kind and the failure itself as the cause; CopyError wraps a
// failure that stops a batch of copies. Each is the detail of a base::Error
// whose text is the record's Error(). Immutable values.
#pragma once

#include <string>

#include "base/error.h"

namespace zibutil {

struct CommandError : base::ErrorDetail {
  std::string command;
  std::string reason;
  std::string Error() const;
};

struct BucketError : base::ErrorDetail {
  BucketError(base::Error e, std::string b) : err(std::move(e)), bucket(std::move(b)) {}
  base::Error err;
  std::string bucket;
  std::string Error() const;
};

struct ObjectError : base::ErrorDetail {
  ObjectError(base::Error e, std::string b, std::string o)
      : err(std::move(e)), bucket(std::move(b)), object(std::move(o)) {}
  base::Error err;
  std::string bucket;
  std::string object;
  std::string Error() const;
};

struct FileError : base::ErrorDetail {
  FileError(base::Error e, std::string f) : err(std::move(e)), file(std::move(f)) {}
  base::Error err;
  std::string file;
  std::string Error() const;
};

struct CopyError : base::ErrorDetail {
  explicit CopyError(base::Error e) : err(std::move(e)) {}
  base::Error err;
  std::string Error() const;
};

// Of kind kInvalidArgument.
base::Error MakeCommandError(std::string command, std::string reason);
// Of the kind of err.
base::Error MakeBucketError(base::Error err, std::string bucket);
base::Error MakeObjectError(base::Error err, std::string bucket, std::string object);
base::Error MakeFileError(base::Error err, std::string file);
base::Error MakeCopyError(base::Error err);

}  // namespace zibutil
