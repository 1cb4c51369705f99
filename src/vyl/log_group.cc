/*
 * Encodes and decodes log groups, and lists and packages of them, in the protobuf wire format.
 * Encoding walks the message twice: BodySize adds up the exact length and notes missing required
 * fields, then PutBody writes into a buffer of that length without bounds checks, so the two must
 * change together. Decoding runs one Decoder per message; DecodeFields hands each key to that
 * message's callback, which goes into nested messages through Nested and DecodeBody. Fields a
 * callback doesn't know are kept as raw bytes in unknownFields and written back after the known
 * ones. The first error ends the decoding and travels up through the levels.
 */
#include "vyl/log_group.h"

#include <fmt/format.h>

#include "vyl/errors.h"

namespace vyl {

namespace {

// ---- encoding ----

constexpr int kVarint = 0;
constexpr int kBytes = 2;

// Seven bits go into each byte, and zero still takes one: 127 needs 1 byte, 300 needs 2 and the
// largest 64-bit value 10.
size_t VarintSize(std::uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// The leading 1 is the key, which fits one byte only for field numbers up to 15. The highest here
// is 6, giving 6 * 8 + 2 = 50; a field 16 would need a longer key here and in the writers.
size_t BytesField(size_t length) { return 1 + VarintSize(length) + length; }

// Low bits go first, with the top bit set on every byte but the last: 300 becomes AC 02. Returns
// the position after the last byte, as all the writers do, so that calls can be chained.
char* PutVarint(char* p, std::uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

char* PutBytes(char* p, int field, std::string_view bytes) {
  *p++ = static_cast<char>(field << 3 | kBytes);
  p = PutVarint(p, bytes.size());
  bytes.copy(p, bytes.size());
  return p + bytes.size();
}

char* PutOptional(char* p, int field, const std::optional<std::string>& text) {
  return text ? PutBytes(p, field, *text) : p;
}

char* PutRaw(char* p, std::string_view bytes) {
  bytes.copy(p, bytes.size());
  return p + bytes.size();
}

// An unset text takes no bytes, while a set but empty one takes two, its key and a zero length.
// That keeps the difference through a round trip.
size_t OptionalSize(const std::optional<std::string>& text) {
  return text ? BytesField(text->size()) : 0;
}

// Sizes of the message bodies, without key and length; ok turns false when a
// required field is missing.
template <class Pair>
size_t PairSize(const Pair& m, bool& ok) {
  // ok is only ever narrowed, so one missing field anywhere in the tree still shows at the top.
  // The sizes go on being added up, but are of no use once ok is false.
  ok = ok && m.Key && m.Value;
  return OptionalSize(m.Key) + OptionalSize(m.Value) + m.unknownFields.size();
}

size_t BodySize(const LogContent& m, bool& ok) { return PairSize(m, ok); }
size_t BodySize(const LogTag& m, bool& ok) { return PairSize(m, ok); }

size_t BodySize(const Log& m, bool& ok) {
  ok = ok && m.Time.has_value();
  size_t n = m.Time ? 1 + VarintSize(*m.Time) : 0;
  for (const LogContent& c : m.Contents) n += BytesField(BodySize(c, ok));
  return n + m.unknownFields.size();
}

size_t BodySize(const LogGroup& m, bool& ok) {
  size_t n = 0;
  for (const Log& log : m.Logs) n += BytesField(BodySize(log, ok));
  n += OptionalSize(m.Category) + OptionalSize(m.Topic) + OptionalSize(m.Source) +
       OptionalSize(m.MachineUUID);
  for (const LogTag& tag : m.LogTags) n += BytesField(BodySize(tag, ok));
  return n + m.unknownFields.size();
}

size_t BodySize(const LogGroupList& m, bool& ok) {
  size_t n = 0;
  for (const LogGroup& g : m.LogGroups) n += BytesField(BodySize(g, ok));
  return n + m.unknownFields.size();
}

size_t BodySize(const VylLogPackage& m, bool& ok) {
  ok = ok && m.Data.has_value();
  size_t n = OptionalSize(m.Data);
  if (m.UncompressSize) {
    // A negative value is widened with its sign, as protobuf does for int32, so -1 takes ten bytes
    // plus the key. PutBody makes the same casts; with different ones the size and the bytes
    // written would disagree.
    n += 1 + VarintSize(static_cast<std::uint64_t>(static_cast<std::int64_t>(*m.UncompressSize)));
  }
  return n + m.unknownFields.size();
}

size_t BodySize(const VylLogPackageList& m, bool& ok) {
  size_t n = 0;
  for (const VylLogPackage& p : m.Packages) n += BytesField(BodySize(p, ok));
  return n + m.unknownFields.size();
}

// Declared ahead because the two call each other: PutBody of a container calls PutMessage, which
// calls PutBody of the element.
template <class M>
char* PutMessage(char* p, int field, const M& m);

template <class Pair>
char* PutPair(char* p, const Pair& m) {
  p = PutOptional(p, 1, m.Key);
  p = PutOptional(p, 2, m.Value);
  return PutRaw(p, m.unknownFields);
}

char* PutBody(char* p, const LogContent& m) { return PutPair(p, m); }
char* PutBody(char* p, const LogTag& m) { return PutPair(p, m); }

char* PutBody(char* p, const Log& m) {
  if (m.Time) {
    *p++ = static_cast<char>(1 << 3 | kVarint);
    p = PutVarint(p, *m.Time);
  }
  // Elements are written in vector order, and the unknown bytes come after all known fields,
  // wherever they stood in the input.
  for (const LogContent& c : m.Contents) p = PutMessage(p, 2, c);
  return PutRaw(p, m.unknownFields);
}

char* PutBody(char* p, const LogGroup& m) {
  for (const Log& log : m.Logs) p = PutMessage(p, 1, log);
  p = PutOptional(p, 2, m.Category);
  p = PutOptional(p, 3, m.Topic);
  p = PutOptional(p, 4, m.Source);
  p = PutOptional(p, 5, m.MachineUUID);
  for (const LogTag& tag : m.LogTags) p = PutMessage(p, 6, tag);
  return PutRaw(p, m.unknownFields);
}

char* PutBody(char* p, const LogGroupList& m) {
  for (const LogGroup& g : m.LogGroups) p = PutMessage(p, 1, g);
  return PutRaw(p, m.unknownFields);
}

char* PutBody(char* p, const VylLogPackage& m) {
  p = PutOptional(p, 1, m.Data);
  if (m.UncompressSize) {
    *p++ = static_cast<char>(2 << 3 | kVarint);
    p = PutVarint(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(*m.UncompressSize)));
  }
  return PutRaw(p, m.unknownFields);
}

char* PutBody(char* p, const VylLogPackageList& m) {
  for (const VylLogPackage& pkg : m.Packages) p = PutMessage(p, 1, pkg);
  return PutRaw(p, m.unknownFields);
}

template <class M>
char* PutMessage(char* p, int field, const M& m) {
  // Only needed for the call: MarshalMessage has already turned down messages with missing fields
  // before any writing starts.
  bool ok = true;
  *p++ = static_cast<char>(field << 3 | kBytes);
  // The length precedes the body, so each nested message is measured again here. A LogContent
  // inside a LogGroupList is measured four times: for the list, its group, its log and itself.
  p = PutVarint(p, BodySize(m, ok));
  return PutBody(p, m);
}

template <class M>
base::Result<std::string> MarshalMessage(const M& m) {
  bool ok = true;
  const size_t size = BodySize(m, ok);
  // Checked before the buffer is made, so an incomplete message yields no partial output.
  if (!ok) return base::Fail(base::ErrorKind::kInvalidArgument, "proto: required field not set");
  std::string out;
  // Gives PutBody the raw buffer without filling it with zeros first. The lambda returns the count
  // written, which must not exceed size; that holds as long as PutBody and BodySize agree.
  out.resize_and_overwrite(size, [&](char* p, size_t) { return PutBody(p, m) - p; });
  return out;
}

// ---- decoding ----

class Decoder {
 public:
  // Keeps pointers only, so both data and message must outlive the decoder. message serves for
  // error texts, and the callers pass literals.
  Decoder(std::string_view data, const char* message)
      : p_(data.data()), end_(data.data() + data.size()), message_(message) {}

  bool done() const { return p_ >= end_; }
  const char* position() const { return p_; }
  // Given out by reference so that Nested can have an inner message's error stored straight into
  // the outer decoder.
  std::optional<base::Error>& error() { return error_; }

  bool Varint(std::uint64_t& v) {
    v = 0;
    for (unsigned shift = 0;; shift += 7) {
      // The tenth byte has shift 63 and is the last one allowed; an eleventh fails before it is
      // read. AC 02 reads as 44 + (2 << 7) = 300.
      if (shift >= 64) return Fail(ErrIntOverflowLog());
      if (p_ >= end_) return Eof();
      const auto b = static_cast<unsigned char>(*p_++);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return true;
    }
  }

  // The key of the next field; false (with the error) when it is no key.
  bool Key(std::int32_t& field, int& wireType) {
    std::uint64_t key = 0;
    if (!Varint(key)) return false;
    field = static_cast<std::int32_t>(key >> 3);
    wireType = static_cast<int>(key & 7);
    // An end-group mark is an error where a field should start. Those that close an unknown group
    // are read inside Skip and don't come through here.
    if (wireType == 4) {
      return Fail(
          base::Error(base::ErrorKind::kParse,
                      fmt::format("proto: {}: wiretype end group for non-group", message_)));
    }
    // Field 0 is illegal, and a key too large for 32 bits may turn negative in the cast above.
    if (field <= 0) {
      return Fail(base::Error(
          base::ErrorKind::kParse,
          fmt::format("proto: {}: illegal tag {} (wire type {})", message_, field, wireType)));
    }
    return true;
  }

  // A known field with the wrong wire type fails the whole decoding; it is not set aside as
  // unknown.
  bool WireType(int got, int want, const char* field) {
    if (got == want) return true;
    return Fail(base::Error(base::ErrorKind::kParse,
                            fmt::format("proto: wrong wireType = {} for field {}", got, field)));
  }

  // A length-delimited value of a field of wire type 2.
  bool Bytes(std::string_view& out) {
    std::uint64_t length = 0;
    if (!Varint(length)) return false;
    // Lengths with the top bit set get an error of their own; others that are merely too long
    // count as a cut-off input.
    if (static_cast<std::int64_t>(length) < 0) return Fail(ErrInvalidLengthLog());
    // Compared with the bytes left rather than by adding to p_, which could go past the buffer
    // before the test.
    if (length > static_cast<std::uint64_t>(end_ - p_)) return Eof();
    // The view points into the input, with nothing copied; Text makes the copy that the message
    // keeps.
    out = std::string_view(p_, length);
    p_ += length;
    return true;
  }

  // Skips an unknown field whose key started at from, keeping its bytes.
  bool Skip(int wireType, const char* from, std::string& unknown) {
    // Counts the groups still open. A start mark makes it 1, fields inside leave it there, and the
    // matching end mark brings it back to 0, which ends the loop. Any other field ends after one
    // round.
    int depth = 0;
    for (;;) {
      switch (wireType) {
        case 0: {
          std::uint64_t ignored = 0;
          if (!Varint(ignored)) return false;
          break;
        }
        case 1:
          if (!Advance(8)) return false;
          break;
        case 2: {
          std::string_view ignored;
          if (!Bytes(ignored)) return false;
          break;
        }
        case 3:
          ++depth;
          break;
        case 4:
          if (depth == 0) {
            return Fail(base::Error(base::ErrorKind::kParse, "proto: unexpected end of group"));
          }
          --depth;
          break;
        case 5:
          if (!Advance(4)) return false;
          break;
        default:
          return Fail(base::Error(base::ErrorKind::kParse,
                                  fmt::format("proto: illegal wireType {}", wireType)));
      }
      // Leaves the loop; the breaks above leave only the switch.
      if (depth == 0) break;
      std::uint64_t key = 0;
      // Read with Varint and not Key, since Key refuses the end-group mark that has to be seen
      // here.
      if (!Varint(key)) return false;
      wireType = static_cast<int>(key & 7);
    }
    // from lies before the key, so key and value are kept together and PutRaw can write them back
    // unchanged.
    unknown.append(from, p_ - from);
    return true;
  }

  bool Fail(const base::Error& error) {
    error_ = error;
    return false;
  }
  bool Eof() { return Fail(base::Error(base::ErrorKind::kParse, "unexpected EOF")); }
  bool Required() {
    return Fail(base::Error(base::ErrorKind::kParse, "proto: required field not set"));
  }

 private:
  bool Advance(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return Eof();
    p_ += n;
    return true;
  }

  const char* p_;
  const char* end_;
  const char* message_;
  std::optional<base::Error> error_;
};

// These must be declared before Nested. Argument-dependent lookup doesn't reach into the unnamed
// namespace, so an overload first declared after the template would not be found.
bool DecodeBody(std::string_view data, LogContent& m, std::optional<base::Error>& error);
bool DecodeBody(std::string_view data, LogTag& m, std::optional<base::Error>& error);
bool DecodeBody(std::string_view data, Log& m, std::optional<base::Error>& error);
bool DecodeBody(std::string_view data, LogGroup& m, std::optional<base::Error>& error);
bool DecodeBody(std::string_view data, LogGroupList& m, std::optional<base::Error>& error);
bool DecodeBody(std::string_view data, VylLogPackage& m, std::optional<base::Error>& error);
bool DecodeBody(std::string_view data, VylLogPackageList& m, std::optional<base::Error>& error);

bool Text(Decoder& d, int wireType, const char* name, std::optional<std::string>& out) {
  std::string_view bytes;
  if (!d.WireType(wireType, kBytes, name) || !d.Bytes(bytes)) return false;
  // A repeated field replaces the earlier text, so the last one wins.
  out.emplace(bytes);
  return true;
}

template <class M>
bool Nested(Decoder& d, int wireType, const char* name, std::vector<M>& out) {
  std::string_view bytes;
  if (!d.WireType(wireType, kBytes, name) || !d.Bytes(bytes)) return false;
  // The element is appended before it is decoded, so after a failure the vector may end with a
  // half-read one.
  return DecodeBody(bytes, out.emplace_back(), d.error());
}

// Reads every field of one message; field() answers true when it took the
// field, false on failure, nullopt for a field the message does not know.
template <class M, class Field>
bool DecodeFields(Decoder& d, M& m, Field field) {
  while (!d.done()) {
    // Taken before the key is read, because Skip stores the field from its key on.
    const char* start = d.position();
    std::int32_t number = 0;
    int wireType = 0;
    if (!d.Key(number, wireType)) return false;
    const std::optional<bool> taken = field(number, wireType);
    if (taken.has_value()) {
      if (!*taken) return false;
      continue;
    }
    if (!d.Skip(wireType, start, m.unknownFields)) return false;
  }
  return true;
}

template <class Pair>
bool DecodePair(std::string_view data, Pair& m, const char* message,
                std::optional<base::Error>& error) {
  Decoder d(data, message);
  const bool ok = DecodeFields(d, m, [&](std::int32_t number, int wireType) -> std::optional<bool> {
    if (number == 1) return Text(d, wireType, "Key", m.Key);
    if (number == 2) return Text(d, wireType, "Value", m.Value);
    return std::nullopt;
  });
  // Looked at only after a clean pass; otherwise this error would replace the one that stopped the
  // reading.
  if (ok && (!m.Key || !m.Value)) d.Required();
  error = std::move(d.error());
  return !error;
}

bool DecodeBody(std::string_view data, LogContent& m, std::optional<base::Error>& error) {
  return DecodePair(data, m, "LogContent", error);
}

bool DecodeBody(std::string_view data, LogTag& m, std::optional<base::Error>& error) {
  return DecodePair(data, m, "LogTag", error);
}

bool DecodeBody(std::string_view data, Log& m, std::optional<base::Error>& error) {
  Decoder d(data, "Log");
  const bool ok = DecodeFields(d, m, [&](std::int32_t number, int wireType) -> std::optional<bool> {
    if (number == 1) {
      std::uint64_t v = 0;
      if (!d.WireType(wireType, kVarint, "Time") || !d.Varint(v)) return false;
      // Only the low 32 bits are kept: 2^32 + 5 is stored as 5.
      m.Time = static_cast<std::uint32_t>(v);
      return true;
    }
    if (number == 2) return Nested(d, wireType, "Contents", m.Contents);
    return std::nullopt;
  });
  if (ok && !m.Time) d.Required();
  error = std::move(d.error());
  return !error;
}

bool DecodeBody(std::string_view data, LogGroup& m, std::optional<base::Error>& error) {
  Decoder d(data, "LogGroup");
  // The result can go unused because a failure also sets the decoder's error, which decides the
  // return value below. No field of this message is required.
  DecodeFields(d, m, [&](std::int32_t number, int wireType) -> std::optional<bool> {
    switch (number) {
      case 1:
        return Nested(d, wireType, "Logs", m.Logs);
      case 2:
        return Text(d, wireType, "Category", m.Category);
      case 3:
        return Text(d, wireType, "Topic", m.Topic);
      case 4:
        return Text(d, wireType, "Source", m.Source);
      case 5:
        return Text(d, wireType, "MachineUUID", m.MachineUUID);
      case 6:
        return Nested(d, wireType, "LogTags", m.LogTags);
      default:
        return std::nullopt;
    }
  });
  error = std::move(d.error());
  return !error;
}

bool DecodeBody(std::string_view data, LogGroupList& m, std::optional<base::Error>& error) {
  Decoder d(data, "LogGroupList");
  DecodeFields(d, m, [&](std::int32_t number, int wireType) -> std::optional<bool> {
    if (number == 1) return Nested(d, wireType, "LogGroups", m.LogGroups);
    return std::nullopt;
  });
  error = std::move(d.error());
  return !error;
}

bool DecodeBody(std::string_view data, VylLogPackage& m, std::optional<base::Error>& error) {
  Decoder d(data, "VylLogPackage");
  const bool ok = DecodeFields(d, m, [&](std::int32_t number, int wireType) -> std::optional<bool> {
    if (number == 1) return Text(d, wireType, "Data", m.Data);
    if (number == 2) {
      std::uint64_t v = 0;
      if (!d.WireType(wireType, kVarint, "UncompressSize") || !d.Varint(v)) return false;
      // Undoes the sign extension of the encoder: the ten-byte form of -1 has all low 32 bits set
      // and becomes -1 again.
      m.UncompressSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      return true;
    }
    return std::nullopt;
  });
  if (ok && !m.Data) d.Required();
  error = std::move(d.error());
  return !error;
}

bool DecodeBody(std::string_view data, VylLogPackageList& m, std::optional<base::Error>& error) {
  Decoder d(data, "VylLogPackageList");
  DecodeFields(d, m, [&](std::int32_t number, int wireType) -> std::optional<bool> {
    if (number == 1) return Nested(d, wireType, "Packages", m.Packages);
    return std::nullopt;
  });
  error = std::move(d.error());
  return !error;
}

template <class M>
base::Result<void> UnmarshalMessage(std::string_view data, M& m) {
  std::optional<base::Error> error;
  // m is not cleared first: repeated fields append to what it holds and single ones are
  // overwritten. After a failure it keeps what was read up to then, so callers should start from a
  // fresh message and drop it on error.
  if (!DecodeBody(data, m, error)) return base::Fail(std::move(*error));
  return {};
}

}  // namespace

// The sole failure reported is a missing required field in some nested log, content or tag; an
// empty group gives an empty string.
base::Result<std::string> Marshal(const LogGroup& group) { return MarshalMessage(group); }
base::Result<std::string> Marshal(const LogGroupList& list) { return MarshalMessage(list); }
base::Result<std::string> Marshal(const VylLogPackageList& list) { return MarshalMessage(list); }

base::Result<void> Unmarshal(std::string_view data, LogGroup& group) {
  return UnmarshalMessage(data, group);
}
base::Result<void> Unmarshal(std::string_view data, LogGroupList& list) {
  return UnmarshalMessage(data, list);
}
base::Result<void> Unmarshal(std::string_view data, VylLogPackageList& list) {
  return UnmarshalMessage(data, list);
}

}  // namespace vyl
