// gzip bodies of HTTP replies, decoded with zlib loaded on first use (it is
// libcurl's own dependency, so loading it costs nothing more once the
// transport runs).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The bytes a gzip body holds; several members one after the other decode
// into their concatenation. Fails with kind kParse ("gzip: <reason>") on a
// damaged or truncated body, kNotFound when zlib cannot be loaded. Each
// thread keeps one decoder, so a short reply costs no fresh 40 KB state.
Result<std::string> Gunzip(std::string_view data);

}  // namespace base
