// The MD5 of a body computed piece by piece with libcrypto, as the body is
// spooled (the digests of whole texts are in base/digest.h). It fails only
// when libcrypto cannot be loaded. An Md5 belongs to one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zib {

// An MD5 fed piece by piece.
class Md5 {
 public:
  static base::Result<Md5> New();
  Md5(Md5&&) noexcept;
  ~Md5();
  void Update(std::string_view data);
  // The 16 raw bytes.
  std::string Sum();

 private:
  explicit Md5(void* context);
  void* context_;
};

}  // namespace zib
