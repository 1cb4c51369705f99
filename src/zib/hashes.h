// The MD5 of bodies, computed with libcrypto piece by piece as a body is
// spooled (the signatures' HMAC-SHA1 is in base/digest.h). Each fails only
// when libcrypto cannot be loaded. An Md5 belongs to one thread; the free
// function is safe from any thread.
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

// Standard base64 of the MD5 of bytes.
base::Result<std::string> Md5Base64(std::string_view bytes);

}  // namespace zib
