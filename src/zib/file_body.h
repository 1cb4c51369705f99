// The body of a single upload from a local file: its bytes as they were when
// it was opened. Before the last of them goes out, and when a read fails (a
// file cut short ends early), the open file's size and modification time are
// read again; when either moved, the read fails as fileChanged and the
// request is cut short, so that the store never keeps a mix of the old and
// the new bytes of a file rewritten meanwhile. Belongs to the request that
// reads it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/file_source.h"

namespace zib {

class fileBody : public base::ByteSource {
 public:
  // errorPrefix begins the text of fileChanged.
  static base::Result<std::unique_ptr<fileBody>> Open(const std::string& path,
                                                      std::string errorPrefix = "zib: ");

  base::Result<std::size_t> Read(std::span<char> buffer) override;
  std::optional<std::int64_t> Remaining() const override { return file_->Remaining(); }

 private:
  fileBody(std::string path, std::string errorPrefix, int fd, const struct stat& opened)
      : path_(std::move(path)),
        errorPrefix_(std::move(errorPrefix)),
        fd_(fd),
        opened_(opened),
        file_(std::make_unique<base::FileSource>(fd, 0, opened.st_size)) {}

  std::string path_;
  std::string errorPrefix_;
  int fd_;  // file_'s, which closes it
  struct stat opened_;
  std::unique_ptr<base::FileSource> file_;
};

}  // namespace zib
