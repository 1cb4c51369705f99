/*
 * Reads XML replies into typed values and writes escaped XML elements. Both forms of load keep the
 * body in body_, and parse builds the tree over it and checks the root's name. The field readers
 * return a default for text they cannot read and leave the first such error in error_, so a caller
 * reads its fields first and then asks status once. Loading does not clear error_, so each reply
 * needs a fresh xmlDocument, which must outlive the nodes taken from it. xmlEscape and xmlElement
 * work without a document.
 */
#include "zib/xml.h"

#include <fmt/format.h>

#include <cctype>
#include <chrono>

#include "base/clock.h"
#include "base/strconv.h"
#include "zib/escape.h"

namespace zib {
namespace {

std::string_view Trim(std::string_view text) {
  // The cast matters: isspace is undefined for negative values, which bytes from 0x80 up are where
  // char is signed.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The length of the UTF-8 sequence at text[at] and its code point; 0 when
// the bytes there are no valid sequence.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& rune) {
  // Precondition: at is below text.size(), as the lead byte is read before any length test.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The high bits of the lead byte give the length: 110 for two bytes, 1110 for three, 11110 for
  // four. A continuation byte in this place matches none and gives 0.
  std::size_t length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
  if (length == 0 || at + length > text.size()) return 0;
  if (length == 1) {
    rune = lead;
    return 1;
  }
  // The mask keeps the payload bits of the lead byte, 0x1F for two bytes, and each later byte adds
  // six. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  rune = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    rune = (rune << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length, the smallest code point that needs so many bytes. It refuses overlong
  // forms: C0 80 decodes to 0, below 0x80.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (rune < kLeast[length] || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return length;
}

// The characters XML 1.0 allows. Valid UTF-8 is not enough: most control characters, U+FFFE and
// U+FFFF may not appear, not even as references.
bool IsXmlChar(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

base::Result<pugi::xml_node> xmlDocument::load(std::string_view body, std::string_view root) {
  // Copied because parsing writes into the buffer, which a string_view does not permit.
  body_.assign(body);
  return parse(root);
}

base::Result<pugi::xml_node> xmlDocument::load(Response& response, std::string_view root) {
  base::Result<std::string> body = base::ReadAll(response);
  // Closed before the result is looked at, so that a failed read closes the response too.
  response.Close();
  if (!body) return base::Fail(body.error());
  body_ = std::move(*body);
  return parse(root);
}

// The nodes point into body_ afterwards, so it must not be changed or reassigned while they are in
// use.
base::Result<pugi::xml_node> xmlDocument::parse(std::string_view root) {
  // In place: the element texts stay in body_ instead of a second copy of it; a
  // field's text is kept in its element rather than in a node of its own.
  pugi::xml_parse_result parsed = document_.load_buffer_inplace(
      body_.data(), body_.size(), pugi::parse_default | pugi::parse_embed_pcdata);
  if (!parsed) {
    return base::Fail(base::ErrorKind::kParse, fmt::format("zib: {}: {} at offset {}", operation_,
                                                           parsed.description(), parsed.offset));
  }
  pugi::xml_node node = document_.document_element();
  // Well-formed XML of another kind would otherwise pass, and its missing fields would read as
  // empty values.
  if (std::string_view(node.name()) != root) {
    return base::Fail(base::ErrorKind::kParse,
                      fmt::format("zib: {}: expected element type <{}> but have <{}>", operation_,
                                  root, node.name()));
  }
  return node;
}

void xmlDocument::refuse(const base::Error& cause) {
  // The first error stays, as later ones would hide where the trouble began.
  if (error_) return;
  std::string_view text = cause.message();
  // Drops the five characters of the prefix, which would otherwise appear a second time after the
  // operation's name.
  if (text.starts_with("zib: ")) text.remove_prefix(5);
  error_ = base::Error(base::ErrorKind::kParse, fmt::format("zib: {}: {}", operation_, text));
}

std::string xmlDocument::decoded(pugi::xml_node field) {
  base::Result<std::string> text = queryDecode(field.child_value());
  if (!text) refuse(text.error());
  return text.value_or("");
}

std::int64_t xmlDocument::integer(pugi::xml_node field) {
  std::string_view value = Trim(field.child_value());
  // An empty or absent element counts as 0 and is no error; only text that is present and
  // unreadable is refused.
  if (value.empty()) return 0;
  base::Result<std::int64_t> number = base::ParseInt(value);
  if (!number) refuse(number.error());
  return number.value_or(0);
}

// Takes the parent and the child's name, where integer and time take the field itself.
bool xmlDocument::boolean(pugi::xml_node node, const char* name) {
  std::string_view value = Trim(node.child_value(name));
  if (value.empty()) return false;
  base::Result<bool> flag = base::ParseBool(value);
  if (!flag) refuse(flag.error());
  return flag.value_or(false);
}

base::SystemTime xmlDocument::time(pugi::xml_node field) {
  std::string_view value = field.child_value();
  if (value.empty()) return {};
  std::optional<base::SystemTime> parsed = parseRFC3339(value);
  if (!parsed) {
    refuse(base::Error(base::ErrorKind::kParse, fmt::format("parsing time \"{}\"", value)));
  }
  return parsed.value_or(base::SystemTime{});
}

zib::Owner xmlDocument::ownerOf(pugi::xml_node owner) {
  return zib::Owner{owner.child_value("ID"), owner.child_value("DisplayName")};
}

base::Result<void> xmlDocument::status() const {
  if (error_) return base::Fail(*error_);
  return {};
}

// The parser's reason is dropped. Callers need only the nullopt: time words its own error, and
// isValid treats the record as stale.
std::optional<base::SystemTime> parseRFC3339(std::string_view text) {
  base::Result<base::SystemTime> instant = base::ParseRfc3339(text, {.leap_second = true});
  if (!instant) return std::nullopt;
  return *instant;
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t rune = 0;
    std::size_t length = DecodeUtf8(text, at, rune);
    if (length == 0 || !IsXmlChar(rune)) {
      out += "\xEF\xBF\xBD";
      // Invalid bytes are skipped one at a time, so that a good sequence right after a bad byte is
      // still found; a decoded but forbidden character is skipped whole. Either way one U+FFFD
      // takes its place.
      at += length == 0 ? 1 : length;
      continue;
    }
    // Tab, line feed and carriage return are written as references because an XML parser
    // normalizes raw ones: a carriage return in text would be read back as a line feed.
    switch (rune) {
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string xmlElement(std::string_view name, std::string_view text) {
  // Only the text is escaped, so name must already be a valid element name: "Key" and "a&b" give
  // "<Key>a&amp;b</Key>".
  return fmt::format("<{0}>{1}</{0}>", name, xmlEscape(text));
}

}  // namespace zib
