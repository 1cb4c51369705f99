#include "base/gzip.h"

#include <zlib.h>

#include <algorithm>

#include "base/shared_library.h"

namespace base {
namespace {

struct ZlibFunctions {
  const char* (*zlibVersion)();
  int (*inflateInit2_)(z_streamp, int, const char*, int);
  int (*inflate)(z_streamp, int);
  int (*inflateReset)(z_streamp);
  int (*inflateEnd)(z_streamp);
};

Result<const ZlibFunctions*> Load() {
  static ZlibFunctions f;
  Result<SharedLibrary> library = SharedLibrary::Open("libz.so.1");
  if (!library) return Fail(library.error());
  Result<void> status;
  auto resolve = [&](const char* name, auto*& slot) { library->Resolve(name, slot, status); };
  resolve("zlibVersion", f.zlibVersion);
  resolve("inflateInit2_", f.inflateInit2_);
  resolve("inflate", f.inflate);
  resolve("inflateReset", f.inflateReset);
  resolve("inflateEnd", f.inflateEnd);
  if (!status) return Fail(status.error());
  return &f;
}

Result<const ZlibFunctions*> Zlib() {
  static const Result<const ZlibFunctions*> loaded = Load();
  return loaded;
}

// One inflate stream per thread, reset between bodies: its window is
// allocated once instead of for every reply.
class Decoder {
 public:
  explicit Decoder(const ZlibFunctions& z) : z_(z) {
    // 16 + window bits: a gzip header and trailer, not a zlib one.
    ready_ = z_.inflateInit2_(&stream_, 16 + MAX_WBITS, z_.zlibVersion(),
                              static_cast<int>(sizeof(z_stream))) == Z_OK;
  }
  ~Decoder() {
    if (ready_) z_.inflateEnd(&stream_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  Result<std::string> Decode(std::string_view data) {
    if (!ready_) return Fail(ErrorKind::kUnknown, "gzip: cannot start a decoder");
    Result<std::string> out = Run(data);
    z_.inflateReset(&stream_);
    return out;
  }

 private:
  Result<std::string> Run(std::string_view data) {
    if (data.empty()) return Fail(ErrorKind::kParse, "gzip: unexpected end of data");
    // zlib counts in 32 bits: a larger body goes in slices.
    constexpr size_t kSlice = 1u << 30;
    size_t fed = 0, used = 0;
    stream_.avail_in = 0;  // a failed body may have left some unread
    std::string out(std::max<size_t>(data.size() * 4, 256), '\0');
    for (;;) {
      if (stream_.avail_in == 0 && fed < data.size()) {
        const size_t n = std::min(data.size() - fed, kSlice);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
        stream_.avail_in = static_cast<uInt>(n);
        fed += n;
      }
      if (used == out.size()) out.resize(out.size() * 2);
      stream_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      stream_.avail_out = static_cast<uInt>(std::min(out.size() - used, kSlice));
      const uInt before = stream_.avail_out;
      const int code = z_.inflate(&stream_, Z_NO_FLUSH);
      used += before - stream_.avail_out;
      const bool input_left = stream_.avail_in > 0 || fed < data.size();
      if (code == Z_STREAM_END) {
        if (!input_left) break;
        // Another member follows.
        z_.inflateReset(&stream_);
        continue;
      }
      if (code == Z_BUF_ERROR && !input_left) {
        return Fail(ErrorKind::kParse, "gzip: unexpected end of data");
      }
      if (code != Z_OK && code != Z_BUF_ERROR) {
        return Fail(ErrorKind::kParse, std::string("gzip: ") +
                                           (stream_.msg != nullptr ? stream_.msg : "invalid data"));
      }
    }
    out.resize(used);
    return out;
  }

  const ZlibFunctions& z_;
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

Result<std::string> Gunzip(std::string_view data) {
  Result<const ZlibFunctions*> z = Zlib();
  if (!z) return Fail(z.error());
  thread_local Decoder decoder(**z);
  return decoder.Decode(data);
}

}  // namespace base
