// The bodies of log puts and pulls: one LZ4 block (no frame, no checksum),
// or, when the data does not compress, the block of literals alone that the
// service expects.
//
// Pure functions with per-call scratch; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "vyl/errors.h"

namespace vyl {

// The compress types of a log store's puts.
inline constexpr int kCompressLz4 = 0;
inline constexpr int kCompressNone = 1;

// Writes src as one LZ4 sequence of literals into dst, which must hold
// src.size() + 2 + src.size() / 255 bytes; returns the bytes written.
size_t copyIncompressible(std::string_view src, char* dst);

// The body of a put of type 0: the LZ4 block of raw, or the literal block
// when that is not shorter than raw.
base::Result<std::string> CompressForPut(std::string_view raw);

// The rawSize bytes of one LZ4 block. A size that is negative or more than
// 255 times the body fails before anything is allocated; a block that yields
// another number of bytes fails too, with the bytes it yielded.
WithError<std::string> DecompressPull(std::string_view body, std::int64_t rawSize);

}  // namespace vyl
