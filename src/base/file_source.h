// A region of an open file as a byte source: a file upload, one part of it,
// or a spool file. Reads are positioned, so the file's own offset does not
// matter. Belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_stream.h"

namespace base {

class FileSource : public ByteSource {
 public:
  // length bytes from offset, or everything from offset when length < 0, of
  // a regular file; fails as base/file.h does ("open PATH: no such file or
  // directory", "open PATH: not a regular file").
  static Result<std::unique_ptr<FileSource>> Open(const std::string& path, std::int64_t offset = 0,
                                                  std::int64_t length = -1);
  // Takes over fd and closes it.
  FileSource(int fd, std::int64_t offset, std::int64_t length);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  Result<std::size_t> Read(std::span<char> buffer) override;
  std::optional<std::int64_t> Remaining() const override { return end_ - at_; }

 private:
  int fd_;
  std::int64_t at_;
  std::int64_t end_;
};

}  // namespace base
